#!/usr/bin/env bash
# `cmake --install` puts the program, its desktop entry and its icon where desktops find them,
# and the installed program is the one that was built.
#   install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for file in bin/morvek share/applications/morvek.desktop \
  share/icons/hicolor/1024x1024/apps/morvek.png share/pixmaps/morvek.png; do
  [[ -f $prefix/$file ]] || { echo "FAIL not installed: $file"; status=1; }
done
[[ -x $prefix/bin/morvek ]] || { echo "FAIL bin/morvek is not executable"; status=1; }
cmp -s "$build/app/morvek" "$prefix/bin/morvek" || { echo "FAIL bin/morvek differs from the build"; status=1; }
grep -qx 'Exec=morvek' "$prefix/share/applications/morvek.desktop" || { echo "FAIL Exec line"; status=1; }
grep -qx 'Icon=morvek' "$prefix/share/applications/morvek.desktop" || { echo "FAIL Icon line"; status=1; }
# The icon is the 1024 × 1024 PNG: its header's width and height.
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
  "$prefix/share/pixmaps/morvek.png")
[[ $size == 1024x1024 ]] || { echo "FAIL icon size $size"; status=1; }
((status == 0)) && echo "installed layout ok"
exit $status
