// Several Windows processes on one log: each starts the log in turn, then
// all write numbered entries at once. Every entry must stand once, whole on
// its own line, and none may be missing.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/log_bytes.h"
#include "tests/support/log_pattern.h"
#include "tests/windows/child_process.h"

namespace {

using namespace test_support;

constexpr std::size_t kWriters = 4;
constexpr std::size_t kEntriesEach = 5'000;
constexpr DWORD kWaitMilliseconds = 300'000;

struct Tally {
  std::array<std::size_t, kWriters> once{};
  std::array<std::size_t, kWriters> missing{};
  std::array<std::size_t, kWriters> repeated{};  // entries that stand more than once
  std::size_t broken = 0;                        // lines that are no whole entry
};

// The entries of the log's body, line by line, each entry counted as often
// as it stands.
Tally Count(const std::string& body) {
  static const std::regex entry(R"(\d\d:\d\d:\d\d -------> writer (\d+) entry (\d+)\r)");
  std::array<std::vector<std::size_t>, kWriters> times;
  for (auto& writer : times) writer.assign(kEntriesEach, 0);
  std::istringstream lines(body);
  Tally tally;
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    const bool whole = std::regex_match(line, parts, entry) && std::stoul(parts[1]) < kWriters &&
                       std::stoul(parts[2]) < kEntriesEach;
    if (whole) ++times[std::stoul(parts[1])][std::stoul(parts[2])];
    tally.broken += !whole;
  }
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    for (const std::size_t seen : times[writer]) {
      tally.once[writer] += seen == 1;
      tally.missing[writer] += seen == 0;
      tally.repeated[writer] += seen > 1;
    }
  }
  return tally;
}

TEST(WindowsProcesses, SeveralWritersOnOneLogLeaveEveryEntryWholeAndNoneLost) {
  const TempDir dir;
  const std::string id = std::to_string(GetCurrentProcessId());
  const std::string readyName = "Local\\quillet-test-ready-" + id;
  const std::string goName = "Local\\quillet-test-go-" + id;
  const CHandle ready(CreateSemaphoreA(nullptr, 0, kWriters, readyName.c_str()));
  const CHandle go(CreateEventA(nullptr, TRUE, FALSE, goName.c_str()));
  ASSERT_NE(ready.Get(), nullptr);
  ASSERT_NE(go.Get(), nullptr);

  // One after another, so that no writer's start removes a log another is
  // starting.
  std::vector<CHandle> writers;
  std::vector<HANDLE> running;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    writers.push_back(StartProcess('"' + WriterProgram() + "\" \"" + (dir / "log") + "\" " +
                                   std::to_string(writer) + ' ' + std::to_string(kEntriesEach) +
                                   ' ' + readyName + ' ' + goName));
    ASSERT_NE(writers.back().Get(), nullptr) << "writer " << writer << " could not be started";
    running.push_back(writers.back().Get());
    ASSERT_EQ(WaitForSingleObject(ready.Get(), kWaitMilliseconds), WAIT_OBJECT_0)
        << "writer " << writer << " did not start the log";
  }
  SetEvent(go.Get());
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
  const std::size_t headerSize = OnDisk(kTextHeader).size();
  ASSERT_EQ(MaskTimes(log.substr(0, headerSize)), OnDisk(kTextHeader));
  const Tally tally = Count(log.substr(headerSize));
  std::size_t once = 0;
  std::ostringstream each;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(tally.once[writer], kEntriesEach)
        << "writer " << writer << ": " << tally.missing[writer] << " entries missing, "
        << tally.repeated[writer] << " standing more than once";
    once += tally.once[writer];
    each << (writer == 0 ? "" : ", ") << tally.once[writer];
  }
  EXPECT_EQ(tally.broken, 0u) << "lines that are no whole entry";
  std::cout << "Figure: " << kWriters << " Windows processes x " << kEntriesEach
            << " entries on one plain-text log: " << once << " entries each stood once and whole ("
            << each.str() << " by writer), " << tally.broken << " broken lines\n";
}

}  // namespace
