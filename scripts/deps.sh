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

# Configures and builds into $1 with the extra CMake arguments that follow.
tln_build() {
  local dir=$1
  shift
  cmake -S "$TLN_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
