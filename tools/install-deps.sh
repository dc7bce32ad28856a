#!/bin/sh
# Installs the Debian packages of the groups named (all of them when none is named):
#   build     the kmqt binary and its bundled modules (make run)
#   test      the tests, the fuzzers, the benchmarks and the format check (make test, make check)
#   man       the manual page (make man, make install)
#   web       the web page (make web: Emscripten, Unifont's glyphs)
#   web-test  its browser test (make web-test: Chromium)
# As root it runs apt-get (updating the package lists first when they do not know a package, as
# on a fresh machine). Otherwise it prints the exact command to run and exits with status 1; the
# build then goes on with what is installed. Nothing is downloaded by any other means.
set -e
group_packages() {
  case "$1" in
    # The CPU's translator emits x86-64 code through xbyak (header-only); the debugger
    # disassembles through Capstone.
    # Pictures of the screen: PNG files through libpng, the PC's glyphs drawn from Unifont.
    build) echo "g++ cmake make pkgconf nasm libncurses-dev libtomlplusplus-dev libcli11-dev libxbyak-dev libcapstone-dev libpng-dev unifont" ;;
    # The GDB stub is tested against gdb-multiarch.
    test) echo "clang-format libgtest-dev libgmock-dev zlib1g-dev nlohmann-json3-dev help2man gdb-multiarch" ;;
    man) echo "help2man" ;;
    web) echo "cmake make nasm emscripten unifont" ;;
    web-test) echo "chromium" ;;
    *) return 1 ;;
  esac
}
groups="$*"
[ -n "$groups" ] || groups="build test man web web-test"
PKGS=""
for g in $groups; do
  if ! pkgs=$(group_packages "$g"); then
    echo "kmqt: install-deps.sh: no group '$g' (build, test, man, web, web-test)" >&2
    exit 2
  fi
  for p in $pkgs; do
    case " $PKGS " in *" $p "*) ;; *) PKGS="$PKGS $p" ;; esac
  done
done
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "kmqt: no dpkg-query here, so the Debian packages cannot be checked:$PKGS; going on with what is installed" >&2
  exit 0
fi
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  updated=""
  for p in $missing; do
    if ! apt-cache show "$p" >/dev/null 2>&1; then
      echo "kmqt: the package lists do not know $p: apt-get update"
      apt-get update
      updated=yes
      break
    fi
  done
  echo "kmqt: installing:$missing"
  if ! apt-get install -y --no-install-recommends $missing; then
    # Lists that know the names but are out of date fail the download: update and try again.
    [ -n "$updated" ] && exit 1
    echo "kmqt: apt-get install failed: apt-get update, then once more"
    apt-get update
    apt-get install -y --no-install-recommends $missing
  fi
else
  echo "kmqt needs these Debian packages ($groups):$missing" >&2
  echo "install them as root with:  apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  echo "kmqt: going on with what is installed; what needs the packages above is not built" >&2
  exit 1
fi
