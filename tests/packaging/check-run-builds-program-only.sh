#!/bin/sh
# scripts/run builds the program alone: run its build step (--build-only)
# into a new build folder, then check that tln is there and that no other
# program (a test, a fuzzer, a benchmark) was built. A full build of the
# program: it takes a minute or more.
#
# Usage: check-run-builds-program-only.sh <repository root>

set -u
root=${1:?usage: check-run-builds-program-only.sh <repository root>}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM

if ! TLN_BUILD_DIR="$tmp/build" "$root/scripts/run" --build-only >"$tmp/run.log" 2>&1; then
  cat "$tmp/run.log" >&2
  echo "check-run: FAIL: scripts/run --build-only failed" >&2
  exit 1
fi
[ -x "$tmp/build/app/tln" ] || { echo "check-run: FAIL: scripts/run did not build app/tln" >&2; exit 1; }
# A user's build never stops on a warning: warnings are errors only in the
# ci preset's own folder.
if grep -q '^CMAKE_COMPILE_WARNING_AS_ERROR:BOOL=ON$' "$tmp/build/CMakeCache.txt" || grep -q -- '-Werror' "$tmp/build/build.ninja"; then
  echo "check-run: FAIL: scripts/run's build turns warnings into errors" >&2
  exit 1
fi

# Every executable file the build made, leaving out CMake's own probes.
others=$(cd "$tmp/build" && find . -type f -perm -u+x ! -path '*/CMakeFiles/*' ! -path ./app/tln | sort)
if [ -n "$others" ]; then
  printf '%s\n' "$others" >&2
  echo "check-run: FAIL: scripts/run built more than the program" >&2
  exit 1
fi
echo "check-run: scripts/run built app/tln and nothing else"
