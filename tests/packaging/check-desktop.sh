#!/bin/sh
# Validate the desktop entry and the AppStream metainfo, and check that the
# two agree with each other and with the installed icon name.
#
# Usage: check-desktop.sh <repository root> <metainfo written by CMake> <version>

set -u

if [ $# -lt 3 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <repository root> <metainfo file> <version>" >&2
  exit 2
fi

root=$1
desktop="$root/packaging/tln.desktop"
metainfo=$2
version=$3
failures=0

fail() {
  echo "check-desktop: FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "check-desktop: FAIL: $tool is not installed" >&2
    exit 1
  }
done
for file in "$desktop" "$metainfo"; do
  [ -f "$file" ] || {
    echo "check-desktop: FAIL: $file does not exist" >&2
    exit 1
  }
done

# desktop-file-validate exits non-zero only on errors; here it must say
# nothing at all: a warning or a hint (such as two main categories, which
# lists the program twice in some menus) fails too.
if ! out=$(desktop-file-validate "$desktop" 2>&1); then
  printf '%s\n' "$out" >&2
  fail "desktop-file-validate rejects $desktop"
elif [ -n "$out" ]; then
  printf '%s\n' "$out" >&2
  fail "desktop-file-validate has something to say about $desktop"
fi

if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
  printf '%s\n' "$out" >&2
  fail "appstreamcli validate rejects $metainfo"
fi

# Values the validators cannot know about.
desktop_value() {
  sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$desktop" | head -n 1
}
check_key() {
  value=$(desktop_value "$1")
  [ "$value" = "$2" ] || fail "$desktop: $1 is '$value', expected '$2'"
}
check_key Type Application
check_key Name 'Tillvane ZST Editor'
check_key Exec tln
check_key Icon tln
check_key Terminal false

icon=$(desktop_value Icon)
[ -f "$root/editor/resources/icons/$icon.svg" ] \
  || fail "Icon=$icon but editor/resources/icons/$icon.svg does not exist"

launchable=$(sed -n 's:.*<launchable type="desktop-id">\([^<]*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] \
  || fail "metainfo launches '$launchable', but the desktop entry is $(basename "$desktop")"

id=$(sed -n 's:.*<id>\([^<]*\)</id>.*:\1:p' "$metainfo" | head -n 1)
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] \
  || fail "metainfo id '$id' does not match the file name $(basename "$metainfo")"

# The newest release is the program's own version, first in the list.
release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "metainfo's newest release is '$release', the program is $version"

if [ "$failures" -ne 0 ]; then
  echo "check-desktop: $failures problem(s)" >&2
  exit 1
fi
echo "check-desktop: ok"
