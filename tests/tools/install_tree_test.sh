#!/bin/sh
# cmake --install of the build into a scratch prefix: bin/kmqt and share/kmqt/ with kmd.inc, the
# module author's guide and every bundled module's source, each of which assembles with only
# -I PREFIX/share/kmqt/ into the module the build put on drive A.
# Usage: install_tree_test.sh BUILD_DIR WORKDIR NASM
set -e
build=$1 work=$2 nasm=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/usr" > "$work/install.log"
share=$work/usr/share/kmqt
for f in "$work/usr/bin/kmqt" "$share/kmd.inc" "$share/README.md"; do
  [ -f "$f" ] || { echo "install: $f missing"; exit 1; }
done
n=0
for src in "$build"/kmd/*.KMD; do
  name=$(basename "$src" .KMD | tr 'A-Z' 'a-z')
  [ -f "$share/modules/$name.asm" ] || { echo "install: modules/$name.asm missing"; exit 1; }
  "$nasm" -f bin -w+all -I"$share/" -o "$work/$name.kmd" "$share/modules/$name.asm"
  cmp "$work/$name.kmd" "$src" || { echo "install: modules/$name.asm does not assemble into $src"; exit 1; }
  n=$((n + 1))
done
[ "$n" -gt 0 ] || { echo "install: no bundled modules in $build/kmd"; exit 1; }
echo "install: bin/kmqt and share/kmqt/ with kmd.inc, README.md and $n module sources"
