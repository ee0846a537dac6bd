#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# What tools/install-deps costs beside apt alone: in a fresh Debian 13 root
# it installs a purpose (release by default), and in a second fresh root a
# plain `apt-get install --no-install-recommends` installs the same
# packages, after the same `dpkg --add-architecture` calls and an
# `apt-get update`. Each is timed inside its root from its first command to
# its last, so making the root is not counted. Reports figures; never fails
# on a time.
#
# usage: bench/install-deps-cost.sh [PURPOSE]   (default release)
#
# Needs what `tools/install-deps fresh` installs and a network: for release
# each root downloads some 1.2 GB, with no cache of downloads, and grows to some 6 GB in /var/tmp, one
# after the other. It measures the install-deps of the commit checked out
# (tools/in-fresh-debian runs a clone of it), and the packages given to apt
# are those that install-deps made its package for the purpose depend on,
# and the architectures those that it added, in the first root.
set -euo pipefail
cd "$(dirname "$0")/.."
purpose=${1:-release}
suite=trixie
[[ $purpose =~ ^[a-z0-9][a-z0-9-]*$ ]] || { echo "install-deps-cost.sh: $purpose is no purpose" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs COMMAND in a fresh root, as root, and leaves in OUT when it started
# and ended, its output, the architectures that dpkg has then and its
# packages, and what install-deps's package for the purpose depends on.
in_root() {
  local out=$1 command=$2
  # shellcheck disable=SC2016 # expanded in the root
  local timed='export DEBIAN_FRONTEND=noninteractive
    mkdir -p build/cost
    start=$EPOCHREALTIME status=0
    ( '"$command"' ) >build/cost/log 2>&1 </dev/null || status=$?
    echo "$start $EPOCHREALTIME" >build/cost/times
    dpkg --print-foreign-architectures >build/cost/architectures
    dpkg-query -W -f="\${db:Status-Abbrev} \${binary:Package}\n" >build/cost/packages
    dpkg-query -W -f="\${Depends}" makeincrementor-deps-'"$purpose"' >build/cost/depends 2>/dev/null || true
    exit "$status"'
  # Neither root takes the packages from the cache of downloads: the first
  # would fill it for the second.
  if ! tools/in-fresh-debian --no-cache --verbose --suite "$suite" --into "$out" "$timed" build/cost \
    >"$work/in-fresh-debian.log" 2>&1; then
    echo "install-deps-cost.sh: $command failed in the fresh root; the end of its output:" >&2
    tail -n 30 "$out/log" "$work/in-fresh-debian.log" 2>/dev/null | cat -v >&2
    exit 1
  fi
}

echo "install-deps-cost.sh: tools/install-deps $purpose in a fresh Debian $suite root" >&2
in_root "$work/install-deps" "tools/install-deps $purpose"

# What install-deps installed, one package a word, each checked to be a
# package's name before it goes into the other root's command.
packages=$(tr -d ' ' <"$work/install-deps/depends" | tr ',' '\n' | LC_ALL=C sort -u | paste -sd ' ')
architectures=$(paste -sd ' ' "$work/install-deps/architectures")
[ -n "$packages" ] || { echo "install-deps-cost.sh: install-deps installed no package for $purpose" >&2; exit 1; }
for word in $packages $architectures; do
  [[ $word =~ ^[a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)?$ ]] ||
    { echo "install-deps-cost.sh: install-deps's package holds '${word//[^a-z0-9+.:-]/?}'" >&2; exit 1; }
done
apt_command=
for arch in $architectures; do apt_command+="dpkg --add-architecture $arch && "; done
apt_command+="apt-get update && apt-get install -y --no-install-recommends $packages"

echo "install-deps-cost.sh: apt-get install of the same $(wc -w <<<"$packages") packages in a fresh Debian" \
  "$suite root" >&2
in_root "$work/apt" "$apt_command"

# The packages installed at the end, which are the same in both roots but
# for install-deps's own.
installed() { awk '$1 ~ /^.i$/ { print $2 }' "$1/packages" | grep -vx "makeincrementor-deps-$purpose" | LC_ALL=C sort; }
installed "$work/install-deps" >"$work/install-deps/installed"
installed "$work/apt" >"$work/apt/installed"
differ=$(LC_ALL=C comm -3 "$work/install-deps/installed" "$work/apt/installed" | wc -l)
seconds() { awk '{ print $2 - $1 }' "$1/times"; }
seconds_deps=$(seconds "$work/install-deps")
seconds_apt=$(seconds "$work/apt")

echo "Cost of tools/install-deps $purpose beside apt-get install of its packages, each in a fresh Debian" \
  "$suite root ($(wc -w <<<"$packages") packages asked for, $(wc -l <"$work/apt/installed") installed in all," \
  "$(wc -w <<<"$architectures") architectures added)"
printf '%-32s %8s\n' "" seconds
printf '%-32s %8.1f\n' "tools/install-deps $purpose" "$seconds_deps" "apt-get update and install" "$seconds_apt"
awk -v a="$seconds_deps" -v b="$seconds_apt" 'BEGIN { printf "%-32s %8.2f\n", "ratio", a / b }'
[ "$differ" -eq 0 ] ||
  echo "install-deps-cost.sh: the roots differ in $differ installed packages, beside install-deps's own"
