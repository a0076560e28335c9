// Several Windows processes on one log: each starts the log, in turn or,
// with Append, all at once; then all write numbered entries at once. Every
// entry must stand once, whole on its own line, in its writer's order, and
// none may be missing.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/numbered_entries.h"

namespace {

using namespace test_support;

constexpr std::size_t kWriters = 4;
// The writers' entries are "writer W entry N", as quillet-log-writer writes them.
constexpr std::string_view kWho = "writer";
constexpr DWORD kWaitMilliseconds = 300'000;

struct WritersCase {
  const char* what;
  CQuillet::Options options;
  // Each writer's start waited for before the next is started, so that no
  // plain start removes a log another writer is starting.
  bool oneAfterAnother;
  long entriesEach;
  std::size_t headers;
};

// Synced, a log is written through a handle with write access, whose
// writes the lock keeps whole as it keeps those of the appending handle.
const WritersCase kWritersCases[] = {
    {"started one after another", {}, true, 5'000, 1},
    {"started at once with Append, each entry synced",
     {LogLevel::Normal, LogStart::Append},
     false,
     1'000,
     kWriters},
};

TEST(WindowsProcesses, SeveralWritersOnOneLogLeaveEveryEntryWholeAndNoneLost) {
  for (const WritersCase& c : kWritersCases) {
    const TempDir dir;
    const StartingLine line("processes", static_cast<long>(kWriters));
    ASSERT_TRUE(line.IsMade());

    std::vector<Handle> writers;
    std::vector<HANDLE> running;
    for (std::size_t writer = 0; writer < kWriters; ++writer) {
      writers.push_back(StartProcess('"' + WriterProgram() + "\" \"" + (dir / "log") + "\" " +
                                     std::to_string(writer) + ' ' + std::to_string(c.entriesEach) +
                                     ' ' + line.Names() + ' ' + std::to_string(c.options.syncFrom) +
                                     ' ' + std::to_string(c.options.start)));
      ASSERT_NE(writers.back().Get(), nullptr)
          << c.what << ": writer " << writer << " could not be started";
      running.push_back(writers.back().Get());
      if (c.oneAfterAnother) {
        ASSERT_EQ(WaitForSingleObject(line.ready.Get(), kWaitMilliseconds), WAIT_OBJECT_0)
            << c.what << ": writer " << writer << " did not start the log";
      }
    }
    for (std::size_t writer = 0; !c.oneAfterAnother && writer < kWriters; ++writer) {
      ASSERT_EQ(WaitForSingleObject(line.ready.Get(), kWaitMilliseconds), WAIT_OBJECT_0)
          << c.what << ": a writer did not start the log";
    }
    SetEvent(line.go.Get());
    ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE,
                                     kWaitMilliseconds),
              WAIT_OBJECT_0)
        << c.what << ": the writers did not finish";
    for (std::size_t writer = 0; writer < kWriters; ++writer) {
      DWORD status = 1;
      GetExitCodeProcess(running[writer], &status);
      EXPECT_EQ(status, 0u) << c.what << ": writer " << writer << " failed";
    }

    // A header stands first; those of the writers started later follow
    // where they started, if they continued the log.
    std::string log = ReadFile(dir / "log.log");
    const std::string header = log_pattern::Header(LogFormat::Text);
    EXPECT_TRUE(log_pattern::Holds(log.substr(0, header.size()), header)) << c.what;
    EXPECT_EQ(TakeOutEach(log, header), c.headers) << c.what << ": whole headers";
    const NumberedReading reading = ReadNumbered(log, LogFormat::Text, kWho);
    auto numbers = NumbersByWriter(reading.entries);
    EXPECT_EQ(numbers.size(), kWriters) << c.what << ": the log holds other writers";
    std::size_t inOrder = 0;
    for (std::size_t writer = 0; writer < kWriters; ++writer) {
      const std::string departure =
          DepartureFrom(numbers[static_cast<long>(writer)], c.entriesEach);
      EXPECT_EQ(departure, "") << c.what << ": writer " << writer;
      inOrder += departure.empty();
    }
    EXPECT_EQ(reading.strayBytes, 0u) << c.what << ": bytes of no whole entry, the first:\n"
                                      << reading.firstStray;
    std::cout << "Figure: " << kWriters << " Windows processes x " << c.entriesEach
              << " entries on one plain-text log, " << c.what << ": " << reading.entries.size()
              << " whole entries, " << inOrder << " of " << kWriters
              << " writers' each once and in order; " << reading.strayBytes
              << " bytes of broken entries\n";
  }
}

}  // namespace
