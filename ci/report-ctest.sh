#!/usr/bin/env bash
# Runs a test preset of CMakePresets.json and prints what a person reads:
# with --figures the "Figure:" lines of the tests, each test that skipped
# with its reason, each test that failed with all of its output, and a last
# line that counts the tests, as "N passed, M skipped, K failed". CTest's own
# lines and its JUnit report are kept in the build folder's Testing/. Which
# skip fails is the tests' own rule (tests/support/skip.sh): this reports.
# usage: report-ctest.sh [--figures] PRESET [CTEST_ARGUMENT...]
#   for instance: report-ctest.sh unit-and-fault --parallel 4
set -euo pipefail
# The presets are read from the repository's root.
cd "$(dirname "$0")/.."
figures=false
if [[ ${1:-} == --figures ]]; then
  figures=true
  shift
fi
preset=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
results=$scratch/results.xml
log=$scratch/ctest.log

status=0
ctest --preset "$preset" --parallel "$(nproc)" --output-junit "$results" "$@" >"$log" 2>&1 ||
  status=$?
# CTest's first line names the build folder, where its lines are kept.
build=$(sed -n '1s/^Test project //p' "$log")
if [[ -d $build ]]; then
  mkdir -p "$build/Testing"
  cp "$log" "$build/Testing/ctest.log"
  log=$build/Testing/ctest.log
  [[ ! -f $results ]] || cp "$results" "$build/Testing/results.xml"
fi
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
  echo "no test matched the preset $preset $*"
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

while IFS=$'\t' read -r name reason; do
  if [[ $reason == "skipped on this machine: "* ]]; then
    echo "Skipped on this machine: $name: ${reason#skipped on this machine: }"
  else
    echo "Skipped: $name: ${reason#skipped: }"
  fi
done < <(skips) | wrapped

if ((failed > 0 || status != 0)); then
  failures
  echo "How they ended, as CTest says:"
  sed -n 's/^[[:space:]]*[0-9]* - /  /p' "$log"
  echo "CTest's whole log: $log"
fi

echo "$passed passed, $skipped skipped, $failed failed"
exit "$status"
