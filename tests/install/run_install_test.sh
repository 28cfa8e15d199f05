#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, then configures, builds and
# runs a small consumer against it, as a framework build would: once as is,
# once defining its own property_set. The linker is told to drop libraries
# the program does not use, and the programs start without LD_LIBRARY_PATH,
# so the installed library must find its stand-ins through its own run path.
set -euo pipefail

build_dir=$1
source_dir=$2
cxx=$3
cxx_flags=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

for own in OFF ON; do
  out=$work/consumer-$own
  cmake -S "$source_dir" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    "-DCMAKE_CXX_FLAGS=$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed \
    -DCONSUMER_OWN_PROPERTY_SET=$own >/dev/null
  cmake --build "$out" >/dev/null
  env -u LD_LIBRARY_PATH "$out/consumer" "$work"
  env -u LD_LIBRARY_PATH "$out/check_consumer"
done

# pkg-config finds the same installed tree.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig
libdir=$(pkg-config --variable=libdir moxparser)
# shellcheck disable=SC2046
"$cxx" $cxx_flags -std=c++17 "$source_dir/consumer.cpp" -o "$work/consumer-pc" \
  $(pkg-config --cflags --libs moxparser) -Wl,-rpath,"$libdir"
env -u LD_LIBRARY_PATH "$work/consumer-pc" "$work"
