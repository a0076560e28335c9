#!/usr/bin/env bash
# The aarch64 lane: cross-builds Quillet for 64-bit ARM Linux into
# build-arm64/, runs its tests under qemu-user through tests/run-ctest.sh,
# as the native stage runs its own, and checks the demo under qemu against
# the native demo. There the HTML escaper takes its portable path and char
# is unsigned. Its last line says what passed.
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

# The tests that stay on the native lane, by label, and why. Those that
# start another of the build's programs (the browser, package and pipeline
# tests, the demo and local-time tests): qemu runs the test program, but the
# ARM program that it starts goes to the kernel, which cannot run it
# without a binfmt_misc entry for qemu, a setting of the machine that the
# lane leaves alone ("Exec format error"); the demo is checked under qemu
# below instead. The crash test: its kills land within 3 ms of the fork,
# and under qemu a forked writer takes 15 ms or more to its first entry,
# translating its code afresh, so every kill lands before it has written
# anything. The failing-close, interrupted-write, clock and planted tests:
# they put their own close, write, time or unlink before the C library's and
# reach the real one through dlsym, which a program linked statically, as
# the lane links them, cannot do. The demo, local-time, crash, failing-close,
# interrupted-write, clock and planted tests carry the label native.
native_only_labels='^(browser|package|pipeline|native)$'

step() { echo "== aarch64 lane: $*"; }
# shellcheck source=tests/cross/steps.sh
source "$root/tests/cross/steps.sh"

# char is unsigned on aarch64, and the escaper's portable path, which only
# this lane takes, must read a byte above 0x7F alike where char is signed:
# the tests are built once more with -fsigned-char, and the unit tests run.
run_signed_char_tests() {
  local signed=$build/signed-char status=0
  step "building Quillet and its tests with signed char"
  mkdir -p "$signed"
  cross_build "$signed" -DCMAKE_CXX_FLAGS=-fsigned-char
  step "running the unit tests with signed char under qemu"
  "$root/tests/run-ctest.sh" "$signed" --parallel "$jobs" -L '^unit$' -LE '^native$' \
    </dev/null >"$signed/run-ctest.log" 2>&1 || status=$?
  cat "$signed/run-ctest.log"
  signed_summary=$(tail -n 1 "$signed/run-ctest.log")
  return "$status"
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

# How many tests ran, from a count line of tests/run-ctest.sh such as
# "49 passed, 0 skipped, 0 failed".
ran() { awk -F '[ ,]+' '{ print $1 + $3 + $5 }' <<<"$1"; }

main() {
  if ! declare -F install_missing >/dev/null; then
    echo "Run the aarch64 lane as ./run.sh arm64, which installs what it needs." >&2
    exit 2
  fi
  install_missing "${packages[@]}"
  mkdir -p "$build"
  build_boost
  build_googletest
  step "building Quillet and its tests"
  cross_build "$build"
  build_native_demo
  step "running the tests under qemu"
  run_lane_tests -LE "$native_only_labels"
  run_signed_char_tests
  check_demo
  local total
  total=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
  echo "aarch64 lane: under qemu, $ctest_summary, $((total - $(ran "$ctest_summary"))) left to" \
    "the native lane; with signed char, $signed_summary; the demo's console and logs the native one's"
}

main "$@"
