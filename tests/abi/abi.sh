#!/usr/bin/env bash
# The exported interface of our libraries, as committed under abi/ and as built:
#
#   abi.sh symbols LIB [NM]                  the exported dynamic symbols, demangled, sorted
#   abi.sh names LIB [NM]                    the same, in the form every build shares (below)
#   abi.sh same-names LIB SYMBOLS [NM]       fails when LIB's names differ from those of SYMBOLS
#   abi.sh dump LIB OUT                      the ABI as libabigail's abidw sees it
#   abi.sh check LIB ABI_DIR PROCESSOR [NM]  fails on any difference from ABI_DIR
#
# check compares the machine libmoxparser is built for, its symbol list (every
# build) and, where the library carries debug information, its ABI with
# abidiff (types, layouts, virtual tables, soname). scripts/update-abi
# writes ABI_DIR anew.
#
# The symbol lists under abi/ are those of the x86-64 build (g++, libstdc++).
# Other builds name some types otherwise, and "names" writes every build's
# list in one form: the C++ library's inline namespace and ABI tags left out
# (libstdc++'s std::__cxx11::, libc++'s std::__1::), and each integer type
# whose width differs between machines written as one ("int|long" for int
# and long, since size_t and ptrdiff_t are int on 32-bit Arm and long on
# 64-bit machines, "unsigned int|long" for their unsigned forms; literals of
# them likewise).
set -euo pipefail

# Paths and source locations left out, so that the baseline does not depend
# on where or from which folder it was built; hashed type ids keep a small
# change a small diff.
ABIDW_OPTIONS=(--no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash
               --exported-interfaces-only)

symbols() {
  local lib=$1 nm=${2:-nm}
  "$nm" -D --defined-only "$lib" | awk '{ print $3 }' | c++filt | LC_ALL=C sort
}

names_of() {
  perl -pe '
    s/std::__(?:cxx11|1|ndk1)::/std::/g;
    s/\[abi:[^\]]*\]//g;
    s/\b(?:unsigned long(?! long)|unsigned int)\b/unsigned int|long/g;
    s/(?<![\w|])(?<!long )long(?! long| double)\b/int|long/g;
    s/(?<![\w|])int\b(?!\|)/int|long/g;
    s/\b(\d+)ul\b/${1}u/g;
    s/\b(\d+)l\b/$1/g;
  ' | LC_ALL=C sort
}

names() { symbols "$@" | names_of; }

same_names() {
  local lib=$1 committed=$2 nm=${3:-nm}
  if ! diff -u --label "$committed (in every build's form)" --label "exported by $lib" \
      <(names_of < "$committed") <(names "$lib" "$nm"); then
    echo "$lib exports other names than $committed (above, - committed, + built)." >&2
    echo "If the change is meant, run scripts/update-abi and commit abi/ with it." >&2
    return 1
  fi
  echo "$lib exports the names of $committed"
}

# The name readelf gives each processor we build for.
machine_of() {
  case $1 in
    x86_64) echo "Advanced Micro Devices X86-64" ;;
    aarch64 | arm64) echo "AArch64" ;;
    arm*) echo "ARM" ;;
    *) echo "$1" ;;
  esac
}

check() {
  local lib=$1 dir=$2 processor=$3 nm=${4:-nm}
  local failed=0

  local machine expected
  machine=$(readelf -h "$lib" | sed -n 's/^ *Machine: *//p')
  expected=$(machine_of "$processor")
  if [ "$machine" != "$expected" ]; then
    echo "$lib is built for '$machine', not for '$expected'" >&2
    failed=1
  fi

  # A 64-bit build exports the very symbols of the list; a 32-bit one the
  # same names in the form every build shares.
  if readelf -h "$lib" | grep -q 'Class: *ELF64'; then
    if ! diff -u --label "$dir/libmoxparser.symbols" --label "exported by $lib" \
        "$dir/libmoxparser.symbols" <(symbols "$lib" "$nm"); then
      echo "The exported symbols differ from $dir/libmoxparser.symbols (above, - committed, + built)." >&2
      failed=1
    fi
  elif ! same_names "$lib" "$dir/libmoxparser.symbols" "$nm" >/dev/null; then
    failed=1
  fi

  local baseline=$dir/$processor/libmoxparser.abi
  if ! readelf -S "$lib" | grep -q '\.debug_info'; then
    echo "$lib has no debug information: ABI not compared with $baseline (symbols only)"
  elif [ ! -f "$baseline" ]; then
    echo "No ABI baseline for $processor ($baseline): symbols only"
  else
    local status=0
    abidiff --no-show-locs "$baseline" "$lib" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "abidiff: the ABI differs from $baseline (status $status)." >&2
      failed=1
    fi
  fi

  if [ "$failed" -ne 0 ]; then
    echo "If the change is meant, run scripts/update-abi and commit abi/ with it; if it removes or" >&2
    echo "changes anything that was exported, the soname must change too (see README)." >&2
    return 1
  fi
  echo "ABI of $lib matches $dir ($processor)"
}

command=${1:?usage: abi.sh symbols|dump|check ...}
shift
case $command in
  symbols) symbols "$@" ;;
  names) names "$@" ;;
  same-names) same_names "$@" ;;
  dump) abidw "${ABIDW_OPTIONS[@]}" "$1" --out-file "$2" ;;
  check) check "$@" ;;
  *) echo "abi.sh: unknown command $command" >&2; exit 2 ;;
esac
