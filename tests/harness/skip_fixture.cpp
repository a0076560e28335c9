// A program of two cases that cannot run, one for a part that the set-up
// provides and one for what no set-up changes, for the skip rule's test.
#include <gtest/gtest.h>

TEST(Fixture, MissesAPart) { GTEST_SKIP() << "skipped: the fixture's part is missing"; }

TEST(Fixture, CannotRunOnThisMachine) {
  GTEST_SKIP() << "skipped on this machine: the fixture's machine lacks it";
}
