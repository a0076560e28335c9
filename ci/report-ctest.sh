#!/usr/bin/env bash
# Reads a run of CTest, from what it printed (on standard input: the output
# of ctest, or of cmake --workflow, whose last step runs the tests) and from
# its own log of each test's output, and prints what a person reads: with
# --figures the "Figure:" lines of the tests, each test that skipped with its
# reason, each test that failed with all of its output, and a last line that
# counts the tests, as "N passed, M skipped, K failed". What CTest printed is
# kept in the build folder's Testing/, beside its log; input that holds no
# run of tests, as when the configure or the build failed, is printed whole.
# Which skip fails is the tests' own rule (tests/support/skip.sh): this
# reports.
# usage: COMMAND | report-ctest.sh [--figures]
#   for instance: cmake --workflow --preset unit 2>&1 | ci/report-ctest.sh --figures
set -euo pipefail
figures=false
if [[ ${1:-} == --figures ]]; then
  figures=true
  shift
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printed=$scratch/printed.txt
cat >"$printed"

# CTest's line "Test project FOLDER" names the build folder, where its
# records are.
build=$(sed -n 's/^Test project //p' "$printed" | tail -n 1)
if [[ -z $build ]]; then
  cat "$printed"
  echo "CTest did not run: the lines above say what stopped before it"
  exit 1
fi
if [[ ! -f $build/Testing/Temporary/LastTest.log ]] ||
  ! grep -q '^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of [0-9]*$' "$printed"; then
  cat "$printed"
  echo "CTest ran no test"
  exit 1
fi
cp "$printed" "$build/Testing/ctest.log"
printed=$build/Testing/ctest.log
log=$build/Testing/Temporary/LastTest.log

# One line a test that did not pass, from CTest's lists at the end:
# "skipped", or "failed" and how (Failed, Timeout, SEGFAULT...), and its name.
verdicts() {
  awk '
    /^The following tests did not run:$/ { list = "skipped"; next }
    /^The following tests FAILED:$/ { list = "failed"; next }
    list != "" && !/^\t/ { list = "" }
    list != "" {
      line = $0; sub(/^\t *[0-9]+ - /, "", line)
      how = line; sub(/.* \(/, "", how); sub(/\)$/, "", how)
      sub(/ \([^()]*\)$/, "", line)
      if (list == "failed") print "failed\t" line "\t" how
      else if (how == "Skipped") print "skipped\t" line
    }
  ' "$printed"
}

# Each line that a test printed, as "NUMBER<tab>NAME<tab>LINE", NUMBER the
# test's in CTest's order, which the lines are sorted by.
outputs() {
  awk '
    FNR == NR { if (match($0, /^ *Start +[0-9]+: /)) {
                  number = $0; sub(/^ *Start +/, "", number); sub(/:.*/, "", number)
                  numbers[substr($0, RLENGTH + 1)] = number }
                next }
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
    !inside && /^Output:$/ { getline; inside = 1; next }
    inside && /^<end of output>$/ { inside = 0; next }
    inside { print numbers[name] "\t" name "\t" $0 }
  ' "$printed" "$log" | sort -t $'\t' -k1,1n -s
}
outputs >"$scratch/outputs"
verdicts >"$scratch/verdicts"

# What the test NAME printed, in full.
output_of() { awk -F '\t' -v name="$1" '$2 == name { sub(/^[^\t]*\t[^\t]*\t/, ""); print }' \
  "$scratch/outputs"; }

total=$(sed -n 's/^[0-9]*% tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' \
  "$printed")
skipped=$(grep -c '^skipped' "$scratch/verdicts" || true)
failed=$(grep -c '^failed' "$scratch/verdicts" || true)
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
  cut -f 3- "$scratch/outputs" | grep '^Figure: ' | wrapped || true
fi

while IFS=$'\t' read -r _ name; do
  reason=$(output_of "$name" | grep -m 1 -E '^skipped( on this machine)?: ' || true)
  if [[ $reason == "skipped on this machine: "* ]]; then
    echo "Skipped on this machine: $name: ${reason#skipped on this machine: }"
  else
    echo "Skipped: $name: ${reason#skipped: }"
  fi
done < <(grep '^skipped' "$scratch/verdicts") | wrapped

if ((failed > 0)); then
  while IFS=$'\t' read -r _ name _; do
    echo "--- Failed: $name"
    output_of "$name"
  done < <(grep '^failed' "$scratch/verdicts")
  echo "How they ended, as CTest says:"
  awk -F '\t' '$1 == "failed" { print "  " $2 " (" $3 ")" }' "$scratch/verdicts"
  echo "CTest's whole log: $log"
fi

echo "$passed passed, $skipped skipped, $failed failed"
((failed == 0))
