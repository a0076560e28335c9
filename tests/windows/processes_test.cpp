// Several Windows processes on one log: each starts the log in turn, then
// all write numbered entries at once. Every entry must stand once, whole on
// its own line, in its writer's order, and none may be missing.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_pattern.h"
#include "tests/support/numbered_entries.h"
#include "tests/windows/child_process.h"

namespace {

using namespace test_support;

constexpr std::size_t kWriters = 4;
constexpr long kEntriesEach = 5'000;
// The writers' entries are "writer W entry N", as quillet-log-writer writes them.
constexpr std::string_view kWho = "writer";
constexpr DWORD kWaitMilliseconds = 300'000;

TEST(WindowsProcesses, SeveralWritersOnOneLogLeaveEveryEntryWholeAndNoneLost) {
  const TempDir dir;
  const CStartingLine line("processes", static_cast<long>(kWriters));
  ASSERT_TRUE(line.IsMade());

  // One after another, so that no writer's start removes a log another is
  // starting.
  std::vector<CHandle> writers;
  std::vector<HANDLE> running;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    writers.push_back(StartProcess('"' + WriterProgram() + "\" \"" + (dir / "log") + "\" " +
                                   std::to_string(writer) + ' ' + std::to_string(kEntriesEach) +
                                   ' ' + line.Names()));
    ASSERT_NE(writers.back().Get(), nullptr) << "writer " << writer << " could not be started";
    running.push_back(writers.back().Get());
    ASSERT_EQ(WaitForSingleObject(line.ready.Get(), kWaitMilliseconds), WAIT_OBJECT_0)
        << "writer " << writer << " did not start the log";
  }
  SetEvent(line.go.Get());
  ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE,
                                   kWaitMilliseconds),
            WAIT_OBJECT_0)
      << "the writers did not finish";
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    DWORD status = 1;
    GetExitCodeProcess(running[writer], &status);
    EXPECT_EQ(status, 0u) << "writer " << writer << " failed";
  }

  // The header of the last writer to start stands first.
  const std::string log = ReadFile(dir / "log.log");
  const std::string header = log_pattern::Header(LogFormat::Text);
  ASSERT_TRUE(log_pattern::Holds(log.substr(0, header.size()), header));
  const NumberedReading reading =
      ReadNumbered(std::string_view(log).substr(header.size()), LogFormat::Text, kWho);
  auto numbers = NumbersByWriter(reading.entries);
  EXPECT_EQ(numbers.size(), kWriters) << "the log holds other writers";
  std::size_t inOrder = 0;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    const std::string departure = DepartureFrom(numbers[static_cast<long>(writer)], kEntriesEach);
    EXPECT_EQ(departure, "") << "writer " << writer;
    inOrder += departure.empty();
  }
  EXPECT_EQ(reading.strayBytes, 0u) << "bytes of no whole entry, the first:\n"
                                    << reading.firstStray;
  std::cout << "Figure: " << kWriters << " Windows processes x " << kEntriesEach
            << " entries on one plain-text log: " << reading.entries.size() << " whole entries, "
            << inOrder << " of " << kWriters << " writers' each once and in order; "
            << reading.strayBytes << " bytes of broken entries\n";
}

}  // namespace
