# Shared by scripts/run and scripts/test: install what is missing, configure
# and build. Sourced, not run.

set -euo pipefail

MOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MOX_JOBS=${MOX_JOBS:-$(nproc)}

# Debian packages the build, the tests and the tool need.
MOX_PACKAGES=(cmake make g++ clang clang-format clang-tidy libclang-rt-14-dev pkg-config
              rapidjson-dev libgtest-dev libgmock-dev libcli11-dev graphviz)
# The ABI check (abidiff) and the build against AOSP's own log and property
# interfaces.
MOX_PACKAGES+=(abigail-tools android-liblog-dev android-libcutils-dev)
# The 64-bit Arm cross build and its emulator (scripts/test-arm64, scripts/update-abi);
# GoogleTest for it builds from the sources of the googletest package.
MOX_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user googletest)
MOX_ARM64_TOOLCHAIN="$MOX_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"

mox_install_dependencies() {
  local missing=()
  for package in "${MOX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# mox_build DIR [cmake options...]
mox_build() {
  local dir=$1
  shift
  cmake -S "$MOX_ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$MOX_JOBS"
}
