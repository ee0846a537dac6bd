#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The makeIncrementor authors
# SPDX-License-Identifier: MIT
# Start-up cost of the program, which is all the work it does: the default
# (dynamically linked, glibc) build and the static musl build, side by side
# with /bin/true as the floor. Reports figures; never fails on a time.
#
# usage: bench/startup.sh [RUNS]   (wall-time runs per program, default 1000)
#
# Needs what `tools/install-deps bench` installs.
# Every program runs in an empty environment: the loader and the C library
# read variables of it at start-up (glibc's tunables among them), so the
# caller's environment would be measured as much as the program.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}

# What it runs, each with the Debian package that brings it, checked before
# anything is built.
missing=()
for tool in cmake:cmake ninja:ninja-build valgrind:valgrind hyperfine:hyperfine /usr/bin/time:time \
  strip:binutils musl-gcc:musl-tools; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "startup.sh: needs the Debian packages ${missing[*]}, which are not installed" \
    "(\`sudo tools/install-deps bench\` installs them)" >&2
  exit 1
fi

names=(/bin/true)
programs=(/bin/true)
for preset in default linux-static; do
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" --target makeIncrementor >/dev/null
  names+=("$preset")
  programs+=("build/$preset/makeIncrementor")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions of a whole run, counted by callgrind: the same from run to run.
instructions=()
for program in "${programs[@]}"; do
  env -i "$(command -v valgrind)" --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$program" \
    >/dev/null 2>&1
  instructions+=("$(awk '/^(summary|totals):/ { print $2; exit }' "$work/callgrind.out")")
done

# Wall time over many runs, with no shell between hyperfine and the program.
env -i "$(command -v hyperfine)" --shell=none --warmup 50 --runs "$runs" --style none \
  --export-csv "$work/times.csv" "${programs[@]}" >/dev/null 2>"$work/hyperfine.err" ||
  { cat "$work/hyperfine.err" >&2; exit 1; }
mapfile -t means < <(awk -F, 'NR > 1 { print $2 }' "$work/times.csv")
mapfile -t deviations < <(awk -F, 'NR > 1 { print $3 }' "$work/times.csv")

# Peak resident memory of one run, and the size of the stripped program, in
# KiB.
peaks=()
sizes=()
for program in "${programs[@]}"; do
  peaks+=("$(env -i /usr/bin/time -f %M "$program" 2>&1 >/dev/null)")
  strip -o "$work/stripped" "$program"
  sizes+=("$(stat -c %s "$work/stripped")")
done

echo "Start-up cost; ratios are to /bin/true ($runs timed runs each)"
printf '%-16s %13s %6s %17s %6s %13s %14s\n' \
  program instructions ratio "wall time/us" ratio "peak RSS/KiB" "stripped/KiB"
for i in "${!programs[@]}"; do
  awk -v name="${names[i]}" -v ir="${instructions[i]}" -v ir0="${instructions[0]}" \
      -v t="${means[i]}" -v sd="${deviations[i]}" -v t0="${means[0]}" -v rss="${peaks[i]}" \
      -v size="${sizes[i]}" '
    BEGIN {
      printf "%-16s %13d %6.3f %9.1f +- %5.1f %6.2f %13d %14.1f\n",
             name, ir, ir / ir0, t * 1e6, sd * 1e6, t / t0, rss, size / 1024
    }'
done
