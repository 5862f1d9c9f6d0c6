#!/bin/sh
# Makes the Debian package from the build with CPack and has lintian check
# it: no errors and no warnings.
#
# Usage: check-deb-lintian.sh <build directory>

set -u
build=${1:?usage: check-deb-lintian.sh <build directory>}
for tool in cpack dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null 2>&1 || { echo "check-deb-lintian: FAIL: $tool is not installed" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
if ! timeout 300 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  echo "check-deb-lintian: FAIL: cpack could not make the package" >&2
  exit 1
fi
deb=$(ls "$tmp"/tln_*.deb)

# lintian warns that it runs as root; that is no fault of the package.
timeout 300 lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1
status=$?
grep -v 'running with root privileges' "$tmp/lintian.log"
if [ "$status" -ne 0 ] || grep -Eq '^[EW]: ' "$tmp/lintian.log"; then
  echo "check-deb-lintian: FAIL: lintian finds fault with $(basename "$deb")" >&2
  exit 1
fi
echo "check-deb-lintian: $(basename "$deb") passes lintian"
