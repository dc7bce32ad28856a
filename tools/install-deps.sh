#!/bin/sh
# Installs the Debian packages the build needs. As root it runs apt-get; otherwise it names
# the exact command to run. Nothing is downloaded by any other means.
set -e
PKGS="g++ cmake make nasm zlib1g-dev libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libtomlplusplus-dev libcli11-dev nlohmann-json3-dev"
# The web page (make web: Emscripten, Unifont's glyphs) and its browser test (Chromium).
PKGS="$PKGS emscripten unifont chromium"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
else
  echo "kmqt needs these Debian packages:$missing" >&2
  echo "install them with:  sudo apt-get install -y$missing" >&2
  exit 1
fi
