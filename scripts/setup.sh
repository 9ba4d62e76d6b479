# Sourced by the scripts in this folder: installs the Debian packages a script needs when
# they are missing, and configures and builds trees of the project.

# What configuring the project needs, its tests included; a script passes these and its
# own to ensure_packages.
packages=(cmake g++ make pkg-config liballegro4-dev libpng-dev libgtest-dev libx11-dev libxext-dev
  libxtst-dev console-setup-linux)

ensure_packages() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing ${missing[*]}" >&2
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# configure_tree DIR [CMAKE OPTION ...]: configures the project in DIR; with TILEVIEW_WERROR=ON
# in the environment (scripts/test sets it) every compiler warning fails the build.
configure_tree() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DTILEVIEW_WERROR="${TILEVIEW_WERROR:-OFF}" "$@" >/dev/null
}

# build_tree DIR [CMAKE OPTION ...]: configures and builds the whole project in DIR.
build_tree() {
  configure_tree "$@"
  cmake --build "$1" -j "$(nproc)"
}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
