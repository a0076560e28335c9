#!/usr/bin/env bash
# ./run.sh test: installs what is missing and runs the stages one after the
# other, or those named:
#   ci/test.sh [STAGE...]   for instance: ci/test.sh memcheck package
# A stage is a workflow preset of CMakePresets.json: its name, its heading
# (displayName), its configure, build and test presets, and in its vendor
# fields whether it shows its tests' figure lines and, for a lane, the
# script that sets up what the lane needs and runs the workflow
# (ci/stages.cmake lists them). Each stage prints a heading, then the few
# lines that it prints (its counts and figures, or a failure in full), of
# which the last is kept for the summary. A stage that fails fails the run,
# and the stages after it still run.
# shellcheck source=ci/common.sh
source "$(dirname "$0")/common.sh"

stages=()
declare -A headings lanes
while IFS=$'\t' read -r name heading _ lane; do
  stages+=("$name")
  headings[$name]=$heading
  lanes[$name]=$lane
done < <(cmake -P ci/stages.cmake)

# Node.js with npm usually comes with the machine; Debian's is the fallback.
# The test's npm packages are exactly those of the committed lock file. The
# pipeline's tests show pages in the browser too.
prepare_browser_test() {
  install_missing "${browser_packages[@]}"
  command -v npm >/dev/null || install_missing nodejs npm
  (cd tests/browser && npm ci --no-audit --no-fund --silent)
}

# A lane's script, or the stage's workflow.
run_stage() {
  if [[ -n ${lanes[$1]} ]]; then
    "$root/${lanes[$1]}"
  else
    run_workflow "$1"
  fi
}

results=()
failures=0
stage() {
  local name=$1 log status last
  log=$(mktemp)
  echo
  echo "=== ${headings[$name]}"
  set +e
  (set -e; run_stage "$name") | tee "$log"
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
