#!/bin/sh
# All benchmarks: the interpreter on its four workloads, start-up to the main menu, test runs.
# Usage: tools/bench.sh [BUILD_DIR]
set -e
build=${1:-build}
"$build/cpu-bench" "$build"/tools/cpu_bench/alu.bin "$build"/tools/cpu_bench/mem.bin \
  "$build"/tools/cpu_bench/rep.bin "$build"/tools/cpu_bench/int.bin
sh "$(dirname "$0")/bench_startup.sh" "$build"
sh "$(dirname "$0")/bench_runs.sh" "$build"
