#!/usr/bin/env bash
# The committed sources as the house keeps them, one check a run: "format",
# every C++ source laid out as .clang-format says; "tidy", clang-tidy, as
# .clang-tidy sets it, clean over the library, the demo, the tests and the
# benchmark as the build BUILD compiles them (its compile_commands.json);
# "shellcheck", every shell script clean under shellcheck -x.
# What differs, or what a tool finds, is printed.
# usage: sources_test.sh format|tidy|shellcheck ROOT BUILD
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../support/skip.sh"
check=$1 root=$2 build=$3
cd "$root"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || skip "$root is not a Git checkout"

# needs TOOL PACKAGE: skips unless TOOL is installed.
needs() {
  command -v "$1" >/dev/null || skip "$1 is not installed (Debian's $2; ./run.sh test installs it)"
}

case $check in
  format)
    needs clang-format clang-format
    mapfile -d '' sources < <(git ls-files -z '*.cpp' '*.h')
    clang-format --dry-run --Werror "${sources[@]}"
    echo "${#sources[@]} C++ sources as .clang-format lays them out"
    ;;
  tidy)
    needs run-clang-tidy clang-tidy
    if ! report=$(run-clang-tidy -quiet -p "$build" "^$root/(src|demo|tests|bench)/" 2>&1); then
      echo "$report"
      echo "clang-tidy found what is shown above"
      exit 1
    fi
    echo "nothing found by clang-tidy in src/, demo/, tests/ and bench/"
    ;;
  shellcheck)
    needs shellcheck shellcheck
    mapfile -d '' scripts < <(git ls-files -z '*.sh' run.sh .ci/run)
    shellcheck -x "${scripts[@]}"
    echo "${#scripts[@]} shell scripts clean under shellcheck"
    ;;
  *)
    echo "no check $check"
    exit 2
    ;;
esac
