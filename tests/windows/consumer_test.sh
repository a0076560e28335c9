#!/usr/bin/env bash
# Quillet as a Windows project takes it: this build installed (static), or
# Quillet built again by the windows preset as a DLL and installed (dll); against it, the project in consumer/ is built through find_package
# and its programs run under Wine, each in a fresh folder. The consumer
# writes a log and meets Boost's errors; each windows.h program must print
# the message of Quillet's exception.
# usage: consumer_test.sh static|dll WINE BUILD TOOLCHAIN DEPS FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../support/skip.sh"
# CMake leaves out what is empty: no Wine found.
(($# == 6)) || skip "the build names no Wine to run the consumers under"
kind=$1 wine=$2 build=$3 toolchain=$4 deps=$5 work=$6
message="CQuillet Exception : There is currently no Quillet opened"

fail() {
  echo "Windows consumers: $*"
  exit 1
}

# cmake with its output kept in $work/$1.log, shown when it fails.
quietly() {
  local log=$work/$1.log
  shift
  cmake "$@" >"$log" 2>&1 || { cat "$log"; fail "cmake $* failed"; }
}

install_quillet() {
  if [[ $kind == static ]]; then
    quietly install --install "$build" --prefix "$work/quillet"
    return
  fi
  quietly dll-configure -S "$root" --preset windows -B "$work/dll-build" \
    -DBUILD_SHARED_LIBS=ON -DQUILLET_BUILD_DEMO=OFF -DQUILLET_BUILD_TESTS=OFF
  quietly dll-build --build "$work/dll-build" --parallel 4
  quietly install --install "$work/dll-build" --prefix "$work/quillet"
}

# The project built against the install; a DLL goes beside the programs,
# where Windows looks for it first.
build_consumers() {
  local programs=$work/consumer imports
  quietly consumer-configure -S "$here/consumer" -B "$programs" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$deps" -DQuillet_DIR="$work/quillet/lib/cmake/Quillet"
  quietly consumer-build --build "$programs" --parallel 4
  imports=$(x86_64-w64-mingw32-objdump -p "$programs/consumer.exe" | grep -ci 'DLL Name: libquillet') || true
  if [[ $kind == dll ]]; then
    ((imports == 1)) || fail "the consumer of the DLL does not import libquillet.dll"
    cp "$work/quillet/bin/libquillet.dll" "$programs/"
  else
    ((imports == 0)) || fail "the consumer of the static library imports a DLL of Quillet"
  fi
}

# Runs the program $1 in a fresh folder; prints its output.
run() {
  local dir=$work/runs/$1 status=0
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && "$wine" "$work/consumer/$1.exe" </dev/null >output 2>&1) || status=$?
  tr -d '\r' <"$dir/output"
  return "$status"
}

check_windows_h() {
  local order characters printed
  for order in before after; do
    for characters in ansi unicode; do
      printed=$(run "windows-h-$order-$characters") ||
        fail "$kind, <windows.h> $order, $characters: exit status not 0; printed: $printed"
      [[ $printed == "$message" ]] ||
        fail "$kind, <windows.h> $order, $characters printed: $printed"
    done
  done
}

rm -rf "$work" && mkdir -p "$work"
install_quillet
build_consumers
printed=$(run consumer) || fail "the consumer of the $kind build failed: $printed"
check_windows_h
echo "The consumer of the $kind build wrote its log and caught Boost's errors; with <windows.h>"
echo "before and after quillet.h, ANSI and UNICODE, each printed \"$message\""
