#!/usr/bin/env bash
# Runs the layouts fuzzer for a minute, starting from the committed seeds
# and the inputs it kept in FOLDER before. An input that breaks a layout is
# kept in FOLDER and the fuzzer's report shown; a figure line counts the
# inputs tried.
# usage: layouts_fuzz_test.sh FUZZER FOLDER
set -euo pipefail
fuzzer=$1 folder=$2
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$folder/corpus"
if ! "$fuzzer" -max_total_time=60 -artifact_prefix="$folder/" "$folder/corpus" "$seeds" \
  >"$folder/fuzz.log" 2>&1; then
  tail -n 40 "$folder/fuzz.log"
  echo "an input broke a layout: the report above, the input in $folder"
  exit 1
fi
sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/Figure: fuzzer, \1 inputs in \2 s, none broke a layout/p' \
  "$folder/fuzz.log"
