#!/usr/bin/env bash
# Valgrind's memcheck over the demo and the tests of a build: no error, no
# leak. The demo gets its key press on standard input and must print only
# its prompt. The crash test (quillet-crash-tests) stays out: it kills each
# writer within 3 ms, before one started under valgrind has written
# anything. Each program's output is kept in BUILD_DIR/memcheck and shown
# when it fails; the last line counts what ran.
# usage: memcheck.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
# shellcheck disable=SC2054 # the commas are within valgrind's options
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
out=$build/memcheck
rm -rf "$out"
mkdir -p "$out/demo-run"

# Runs one program under memcheck, its output into $out/$1.log.
check() {
  local log=$out/$1.log
  shift
  if ! "${memcheck[@]}" "$@" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "errors or leaks in $(basename "$1"), shown above; all of its output is in $log"
    return 1
  fi
}

# The number of tests a GoogleTest program reported as passed in $out/$1.log.
passed() { sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.$/\1/p' "$out/$1.log"; }

(cd "$out/demo-run" && check demo "$build/quillet-demo" <<<' ')
if [[ $(cat "$out/demo.log") != "Press any key to continue . . . " ]]; then
  cat "$out/demo.log"
  echo "the demo printed more than its prompt, shown above"
  exit 1
fi
check unit "$build/tests/portable/quillet-tests" --gtest_brief=1
check fault "$build/tests/portable/quillet-fault-tests" --gtest_brief=1
check linux-unit "$build/tests/linux/quillet-linux-tests" --gtest_brief=1
check linux-fault "$build/tests/linux/quillet-linux-fault-tests" --gtest_brief=1
check inherited "$build/tests/linux/quillet-inherited-tests" --gtest_brief=1
units=$(($(passed unit) + $(passed linux-unit)))
faults=$(($(passed fault) + $(passed linux-fault) + $(passed inherited)))
# Each test that skipped says why on the line after GoogleTest's "Skipped".
reasons=$(grep -h -A1 ': Skipped$' "$out"/*.log | grep '^skipped' || true)
note=""
if [[ -n $reasons ]]; then
  echo "$reasons"
  note="; $(wc -l <<<"$reasons") skipped, as said above"
fi
echo "the demo, $units unit tests and $faults fault tests: no error, no leak$note"
