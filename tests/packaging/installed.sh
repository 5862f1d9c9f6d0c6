# Sourced by the packaging checks: what an installed tln consists of, and the
# checks that hold for every install of it, by `cmake --install` or by the
# Debian package. The sourcing check defines fail(), which counts a problem.

# The files an install puts in place, relative to its prefix.
tln_installed_files='bin/tln
share/applications/tln.desktop
share/metainfo/io.example.tln.metainfo.xml
share/icons/hicolor/16x16/apps/tln.png
share/icons/hicolor/32x32/apps/tln.png
share/icons/hicolor/48x48/apps/tln.png
share/icons/hicolor/scalable/apps/tln.svg
share/man/man1/tln.1.gz
share/doc/tln/copyright
share/doc/tln/changelog.gz'

# The library search path (RPATH or RUNPATH) of an ELF file, or nothing when
# it has none.
tln_search_path() {
  readelf -d "$1" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*: \[\(.*\)\]$/\1/p'
}

# tln_check_installed PREFIX: every file is in place, and the program is
# executable and has no library search path, as it finds Qt in the system's
# library folders.
tln_check_installed() {
  command -v readelf >/dev/null 2>&1 || fail "readelf is not installed"
  for path in $tln_installed_files; do
    [ -f "$1/$path" ] || fail "$1/$path is not installed"
  done
  [ -x "$1/bin/tln" ] || fail "$1/bin/tln is not executable"
  search_path=$(tln_search_path "$1/bin/tln")
  [ -z "$search_path" ] || fail "the installed tln has a library search path: [$search_path]"
}
