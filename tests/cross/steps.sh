# shellcheck shell=bash disable=SC2154 # the lane that sources this sets the names
# The steps that the cross-building lanes share, sourced by each lane.sh,
# which sets root, build (the lane's build folder), deps (its libraries),
# jobs, toolchain (the CMake toolchain file), cross_cxx and cross_ar, and
# defines step. Each library is built once and kept in deps.

# Boost.Filesystem has no Debian package for the other platforms: it is
# built from Debian's source package of the installed Boost headers.
build_boost() {
  [[ -f $deps/lib/libboost_filesystem.a ]] && return 0
  step "building Boost.Filesystem"
  "$root/tests/cross/boost_filesystem.sh" "$cross_cxx" "$cross_ar" "$deps"
}

build_googletest() {
  [[ -f $deps/lib/cmake/GTest/GTestConfig.cmake ]] && return 0
  step "building GoogleTest"
  cmake -S /usr/src/googletest -B "$build/googletest" -DBUILD_GMOCK=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
  cmake --build "$build/googletest" --parallel "$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
  rm -rf "$build/googletest"
}

# Quillet and its tests in the folder $1, with warnings as errors and the
# further CMake arguments given; the tests are listed when ctest runs them,
# under the emulator that the toolchain file names.
cross_build() {
  local folder=$1
  shift
  cmake -S "$root" -B "$folder" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$deps" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_BUILD_TESTS=ON "$@" >/dev/null
  cmake --build "$folder" --parallel "$jobs" >"$folder/build.log" 2>&1 || {
    cat "$folder/build.log"
    return 1
  }
}

# The lane's tests through tests/run-ctest.sh, as the native stage runs its
# own, with ctest's arguments given: what it prints (the figure lines, the
# skips, a failure in full) is shown, and its last line, which counts the
# tests, is kept in ctest_summary.
run_lane_tests() {
  local log=$build/run-ctest.log status=0
  "$root/tests/run-ctest.sh" --figures "$build" --parallel "$jobs" "$@" </dev/null >"$log" 2>&1 ||
    status=$?
  cat "$log"
  # shellcheck disable=SC2034 # read by the lane
  ctest_summary=$(tail -n 1 "$log")
  return "$status"
}

# A log with its dates and times replaced, so two runs compare byte for byte.
masked() {
  sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4}#DD/MM/YYYY#g; s/[0-9]{2}:[0-9]{2}:[0-9]{2}/hh:mm:ss/g' "$1"
}

# The demo built for this machine, in $build/native, whose logs the other
# platform's demo must match.
build_native_demo() {
  step "building the native demo"
  cmake -S "$root" -B "$build/native" -DQUILLET_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build/native" --parallel "$jobs" --target quillet-demo >/dev/null
}
