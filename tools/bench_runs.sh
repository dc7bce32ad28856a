#!/bin/sh
# Test runs through menu choice 1, headless: three bundled modules (tests 1, 7 and 8) for 1000
# passes, and one pass of the whole bundled suite on a PC with 640 KB (the template; the goal is
# under 0.5 s) and with 15 MB above 1 MB.
# Each is the median wall time over RUNS headless runs, start-up included.
# Usage: tools/bench_runs.sh [BUILD_DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-5}
kmqt="$build/kmqt"
[ -x "$kmqt" ] || { echo "bench_runs: no $kmqt; build first (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Choice 1, the options question, then the tests, the passes and the remaining answers.
cat > "$work/thousand.script" <<'END'
wait-at 10 21 SELECT THE ACTION DESIRED
keys 1<Enter>
wait-at 22 1 IS THE LIST OF OPTIONS CORRECT
keys <Enter>
keys 1,7,8<Enter>
keys 1000<Enter>
keys <Enter>
keys <Enter>
keys <Enter>
keys <Enter>
wait-at 22 1 TYPE TEST NUMBERS REQUIRED
wait-at 13 61 1000
end
END
# One pass of every test. The 15 MB machine's CMOS memory still says no memory above 1 MB: its
# power-on test reports it and waits for F1 first.
cat > "$work/suite15.script" <<'END'
wait-at 1 0 164-Memory Size Error-(Run SETUP)
keys <F1>
END
cat > "$work/suite.script" <<'END'
wait-at 10 21 SELECT THE ACTION DESIRED
keys 1<Enter>
wait-at 22 1 IS THE LIST OF OPTIONS CORRECT
keys <Enter>
keys <Enter>
keys <Enter>
keys <Enter>
keys <Enter>
wait-at 22 1 TYPE TEST NUMBERS REQUIRED
end
END
cat "$work/suite.script" >> "$work/suite15.script"

# The machines: the template, and the template with 15 MB of expansion memory.
printf 'end\n' > "$work/make.script"
"$kmqt" --machine "$work/m640" --script "$work/make.script"
"$kmqt" --machine "$work/m15" --script "$work/make.script"
sed -i 's/^expansion_kb = 0 /expansion_kb = 15360 /' "$work/m15/machine.toml"
grep -q '^expansion_kb = 15360 ' "$work/m15/machine.toml" || { echo "bench_runs: cannot set the memory size" >&2; exit 1; }

median_ms() {  # machine script
  : > "$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    t0=$(date +%s%N)
    if ! "$kmqt" --machine "$1" --script "$2" > /dev/null; then
      echo "bench_runs: the run of $2 failed" >&2
      exit 1
    fi
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 )) >> "$work/times"
    i=$((i + 1))
  done
  sort -n "$work/times" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

echo "tests 1, 7 and 8 for 1000 passes: median $(median_ms "$work/m640" "$work/thousand.script") ms over $runs runs"
echo "one pass of the bundled suite, 640 KB: median $(median_ms "$work/m640" "$work/suite.script") ms over $runs runs (goal: under 500)"
echo "one pass of the bundled suite, 640 KB + 15 MB: median $(median_ms "$work/m15" "$work/suite15.script") ms over $runs runs"
