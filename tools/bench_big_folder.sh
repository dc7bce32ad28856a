#!/bin/sh
# DOS on a drive folder of many files: start-up and the loading of the modules (menu choice 1)
# with FILES other files beside them on drive A, then 15 passes of the base memory test with a
# stuck bit, every error logged to A:ERROR.LOG. Each is the wall time of one headless run.
# Usage: tools/bench_big_folder.sh [BUILD_DIR] [FILES]
set -e
build=${1:-build}
files=${2:-100000}
kmqt="$build/kmqt"
[ -x "$kmqt" ] || { echo "bench_big_folder: no $kmqt; build first (make build)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

printf 'end\n' > "$work/make.script"
"$kmqt" --machine "$work/m" --script "$work/make.script"
(cd "$work/m/A" && seq -f 'F%07g.DAT' 1 "$files" | xargs touch)

cat > "$work/load.script" <<'END'
wait-at 10 21 SELECT THE ACTION DESIRED
keys 1<Enter>
wait-at 22 1 IS THE LIST OF OPTIONS CORRECT
end
END
cat > "$work/log.script" <<'END'
fault stuck-bits 9A001:04:00
wait-at 10 21 SELECT THE ACTION DESIRED
keys 1<Enter>
wait-at 22 1 IS THE LIST OF OPTIONS CORRECT
keys <Enter>
wait-at 22 1 TYPE TEST NUMBERS REQUIRED
keys 2<Enter>
keys 15<Enter>
keys <Enter>
keys T<Enter>
keys <Enter>
wait-at 22 1 TYPE TEST NUMBERS REQUIRED
end
END

ms() {  # script
  t0=$(date +%s%N)
  if ! "$kmqt" --machine "$work/m" --script "$1" > /dev/null; then
    echo "bench_big_folder: the run of $1 failed" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}

echo "$files files on drive A: the modules loaded in $(ms "$work/load.script") ms"
echo "$files files on drive A: 15 passes of test 2, each error logged, in $(ms "$work/log.script") ms"
echo "  ($(grep -c '^date: ' "$work/m/A/ERROR.LOG" 2>/dev/null || echo 0) records in A:ERROR.LOG)"
