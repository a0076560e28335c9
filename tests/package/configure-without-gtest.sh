#!/usr/bin/env bash
# Configures Quillet as one who builds it by hand, with GoogleTest out of
# CMake's reach: the tests on by default are left out with a message, and
# a second configure of that folder, as a build started later makes, still
# succeeds; tests asked for stop the configure with a message.
# usage: configure-without-gtest.sh QUILLET_SOURCE_DIR CMAKE CXX
set -euo pipefail
source_dir=$1 cmake=$2 cxx=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Configures into $scratch/NAME with the options after NAME; prints CMake's
# output and returns its exit status.
configure() {
  "$cmake" -S "$source_dir" -B "$scratch/$1" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "${@:2}" 2>&1
}

# expect CASE FOLDER STATUS MESSAGE [OPTION...]: configured into FOLDER,
# CMake exits with STATUS and prints MESSAGE.
failures=0
expect() {
  local case=$1 folder=$2 expected=$3 message=$4 output status=0
  output=$(configure "$folder" "${@:5}") || status=$?
  if [[ $status != "$expected" || $output != *"$message"* ]]; then
    echo "$case: exit $expected and \"$message\" expected; the configure exited with $status"
    echo "and printed:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

expect "By default" default 0 \
  "GoogleTest not found: the tests are left out. To build them, install GoogleTest"
expect "By default, configured again" default 0 "Build files have been written to"
expect "Asked for" asked 1 "The tests need GoogleTest, which was not found" \
  -DQUILLET_BUILD_TESTS=ON
((failures == 0)) || exit 1
echo "Without GoogleTest the tests are left out by default and stop a configure that asks for them"
