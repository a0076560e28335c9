#!/usr/bin/env bash
# A test that cannot run for a part that the set-up provides fails where
# every test must run (QUILLET_REQUIRE_ALL=1) and is a skip (exit status 77)
# elsewhere; one that cannot run on this machine is a skip either way. Each
# row runs the GoogleTest fixture or the scripts' skip, and prints what
# differs from what a person running the stage should see.
# usage: skip_rule_test.sh FIXTURE SKIP_SH
set -uo pipefail
fixture=$1 skip_sh=$2
wrong=0

# expect ROW REQUIRE_ALL STATUS LINE COMMAND...: run COMMAND with
# QUILLET_REQUIRE_ALL set to REQUIRE_ALL (empty: unset); it must exit with
# STATUS and print LINE, when one is given, as a line of its own.
expect() {
  local row=$1 required=$2 status=$3 line=$4 printed got
  shift 4
  printed=$(
    unset QUILLET_REQUIRE_ALL
    [[ -z $required ]] || export QUILLET_REQUIRE_ALL=$required
    "$@" 2>&1
  )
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
failed="Failed, as every test must run here (QUILLET_REQUIRE_ALL=1): Fixture.MissesAPart: skipped: the fixture's part is missing"
expect "a missing part, every test required" 1 1 "$failed" "$fixture" "$missing"
expect "a missing part, nothing required" "" 77 "" "$fixture" "$missing"
expect "a missing part, QUILLET_REQUIRE_ALL=0" 0 77 "" "$fixture" "$missing"
expect "on this machine, every test required" 1 77 "" "$fixture" "$machine"
expect "both, every test required" 1 1 "$failed" "$fixture"
expect "both, nothing required" "" 77 "" "$fixture"

script_skip() { bash -c 'source "$1"; skip "the script'"'"'s part is missing"' _ "$skip_sh"; }
expect "a script's missing part, every test required" 1 1 \
  "Failed, as every test must run here (QUILLET_REQUIRE_ALL=1)" script_skip
expect "a script's missing part, nothing required" "" 77 \
  "skipped: the script's part is missing" script_skip

((wrong == 0)) || exit 1
echo "each skip is a skip, or a failure where every test must run, as its reason says"
