#!/usr/bin/env bash
# A test that cannot run for a part that the set-up provides fails where
# every test must run (QUILLET_REQUIRE_ALL=1) and is a skip (exit status 77)
# elsewhere; one that cannot run on this machine is a skip either way. Each
# row runs the GoogleTest fixture, the scripts' skip, or CTest over the
# fixture's cases as it runs the cases of a test program (the CTest folder
# CASES), and prints what differs from what a person running the stage
# should see.
# usage: skip_rule_test.sh FIXTURE SKIP_SH CTEST CASES
set -uo pipefail
fixture=$1 skip_sh=$2 ctest=$3 cases=$4
wrong=0

# required REQUIRE_ALL COMMAND...: runs COMMAND with QUILLET_REQUIRE_ALL set
# to REQUIRE_ALL, or unset where it is empty.
required() { env -u QUILLET_REQUIRE_ALL ${1:+"QUILLET_REQUIRE_ALL=$1"} "${@:2}"; }

# expect ROW REQUIRE_ALL STATUS LINE COMMAND...: run COMMAND with
# QUILLET_REQUIRE_ALL set to REQUIRE_ALL (empty: unset); it must exit with
# STATUS and print LINE, when one is given, as a line of its own.
expect() {
  local row=$1 required=$2 status=$3 line=$4 printed got
  shift 4
  printed=$(required "$required" "$@" 2>&1)
  got=$?
  if ((got != status)); then
    echo "$row: exit status $got, not $status; it printed:"
    echo "$printed"
    wrong=$((wrong + 1))
  elif [[ -n $line ]] && ! grep -qxF -- "$line" <<<"$printed"; then
    echo "$row: no line \"$line\"; it printed:"
    echo "$printed"
    wrong=$((wrong + 1))
  fi
}

missing="--gtest_filter=Fixture.MissesAPart"
machine="--gtest_filter=Fixture.CannotRunOnThisMachine"
failed="Failed, as every test must run here (QUILLET_REQUIRE_ALL=1): skipped: the fixture's part is missing"
expect "a missing part, every test required" 1 1 "$failed" "$fixture" "$missing"
expect "a missing part, nothing required" "" 77 "" "$fixture" "$missing"
expect "a missing part, QUILLET_REQUIRE_ALL=0" 0 77 "" "$fixture" "$missing"
expect "on this machine, every test required" 1 77 "" "$fixture" "$machine"
expect "both, every test required" 1 1 "$failed" "$fixture"
expect "both, nothing required" "" 77 "" "$fixture"

# shellcheck disable=SC2016 # expanded by the shell that runs it
script=(bash -c 'source "$1"; skip "the script'"'"'s part is missing"' _ "$skip_sh")
expect "a script's missing part, every test required" 1 1 \
  "Failed, as every test must run here (QUILLET_REQUIRE_ALL=1)" "${script[@]}"
expect "a script's missing part, nothing required" "" 77 \
  "skipped: the script's part is missing" "${script[@]}"

# CTest's verdict on each case, QUILLET_REQUIRE_ALL as required says, as
# its lines show it: "Passed", "***Failed" or "***Skipped". Run in a copy of
# CASES, where CTest keeps its records.
verdicts() {
  local copy
  copy=$(mktemp -d)
  cp "$cases/CTestTestfile.cmake" "$copy/"
  required "$1" "$ctest" --test-dir "$copy" 2>&1 | sed -n 's/^.*Test *#[0-9]*: \(Fixture[.][A-Za-z]*\) [ .]*\([*A-Za-z]*\).*$/\1 \2/p' |
    sort
  rm -rf "$copy"
}
every=$(verdicts 1)
expected=$'Fixture.CannotRunOnThisMachine ***Skipped\nFixture.MissesAPart ***Failed'
if [[ $every != "$expected" ]]; then
  echo "CTest, every test required, said:"
  echo "$every"
  wrong=$((wrong + 1))
fi
free=$(verdicts "")
expected=$'Fixture.CannotRunOnThisMachine ***Skipped\nFixture.MissesAPart ***Skipped'
if [[ $free != "$expected" ]]; then
  echo "CTest, nothing required, said:"
  echo "$free"
  wrong=$((wrong + 1))
fi

((wrong == 0)) || exit 1
echo "each skip is a skip, or a failure where every test must run, as its reason says"
