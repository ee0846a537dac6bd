#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What making the release costs: the README's release block, run word for
# word (as root, without sudo, as the README says), with the cache of
# downloads as it is. It reports the seconds, the lines that the terminal
# showed, the room that the throwaway root took in /var/tmp as its command
# ended (as tools/in-fresh-debian measures it), and the size of the cache of
# downloads after it, with the date, the cores and this machine's Debian
# release, for the README's figures. The block writes build/dist, in place
# of what is there. Reports figures; never fails on them, only where the
# release fails.
#
# usage: bench/release-cost.sh   (as a user who may use sudo, or root)
# Other work on the machine changes the times: run it on a machine of its
# own.
set -euo pipefail
cd "$(dirname "$0")/.."

block=$(.ci/marked-block release)
[ -n "$block" ] || { echo "release-cost.sh: the README has no release block" >&2; exit 1; }
[ "$(id -u)" -ne 0 ] || block=$(sed -E 's/(^[[:space:]]*|&& )sudo /\1/g' <<<"$block")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/makeincrementor/apt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

begin=$(date +%s)
status=0
bash -c "$block" </dev/null >"$work/terminal" 2>&1 || status=$?
seconds=$(( $(date +%s) - begin ))
room=$(sed -n 's/^in-fresh-debian: its root took \([0-9]*\) MB in \/var\/tmp.*$/\1/p' "$work/terminal" | tail -n 1)
echo "release-cost.sh: the README's release block on $(date -u +%Y-%m-%d), $(nproc) cores," \
  "$(sed -n 's/^PRETTY_NAME=//p' /etc/os-release | tr -d '"') $(dpkg --print-architecture)"
printf '%s s, %s lines on the terminal, %s MB in /var/tmp, %s in the cache of downloads (exit %s)\n' \
  "$seconds" "$(wc -l <"$work/terminal")" "${room:-?}" "$(du -sh "$cache" 2>/dev/null | cut -f1)" "$status"
[ "$status" -eq 0 ] || { tail -n 20 "$work/terminal"; exit "$status"; }
