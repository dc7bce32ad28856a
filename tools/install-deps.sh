#!/bin/sh
# Installs the Debian packages the build needs. As root it runs apt-get (updating the package
# lists first when they do not know a package, as on a fresh machine); otherwise it names the
# exact command to run. Nothing is downloaded by any other means.
set -e
PKGS="g++ cmake make nasm clang-format zlib1g-dev libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libtomlplusplus-dev libcli11-dev nlohmann-json3-dev help2man"
# Pictures of the screen: PNG files (libpng), the PC's glyphs drawn from Unifont.
PKGS="$PKGS libpng-dev unifont"
# The web page (make web: Emscripten) and its browser test (Chromium).
PKGS="$PKGS emscripten chromium"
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
  echo "kmqt needs these Debian packages:$missing" >&2
  echo "install them with:  sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
