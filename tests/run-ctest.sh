#!/usr/bin/env bash
# Runs CTest over a build as ./run.sh test does, where every test must run,
# and prints what a person reads: with --figures the "Figure:" lines of the
# tests, each test that failed with all of its output, and a last line that
# counts the tests. CTest's own lines go to BUILD_DIR/Testing/ctest.log.
# A test that CTest counts as skipped lacks a part that ./run.sh test sets
# up, so here the skip fails the run. A GoogleTest test that skipped itself
# for a reason of the machine that no set-up changes (not running as root)
# passes, and is named with its reason.
# usage: run-ctest.sh [--figures] BUILD_DIR [CTEST_ARGUMENT...]
#   for instance: run-ctest.sh build -L unit
set -euo pipefail
figures=false
if [[ ${1:-} == --figures ]]; then
  figures=true
  shift
fi
build=$(cd "$1" && pwd)
shift
results=$build/Testing/results.xml
log=$build/Testing/ctest.log

mkdir -p "$build/Testing"
rm -f "$results"
status=0
(cd "$build" && ctest --parallel "$(nproc)" --output-junit "$results" "$@") >"$log" 2>&1 ||
  status=$?
if [[ ! -f $results ]]; then
  cat "$log"
  echo "CTest ran no test"
  exit 1
fi

# The characters that XML escapes, as they were.
unescape() { sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'; }

# One line a test that skipped: how it skipped, its name, its reason.
skips() {
  awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                   how = ""; reason = "" }
    /<skipped / { how = "ctest" }
    /\[  SKIPPED \] / { if (how == "") how = "itself" }
    /skipped: / { if (reason == "") { reason = $0; sub(/.*skipped: /, "", reason) } }
    /<\/testcase>/ { if (how != "") print how "\t" name "\t" reason }
  ' "$results" | unescape
}

# Each test that failed, by name, with everything it printed.
failures() {
  awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                   failed = $0 ~ /status="fail"/
                   if (failed) print "--- Failed: " name }
    failed && /<system-out>/ { sub(/.*<system-out>/, ""); out = 1 }
    failed && out && /<\/system-out>/ { sub(/<\/system-out>.*/, ""); print; out = 0; next }
    failed && out { print }
  ' "$results" | unescape
}

# A count of the summary, such as tests="12".
count() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p;T;q" "$results"; }

total=$(count tests) skipped=$(count skipped) failed=$(count failures)
if ((total == 0)); then
  echo "no test matched: $*"
  exit 1
fi
passed=$((total - skipped - failed))

if $figures; then
  sed -n 's/^[[:space:]]*\(<system-out>\)\{0,1\}\(Figure: \)/\2/p' "$results" | unescape
fi

itself=0
while IFS=$'\t' read -r how name reason; do
  if [[ $how == ctest ]]; then
    echo "Skipped: $name: $reason"
  else
    echo "Skipped itself (counted as passed): $name: $reason"
    itself=$((itself + 1))
  fi
done < <(skips)
if ((skipped > 0)); then
  echo "A skip fails the run: ./run.sh test sets up everything the tests need."
  status=1
fi

if ((failed > 0 || status != 0)); then
  failures
  echo "How they ended, as CTest says:"
  sed -n 's/^[[:space:]]*[0-9]* - /  /p' "$log"
  echo "CTest's whole log: $log"
fi

note=""
((itself == 0)) || note=" ($itself of them skipped themselves, named above)"
echo "$passed passed$note, $skipped skipped, $failed failed"
exit "$status"
