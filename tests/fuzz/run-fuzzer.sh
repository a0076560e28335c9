#!/usr/bin/env bash
# Runs the layouts fuzzer of a build for a minute, starting from the
# committed seeds. An input that breaks a layout is kept in BUILD_DIR and
# the fuzzer's report shown; the last line counts the inputs tried.
# usage: run-fuzzer.sh BUILD_DIR
set -euo pipefail
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
build=$(cd "$1" && pwd)
mkdir -p "$build/corpus"
if ! "$build/tests/fuzz/quillet-layouts-fuzzer" -max_total_time=60 -artifact_prefix="$build/" \
  "$build/corpus" "$seeds" >"$build/fuzz.log" 2>&1; then
  tail -n 40 "$build/fuzz.log"
  echo "an input broke a layout: the report above, the input in $build"
  exit 1
fi
sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 inputs in \2 s, none broke a layout/p' \
  "$build/fuzz.log"
