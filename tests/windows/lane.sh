#!/usr/bin/env bash
# The Windows lane: cross-builds Quillet with MinGW-w64 into build-windows/,
# runs its tests through ctest under Wine, and checks the demo under Wine
# against the Linux demo. Its last line says what passed.
# Run by ./run.sh, which gives it install_missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-windows
deps=$build/deps
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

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

# Boost.Filesystem has no Debian package for MinGW: it is built from
# Debian's source package, as the aarch64 lane builds it.
build_boost() {
  [[ -f $deps/lib/libboost_filesystem.a ]] && return 0
  step "building Boost.Filesystem for Windows"
  "$root/tests/cross/boost_filesystem.sh" x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-ar "$deps"
}

build_googletest() {
  [[ -f $deps/lib/cmake/GTest/GTestConfig.cmake ]] && return 0
  step "building GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$build/googletest" -DBUILD_GMOCK=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$build/googletest" --parallel "$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
  rm -rf "$build/googletest"
}

# Made once, before any output is captured: the first start of a prefix
# prints and takes seconds.
make_wine_prefix() {
  [[ -f $WINEPREFIX/system.reg ]] && return 0
  step "making the Wine prefix"
  wineboot -i </dev/null >"$build/wineboot.log" 2>&1
  wineserver -w
}

build_for_windows() {
  step "building for Windows"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$deps" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel "$jobs" >"$build/build.log" 2>&1 || { cat "$build/build.log"; return 1; }
}

build_linux_demo() {
  step "building the Linux demo"
  cmake -S "$root" -B "$build/linux" -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build/linux" --parallel "$jobs" --target quillet-demo >/dev/null
}

# One Wine session for the whole run: started once, its service processes
# kept away from any output that a caller waits on, ended afterwards.
start_wine() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

run_windows_tests() {
  step "running the tests under Wine"
  local log=$build/ctest.log
  if ! ctest --test-dir "$build" --output-on-failure --no-label-summary --parallel "$jobs" \
    </dev/null >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
  sed -n 's/^Figure: /  Windows: /p' "$build/Testing/Temporary/LastTest.log"
  ctest_summary=$(grep -E '^[0-9]+% tests passed' "$log") || {
    cat "$log"
    echo "The Windows build holds no test." >&2
    return 1
  }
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
  build_for_windows
  build_linux_demo
  start_wine
  run_windows_tests
  # shellcheck source=tests/windows/demo_checks.sh
  source "$here/demo_checks.sh"
  run_demo_checks "$build/quillet-demo.exe" "$build/linux/quillet-demo" "$build/demo-runs"
  "$here/consumer_checks.sh" "$build" "$deps"
  local passed
  passed=$(sed -E 's/.* out of ([0-9]+)$/\1/' <<<"$ctest_summary")
  echo "Windows lane: $passed tests passed under Wine; $demo_summary"
}

main "$@"
