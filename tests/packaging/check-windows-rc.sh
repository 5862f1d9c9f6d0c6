#!/bin/sh
# Compile the Windows resource script and read the result back, checking the
# version information, the icon group and the application manifest that end
# up in TLN.exe.
#
# Usage: check-windows-rc.sh <tln.rc written by CMake> <project version>
# The windres to use can be overridden with WINDRES.

set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 <tln.rc> <version>" >&2
  exit 2
fi

rc=$1
version=$2
# The numeric version has four parts, missing ones 0, and no leading zeros:
# 1.00 is 1, 0, 0, 0.
numbers=$(echo "$version" | awk -F. '{ printf "%d, %d, %d, %d", $1, $2, $3, $4 }')
windres=${WINDRES:-x86_64-w64-mingw32-windres}

die() {
  echo "check-windows-rc: FAIL: $*" >&2
  exit 1
}

[ -f "$rc" ] || die "$rc does not exist"
command -v "$windres" >/dev/null 2>&1 || die "$windres is not installed"

tmp=$(mktemp -d) || die "cannot create a temporary directory"
trap 'rm -rf "$tmp"' EXIT INT TERM

# windres runs the script through the MinGW gcc by default.  Where only the
# binutils are installed, the host's C preprocessor does the same job.
set --
cross_gcc="${windres%windres}gcc"
if ! command -v "$cross_gcc" >/dev/null 2>&1; then
  command -v cpp >/dev/null 2>&1 \
    || die "neither $cross_gcc nor cpp is available to preprocess $rc"
  set -- --preprocessor=cpp --preprocessor-arg=-DRC_INVOKED
fi

if ! "$windres" "$@" -O coff -i "$rc" -o "$tmp/tln.o" 2>"$tmp/err"; then
  cat "$tmp/err" >&2
  die "windres could not compile $rc into a COFF object"
fi
[ -s "$tmp/tln.o" ] || die "windres wrote an empty COFF object for $rc"

if ! "$windres" "$@" -O res -i "$rc" -o "$tmp/tln.res" 2>"$tmp/err"; then
  cat "$tmp/err" >&2
  die "windres could not compile $rc into a .res file"
fi
if ! "$windres" -J res -O rc -i "$tmp/tln.res" -o "$tmp/dump.rc" 2>"$tmp/err"; then
  cat "$tmp/err" >&2
  die "windres could not read back the compiled resources"
fi

# Compare line by line without indentation.
sed 's/^[[:space:]]*//; s/[[:space:]]*$//' "$tmp/dump.rc" >"$tmp/lines"

failures=0
expect() {
  # expect <how> <text> <reason>; how is "line" (whole line) or "part"
  if [ "$1" = line ]; then
    grep -Fxq -- "$2" "$tmp/lines" && return 0
  else
    grep -Fq -- "$2" "$tmp/lines" && return 0
  fi
  echo "check-windows-rc: FAIL: $3 (expected: $2)" >&2
  failures=$((failures + 1))
}

expect line "FILEVERSION $numbers"                    "wrong numeric file version"
expect line "PRODUCTVERSION $numbers"                 "wrong numeric product version"
expect line 'BLOCK "040904B0"'                        "no U.S. English/Unicode string table"
expect line 'VALUE "ProductName", "TLN"'              "wrong ProductName"
expect line 'VALUE "InternalName", "TLN"'             "wrong InternalName"
expect line 'VALUE "OriginalFilename", "TLN.exe"'     "wrong OriginalFilename"
expect line "VALUE \"FileVersion\", \"$version\""       "wrong FileVersion string"
expect line "VALUE \"ProductVersion\", \"$version\""    "wrong ProductVersion string"
expect line 'VALUE "FileDescription", "Tillvane ZST Editor"' "wrong FileDescription"
expect line 'VALUE "Translation", 0x409, 1200'        "wrong VarFileInfo translation"

for key in CompanyName LegalCopyright; do
  grep -Eq "^VALUE \"$key\", \"[^\"]+\"\$" "$tmp/lines" || {
    echo "check-windows-rc: FAIL: $key is missing or empty" >&2
    failures=$((failures + 1))
  }
done

# The icon group: 32x32 monochrome, 32x32 16 colours, 16x16 16 colours,
# then RGBA images of 16, 20, 24, 32, 40, 48, 64, 96, 128 and 256 pixels.
# windres prints each entry as "width height colours reserved", planes, bits
# (a width of 0 is 256).
expect part '1 14 /* RT_GROUP_ICON */'                "no icon group with id 1"
expect part 'Has 13 elements.'                        "the icon group does not hold thirteen images"
expect part '"\040\040\002\000", 1, 1,'               "no 32x32 monochrome icon image"
expect part '"\040\040\020\000", 1, 4,'               "no 32x32 16-colour icon image"
expect part '"\020\020\020\000", 1, 4,'               "no 16x16 16-colour icon image"
expect part '"\020\020\000\000", 1, 32,'              "no 16x16 RGBA icon image"
expect part '"\060\060\000\000", 1, 32,'              "no 48x48 RGBA icon image"
expect part '"\000\000\000\000", 1, 32,'              "no 256x256 RGBA icon image"

# The application manifest, under the id Windows reads for a program: Windows
# 10 and 11 supported, run as the user who starts it, DPI awareness left to
# Qt. (check-exe.py reads it back from tln.exe itself in the
# Windows build.)
expect part '1 24 /* RT_MANIFEST */'                  "no application manifest with id 1"
expect part '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>' \
  "the manifest does not declare Windows 10 and 11 as supported"
expect part 'level=""asInvoker""'                     "the manifest does not run the program asInvoker"
if grep -q 'dpiAware' "$tmp/lines"; then
  echo "check-windows-rc: FAIL: the manifest sets DPI awareness, which makes Qt's own call fail" >&2
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "check-windows-rc: $failures problem(s) in $rc; icon group and" \
    "version information as read back:" >&2
  sed -n '/RT_GROUP_ICON/,$p' "$tmp/dump.rc" >&2
  exit 1
fi
echo "check-windows-rc: ok"
