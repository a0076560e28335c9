// Debian's logrotate rotates the log again and again while a program writes
// numbered entries to it. Renamed away, the log is started again by the
// program's next entry: no signal, nothing lost, nothing split. The other two
// modes logrotate offers are measured beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "pipeline_test.h"
#include "rotated_log.h"
#include "rotation.h"
#include "support/process.h"

namespace {

using namespace pipeline;

constexpr int kHtml = LogFormat::Html;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Every entry number of the writer's single process, from all the pieces.
std::vector<long> AllNumbers(const std::vector<LogPiece>& pieces) {
  std::vector<long> all;
  for (const LogPiece& piece : pieces) {
    for (const Numbered& entry : piece.entries) all.push_back(entry.number);
  }
  return all;
}

// The stamp that the recipe's dateformat -%Y%m%d-%s gives a file rotated in
// the second `second`: the local day, then the second.
std::string StampOf(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  std::array<char, 9> day{};
  std::strftime(day.data(), day.size(), "%Y%m%d", &local);
  return std::string(day.data()) + "-" + std::to_string(second);
}

// Each rotated file is named by the day and the second of its rotation,
// within the test's run.
void ExpectDatedWithin(const std::vector<std::string>& stamps, std::time_t start) {
  const std::time_t end = std::time(nullptr);
  for (const std::string& stamp : stamps) {
    const std::time_t second = std::atol(stamp.substr(stamp.find('-') + 1).c_str());
    EXPECT_TRUE(start <= second && second <= end && stamp == StampOf(second))
        << "a rotated file is stamped " << stamp << ", not with the day and second of a rotation"
        << " between " << StampOf(start) << " and " << StampOf(end);
  }
}

std::string Verdict(const std::string& departure) {
  return departure.empty() ? "each entry once, in order" : "not as written: " + departure;
}

class Rotation : public PipelineTest {
 protected:
  // The log as the writer and logrotate left it.
  RotatedLog WriteUnderRotation(Logrotate& logrotate, const WriterPlan& plan) {
    Process writer = StartWriter(plan);
    RotateWhileRunning(writer, logrotate, LogFile(plan.format), kRotateAt);
    EXPECT_TRUE(NeverRefused(writer));
    return ReadRotatedLog(LogFile(plan.format), plan.format);
  }
};

std::size_t ExpectWholeEntriesHeaderFirstTrailerLast(const RotatedLog& log, int format) {
  std::size_t stray = 0;
  for (std::size_t at = 0; at < log.files.size(); ++at) {
    const LogPiece& file = log.files[at];
    const bool last = at + 1 == log.files.size();
    stray += file.strayBytes;
    EXPECT_EQ(file.strayBytes, 0u) << file.name << " holds bytes of no whole entry:\n"
                                   << file.firstStray;
    EXPECT_EQ(file.header, at == 0)
        << file.name << (at == 0 ? " lost the log's header" : " starts with a header");
    EXPECT_EQ(file.trailer, format == kHtml && last)
        << file.name << (last ? " lacks the trailer" : " has a trailer before the log's end");
  }
  return stray;
}

struct LayoutCase {
  const char* name;
  int format;
  long entries;
};

void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << layout.name; }

class RenameMode : public Rotation, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RenameMode, KeepsEveryEntryOnceWholeAndInOrderWithoutASignal) {
  const LayoutCase& layout = GetParam();
  Logrotate logrotate = MakeLogrotate();
  const std::time_t start = std::time(nullptr);
  const RotatedLog log = WriteUnderRotation(logrotate, {layout.format, layout.entries});

  EXPECT_GE(log.rotations, 5u) << "logrotate ran " << logrotate.Runs() << " times";
  EXPECT_EQ(logrotate.FailedRuns(), 0) << logrotate.Said();
  EXPECT_EQ(logrotate.Said(), "");
  EXPECT_TRUE(log.backups.empty()) << "logrotate moved " << log.backups[0].name << " aside";
  ExpectDatedWithin(log.stamps, start);
  const std::size_t stray = ExpectWholeEntriesHeaderFirstTrailerLast(log, layout.format);
  const std::string departure = DepartureFrom(NumbersByProcess(log.files)[0], layout.entries);
  EXPECT_EQ(departure, "") << "in the entries of all files, oldest first";
  std::cout << "Figure: logrotate rename mode, " << layout.name << " log, " << log.rotations
            << " renames (compress, delaycompress, no postrotate), " << layout.entries
            << " entries: " << Verdict(departure) << " in " << log.files.size()
            << " files; split entries: " << stray << " bytes; calls refused: " << Refusals()
            << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RenameMode,
    ::testing::Values(LayoutCase{"plain-text", LogFormat::Text, kEightSecondsOfEntries},
                      LayoutCase{"HTML", kHtml, kEightSecondsOfEntries}),
    [](const auto& info) { return info.param.format == kHtml ? "Html" : "Text"; });

TEST_F(Rotation, SeveralWriterProcessesUnderRenameModeLoseAndSplitNothing) {
  constexpr int kProcesses = 4;
  constexpr long kEach = kEightSecondsOfEntries / kProcesses;  // at a quarter of the pace
  Logrotate logrotate = MakeLogrotate();
  const RotatedLog log = WriteUnderRotation(logrotate, {LogFormat::Text, kEach, 200, kProcesses});

  EXPECT_GE(log.rotations, 5u) << "logrotate ran " << logrotate.Runs() << " times";
  EXPECT_EQ(logrotate.FailedRuns(), 0) << logrotate.Said();
  const std::size_t stray = ExpectWholeEntriesHeaderFirstTrailerLast(log, LogFormat::Text);
  const auto numbers = NumbersByProcess(log.files);
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kProcesses));
  std::size_t asWritten = 0;
  for (const auto& [process, sequence] : numbers) {
    const std::string departure = DepartureFrom(sequence, kEach);
    EXPECT_EQ(departure, "") << "process " << process;
    asWritten += departure.empty() ? 1 : 0;
  }
  std::cout << "Figure: logrotate renamed a log " << log.rotations << " times while " << kProcesses
            << " processes wrote " << kEach << " entries each: " << asWritten << " of "
            << kProcesses << " processes' entries each once and in order; bytes of split "
            << "entries: " << stray << "\n";
}

// In create mode logrotate makes the new log itself, right after the rename.
// When the program's next entry has started the log again in between,
// logrotate says "destination ... already exists, renaming to ....backup"
// and moves the program's new file aside, under a name that holds only the
// hour: a second time in that hour replaces the first backup and its entries.
TEST_F(Rotation, CreateModeMovesALogStartedAgainBeforeItsCreateAside) {
  constexpr long kEntries = kEightSecondsOfEntries;
  Logrotate logrotate = MakeLogrotate("create");
  const RotatedLog log = WriteUnderRotation(logrotate, {LogFormat::Text, kEntries});

  EXPECT_GE(log.rotations, 5u) << "logrotate ran " << logrotate.Runs() << " times";
  std::vector<LogPiece> pieces = log.files;
  pieces.insert(pieces.end(), log.backups.begin(), log.backups.end());
  for (const LogPiece& piece : pieces) {
    EXPECT_EQ(piece.strayBytes, 0u) << piece.name << " holds bytes of no whole entry:\n"
                                    << piece.firstStray;
    EXPECT_TRUE(Increasing(AllNumbers({piece}))) << piece.name << " is out of order";
  }
  std::vector<long> all = AllNumbers(pieces);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an entry is in two files";
  const long lost = kEntries - static_cast<long>(all.size());
  const std::size_t movedAside = Count(logrotate.Said(), "already exists, renaming to");
  EXPECT_TRUE(lost == 0 || movedAside > log.backups.size())
      << lost << " entries were lost, and logrotate replaced no backup:\n"
      << logrotate.Said();
  std::cout << "Figure: logrotate create mode, not recommended, " << log.rotations
            << " rotations of " << kEntries << " entries: it moved a log started again to .backup "
            << movedAside << " times; by its own design " << lost << " lost, "
            << AllNumbers(log.backups).size()
            << " left in backups; failed runs: " << logrotate.FailedRuns() << "\n";
}

// copytruncate copies the log, then empties it: what is written between the
// two is gone. The program is never told, and goes on appending.
TEST_F(Rotation, CopytruncateLosesTheEntriesWrittenBetweenItsCopyAndItsTruncation) {
  constexpr long kEntries = kEightSecondsOfEntries;
  Logrotate logrotate = MakeLogrotate("copytruncate");
  const RotatedLog log = WriteUnderRotation(logrotate, {LogFormat::Text, kEntries});

  EXPECT_GE(log.rotations, 5u) << "logrotate ran " << logrotate.Runs() << " times";
  std::size_t cutShort = 0;
  for (std::size_t at = 0; at < log.files.size(); ++at) {
    const LogPiece& file = log.files[at];
    // A copy may end in the first part of the entry that was being written.
    const bool cut = at + 1 < log.files.size() && file.strayBytes > 0 &&
                     file.strayBytes == file.firstStray.size() &&
                     file.firstStray.find('\n') == std::string::npos;
    cutShort += cut ? 1 : 0;
    EXPECT_TRUE(file.strayBytes == 0 || cut) << file.name << " holds bytes of no whole entry:\n"
                                             << file.firstStray;
  }
  const std::vector<long> all = AllNumbers(log.files);
  EXPECT_TRUE(Increasing(all)) << "an entry is in two files, or out of order";
  std::cout << "Figure: logrotate copytruncate, not recommended, " << log.rotations
            << " rotations: " << kEntries - static_cast<long>(all.size()) << " of " << kEntries
            << " lost by its own design, between its copy and its truncation; rename mode: none "
            << "lost; copies ending cut short: " << cutShort << "\n";
}

}  // namespace
