#!/bin/sh
# Makes the Debian package with CPack and checks that it depends on Qt's
# platform plugins, without which the program cannot open a window. Then
# installs it as a user would, with apt and without recommended packages
# (with dpkg where there is no apt), checks that the desktop finds the
# program, its entry, its metainfo and its icons, starts the installed tln on
# a private Xvfb and waits for its window, then purges the package and checks
# that nothing of it is left.
#
# Installing needs root and a usable dpkg: without them it skips (exit 77)
# after the check of the dependencies, and also when a tln is already
# installed, so as not to replace or remove it.
#
# Usage: check-deb-install.sh <build directory>

set -u
title='Tillvane ZST Editor'
xvfb="$(dirname "$0")/../../scripts/xvfb.py"
. "$(dirname "$0")/installed.sh"

# Ends a process: politely, then for sure, waiting a bounded time for each.
stop() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
}

# The check runs itself again as "--show-installed <folder>" on a private X
# server (scripts/xvfb.py): it starts the installed tln there with the folder
# as its home and waits for its window.
if [ "${1:-}" = --show-installed ]; then
  home=${2:?}
  tln_pid=""
  trap 'stop "$tln_pid"' EXIT
  trap 'exit 1' INT TERM
  export QT_QPA_PLATFORM=xcb HOME="$home" XDG_RUNTIME_DIR="$home"
  (cd "$home" && exec /usr/bin/tln) >"$home/tln.log" 2>&1 &
  tln_pid=$!
  if window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) && [ -n "$window" ]; then
    echo "check-deb-install: the installed tln shows its window '$title'"
  else
    cat "$home/tln.log" >&2
    echo "check-deb-install: FAIL: no window named '$title' appeared within 30 seconds" >&2
    exit 1
  fi
  kill -0 "$tln_pid" 2>/dev/null || { echo "check-deb-install: FAIL: the installed tln ended by itself" >&2; exit 1; }
  exit 0
fi

build=${1:?usage: check-deb-install.sh <build directory>}

skip() {
  echo "check-deb-install: SKIP: $*"
  exit 77
}
die() {
  echo "check-deb-install: FAIL: $*" >&2
  exit 1
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is not installed"
  done
}
need cpack dpkg-deb dpkg-shlibdeps timeout

tmp=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg --purge tln >/dev/null 2>&1 || echo "check-deb-install: could not purge tln" >&2
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

if ! timeout 300 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log" >&2
  die "cpack could not make the package"
fi
deb=$(ls "$tmp"/tln_*.deb)

# Qt's GUI library only recommends its platform plugins: the package must
# depend on them itself, besides the libraries dpkg-shlibdeps finds.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in qt6-qpa-plugins libqt6widgets6; do
  echo "$depends" | tr ',' '\n' | grep -Eq "^ *$needed( |\$)" \
    || die "the package does not depend on $needed: Depends: $depends"
done
echo "check-deb-install: Depends: $depends"

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null 2>&1 && [ -w /var/lib/dpkg/status ] || skip "there is no dpkg database to install into"
if dpkg-query -W -f='${db:Status-Status}\n' tln 2>/dev/null | grep -qv '^not-installed$'; then
  skip "the package tln is already on this machine; the test would replace and then remove it"
fi
need python3 Xvfb xdotool readelf

# What the package holds: its files, and the folders it would create. The
# names hold no blanks; dpkg-deb lists them as ./usr/bin/tln.
: >"$tmp/files"
: >"$tmp/new-dirs"
dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); if ($6 != "") print substr($1, 1, 1), $6 }' >"$tmp/paths"
while read -r type path; do
  if [ "$type" = d ]; then
    [ -d "$path" ] || echo "$path" >>"$tmp/new-dirs"
  else
    # A file put there by hand would be overwritten without a word.
    [ -e "$path" ] && skip "$path already exists and belongs to no tln package (installed by hand?)"
    echo "$path" >>"$tmp/files"
  fi
done <"$tmp/paths"
[ -s "$tmp/files" ] || die "the package holds no files"

installed=1
# As a user installs it: apt brings what it depends on, and nothing it only
# recommends. apt reads the file as the user _apt, who cannot see into $tmp.
chmod 755 "$tmp"
if command -v apt-get >/dev/null 2>&1; then
  install="apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=300 $deb"
  DEBIAN_FRONTEND=noninteractive $install >"$tmp/dpkg.log" 2>&1
else
  install="dpkg -i $deb"
  $install >"$tmp/dpkg.log" 2>&1
fi || { cat "$tmp/dpkg.log" >&2; die "$install failed"; }

failures=0
fail() {
  echo "check-deb-install: FAIL: $*" >&2
  failures=$((failures + 1))
}
tln_check_installed /usr
for path in $tln_installed_files; do
  dpkg -S "/usr/$path" >/dev/null 2>&1 || fail "dpkg does not know /usr/$path as the package's"
done

# The installed program, on its own X server, shows its window.
python3 "$xvfb" -- "$0" --show-installed "$tmp" || fail "the installed tln did not show its window"

# Purged, the package leaves nothing behind.
dpkg --purge tln >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg --purge tln failed"; }
installed=0
while read -r path; do
  [ -e "$path" ] && fail "$path is left after the purge"
done <"$tmp/files"
while read -r path; do
  [ -d "$path" ] && fail "the folder $path is left after the purge"
done <"$tmp/new-dirs"
status=$(dpkg-query -W -f='${db:Status-Status}' tln 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still knows tln after the purge: $status"
ls /var/lib/dpkg/info/tln.* >/dev/null 2>&1 && fail "dpkg keeps files of tln after the purge: $(ls /var/lib/dpkg/info/tln.*)"

[ "$failures" -eq 0 ] || exit 1
echo "check-deb-install: $(basename "$deb") installs, starts and purges cleanly ($(wc -l <"$tmp/files") files)"
