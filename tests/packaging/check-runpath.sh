#!/bin/sh
# No program in the build tree carries a library search path the loader
# would read as the current folder: an empty or relative RPATH/RUNPATH entry
# lets a library lying in the folder the program is started from be loaded
# into it. That the installed tln has no search path at all is checked with
# the rest of the install (installed.sh).
#
# Usage: check-runpath.sh <build directory>

set -u
build=${1:?usage: check-runpath.sh <build directory>}
. "$(dirname "$0")/installed.sh"
command -v readelf >/dev/null 2>&1 || { echo "check-runpath: FAIL: readelf is not installed" >&2; exit 1; }

failures=0
fail() {
  echo "check-runpath: FAIL: $*" >&2
  failures=$((failures + 1))
}

checked=0
for f in $(find "$build" -path "$build/CMakeFiles" -prune -o -path '*/_CPack_Packages' -prune \
  -o -type f -perm -u+x -print | sort); do
  [ "$(head -c4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  path=$(tln_search_path "$f")
  [ -n "$path" ] || continue
  # ':' at either end or twice in a row is an empty entry.
  case ":$path:" in
    *::*) fail "${f#"$build"/} has an empty search path entry: [$path]"; continue ;;
  esac
  old_ifs=$IFS
  IFS=:
  for entry in $path; do
    case "$entry" in
      /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
      *) fail "${f#"$build"/} has a relative search path entry '$entry': [$path]" ;;
    esac
  done
  IFS=$old_ifs
done
[ "$checked" -gt 0 ] || fail "no program found in $build"
[ -f "$build/app/tln" ] || fail "app/tln has not been built"

[ "$failures" -eq 0 ] || exit 1
echo "check-runpath: $checked programs in the build tree have no empty or relative search path"
