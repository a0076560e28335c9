// The main of every GoogleTest program of the tests. CTest runs one case a
// test, and a case that skipped itself must count as skipped there: a run
// whose every case skipped exits with 77, which CTest counts as a skip. All
// else is GoogleTest's own.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  const bool allSkipped =
      run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count();
  return failed == 0 && allSkipped ? 77 : failed;
}
