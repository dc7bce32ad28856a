#!/bin/sh
# All benchmarks: the CPU on its workloads with decoded blocks, then the interpreter alone for
# comparison, then start-up to the main menu, then test runs, then a drive of many files.
# Usage: tools/bench.sh [BUILD_DIR]
set -e
build=${1:-build}
echo "CPU, decoded blocks:"
"$build/cpu-bench"
echo "CPU, interpreter alone:"
"$build/cpu-bench" --interpreter
sh "$(dirname "$0")/bench_startup.sh" "$build"
sh "$(dirname "$0")/bench_runs.sh" "$build"
sh "$(dirname "$0")/bench_big_folder.sh" "$build"
