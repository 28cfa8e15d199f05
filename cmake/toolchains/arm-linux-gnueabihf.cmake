# Cross build for 32-bit Arm Linux (ARMv7-A, hard float) with Debian's
# g++-arm-linux-gnueabihf; the programs it builds run under qemu-arm
# (Debian's qemu-user), so ctest runs every test under emulation. Camera
# processes still run as 32-bit programs on many devices, so the library is
# built for this machine as well as for AArch64.
#
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake

set(CMAKE_SYSTEM_PROCESSOR arm)
set(MOX_CROSS_TRIPLE arm-linux-gnueabihf)
set(MOX_QEMU_MACHINE arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# g++ notes on every std::vector<T>::iterator passed by value that its
# passing changed in GCC 7.1; everything here is built by one newer g++.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
