# shellcheck shell=bash
# The skip of a test script, as test_main.cpp makes a GoogleTest case's:
# skip REASON says "skipped: REASON", for a part that the set-up provides,
# and exits with 77, which CTest counts as a skip; where every test must run
# (QUILLET_REQUIRE_ALL=1, which ./run.sh sets) it fails instead.
skip() {
  echo "skipped: $*"
  if [[ ${QUILLET_REQUIRE_ALL:-} == 1 ]]; then
    echo "Failed, as every test must run here (QUILLET_REQUIRE_ALL=1)"
    exit 1
  fi
  exit 77
}
