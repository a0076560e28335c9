#!/usr/bin/env bash
# ./run.sh test: installs what is missing and runs the stages one after the
# other, or those named, each by the presets of CMakePresets.json:
#   ci/test.sh [STAGE...]   for instance: ci/test.sh memcheck package
# Each stage prints a heading, then the few lines that it prints (its counts
# and figures, or a failure in full), of which the last is kept for the
# summary. A stage that fails fails the run, and the stages after it still
# run.
# shellcheck source=ci/common.sh
source "$(dirname "$0")/common.sh"

stages=(format unit filesystems sanitizers tsan memcheck fuzz windows arm64 browser package shared)
declare -A headings=(
  [format]="Format and tidy" [unit]="Unit and fault tests" [filesystems]="File systems"
  [sanitizers]="Sanitizers" [tsan]="Thread sanitizer" [memcheck]="Memcheck" [fuzz]="Fuzzer"
  [windows]="Windows lane" [arm64]="aarch64 lane" [browser]="Browser" [package]="Package"
  [shared]="Shared library")

stage_format() { build_preset default && run_tests format; }
stage_unit() { build_preset default && run_tests --figures unit-and-fault; }
stage_filesystems() { build_preset default && run_tests --figures filesystems; }
stage_sanitizers() { build_preset sanitizers && run_tests sanitizers; }
stage_tsan() { build_preset tsan && run_tests tsan; }
stage_memcheck() { build_preset default && run_tests memcheck; }
stage_fuzz() { build_preset fuzz && run_tests --figures fuzz; }
stage_windows() { "$root/ci/windows.sh"; }
stage_arm64() { "$root/ci/arm64.sh"; }
stage_browser() { build_preset default && run_tests browser; }
stage_package() { build_preset default && run_tests package; }
stage_shared() { build_preset shared && run_tests shared; }

# Node.js with npm usually comes with the machine; Debian's is the fallback.
# The test's npm packages are exactly those of the committed lock file. The
# pipeline's tests show pages in the browser too.
prepare_browser_test() {
  install_missing "${browser_packages[@]}"
  command -v npm >/dev/null || install_missing nodejs npm
  (cd tests/browser && npm ci --no-audit --no-fund --silent)
}

results=()
failures=0
stage() {
  local name=$1 log status last
  log=$(mktemp)
  echo
  echo "=== ${headings[$name]}"
  set +e
  (set -e; "stage_$name") | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  last=$(tail -n 1 "$log")
  rm -f "$log"
  [[ -n $last ]] || last="no result line"
  [[ $last == "${headings[$name]}:"* ]] || last="${headings[$name]}: $last"
  if ((status == 0)); then
    results+=("passed  $last")
  else
    results+=("FAILED  $last")
    failures=$((failures + 1))
  fi
}

main() {
  local name asked=$*
  (($# > 0)) || set -- "${stages[@]}"
  for name in "$@"; do
    if [[ -z ${headings[$name]:-} ]]; then
      echo "no stage $name; the stages are: ${stages[*]}" >&2
      exit 2
    fi
  done
  echo "=== Set-up"
  install_missing "${test_packages[@]}"
  prepare_browser_test
  echo "what the stages need is installed"
  for name in "$@"; do stage "$name"; done
  echo
  echo "=== Summary of ./run.sh test${asked:+ $asked}"
  printf '%s\n' "${results[@]}"
  echo "$((${#results[@]} - failures)) passed, $failures failed"
  ((failures == 0))
}

main "$@"
