#!/bin/sh
# The sources follow the house style: .clang-format for C++, and for every
# text file the basics of .editorconfig (LF line ends, a final newline, no
# trailing blanks outside Markdown, spaces rather than tabs in C++ and CMake).
#
# Usage: check-format.sh <repository root>
set -u
root=${1:?usage: check-format.sh <repository root>}
cd "$root" || exit 2

# The layout is clang-format 14's, Debian 12's: other versions lay out some
# code otherwise (clang-format 19 spaces the braces of "struct stat st{}"
# differently), so no source could satisfy all of them. Without it the C++
# part is skipped, saying so (77: CTest's skip), never passed.
format=clang-format-14
cxx=skipped
if command -v "$format" >/dev/null; then
  files=$(find process editor app tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)
  if ! "$format" --dry-run --Werror $files; then
    echo "check-format: FAIL: run $format -i on the files above" >&2
    exit 1
  fi
  cxx=checked
else
  echo "check-format: C++ layout not checked: it is $format's, which is not installed (Debian 12 has it)" >&2
fi

bad=0
texts=$(find . -path ./.git -prune -o -path './build*' -prune -o -path ./fuzz/corpus -prune -o -path ./tests/fuzz-regressions/state -prune -o \
  -type f ! -name '*.png' ! -name '*.ico' ! -name '*.gz' ! -name '*.xz' ! -name '*.zst' -print | sort)
for f in $texts; do
  if grep -q "$(printf '\r')" "$f"; then echo "check-format: $f has CR line ends" >&2; bad=1; fi
  if [ -s "$f" ] && [ -n "$(tail -c1 "$f")" ]; then echo "check-format: $f lacks a final newline" >&2; bad=1; fi
  case "$f" in
    *.md) ;;
    *) if grep -nE '[[:space:]]+$' "$f" >/dev/null; then echo "check-format: $f has trailing blanks" >&2; bad=1; fi ;;
  esac
  case "$f" in
    *.cpp|*.h|*/CMakeLists.txt)
      if grep -n "$(printf '\t')" "$f" >/dev/null; then echo "check-format: $f has tabs" >&2; bad=1; fi ;;
  esac
done
[ "$bad" -eq 0 ] || exit 1
if [ "$cxx" = checked ]; then
  echo "check-format: $(echo "$files" | wc -l) C++ files follow .clang-format ($format); $(echo "$texts" | wc -l) text files follow .editorconfig"
else
  echo "check-format: $(echo "$texts" | wc -l) text files follow .editorconfig; C++ layout skipped (no $format)"
  exit 77
fi
