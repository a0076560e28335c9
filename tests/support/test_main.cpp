// The main of every GoogleTest program of the tests: GoogleTest's own, but
// for the exit status of skips. CTest runs one case a test, and a case that
// skipped itself counts as skipped there: a run whose every case skipped
// exits with 77, which CTest counts as a skip. Where every test must run
// (QUILLET_REQUIRE_ALL=1, which ./run.sh sets), a case that skipped for a
// part that the set-up provides ("skipped: REASON") fails the run instead;
// one that skipped for what no set-up changes ("skipped on this machine:
// REASON", such as not running as root) stays a skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

bool EveryTestMustRun() {
  const char* required = std::getenv("QUILLET_REQUIRE_ALL");
  return required != nullptr && std::string_view(required) == "1";
}

// The reason of a case that skipped for a missing part, or nothing.
std::string_view MissingPart(const ::testing::TestResult& result) {
  constexpr std::string_view kMissing = "skipped: ";
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    const std::string_view message = part.message();
    if (part.skipped() && message.substr(0, kMissing.size()) == kMissing) return message;
  }
  return {};
}

// Says which cases could not run for a missing part; true if there were any.
bool ReportMissingParts(const ::testing::UnitTest& run) {
  bool missing = false;
  for (int s = 0; s < run.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *run.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      const std::string_view reason = test.should_run() ? MissingPart(*test.result()) : "";
      if (reason.empty()) continue;
      std::cout << "Failed, as every test must run here (QUILLET_REQUIRE_ALL=1): " << suite.name()
                << '.' << test.name() << ": " << reason << '\n';
      missing = true;
    }
  }
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (EveryTestMustRun() && ReportMissingParts(run)) return 1;
  const bool allSkipped =
      run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count();
  return failed == 0 && allSkipped ? 77 : failed;
}
