# Sourced by scripts/test and scripts/run: installs the Debian packages the
# project needs, once, and only those that are missing.

# What building and running the editor needs: the compiler and build tools,
# Qt with the pieces its window needs at run time, and a font.
TLN_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-dejavu-core
)

# Everything, for development: the tests (X, xdotool, the packaging and
# format checks), the benchmarks, the sanitizers and fuzzers, and the
# Windows resource check.
TLN_PACKAGES=(
  "${TLN_RUN_PACKAGES[@]}"
  libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick python3
  libx11-dev libxdamage-dev dbus-bin dbus-daemon
  desktop-file-utils appstream binutils-mingw-w64-x86-64
  dpkg-dev file lintian man-db
  clang clang-format libclang-rt-14-dev
)

# Installs those of the given packages (all of TLN_PACKAGES when none are
# given) that are missing.
tln_install_deps() {
  local missing=()
  local p
  local wanted=("$@")
  if [ ${#wanted[@]} -eq 0 ]; then
    wanted=("${TLN_PACKAGES[@]}")
  fi
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The build folder of a CMake preset (CMakePresets.json): build/ for
# `default`, build-<preset>/ for the others. TLN_BUILD_DIR, TLN_ASAN_BUILD
# and TLN_FUZZ_BUILD put the default, asan and fuzz builds elsewhere.
tln_build_dir() {
  case "$1" in
    default) echo "${TLN_BUILD_DIR:-$TLN_ROOT/build}" ;;
    asan) echo "${TLN_ASAN_BUILD:-$TLN_ROOT/build-asan}" ;;
    fuzz) echo "${TLN_FUZZ_BUILD:-$TLN_ROOT/build-fuzz}" ;;
    *) echo "$TLN_ROOT/build-$1" ;;
  esac
}

# tln_build PRESET [TARGET...]: configures with the CMake preset PRESET into
# its build folder (tln_build_dir) and builds TARGETs, or everything.
tln_build() {
  local preset=$1
  shift
  local dir
  dir=$(tln_build_dir "$preset")
  # A cache made from another source folder (build-fuzz/ from fuzz/ alone, as
  # before the presets) would stop CMake; it is made again.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$TLN_ROOT" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  (cd "$TLN_ROOT" && cmake --preset "$preset" -B "$dir" >/dev/null)
  cmake --build "$dir" ${1:+--target "$@"}
}

# tln_ctest PRESET [CTEST_ARG...]: runs the tests of the preset's build.
# Tests without a window run side by side; window tests one at a time, since
# they share one display and its keyboard focus. Both halves always run; it
# fails when either has a failure.
tln_ctest() {
  local dir
  dir=$(tln_build_dir "$1")
  shift
  local status=0
  ctest --test-dir "$dir" --output-on-failure -LE gui -j "$(nproc)" "$@" || status=1
  ctest --test-dir "$dir" --output-on-failure -L gui --no-tests=ignore "$@" || status=1
  return $status
}

# Window tests need a display. Without one, the calling script runs again on
# a private X server that ends with it: call as tln_ensure_display "$0" "$@".
tln_ensure_display() {
  if [ -z "${DISPLAY:-}" ]; then
    exec python3 "$TLN_ROOT/scripts/xvfb.py" -- "$@"
  fi
  export QT_QPA_PLATFORM=xcb
}

# What the Windows build (scripts/windows) needs besides: the MinGW-w64 cross
# compiler, the host moc/rcc/uic of Qt's own version, and Wine to run the
# result.
TLN_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine
)

tln_install_windows_deps() {
  tln_install_deps "${TLN_WINDOWS_PACKAGES[@]}"
}
