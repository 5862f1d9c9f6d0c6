#!/bin/sh
# Installs the build into a temporary prefix and checks the tree a desktop
# expects: the program, its desktop entry, its metainfo and its icons.
#
# Usage: check-install.sh <build directory>

set -u
build=${1:?usage: check-install.sh <build directory>}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  echo "check-install: FAIL: cmake --install failed:" >&2
  cat "$prefix.log" >&2
  rm -f "$prefix.log"
  exit 1
fi
rm -f "$prefix.log"

failures=0
expect() {
  if [ ! -f "$prefix/$1" ]; then
    echo "check-install: FAIL: $1 is missing from the installed tree" >&2
    failures=$((failures + 1))
  fi
}

expect bin/tln
[ -x "$prefix/bin/tln" ] || { echo "check-install: FAIL: bin/tln is not executable" >&2; failures=$((failures + 1)); }
expect share/applications/tln.desktop
expect share/metainfo/io.example.tln.metainfo.xml
for size in 16 32 48; do
  expect "share/icons/hicolor/${size}x${size}/apps/tln.png"
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/tln.png"
  if [ -f "$png" ]; then
    # PNG width and height are big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $4 + 256*$3, $8 + 256*$7}')
    [ "$dims" = "$size $size" ] || { echo "check-install: FAIL: ${size}x${size} icon is $dims" >&2; failures=$((failures + 1)); }
  fi
done
expect share/icons/hicolor/scalable/apps/tln.svg

if [ -f "$prefix/share/applications/tln.desktop" ]; then
  desktop-file-validate "$prefix/share/applications/tln.desktop" || failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "check-install: installed tree is complete"
exit "$failures"
