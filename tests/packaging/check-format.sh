#!/bin/sh
# The C++ sources follow the house style in .clang-format.
#
# Usage: check-format.sh <repository root>
set -u
root=${1:?usage: check-format.sh <repository root>}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "check-format: FAIL: clang-format is not installed" >&2; exit 1; }
files=$(find process editor app tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) | sort)
if ! clang-format --dry-run --Werror $files; then
  echo "check-format: FAIL: run clang-format -i on the files above" >&2
  exit 1
fi
echo "check-format: $(echo "$files" | wc -l) files follow .clang-format"
