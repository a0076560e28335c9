#!/usr/bin/env bash
# The Windows lane: cross-builds Quillet with MinGW-w64 into build-windows/,
# runs its tests under Wine through tests/run-ctest.sh, as the native stage
# runs its own, and checks the demo under Wine against the Linux demo. Its
# last line says what passed.
# Run by ./run.sh, which gives it install_missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-windows
deps=$build/deps
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
toolchain=$root/cmake/mingw-w64-x86_64.cmake
cross_cxx=x86_64-w64-mingw32-g++-posix cross_ar=x86_64-w64-mingw32-ar

# The Windows side of the tools: the cross compiler, Wine, and Debian's Boost
# headers and GoogleTest sources to build for it; the Linux side builds the
# demo whose logs the Windows demo's must match.
packages=(cmake make g++ xz-utils libboost-filesystem-dev googletest
  g++-mingw-w64-x86-64-posix wine wine64)

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
# No Mono and no Gecko: the prefix is made without asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes its code page from the locale: the Western one, which the
# tests of names expect.
export LC_ALL=C.UTF-8

step() { echo "== Windows lane: $*"; }
# shellcheck source=tests/cross/steps.sh
source "$root/tests/cross/steps.sh"

# Made once, before any output is captured: the first start of a prefix
# prints and takes seconds.
make_wine_prefix() {
  [[ -f $WINEPREFIX/system.reg ]] && return 0
  step "making the Wine prefix"
  wineboot -i </dev/null >"$build/wineboot.log" 2>&1
  wineserver -w
}

# One Wine session for the whole run: started once, its service processes
# kept away from any output that a caller waits on, ended afterwards.
start_wine() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

# FlushFileBuffers under Wine syncs through this machine's fsync. The tests
# run with one that fails on request, preloaded into every program they
# start and leaving alone every file not marked for it.
build_failing_fsync() {
  step "building the fsync that fails on request"
  mkdir -p "$build/host"
  g++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -shared -fPIC \
    -o "$build/host/failing-fsync.so" "$here/host/failing_fsync.cpp" -ldl
}

main() {
  if ! declare -F install_missing >/dev/null; then
    echo "Run the Windows lane as ./run.sh windows, which installs what it needs." >&2
    exit 2
  fi
  install_missing "${packages[@]}"
  mkdir -p "$build"
  build_boost
  build_googletest
  make_wine_prefix
  step "building Quillet and its tests"
  cross_build "$build"
  build_native_demo
  build_failing_fsync
  start_wine
  step "running the tests under Wine"
  export LD_PRELOAD=$build/host/failing-fsync.so QUILLET_SYNC_FAILS_ON_REQUEST=1
  # shellcheck disable=SC2119 # every test, so no ctest arguments
  run_lane_tests
  unset LD_PRELOAD QUILLET_SYNC_FAILS_ON_REQUEST
  # shellcheck source=tests/windows/demo_checks.sh
  source "$here/demo_checks.sh"
  run_demo_checks "$build/quillet-demo.exe" "$build/native/quillet-demo" "$build/demo-runs"
  "$here/consumer_checks.sh" "$build" "$deps"
  echo "Windows lane: under Wine, $ctest_summary; $demo_summary"
}

main "$@"
