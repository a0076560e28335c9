#!/usr/bin/env bash
# A cross build's demo under its emulator, beside the build machine's demo of
# the demo preset: with its input at its end it runs through, exits with 0,
# prints what the build machine's demo prints and writes its logs, byte for
# byte but for the stamps. Each runs in a fresh folder under FOLDER.
# usage: cross_demo_test.sh EMULATOR DEMO HOST_DEMO FOLDER
set -euo pipefail
support=$(cd "$(dirname "$0")/../support" && pwd)
# shellcheck source=tests/support/skip.sh
source "$support/skip.sh"
# shellcheck source=tests/support/masked.sh
source "$support/masked.sh"
# CMake leaves out what is empty: no emulator found, or no QUILLET_HOST_DEMO.
(($# == 4)) ||
  skip "the build names no emulator or no demo of the build machine (QUILLET_HOST_DEMO); the presets name both"
emulator=$1 demo=$2 host_demo=$3 runs=$4
[[ -x $host_demo ]] ||
  skip "the build machine's demo $host_demo is not built (cmake --preset demo && cmake --build --preset demo)"

rm -rf "$runs" && mkdir -p "$runs/cross" "$runs/host"
(cd "$runs/host" && "$host_demo" </dev/null >console.txt)
status=0
(cd "$runs/cross" && "$emulator" "$demo" </dev/null >console.txt 2>&1) || status=$?
if ((status != 0)); then
  echo "the demo under $(basename "$emulator"): exit status $status with input at its end"
  exit 1
fi
for file in console.txt log.log log.html; do
  if [[ ! -f $runs/cross/$file ]] || ! cmp <(masked "$runs/host/$file") <(masked "$runs/cross/$file"); then
    echo "the demo under $(basename "$emulator"): $file in $runs/cross is not the build machine's bytes"
    exit 1
  fi
done
echo "the demo under $(basename "$emulator") printed and wrote the build machine's demo's bytes"
