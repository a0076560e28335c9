#!/usr/bin/env bash
# Quillet as a Windows project takes it, run by lane.sh after the tests:
# the lane's static build installed, and Quillet built again as a DLL and
# installed; against each, the project in consumer/ is built through
# find_package and its programs run under Wine, each in a fresh folder. The
# consumer writes a log and meets Boost's errors; each windows.h program
# must print the message of Quillet's exception. Prints what each printed.
# usage: consumer_checks.sh WINDOWS_BUILD DEPS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$1 deps=$2
work=$build/consumers
toolchain=$root/cmake/mingw-w64-x86_64.cmake
message="CQuillet Exception : There is currently no Quillet opened"

fail() {
  echo "Windows consumers: $*" >&2
  exit 1
}

# cmake with its output kept in $work/$1.log, shown when it fails.
quietly() {
  local log=$work/$1.log
  shift
  cmake "$@" >"$log" 2>&1 || { cat "$log"; fail "cmake $* failed"; }
}

build_dll() {
  quietly dll-configure -S "$root" -B "$work/dll-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$deps" -DBUILD_SHARED_LIBS=ON \
    -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_BUILD_DEMO=OFF -DQUILLET_BUILD_TESTS=OFF
  quietly dll-build --build "$work/dll-build" --parallel 4
  quietly dll-install --install "$work/dll-build" --prefix "$work/dll"
}

# The project built against the install in $work/$1; a DLL goes beside the
# programs, where Windows looks for it first.
build_consumers() {
  local kind=$1 programs=$work/$1-consumer
  quietly "$kind-consumer-configure" -S "$here/consumer" -B "$programs" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_FIND_ROOT_PATH="$deps" -DQuillet_DIR="$work/$kind/lib/cmake/Quillet"
  quietly "$kind-consumer-build" --build "$programs" --parallel 4
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$programs/consumer.exe" | grep -ci 'DLL Name: libquillet') || true
  if [[ $kind == dll ]]; then
    ((imports == 1)) || fail "the consumer of the DLL does not import libquillet.dll"
    cp "$work/dll/bin/libquillet.dll" "$programs/"
  else
    ((imports == 0)) || fail "the consumer of the static library imports a DLL of Quillet"
  fi
}

# Runs program $2 of the $1 build in a fresh folder; prints its output.
run() {
  local dir=$work/runs/$1-$2 status=0
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && wine "$work/$1-consumer/$2.exe" </dev/null >output 2>&1) || status=$?
  tr -d '\r' <"$dir/output"
  return "$status"
}

check_windows_h() {
  local kind=$1 order characters printed
  for order in before after; do
    for characters in ansi unicode; do
      printed=$(run "$kind" "windows-h-$order-$characters") ||
        fail "$kind, <windows.h> $order, $characters: exit status not 0; printed: $printed"
      [[ $printed == "$message" ]] ||
        fail "$kind, <windows.h> $order, $characters printed: $printed"
    done
  done
}

mkdir -p "$work"
quietly static-install --install "$build" --prefix "$work/static"
build_dll
for kind in static dll; do
  build_consumers "$kind"
  printed=$(run "$kind" consumer) || fail "the consumer of the $kind build failed: $printed"
  check_windows_h "$kind"
done
echo "  Windows consumers, static and DLL: each wrote its log and caught Boost's errors; with"
echo "  <windows.h> before and after quillet.h, ANSI and UNICODE, each printed \"$message\""
