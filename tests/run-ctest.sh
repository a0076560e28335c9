#!/usr/bin/env bash
# Runs CTest over a build as ./run.sh test does, where every test must run.
# A test that CTest counts as skipped lacks a part that ./run.sh test sets
# up, so here the skip fails the run. A GoogleTest test that skipped itself
# for a reason of the machine that no set-up changes (not running as root)
# passes, and is named with its reason. With --figures, the "Figure:" lines
# of the tests are shown. The last line counts the tests.
# usage: run-ctest.sh [--figures] BUILD_DIR [CTEST_ARGUMENT...]
set -euo pipefail
figures=false
if [[ ${1:-} == --figures ]]; then
  figures=true
  shift
fi
build=$(cd "$1" && pwd)
shift
results=$build/Testing/results.xml

rm -f "$results"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" \
  --output-junit "$results" "$@" || status=$?
if [[ ! -f $results ]]; then
  echo "CTest ran no test"
  exit 1
fi

# One line a test that skipped: how it skipped, its name, its reason.
skips() {
  awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                   how = ""; reason = "" }
    /<skipped / { how = "ctest" }
    /\[  SKIPPED \] / { if (how == "") how = "itself" }
    /skipped: / { if (reason == "") { reason = $0; sub(/.*skipped: /, "", reason) } }
    /<\/testcase>/ { if (how != "") print how "\t" name "\t" reason }
  ' "$results" | sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'
}

# A count of the summary, such as tests="12".
count() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p;T;q" "$results"; }

total=$(count tests) skipped=$(count skipped) failed=$(count failures)
if ((total == 0)); then
  echo "no test matched: $*"
  exit 1
fi
passed=$((total - skipped - failed))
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

if $figures; then
  echo "Figures of the fault tests:"
  sed -n 's/^Figure: /  /p' "$build/Testing/Temporary/LastTest.log"
fi

note=""
((itself == 0)) || note=" ($itself of them skipped themselves, named above)"
echo "$passed passed$note, $skipped skipped, $failed failed"
exit "$status"
