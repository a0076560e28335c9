#!/usr/bin/env bash
# The aarch64 lane: cross-builds Quillet for 64-bit ARM Linux into
# build-arm64/, runs its tests through ctest under qemu-user, and checks the
# demo under qemu against the native demo. There the HTML escaper takes its
# portable path and char is unsigned. Its last line says what passed.
# Run by ./run.sh, which gives it install_missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build-arm64
deps=$build/deps
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
toolchain=$root/cmake/aarch64-linux-gnu.cmake
cross_cxx=aarch64-linux-gnu-g++ cross_ar=aarch64-linux-gnu-ar

# The ARM side of the tools: the cross compiler with its C and C++
# libraries, qemu-user, and Debian's Boost headers and GoogleTest sources to
# build for it; the native side builds the demo whose logs the ARM demo's
# must match.
packages=(cmake make g++ xz-utils libboost-filesystem-dev googletest
  g++-aarch64-linux-gnu qemu-user-static)

# The tests that stay on the native lane, by label or as ctest names them,
# and why. Those that start another of the build's programs (the browser,
# package and pipeline tests, and the demo tests): qemu runs the test
# program, but the ARM program that it starts goes to the kernel, which
# cannot run it without a binfmt_misc entry for qemu, a setting of the
# machine that the lane leaves alone ("Exec format error"). The demo is
# checked under qemu below instead.
native_only_labels='^(browser|package|pipeline)$'
native_only=('Demo[.]' 'LocalTime[.]')
# The kills of the crash test land within 3 ms of the fork; under qemu a
# forked writer takes 15 ms or more to its first entry, translating its
# code afresh, so every kill lands before it has written anything.
native_only+=('Layouts/CrashDurability[.]')
# The failing-close and planted tests put their own close or unlink before
# the C library's and reach the real one through dlsym, which a program
# linked statically, as the lane links them, cannot do.
native_only+=('FailingClose[.]' 'PlantedAtTheName[.]')

step() { echo "== aarch64 lane: $*"; }
# shellcheck source=tests/cross/steps.sh
source "$root/tests/cross/steps.sh"

run_arm64_tests() {
  step "running the tests under qemu"
  local excluded log=$build/ctest.log
  excluded="^($(IFS='|' && echo "${native_only[*]}"))"
  if ! "$root/tests/run-ctest.sh" --figures "$build" -LE "$native_only_labels" -E "$excluded" </dev/null >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
  sed -n 's/^Figure: /  aarch64: /p' "$log"
  grep '^Skipped itself' "$log" || true
  ctest_summary=$(tail -n 1 "$log")
}

# A log with its dates and times replaced, so two runs compare byte for byte.
masked() {
  sed -E 's#[0-9]{2}/[0-9]{2}/[0-9]{4}#DD/MM/YYYY#g; s/[0-9]{2}:[0-9]{2}:[0-9]{2}/hh:mm:ss/g' "$1"
}

# With its input at its end the demo runs through, exits with 0, prints
# what the native demo prints and writes the native demo's logs.
check_demo() {
  step "running the demo under qemu"
  local runs=$build/demo-runs status=0 file
  rm -rf "$runs" && mkdir -p "$runs/arm64" "$runs/native"
  (cd "$runs/native" && "$build/native/quillet-demo" </dev/null >console.txt)
  (cd "$runs/arm64" && qemu-aarch64-static "$build/quillet-demo" </dev/null >console.txt 2>&1) ||
    status=$?
  if ((status != 0)); then
    echo "aarch64 demo: exit status $status with input at its end" >&2
    return 1
  fi
  for file in console.txt log.log log.html; do
    if [[ ! -f $runs/arm64/$file ]] || ! cmp <(masked "$runs/native/$file") <(masked "$runs/arm64/$file"); then
      echo "aarch64 demo: $file in $runs/arm64 is not the native demo's bytes" >&2
      return 1
    fi
  done
}

main() {
  if ! declare -F install_missing >/dev/null; then
    echo "Run the aarch64 lane as ./run.sh arm64, which installs what it needs." >&2
    exit 2
  fi
  install_missing "${packages[@]}"
  mkdir -p "$build"
  build_boost
  build_googletest
  cross_build
  build_native_demo
  run_arm64_tests
  check_demo
  local passed=${ctest_summary%% passed*} total
  total=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
  echo "aarch64 lane: $passed tests passed under qemu, $((total - passed)) left to the native lane; demo console and logs byte for byte the native demo's"
}

main "$@"
