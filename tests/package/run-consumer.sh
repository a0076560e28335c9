#!/usr/bin/env bash
# Builds the consumer program in one of the ways a project takes Quillet in,
# and runs it in a fresh directory:
#   find-package  an install into a temporary prefix, found by find_package
#   subdirectory  Quillet's sources, built by add_subdirectory; the
#                 project's install then holds its own program alone
#   pkg-config    an install into a temporary prefix, flags from pkg-config
# Exits with 77, which CTest counts as skipped, when pkg-config is missing.
# usage: run-consumer.sh WAY QUILLET_SOURCE_DIR QUILLET_BUILD_DIR CMAKE CXX
set -euo pipefail
way=$1 source_dir=$2 build_dir=$3 cmake=$4 cxx=$5
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

# Users get the public header only: the layouts are Quillet's own business.
install_quillet() {
  "$cmake" --install "$build_dir" --prefix "$prefix"
  local headers
  headers=$(cd "$prefix/include" && find . -type f)
  if [[ $headers != ./logwriter/quillet.h ]]; then
    echo "The install holds other headers than logwriter/quillet.h:" >&2
    echo "$headers" >&2
    exit 1
  fi
}

build_with_cmake() {
  "$cmake" -S "$here/$1" -B "$scratch/build" -DCMAKE_CXX_COMPILER="$cxx" "${@:2}"
  "$cmake" --build "$scratch/build"
  cp "$scratch/build/consumer" "$scratch/consumer"
}

# A project that builds Quillet as a subproject and links it statically
# installs its own program only.
install_only_the_consumer() {
  "$cmake" --install "$scratch/build" --prefix "$prefix"
  local installed
  installed=$(cd "$prefix" && find . -type f)
  if [[ $installed != ./bin/consumer ]]; then
    echo "The project's install holds other files than its own bin/consumer:" >&2
    echo "$installed" >&2
    exit 1
  fi
}

build_with_pkg_config() {
  local pc_dir flags
  pc_dir=$(dirname "$(find "$prefix" -name quillet.pc)")
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs quillet)
  # shellcheck disable=SC2086 # the flags are words to split
  "$cxx" -std=c++17 "$here/consumer.cpp" -o "$scratch/consumer" $flags
}

case "$way" in
  find-package)
    install_quillet
    build_with_cmake find-package -DCMAKE_PREFIX_PATH="$prefix"
    ;;
  subdirectory)
    build_with_cmake subdirectory -DQUILLET_SOURCE_DIR="$source_dir"
    install_only_the_consumer
    ;;
  pkg-config)
    if ! command -v pkg-config >/dev/null; then
      echo "skipped: pkg-config is not installed (Debian's pkg-config; ./run.sh test installs it)"
      exit 77
    fi
    install_quillet
    build_with_pkg_config
    ;;
  *)
    echo "unknown way: $way" >&2
    exit 2
    ;;
esac

mkdir "$scratch/run"
cd "$scratch/run"
"$scratch/consumer"
