#!/usr/bin/env bash
# One program under valgrind's memcheck: no error, no leak. A test program
# runs all of its cases in one process. The demo (--demo) runs in a fresh
# folder with its key press on standard input, and must print only its
# prompt.
# usage: memcheck_test.sh VALGRIND [--demo] PROGRAM [ARGUMENT...]
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../support/skip.sh"
valgrind=$1
shift
[[ -x $valgrind ]] || skip "valgrind is not installed (Debian's valgrind; ./run.sh test installs it)"
# shellcheck disable=SC2054 # the commas are within valgrind's options
memcheck=("$valgrind" -q --error-exitcode=1 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)

if [[ $1 != --demo ]]; then
  exec "${memcheck[@]}" "$@"
fi
demo=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printed=$(cd "$folder" && "${memcheck[@]}" "$demo" <<<' ' 2>&1)
if [[ $printed != "Press any key to continue . . . " ]]; then
  echo "$printed"
  echo "the demo under memcheck printed more than its prompt, shown above"
  exit 1
fi
echo "the demo under memcheck: no error, no leak"
