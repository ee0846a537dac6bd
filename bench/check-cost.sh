#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What checking a download costs: the README's check block, run word for
# word on a download of one .deb (SHA256SUMS, the buildinfo, the source
# tarball and the amd64 .deb) and on a download of every file, one after the
# other. For each it reports the seconds, the room that the throwaway root
# took in /var/tmp at its largest, as the command ended (as
# tools/in-fresh-debian measures it; the copy of the cache of downloads
# beside it adds up to the cache's size), and the packages that apt installed
# and the megabytes it fetched in the root (packages and their lists, as
# its log says), then the ratios. Each runs twice: first with a cache of downloads of its own,
# empty, then again with what that left, which shows what the cache saves.
# Reports figures; never fails on them.
#
# usage: bench/check-cost.sh [DIST]   (a release's folder; build/dist by
#   default), as any user that may run tools/in-fresh-debian
# Other work on the machine changes the times: run it on a machine of its
# own.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(realpath "${1:-build/dist}")
[ -f "$dist/SHA256SUMS" ] || { echo "check-cost.sh: $dist holds no release (tools/release makes one)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
block=$(.ci/marked-block check)
[ -n "$block" ] || { echo "check-cost.sh: the README has no check block" >&2; exit 1; }

# measure NAME CACHE FILE...: the check block on a download of those files,
# with the cache of downloads named CACHE, new where none is of that name.
measure() {
  name=$1 cache=$work/cache-$2
  shift 2
  mkdir "$work/$name"
  for file in "$@"; do cp -- "$dist/$file" "$work/$name/"; done
  begin=$(date +%s)
  status=0
  XDG_CACHE_HOME=$cache dist=$work/$name bash -c "$block" </dev/null >"$work/$name.log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - begin ))
  room=$(sed -n 's/^in-fresh-debian: its root took \([0-9]*\) MB in \/var\/tmp.*$/\1/p' "$work/$name.log" |
    sort -n | tail -n 1)
  # apt's own summaries in the root, which the root's log holds: what each
  # install added, and what it fetched.
  log=$(sed -n 's/^in-fresh-debian: .*its log: \(.*\.log\)$/\1/p' "$work/$name.log" | tail -n 1)
  [ -f "$log" ] || log=$work/$name.log
  packages=$(awk '/ newly installed/ { for (i = 1; i < NF; i++) if ($(i + 1) == "newly") n += $i } END { print n + 0 }' "$log")
  fetched=$(awk '/^Fetched [0-9.,]+ [kMG]B/ { size = $2; gsub(",", "", size); unit = $3
      total += size * (unit == "kB" ? 0.001 : unit == "GB" ? 1000 : 1) } END { printf "%.0f", total }' "$log")
  printf '%-12s %6s s %8s MB in /var/tmp %6s packages %6s MB fetched  (exit %s; %s)\n' \
    "$name" "$seconds" "${room:-0}" "${packages:-0}" "${fetched:-0}" "$status" \
    "$(grep -o 'vouches for [0-9a-z]* files*' "$work/$name.log" | tail -n 1 || true)"
  eval "${name}_seconds=$seconds ${name}_room=${room:-0}"
}

echo "check-cost.sh: the README's check block, on $(nproc) cores, $(date -u +%Y-%m-%d)"
buildinfo=$(cd "$dist" && ls -- *.buildinfo)
source=$(sed -n 's/^[0-9a-f]\{64\}  \(makeincrementor-[0-9][0-9A-Za-z.+~]*\.tar\.gz\)$/\1/p' "$dist/SHA256SUMS")
deb=$(sed -n 's/^[0-9a-f]\{64\}  \(makeincrementor_.*_amd64\.deb\)$/\1/p' "$dist/SHA256SUMS")
one=(SHA256SUMS "$buildinfo" "$source" "$deb")
# shellcheck disable=SC2207 # one word a file
whole=(SHA256SUMS "$buildinfo" $(cd "$dist" && ls -- *.cdx.json) $(sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS"))
echo "first, each with a cache of downloads of its own, empty:"
measure one one "${one[@]}"
measure whole whole "${whole[@]}"
echo "again, each with the cache its first run left:"
measure one_again one "${one[@]}"
measure whole_again whole "${whole[@]}"
# shellcheck disable=SC2154 # set by measure
awk -v s1="$one_seconds" -v s2="$whole_seconds" -v r1="$one_room" -v r2="$whole_room" 'BEGIN {
  printf "one .deb against every file, first: %.2f times the time, %.2f times the peak room\n",
    s1 / s2, r1 / (r2 ? r2 : 1) }'
