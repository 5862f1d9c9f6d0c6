# Sourced by the scripts of this folder, after they set TLN_ROOT: the Debian
# packages each needs, installed once and only those that are missing; the
# build folders of the CMake presets; the build, the ctest run and the
# private X display they share; the time a step takes.

# What building and running the editor needs: the compiler and build tools,
# Qt with the pieces its window needs at run time, and a font.
TLN_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-dejavu-core
)

# What scripts/package needs besides: CPack's Debian generator reads the
# program's libraries with dpkg-shlibdeps (dpkg-dev) and file, and lintian
# checks the package.
TLN_PACKAGE_PACKAGES=(
  "${TLN_RUN_PACKAGES[@]}"
  dpkg-dev file lintian
)

# Everything, for development: the tests (X, xdotool, the packaging and
# format checks), the benchmarks, the sanitizers and fuzzers, the Windows
# resource check, and lld, which links faster than GNU ld (CMake uses it
# when it is there).
TLN_PACKAGES=(
  "${TLN_PACKAGE_PACKAGES[@]}"
  libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick python3
  libx11-dev libxdamage-dev dbus-bin dbus-daemon
  desktop-file-utils appstream binutils-mingw-w64-x86-64
  man-db
  clang libclang-rt-dev lld
)
# The style check's reference layout is clang-format 14's, which Debian 12
# has and Debian 13 does not; there the check skips its C++ part and says
# so. Every other name here is the same on both releases.
if grep -qx 'VERSION_ID="12"' /etc/os-release 2>/dev/null; then
  TLN_PACKAGES+=(clang-format-14)
fi

# What the Windows build (scripts/windows) needs besides: the MinGW-w64 cross
# compiler, the host moc/rcc/uic of Qt's own version, Wine to run the
# result, and lld to link it quickly.
TLN_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine lld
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

tln_install_windows_deps() {
  tln_install_deps "${TLN_WINDOWS_PACKAGES[@]}"
}

# The build folder of a CMake preset: its binaryDir in CMakePresets.json.
# TLN_BUILD_DIR puts the default preset's build elsewhere.
tln_build_dir() {
  if [ "$1" = default ] && [ -n "${TLN_BUILD_DIR:-}" ]; then
    echo "$TLN_BUILD_DIR"
  else
    cmake -DPRESET="$1" -P "$TLN_ROOT/scripts/preset-dir.cmake"
  fi
}

# tln_build PRESET [TARGET...]: configures with the CMake preset PRESET into
# its build folder (tln_build_dir) and builds TARGETs, or everything.
tln_build() {
  local preset=$1
  shift
  local dir
  dir=$(tln_build_dir "$preset")
  # A folder configured from another source folder (build-fuzz/ from fuzz/
  # alone, as it once was) would stop CMake; it is configured anew.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$TLN_ROOT" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  (cd "$TLN_ROOT" && cmake --preset "$preset" -B "$dir" >/dev/null)
  cmake --build "$dir" ${1:+--target "$@"}
}

# tln_ctest BUILD_FOLDER [CTEST_ARG...]: runs the tests of a build, side by
# side, in one ctest run. The tests that move the keyboard focus of the one
# shared display (the window and end-to-end tests) hold the resource lock
# display_focus, so CTest runs them one at a time, beside the others; tests
# that start an X server of their own need no lock.
tln_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
}

# Window tests, and Wine, need a display. Without one, the calling script
# runs again on a private X server that ends with it: call as
# tln_ensure_display "$0" "$@".
tln_ensure_display() {
  if [ -z "${DISPLAY:-}" ]; then
    exec python3 "$TLN_ROOT/scripts/xvfb.py" -- "$@"
  fi
  export QT_QPA_PLATFORM=xcb
}

# Sets tln_cpu to the processor time, in whole seconds, that this shell's
# finished commands have used, theirs and their own commands' together
# (bash's times, which must run in this shell, not in a subshell).
tln_cpu_now() {
  local f
  f=$(mktemp)
  times >"$f"
  tln_cpu=$(tail -n 1 "$f" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d\n", t }')
  rm -f "$f"
}

# tln_timed NAME COMMAND [ARG...]: runs COMMAND and says how long it took, as
# "time: NAME: N s (processor M s)", whether it passed or not; its status is
# COMMAND's. The line is also kept in the file $TLN_TIMES, when set, for
# scripts/test's summary. On a machine that others share, the processor
# time is the steadier measure of the work done.
tln_timed() {
  local name=$1 started=$SECONDS cpu status=0
  shift
  tln_cpu_now
  cpu=$tln_cpu
  "$@" || status=$?
  tln_cpu_now
  echo "time: $name: $((SECONDS - started)) s (processor $((tln_cpu - cpu)) s)$([ "$status" -eq 0 ] || echo ", failed")" |
    tee -a "${TLN_TIMES:-/dev/null}"
  return "$status"
}
