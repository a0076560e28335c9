#!/usr/bin/env bash
# The benchmark's rows of instructions, run once: its summary must show the
# count of each layout's entry as numbers, whatever they are; whether they
# meet their goals is the benchmark's to show, not a test's. Callgrind does
# the counting.
# usage: instructions_test.sh QUILLET_BENCH
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../tests/support/skip.sh"
command -v valgrind >/dev/null || skip "valgrind, which counts the instructions, is not installed"
summary=$("$1" --benchmark_filter='^Instructions/')
sed -n '/^Instructions per entry/,/^$/p' <<<"$summary"
for layout in "plain text" HTML; do
  if ! grep -Eq "^  $layout +[0-9,]+ +[0-9,]+ +[0-9,]+ +[0-9,]+\$" <<<"$summary"; then
    echo "the summary shows no count of the instructions of an entry in $layout"
    exit 1
  fi
done
