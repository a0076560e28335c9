// A forked copy of the test dies of a null write with a log open under
// Options::crashEntry: the log ends with the entry, and the copy dies of
// SIGSEGV. It starts no program of the build, so an emulator runs it too.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "logwriter/quillet.h"
#include "support/crash_entry_log.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace test_support;
using namespace crash_entry_log;

class ForkedCrashEntry : public ::testing::TestWithParam<int> {};

TEST_P(ForkedCrashEntry, ANullWriteEndsTheLogWithItsEntry) {
  if (kSanitized) {
    GTEST_SKIP() << "skipped on this machine: the sanitizers catch the faults first, "
                    "and end the program in their own way";
  }
  const int format = GetParam();
  const TempDir dir;
  const std::string name = dir / "log";
  Process copy([&](int) {
    const rlimit noCore{0, 0};  // the death leaves no core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    CQuillet::Options options;
    options.crashEntry = true;
    CQuillet log(name, format, options);
    log.Write("before the crash", LogLevel::Normal);
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
  });
  copy.Output();
  EXPECT_EQ(copy.HowItEnded(), "was killed by signal " + std::to_string(SIGSEGV));
  EXPECT_TRUE(EndsWithTheCrashEntry(
      ReadFile(LogFile(name, format)), format,
      CrashEntryPattern(format, "PROGRAM CRASHED: SIGSEGV at address 0x0", "")));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ForkedCrashEntry,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == 1 ? "Html" : "Text"; });

}  // namespace
