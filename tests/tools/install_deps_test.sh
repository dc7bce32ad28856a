#!/bin/sh
# tools/install-deps.sh against stand-in dpkg-query, apt-cache, apt-get and id: as root on a
# fresh machine whose package lists are empty, it must update them before installing, and
# install only the packages of the groups asked for; without root it must install nothing, name
# the exact apt-get line of what is missing and exit 1, or exit 0 when the groups are complete.
# Usage: install_deps_test.sh SCRIPT WORKDIR
set -e
script=$1 work=$2
rm -rf "$work" && mkdir -p "$work/bin"
log=$work/log
# The packages not installed are named in $work/missing, one a line.
cat > "$work/bin/dpkg-query" <<X
#!/bin/sh
for p in \$(cat "$work/missing"); do
  case " \$* " in *" \$p "*) exit 1 ;; esac
done
echo "install ok installed"
X
# apt-cache knows a package only once the lists were updated.
cat > "$work/bin/apt-cache" <<X
#!/bin/sh
[ -f "$work/updated" ]
X
cat > "$work/bin/apt-get" <<X
#!/bin/sh
echo "apt-get \$*" >> "$log"
case "\$1" in
  update) touch "$work/updated" ;;
  install) [ -f "$work/updated" ] || exit 100 ;;
esac
X
cat > "$work/bin/id" <<X
#!/bin/sh
cat "$work/uid"
X
chmod +x "$work/bin/"*
run() { PATH="$work/bin:$PATH" sh "$script" "$@"; }
fail() { echo "install-deps: $*"; [ -f "$log" ] && cat "$log"; exit 1; }

# As root, everything: the empty lists are updated first; then the lists know the package.
echo 0 > "$work/uid"
echo help2man > "$work/missing"
run
[ "$(cat "$log")" = "apt-get update
apt-get install -y --no-install-recommends help2man" ] || fail "a fresh machine was not updated, then installed"
rm -f "$log"
run
[ "$(cat "$log")" = "apt-get install -y --no-install-recommends help2man" ] || fail "known lists were updated again"

# Only the groups asked for: make run's build group does not install the tests' or the page's.
rm -f "$log"
printf 'libgtest-dev\nemscripten\nchromium\n' > "$work/missing"
run build
[ ! -f "$log" ] || fail "the build group installed packages it does not need"
run web
[ "$(cat "$log")" = "apt-get install -y --no-install-recommends emscripten" ] || fail "the web group did not install emscripten alone"

# Without root: nothing installed, the exact line printed, status 1; a complete group is fine.
rm -f "$log"
echo 1000 > "$work/uid"
run build 2> "$work/err" || fail "a complete group failed without root"
[ ! -s "$work/err" ] || fail "a complete group printed: $(cat "$work/err")"
if run build test web-test 2> "$work/err"; then fail "missing packages without root went unreported"; fi
grep -qx "install them as root with:  apt-get update && apt-get install -y --no-install-recommends libgtest-dev chromium" "$work/err" ||
  fail "no exact apt-get line for the missing packages: $(cat "$work/err")"
[ ! -f "$log" ] || fail "apt-get ran without root"

# A group that does not exist is a usage error.
if run bogus 2> "$work/err"; then fail "an unknown group was accepted"; fi
grep -q "no group 'bogus'" "$work/err" || fail "the unknown group was not named"
echo "install-deps: updates empty lists, installs only the groups asked, prints the line without root"
