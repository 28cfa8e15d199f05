#!/usr/bin/env bash
# Installs the built tree into a scratch prefix, then configures, builds and
# runs a small consumer against it, as a framework build would: once as is,
# once defining its own property_set. The linker is told to drop libraries
# the program does not use, and the programs start without LD_LIBRARY_PATH,
# so the installed library must find its stand-ins through its own run path.
# A cross build passes its toolchain file and, after it, the emulator that
# starts the consumer.
set -euo pipefail

build_dir=$1
source_dir=$2
cxx=$3
cxx_flags=${4:-}
toolchain=${5:-}
launcher=("${@:6}")
cross=()
if [ -n "$toolchain" ]; then
  cross=("-DCMAKE_TOOLCHAIN_FILE=$toolchain")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
if [ -n "$toolchain" ]; then
  # A cross toolchain looks for packages in the target's tree only: name
  # the installed package's folder outright.
  config=$(find "$prefix" -name moxparserConfig.cmake -print -quit)
  cross+=("-Dmoxparser_DIR=$(dirname "$config")")
fi

for own in OFF ON; do
  out=$work/consumer-$own
  cmake -S "$source_dir" -B "$out" "${cross[@]}" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    "-DCMAKE_CXX_FLAGS=$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed \
    -DCONSUMER_OWN_PROPERTY_SET=$own >/dev/null
  cmake --build "$out" >/dev/null
  env -u LD_LIBRARY_PATH "${launcher[@]}" "$out/consumer" "$work"
  env -u LD_LIBRARY_PATH "${launcher[@]}" "$out/check_consumer"
done

# pkg-config finds the same installed tree. (RapidJSON's .pc names the
# host's /usr/include, which pkg-config leaves out as a system folder; a
# cross compiler is given the host's header-only rapidjson after its own.)
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig
libdir=$(pkg-config --variable=libdir moxparser)
host_headers=()
if [ -n "$toolchain" ]; then
  host_headers=(-idirafter "$(pkg-config --variable=includedir RapidJSON)")
fi
# shellcheck disable=SC2046
"$cxx" $cxx_flags -std=c++17 "${host_headers[@]}" "$source_dir/consumer.cpp" -o "$work/consumer-pc" \
  $(pkg-config --cflags --libs moxparser) -Wl,-rpath,"$libdir"
env -u LD_LIBRARY_PATH "${launcher[@]}" "$work/consumer-pc" "$work"
