#!/bin/sh
# Start-up time to the drawn main menu: the median over headless runs of a script that waits
# for "SELECT THE ACTION DESIRED" and ends. hyperfine when it is installed, else a plain loop.
# Usage: tools/bench_startup.sh [BUILD_DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-20}
kmqt="$build/kmqt"
[ -x "$kmqt" ] || { echo "bench_startup: no $kmqt; build first (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
printf 'wait SELECT THE ACTION DESIRED\nend\n' > "$work/menu.script"

# A first run makes the machine folder, so the runs measured find it there; one that fails
# ends the benchmark.
if ! "$kmqt" --machine "$work/machine" --script "$work/menu.script"; then
  echo "bench_startup: the start-up run failed" >&2
  exit 1
fi

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
    "$kmqt --machine $work/machine --script $work/menu.script" >&2
  seconds=$(grep -o '"median": *[0-9.eE+-]*' "$work/times.json" | head -n 1 | sed 's/.*: *//')
  ms=$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')
else
  i=0
  while [ "$i" -lt "$runs" ]; do
    t0=$(date +%s%N)
    "$kmqt" --machine "$work/machine" --script "$work/menu.script"
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 )) >> "$work/times"
    i=$((i + 1))
  done
  ms=$(sort -n "$work/times" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }')
fi
echo "start-up to the main menu: median $ms ms over $runs runs"
