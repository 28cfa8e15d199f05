# What every Linux cross build of ours shares, included by the toolchain
# file of each machine after it has set MOX_CROSS_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR. Debian's g++-<triple> builds; qemu-user runs what it
# builds, so ctest runs every test under emulation.

set(CMAKE_SYSTEM_NAME Linux)

set(MOX_CROSS_SYSROOT /usr/${MOX_CROSS_TRIPLE} CACHE PATH "Libraries and loader of the target")

set(CMAKE_C_COMPILER ${MOX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MOX_CROSS_TRIPLE}-g++)

# -L makes qemu load the target's dynamic loader and C library from the
# sysroot; paths it does not find there are looked up as they are.
find_program(MOX_QEMU qemu-${MOX_QEMU_MACHINE} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MOX_QEMU};-L;${MOX_CROSS_SYSROOT}")

# Libraries and packages come from the target's tree only, programs (cmake,
# pkg-config helpers) from the host.
set(CMAKE_FIND_ROOT_PATH ${MOX_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# rapidjson and CLI11 are header-only, so the host's packages serve. Their
# headers are linked into a folder of their own: putting the host's whole
# /usr/include on the path would mix its C library headers with the target's.
# Small package files point find_package at that folder.
set(MOX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
if(NOT EXISTS ${MOX_HOST_HEADERS}/include/rapidjson/rapidjson.h)
  file(MAKE_DIRECTORY ${MOX_HOST_HEADERS}/include ${MOX_HOST_HEADERS}/cmake)
  foreach(header rapidjson CLI)
    if(EXISTS /usr/include/${header})
      file(CREATE_LINK /usr/include/${header} ${MOX_HOST_HEADERS}/include/${header} SYMBOLIC)
    endif()
  endforeach()
  file(WRITE ${MOX_HOST_HEADERS}/cmake/RapidJSONConfig.cmake
       "set(RAPIDJSON_INCLUDE_DIRS \"${MOX_HOST_HEADERS}/include\")\n")
  file(WRITE ${MOX_HOST_HEADERS}/cmake/CLI11Config.cmake
       "if(NOT TARGET CLI11::CLI11)\n"
       "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
       "  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES\n"
       "                        \"${MOX_HOST_HEADERS}/include\")\n"
       "endif()\n")
endif()
set(RapidJSON_DIR ${MOX_HOST_HEADERS}/cmake CACHE PATH "" FORCE)
set(CLI11_DIR ${MOX_HOST_HEADERS}/cmake CACHE PATH "" FORCE)
