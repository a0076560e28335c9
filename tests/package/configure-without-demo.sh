#!/usr/bin/env bash
# Configures Quillet as one who wants the library alone: the demo turned off
# leaves out the tests, which run it, whether the folder is new or was
# configured before with the tests on by default, or the tests asked for
# beside it, and the library builds.
# usage: configure-without-demo.sh QUILLET_SOURCE_DIR CMAKE CXX
set -euo pipefail
source_dir=$1 cmake=$2 cxx=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Configures into $scratch/NAME with the options after NAME; prints CMake's
# output and returns its exit status.
configure() {
  "$cmake" -S "$source_dir" -B "$scratch/$1" -DCMAKE_CXX_COMPILER="$cxx" "${@:2}" 2>&1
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

expect "The demo off" alone 0 "Build files have been written to" -DQUILLET_BUILD_DEMO=OFF
if ((failures == 0)); then
  if ! output=$("$cmake" --build "$scratch/alone" --parallel 4 2>&1); then
    echo "The demo off: the build failed:"
    echo "$output"
    failures=$((failures + 1))
  elif [[ ! -f $scratch/alone/libquillet.a || -e $scratch/alone/quillet-demo ]]; then
    echo "The demo off: the library alone expected; the build folder holds:"
    ls "$scratch/alone"
    failures=$((failures + 1))
  fi
fi
expect "By default" default 0 "Build files have been written to"
expect "The demo off, in a folder configured by default" default 0 \
  "QUILLET_BUILD_DEMO is OFF: the tests, which run the demo, are left out" \
  -DQUILLET_BUILD_DEMO=OFF
expect "The tests asked for, the demo off" asked 0 \
  "QUILLET_BUILD_DEMO is OFF: the tests, which run the demo, are left out" \
  -DQUILLET_BUILD_DEMO=OFF -DQUILLET_BUILD_TESTS=ON
((failures == 0)) || exit 1
echo "With the demo off the library builds alone, the tests left out, saying so"
