#!/usr/bin/env bash
# The aarch64 lane, ./run.sh arm64: cross-builds Quillet for 64-bit ARM Linux
# by the arm64 workflow preset into build-arm64/ and runs its tests under qemu-user,
# the demo's check beside the native demo among them. There the HTML
# escaper takes its portable path and char is unsigned. Its last line says
# what passed.
lane=arm64 name=aarch64 toolchain=cmake/aarch64-linux-gnu.cmake
cross_cxx=aarch64-linux-gnu-g++ cross_ar=aarch64-linux-gnu-ar
# shellcheck source=ci/cross.sh
source "$(dirname "$0")/cross.sh"

# The ARM side of the tools: the cross compiler with its C and C++
# libraries, qemu-user, and Debian's Boost headers and GoogleTest sources to
# build for it; the native side builds the demo whose logs the ARM demo's
# must match.
packages=(cmake make g++ xz-utils libboost-filesystem-dev googletest
  g++-aarch64-linux-gnu qemu-user-static)

# The test preset takes the unit, fault, threads and demo tests but those
# labelled native, and so leaves these to the native lane, with the
# browser, package and pipeline tests. Those that start another of the
# build's programs (the browser, package and pipeline tests, the demo and
# local-time tests, labelled native): qemu runs the test program, but the
# ARM program that it starts goes to the kernel, which cannot run it
# without a binfmt_misc entry for qemu, a setting of the machine that the
# lane leaves alone ("Exec format error"); the demo is checked under qemu
# by a test of its own instead. The crash test: its kills land within 3 ms
# of the fork, and under qemu a forked writer takes 15 ms or more to its
# first entry, translating its code afresh, so every kill lands before it
# has written anything. The failing-close, interrupted-write, clock, planted
# and sync tests: they put their own close, write, time, unlink or sync
# before the C library's and reach the real one through dlsym, which a
# program linked statically, as the lane links them, cannot do. The
# inherited-descriptors test: a program started under qemu while another
# thread writes hung once.

# char is unsigned on aarch64, and the escaper's portable path, which only
# this lane takes, must read a byte above 0x7F alike where char is signed:
# the tests are built once more with -fsigned-char, and the unit tests run.
run_signed_char_tests() {
  step "building Quillet and its tests with signed char"
  build_preset arm64-signed-char
  step "running the unit tests with signed char under qemu"
  run_lane_tests run_test_preset arm64-signed-char --figures
}

# How many tests ran, from a count line of report-ctest.sh such as
# "49 passed, 0 skipped, 0 failed".
ran() { awk -F '[ ,]+' '{ print $1 + $3 + $5 }' <<<"$1"; }

prepare_lane "${packages[@]}"
step "running the tests under qemu"
run_lane_tests run_workflow arm64
summary=$ctest_summary
run_signed_char_tests
total=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
echo "aarch64 lane: under qemu, $summary, $((total - $(ran "$summary"))) left to the native" \
  "lane; with signed char, $ctest_summary"
