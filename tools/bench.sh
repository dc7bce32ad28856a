#!/bin/sh
# All benchmarks: the CPU on its workloads with each engine side by side (the interpreter, the
# decoded blocks and the translator), then start-up to the main menu, then test runs, then the
# disk modules, then a drive of many files.
# Usage: tools/bench.sh [BUILD_DIR]
set -e
build=${1:-build}
echo "CPU, each engine (median of five runs, min-max):"
"$build/cpu-bench"
sh "$(dirname "$0")/bench_startup.sh" "$build"
sh "$(dirname "$0")/bench_runs.sh" "$build"
sh "$(dirname "$0")/bench_disks.sh" "$build"
sh "$(dirname "$0")/bench_big_folder.sh" "$build"
