#!/bin/sh
# Installs the build into a temporary prefix and checks the tree a desktop
# expects: the program (with no library search path), its desktop entry, its
# metainfo, its icons and its manual page (the list in installed.sh).
#
# Usage: check-install.sh <build directory>

set -u
build=${1:?usage: check-install.sh <build directory>}
. "$(dirname "$0")/installed.sh"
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
fail() {
  echo "check-install: FAIL: $*" >&2
  failures=$((failures + 1))
}

tln_check_installed "$prefix"
for size in 16 32 48; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/tln.png"
  if [ -f "$png" ]; then
    # PNG width and height are big-endian words at bytes 16 and 20.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $4 + 256*$3, $8 + 256*$7}')
    [ "$dims" = "$size $size" ] || fail "${size}x${size} icon is $dims"
  fi
done

if [ -f "$prefix/share/applications/tln.desktop" ]; then
  desktop-file-validate "$prefix/share/applications/tln.desktop" || failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "check-install: installed tree is complete"
exit "$failures"
