#!/bin/sh
# No program carries a library search path the loader would read as the
# current folder: an empty or relative RPATH/RUNPATH entry lets a library
# lying in the folder the program is started from be loaded into it. Every
# program in the build tree is checked, and the installed tln must have no
# search path at all, as it finds Qt in the system's library folders.
#
# Usage: check-runpath.sh <build directory>

set -u
build=${1:?usage: check-runpath.sh <build directory>}
command -v readelf >/dev/null 2>&1 || { echo "check-runpath: FAIL: readelf is not installed" >&2; exit 1; }

failures=0
fail() {
  echo "check-runpath: FAIL: $*" >&2
  failures=$((failures + 1))
}

# The search path of an ELF file, or nothing when it has none.
search_path() {
  readelf -d "$1" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*: \[\(.*\)\]$/\1/p'
}

checked=0
for f in $(find "$build" -path "$build/CMakeFiles" -prune -o -path '*/_CPack_Packages' -prune \
  -o -type f -perm -u+x -print | sort); do
  [ "$(head -c4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  path=$(search_path "$f")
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

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  path=$(search_path "$prefix/bin/tln")
  [ -z "$path" ] || fail "the installed tln has a library search path: [$path]"
else
  cat "$prefix/install.log" >&2
  fail "cmake --install failed"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check-runpath: $checked programs in the build tree and the installed tln have no empty or relative search path"
