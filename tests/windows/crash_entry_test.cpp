// A Windows program that dies of an access violation, abort or an uncaught
// exception with a log open under Options::crashEntry: the log ends with
// the entry, and the program's exit code is the one it would have had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_windows.h"
#include "child_process.h"
#include "logwriter/quillet.h"
#include "support/crash_entry_log.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace test_support;
using namespace crash_entry_log;

constexpr DWORD kLongestDeathMilliseconds = 30'000;
// What abort leaves as the exit code, with or without the entry.
constexpr DWORD kAbortExitCode = 3;

std::string ChildProgram() {
  const std::string writer = WriterProgram();
  return writer.substr(0, writer.find_last_of("\\/") + 1) + "quillet-crash-entry-child.exe";
}

struct WayToDie {
  std::string way;
  DWORD exitCode;
  std::string cause;
};

const std::vector<WayToDie> kWaysToDie = {
    {"access-violation", EXCEPTION_ACCESS_VIOLATION,
     "PROGRAM CRASHED: EXCEPTION_ACCESS_VIOLATION (0xc0000005) at address 0x0"},
    {"abort", kAbortExitCode, "PROGRAM CRASHED: SIGABRT"},
    {"exception", kAbortExitCode, "PROGRAM TERMINATED: <b>bold</b> & \"quoted\" 'text'"},
};

class WindowsCrashEntry : public ::testing::TestWithParam<int> {};

TEST_P(WindowsCrashEntry, EachWayToDieEndsTheLogWithItsEntry) {
  const int format = GetParam();
  for (const WayToDie& c : kWaysToDie) {
    SCOPED_TRACE("the program died by " + c.way);
    const TempDir dir;
    const std::string name = dir / "log";
    const Handle child = StartProcess('"' + ChildProgram() + "\" " + c.way + ' ' +
                                      std::to_string(format) + " \"" + name + '"');
    ASSERT_NE(child.Get(), nullptr) << "the crashing program did not start";
    ASSERT_EQ(WaitForSingleObject(child.Get(), kLongestDeathMilliseconds), WAIT_OBJECT_0)
        << "the crashing program hung";
    DWORD exitCode = 0;
    GetExitCodeProcess(child.Get(), &exitCode);
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_TRUE(EndsWithTheCrashEntry(ReadFile(LogFile(name, format)), format,
                                      CrashEntryPattern(format, c.cause, "")));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, WindowsCrashEntry,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == 1 ? "Html" : "Text"; });

}  // namespace
