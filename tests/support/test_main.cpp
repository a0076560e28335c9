// The main of every GoogleTest program of the tests: GoogleTest's own, but
// for skips. CTest runs one case a test, and a case that skipped itself
// counts as skipped there: a run whose every case skipped exits with 77,
// which CTest counts as a skip. Where every test must run
// (QUILLET_REQUIRE_ALL=1, which ./run.sh sets), a case that skipped for a
// part that the set-up provides ("skipped: REASON") fails instead; one that
// skipped for what no set-up changes ("skipped on this machine: REASON",
// such as not running as root) stays a skip.
#include <gtest/gtest.h>

#include <cstdlib>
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

// Fails a case that skipped for a missing part. GoogleTest calls the
// listeners' ends in the reverse order of their starts, so this one, added
// after its printer, fails the case before the printer reports it, and
// neither the printer nor CTest sees a skip.
class MissingPartFails : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::string_view reason = MissingPart(*test.result());
    if (!reason.empty()) {
      ADD_FAILURE() << "Failed, as every test must run here (QUILLET_REQUIRE_ALL=1): " << reason;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (EveryTestMustRun()) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new MissingPartFails);
  }
  const int failed = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  const bool allSkipped =
      run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count();
  return failed == 0 && allSkipped ? 77 : failed;
}
