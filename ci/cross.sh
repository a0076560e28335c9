# shellcheck shell=bash disable=SC2154 # the lane that sources this sets the names
# The steps that the cross-building lanes share, sourced by ci/windows.sh and
# ci/arm64.sh, which set lane (the name of the lane's presets), name (as
# the lane's lines call it), toolchain (the CMake toolchain file that the
# preset names), cross_cxx and cross_ar. The libraries built for the target
# are kept in the lane's build folder's deps, which the preset searches,
# each built once. A lane runs its workflow preset as the native stages
# run theirs, and the demo checks compare its demo with the demo preset's.
# shellcheck source=ci/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
build=$root/build-$lane
deps=$build/deps
jobs=$((CMAKE_BUILD_PARALLEL_LEVEL < 8 ? CMAKE_BUILD_PARALLEL_LEVEL : 8))
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs

step() { echo "== $name lane: $*"; }

# Boost.Filesystem has no Debian package for the other platforms: it is
# built from Debian's source package of the installed Boost headers.
build_boost() {
  [[ -f $deps/lib/libboost_filesystem.a ]] && return 0
  step "building Boost.Filesystem"
  "$root/ci/boost_filesystem.sh" "$cross_cxx" "$cross_ar" "$deps"
}

# GoogleTest from Debian's sources, with the lane's toolchain.
build_googletest() {
  [[ -f $deps/lib/cmake/GTest/GTestConfig.cmake ]] && return 0
  step "building GoogleTest"
  cmake -S /usr/src/googletest -B "$build/googletest" -DBUILD_GMOCK=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$build/googletest" --parallel "$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
  rm -rf "$build/googletest"
}

# What every lane does first: its packages, its libraries, its build and the
# build machine's demo.
prepare_lane() {
  install_missing "$@"
  mkdir -p "$build"
  build_boost
  build_googletest
  step "building Quillet and its tests"
  build_preset "$lane"
  step "building the demo of the build machine"
  build_preset demo
}

# Runs the tests by the command $@, run_workflow or run_test_preset: what
# it prints (the figure lines, the skips, a failure in full) is shown, and
# its last line, which counts the tests, is kept in ctest_summary.
run_lane_tests() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  # shellcheck disable=SC2034 # read by the lane
  ctest_summary=$(tail -n 1 "$log")
  rm -f "$log"
  return "$status"
}
