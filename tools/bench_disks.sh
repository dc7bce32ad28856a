#!/bin/sh
# The disk modules through menu choice 1, headless, on the template machine: one pass of
# FIXDISK (test 10) over the whole 20 MB type 2 disk, and one pass of DISKETTE (test 9) with the
# scratch diskette in drive A written (the interrogation says it may be). Each is the median
# wall time over RUNS headless runs, start-up included (bench_startup.sh measures that alone).
# Usage: tools/bench_disks.sh [BUILD_DIR] [RUNS]
set -e
build=${1:-build}
runs=${2:-5}
kmqt="$(cd "$build" 2>/dev/null && pwd)/kmqt"
[ -x "$kmqt" ] || { echo "bench_disks: no $kmqt; build first (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Choice 1, the options question, the test, one pass, then the remaining answers; the run ends
# with the test's line in the list showing one pass and no error.
cat > "$work/fixdisk.script" <<'END'
wait-at 10 21 SELECT THE ACTION DESIRED
keys 1<Enter>
wait-at 22 1 IS THE LIST OF OPTIONS CORRECT
keys <Enter>
keys 10<Enter>
keys 1<Enter>
keys <Enter>
keys <Enter>
wait-at 22 1 TYPE TEST NUMBERS REQUIRED
screen fixdisk.txt
end
END
cat > "$work/diskette.script" <<'END'
wait-at 10 21 SELECT THE ACTION DESIRED
keys 1<Enter>
wait-at 22 1 IS THE LIST OF OPTIONS CORRECT
keys <Enter>
keys 9<Enter>
keys 1<Enter>
wait-at 22 1 DO YOU WANT TO BE INTERROGATED
keys Y<Enter>
wait-at 22 1 DO YOU WANT TO HALT ON EACH ERROR FOUND
keys N<Enter>
wait-at 22 1 ERROR LOGGING IS
keys <Enter>
wait A SCRATCH DISKETTE THAT MAY BE WRITTEN
keys Y
wait-at 22 1 TYPE TEST NUMBERS REQUIRED
screen diskette.txt
end
END

printf 'end\n' > "$work/make.script"
"$kmqt" --machine "$work/machine" --script "$work/make.script"

median_ms() {  # script
  : > "$work/times"
  i=0
  while [ "$i" -lt "$runs" ]; do
    t0=$(date +%s%N)
    if ! (cd "$work" && "$kmqt" --machine "$work/machine" --script "$1" > /dev/null); then
      echo "bench_disks: the run of $1 failed" >&2
      exit 1
    fi
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 )) >> "$work/times"
    i=$((i + 1))
  done
  sort -n "$work/times" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}

# A pass that found an error is no benchmark: the list must show the test with no error.
passed() {  # screen file, test number
  grep -Eq "^│ +$2 .* 1 +0 +│" "$work/$1" || { echo "bench_disks: test $2 did not pass:" >&2; cat "$work/$1" >&2; exit 1; }
}

fixdisk=$(median_ms "$work/fixdisk.script")
passed fixdisk.txt 10
diskette=$(median_ms "$work/diskette.script")
passed diskette.txt 9
echo "FIXDISK, one pass over the 20 MB fixed disk: median $fixdisk ms over $runs runs"
echo "DISKETTE, one pass writing the scratch diskette: median $diskette ms over $runs runs"
