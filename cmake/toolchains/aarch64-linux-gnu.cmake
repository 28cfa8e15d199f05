# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# programs it builds run under qemu-aarch64 (Debian's qemu-user), so ctest
# runs every test under emulation.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MOX_CROSS_TRIPLE aarch64-linux-gnu)
set(MOX_QEMU_MACHINE aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
