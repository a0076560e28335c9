#!/usr/bin/env bash
# Runs CTest over a build as ./run.sh test does, where every test must run,
# and prints what a person reads: with --figures the "Figure:" lines of the
# tests, each test that skipped with its reason, each test that failed with
# all of its output, and a last line that counts the tests, as "N passed,
# M skipped, K failed". CTest's own lines go to BUILD_DIR/Testing/ctest.log.
# A test that skips says why on a line "skipped: REASON": a part that
# ./run.sh test sets up is missing, so the skip fails the run. One that says
# "skipped on this machine: REASON" skips for what no set-up changes (it
# needs root, say); it is counted and named, and fails nothing.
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
ctest_status=0
(cd "$build" && ctest --parallel "$(nproc)" --output-junit "$results" "$@") >"$log" 2>&1 ||
  ctest_status=$?
status=$ctest_status
if [[ ! -f $results ]]; then
  cat "$log"
  echo "CTest ran no test"
  exit 1
fi

# The characters that XML escapes, as they were.
unescape() { sed 's/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g'; }

# One line a test that skipped: its name, then its reason line, or none.
skips() {
  awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                   skipped = 0; reason = "" }
    /<skipped / { skipped = 1 }
    reason == "" && /(^|>)skipped( on this machine)?: / {
      reason = $0; sub(/.*<system-out>/, "", reason) }
    /<\/testcase>/ { if (skipped) print name "\t" reason }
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

# A figure or skip line of more than 200 characters, the most a line of
# ./run.sh test holds, goes on in lines indented by 8 spaces, broken at a
# space; tests/docs/figure-ranges.sh joins a figure's again.
wrapped() {
  awk '{
    while (length($0) > 200) {
      cut = 200
      while (cut > 9 && substr($0, cut, 1) != " ") cut--
      print substr($0, 1, cut - 1)
      $0 = "        " substr($0, cut + 1)
    }
    print
  }'
}

if $figures; then
  sed -n 's/^[[:space:]]*\(<system-out>\)\{0,1\}\(Figure: \)/\2/p' "$results" | unescape | wrapped
fi

onThisMachine=0
while IFS=$'\t' read -r name reason; do
  if [[ $reason == "skipped on this machine: "* ]]; then
    echo "Skipped on this machine: $name: ${reason#skipped on this machine: }" | wrapped
    onThisMachine=$((onThisMachine + 1))
  else
    echo "Skipped: $name: ${reason#skipped: }" | wrapped
    status=1
  fi
done < <(skips)
if ((skipped > onThisMachine)); then
  echo "A skip fails the run: ./run.sh test sets up everything the tests need."
fi

if ((failed > 0 || ctest_status != 0)); then
  failures
  echo "How they ended, as CTest says:"
  sed -n 's/^[[:space:]]*[0-9]* - /  /p' "$log"
  echo "CTest's whole log: $log"
fi

note=""
((onThisMachine == 0)) || note=" ($onThisMachine skipped on this machine, named above)"
echo "$passed passed, $skipped skipped, $failed failed$note"
exit "$status"
