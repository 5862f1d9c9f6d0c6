# Sourced by scripts/test and scripts/run: installs the Debian packages the
# project needs, once, and only those that are missing.

TLN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-dejavu-core
  libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick python3
  libx11-dev libxdamage-dev dbus-bin dbus-daemon
  desktop-file-utils appstream binutils-mingw-w64-x86-64
  dpkg-dev file lintian man-db
  clang clang-format libclang-rt-14-dev
)

tln_install_deps() {
  local missing=()
  local p
  for p in "${TLN_PACKAGES[@]}"; do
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

# What the Windows build (scripts/windows) needs besides: the MinGW-w64 cross
# compiler, the host moc/rcc/uic of Qt's own version, and Wine to run the
# result.
TLN_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine
)

tln_install_windows_deps() {
  local TLN_PACKAGES=("${TLN_WINDOWS_PACKAGES[@]}")
  tln_install_deps
}
