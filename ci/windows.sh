#!/usr/bin/env bash
# The Windows lane, ./run.sh windows: cross-builds Quillet with MinGW-w64 by
# the windows workflow preset into build-windows/ and runs its tests under
# Wine, the demo's checks beside the Linux demo and the Windows consumers
# among them. Its last line says what passed.
lane=windows name=Windows toolchain=cmake/mingw-w64-x86_64.cmake
cross_cxx=x86_64-w64-mingw32-g++-posix cross_ar=x86_64-w64-mingw32-ar
# shellcheck source=ci/cross.sh
source "$(dirname "$0")/cross.sh"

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
    -o "$build/host/failing-fsync.so" "$root/tests/windows/host/failing_fsync.cpp" -ldl
}

prepare_lane "${packages[@]}"
make_wine_prefix
build_failing_fsync
start_wine
step "running the tests under Wine"
export LD_PRELOAD=$build/host/failing-fsync.so QUILLET_SYNC_FAILS_ON_REQUEST=1
run_lane_tests run_workflow windows
echo "Windows lane: under Wine, $ctest_summary, the demo's checks and the consumers among them"
