#!/usr/bin/env bash
# Builds the consumer program in one of the ways a project takes Quillet in,
# and runs it in a fresh directory:
#   find-package  an install into a temporary prefix, found by find_package
#   subdirectory  Quillet's sources, built by add_subdirectory; the
#                 project's install then holds its own program alone
#   build-tree    this build of Quillet, not installed, found by
#                 find_package through its own folder
#   pkg-config    an install into a temporary prefix, flags from pkg-config;
#                 then the install moved, flags from pkg-config
#                 --define-prefix
#   shared-find-package, shared-pkg-config
#                 the same with Quillet built here as a shared library,
#                 which exports its interface alone; the program runs
#                 without LD_LIBRARY_PATH
# Skips, as support/skip.sh does, when pkg-config is missing.
# usage: run-consumer.sh WAY QUILLET_SOURCE_DIR QUILLET_BUILD_DIR CMAKE CXX
set -euo pipefail
way=$1 source_dir=$2 build_dir=$3 cmake=$4 cxx=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../support/skip.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

# Users get the public header and the export header only: the layouts are
# Quillet's own business. The license comes with them.
install_quillet() {
  "$cmake" --install "$build_dir" --prefix "$prefix"
  local headers
  headers=$(cd "$prefix/include" && find . -type f | sort)
  if [[ $headers != $'./logwriter/quillet.h\n./logwriter/quillet_export.h' ]]; then
    echo "The install holds other headers than logwriter/quillet.h and quillet_export.h:" >&2
    echo "$headers" >&2
    exit 1
  fi
  if ! grep -q '^MIT License$' "$prefix/share/doc/Quillet/LICENSE"; then
    echo "The install holds no share/doc/Quillet/LICENSE with the MIT license" >&2
    exit 1
  fi
}

# Quillet alone, built as a shared library, for install_quillet.
build_shared_quillet() {
  build_dir=$scratch/quillet
  "$cmake" -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_SHARED_LIBS=ON \
    -DQUILLET_BUILD_DEMO=OFF -DQUILLET_BUILD_TESTS=OFF
  "$cmake" --build "$build_dir" --parallel 4
  install_quillet
  "$here/check-symbols.sh" shared "$prefix/lib/libquillet.so.3"
}

build_with_cmake() {
  "$cmake" -S "$here/$1" -B "$scratch/build" -DCMAKE_CXX_COMPILER="$cxx" "${@:2}"
  "$cmake" --build "$scratch/build" --target consumer
  cp "$scratch/build/consumer" "$scratch/consumer"
}

# A subproject writes no compile_commands.json into the project's build
# folder: whether there is one is the project's choice.
leaves_the_build_folder_alone() {
  if [[ -e $scratch/build/compile_commands.json ]]; then
    echo "Quillet as a subproject wrote compile_commands.json into the project's build folder" >&2
    exit 1
  fi
}

# The project's files that include one of Quillet's own headers, or one of
# its tests or benchmark, do not compile: only the public header is there.
sees_only_the_public_header() {
  local header output
  for header in layouts.h src/layouts.h support/files.h bench/floor.h; do
    if output=$("$cmake" --build "$scratch/build" --target "includes-${header//\//-}" 2>&1); then
      echo "A subproject's user compiles #include \"$header\"" >&2
      exit 1
    fi
    if [[ $output != *"$header"* ]]; then
      echo "#include \"$header\" failed for another reason than the missing header:" >&2
      echo "$output" >&2
      exit 1
    fi
  done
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

# The installed quillet.pc names the prefix it was installed under.
names_its_prefix() {
  local pc_file
  pc_file=$(find "$prefix" -name quillet.pc)
  if ! grep -qx "prefix=$prefix" "$pc_file"; then
    echo "The installed quillet.pc has no line prefix=$prefix:" >&2
    cat "$pc_file" >&2
    exit 1
  fi
}

# The program built with the flags that pkg-config prints, given the
# options in $@. They name the install's own folders, not by a way through
# lib/pkgconfig/.., and so does a shared library's run path.
build_with_pkg_config() {
  local pc_dir libdir flags run_path
  pc_dir=$(dirname "$(find "$prefix" -name quillet.pc)")
  libdir=$(dirname "$pc_dir")
  flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config "$@" --cflags --libs quillet)
  if [[ " $flags " != *" -I$prefix/include "* || " $flags " != *" -L$libdir "* ||
    $flags == */../* ]]; then
    echo "pkg-config $* printed flags for other folders than $prefix/include and $libdir:" >&2
    echo "$flags" >&2
    exit 1
  fi
  # shellcheck disable=SC2086 # the flags are words to split
  "$cxx" -std=c++17 "$here/consumer.cpp" -o "$scratch/consumer" $flags
  [[ $way == shared-* ]] || return 0
  run_path=$(readelf -d "$scratch/consumer" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  if [[ $run_path != "$libdir" ]]; then
    echo "The program built through pkg-config $* has the run path \"$run_path\", not $libdir" >&2
    exit 1
  fi
}

# The install moved to another folder, where pkg-config --define-prefix
# takes the prefix from where quillet.pc lies.
move_the_install() {
  mv "$prefix" "$scratch/moved"
  prefix=$scratch/moved
}

# The consumer run in a fresh folder, finding a shared library through its
# run path alone.
run_consumer() {
  local folder
  folder=$(mktemp -d "$scratch/run.XXXXXX")
  (cd "$folder" && env -u LD_LIBRARY_PATH "$scratch/consumer")
}

case "$way" in
  find-package)
    install_quillet
    build_with_cmake find-package -DCMAKE_PREFIX_PATH="$prefix"
    ;;
  subdirectory)
    build_with_cmake subdirectory -DQUILLET_SOURCE_DIR="$source_dir"
    leaves_the_build_folder_alone
    sees_only_the_public_header
    install_only_the_consumer
    ;;
  pkg-config | shared-pkg-config)
    command -v pkg-config >/dev/null ||
      skip "pkg-config is not installed (Debian's pkg-config; ./run.sh test installs it)"
    if [[ $way == shared-* ]]; then build_shared_quillet; else install_quillet; fi
    names_its_prefix
    build_with_pkg_config
    run_consumer
    move_the_install
    build_with_pkg_config --define-prefix
    ;;
  shared-find-package)
    build_shared_quillet
    build_with_cmake find-package -DCMAKE_PREFIX_PATH="$prefix"
    ;;
  build-tree)
    build_with_cmake find-package -DQuillet_DIR="$build_dir"
    ;;
  *)
    echo "unknown way: $way" >&2
    exit 2
    ;;
esac

run_consumer
