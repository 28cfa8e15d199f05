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
# lld links libmoxparser with the first parse's functions side by side
# (src/CMakeLists.txt, MOX_LINK_ORDER).
MOX_PACKAGES+=(lld)
# The language server's test with a real editor's client (tests/lsp/nvim).
MOX_PACKAGES+=(neovim)
# Android.bp read by the tools that build Android: bpfmt, and Soong's own
# sources with those of blueprint and protobuf they import, built by Go.
MOX_PACKAGES+=(blueprint-tools golang-go golang-android-soong-dev golang-github-google-blueprint-dev
               golang-github-golang-protobuf-1-3-dev)
# The 64-bit Arm cross build and its emulator (scripts/test-arm64, scripts/update-abi);
# GoogleTest for it builds from the sources of the googletest package.
MOX_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user googletest)
MOX_ARM64_TOOLCHAIN="$MOX_ROOT/cmake/toolchains/aarch64-linux-gnu.cmake"
# The 32-bit Arm cross build (ARMv7-A, hard float) and its emulator
# (scripts/test-arm, scripts/update-abi).
MOX_ARM_PACKAGES=(g++-arm-linux-gnueabihf qemu-user googletest)
MOX_ARM_TOOLCHAIN="$MOX_ROOT/cmake/toolchains/arm-linux-gnueabihf.cmake"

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

# mox_cross_test DIR TOOLCHAIN [cmake options...]: a cross build of
# everything, and the whole suite run under the toolchain's emulator; tests
# that start a program start it through the emulator too. The suite's
# abi_unchanged test confirms the machine and the exported interface.
mox_cross_test() {
  local dir=$1 toolchain=$2
  shift 2
  # Only the libraries' debug information is read (by the ABI check); the
  # example program is no part of the suite.
  mox_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DMOX_PROGRAM_DEBUG_INFO=OFF -DMOX_BUILD_EXAMPLES=OFF "$@"
  # The check of the exported interface must be part of the run, not quietly
  # left out by a configuration that found no abidiff.
  if ! ctest --test-dir "$dir" -N -R '^abi_unchanged$' | grep -q 'Total Tests: 1'; then
    echo "$(basename "$0"): the abi_unchanged test is missing from the build in $dir" >&2
    exit 1
  fi
  ctest --test-dir "$dir" --output-on-failure -j "$MOX_JOBS"
}

# The build as a device builds the libraries (scripts/test-libcxx): clang,
# Android's C++ library and lld, as Soong links.
MOX_LIBCXX_PACKAGES=(libc++-dev libc++abi-dev lld)

# The schema test validates with ajv, and the language server's client test
# talks through VS Code's protocol library, both run by node; the SARIF test
# validates with the SARIF multitool, a program that npm fetches. npm installs
# them from the committed lock files into each test's node_modules. Debian's nodejs and npm
# are installed only when there is no node or npm at all, so that a newer
# node already on the machine is left as it is. Without them the test skips.
MOX_NODE_PACKAGES=(nodejs npm)

mox_install_node_modules() {
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "node and npm are missing; the schema test will be skipped. Install them with:" >&2
      echo "  sudo apt-get update && sudo apt-get install -y ${MOX_NODE_PACKAGES[*]}" >&2
      return 0
    fi
    echo "Installing ${MOX_NODE_PACKAGES[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${MOX_NODE_PACKAGES[@]}" >/dev/null
  fi
  local folder
  for folder in tests/schema tests/lsp/client tests/sarif; do
    if ! (cd "$MOX_ROOT/$folder" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
      echo "npm ci failed in $folder; its test will be skipped" >&2
    fi
  done
}
