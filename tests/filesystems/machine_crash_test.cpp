// A crash of the machine while a writer logs, on file systems the test
// makes: at a random moment of the writer's run the file system is stopped
// without writing back what it holds, as xfstests simulates a crash; it is
// then mounted again, as the restart does, and the log compared with what
// the writer was told had been written. With a level to sync from, every entry up to the last
// synced one acknowledged before the crash is there, whole and in order
// after its header; without one, what survived is counted, as is what was
// acknowledged while the file system was being stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/process.h"

namespace filesystems {
namespace {

using namespace test_support;
using std::chrono::milliseconds;

constexpr int kCrashes = 20;
// A run writes pieces of at most this many bytes in all, then waits for the
// crash: however fast the machine, it cannot fill the file system first.
// Each image has room for two runs' bytes (a run's log stands beside the
// one it replaces until the file system frees that), ext4's, the smallest,
// with some 23 MiB free, and XFS's for every run of the log that each run
// appends to; SetUp checks it.
constexpr std::uintmax_t kMostBytesARun = 6 << 20;
// The crash lands at a random moment of this span of the writer's run, or
// once the writer has acknowledged a random number of its operations,
// whichever comes first: some while it has written little, most after many
// entries, and a fast writer still at work.
constexpr milliseconds kEarliest{50};
constexpr milliseconds kLatest{500};
// Room in the pipe for every acknowledgement of a run, so that the writer
// never waits for the test to read them.
constexpr int kPipeBytes = 1 << 20;

struct CrashCase {
  Kind kind;
  int syncFrom;
  int format;
  int start;
};

Kind KindOf(const CrashCase& crashCase) { return crashCase.kind; }

struct SyncChoice {
  int syncFrom;
  const char* name;       // as a test's name ends
  const char* described;  // as the figures name it
};

const SyncChoice kSyncChoices[] = {
    {LogSync::Never, "Never", "never synced"},
    {LogLevel::Normal, "EveryEntry", "every entry synced"},
    {LogLevel::Warning, "FromWarning", "synced from warnings"},
    {LogLevel::Error, "FromError", "synced from errors"},
};

const SyncChoice& SyncOf(const CrashCase& crashCase) {
  return *std::find_if(
      std::begin(kSyncChoices), std::end(kSyncChoices),
      [&](const SyncChoice& choice) { return choice.syncFrom == crashCase.syncFrom; });
}

// Every kind whose kernel can shut it down, each sync and layout starting a
// fresh log; and one that appends each run to the runs before, whose header
// must be kept after theirs.
std::vector<CrashCase> EveryCase() {
  std::vector<CrashCase> cases;
  for (const Kind kind : {Kind::Xfs, Kind::Ext4, Kind::Btrfs}) {
    for (const SyncChoice& sync : kSyncChoices) {
      for (const int format : {LogFormat::Text, LogFormat::Html}) {
        cases.push_back({kind, sync.syncFrom, format, LogStart::Replace});
      }
    }
  }
  cases.push_back({Kind::Xfs, LogLevel::Error, LogFormat::Html, LogStart::Append});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<CrashCase>& info) {
  const CrashCase& crashCase = info.param;
  return std::string(TraitsOf(crashCase.kind).name) + "_" + SyncOf(crashCase).name +
         (crashCase.format == LogFormat::Html ? "_Html" : "_Text") +
         (crashCase.start == LogStart::Append ? "_Append" : "");
}

// Mostly normal entries; a warning in four and an error in sixteen, every
// other one of them of a code that no level has, shown, and so synced, as
// an error.
int LevelOf(std::size_t number) {
  if (number % 16 == 15) return number % 32 == 31 ? 7 : LogLevel::Error;
  return number % 4 == 3 ? LogLevel::Warning : LogLevel::Normal;
}

int ShownLevel(int level) {
  return level == LogLevel::Normal || level == LogLevel::Warning ? level : LogLevel::Error;
}

// The texts name their run, so that no entry of a run before passes for one
// of this run's; their lengths vary, so that entries straddle the file's
// blocks in every way, and the markup is escaped in HTML.
std::string EntryText(int run, std::size_t number) {
  return "run " + std::to_string(run) + " entry " + std::to_string(number) + " <" +
         std::string(number % 97, 'x') + ">";
}

// Operation 0 is the start, which writes the header; operation N the entry
// N - 1.
std::string Piece(int format, int run, std::size_t operation) {
  if (operation == 0) return log_pattern::Header(format);
  return log_pattern::Entry(format, LevelOf(operation - 1), EntryText(run, operation - 1));
}

// How many operations a run may make, their pieces taking at most `bytes`:
// counted with the texts of the last run, the longest.
std::size_t OperationsWithin(int format, std::uintmax_t bytes) {
  std::size_t operations = 0;
  for (std::uintmax_t total = 0;; ++operations) {
    total += Piece(format, kCrashes, operations).size();
    if (total > bytes) return operations;
  }
}

// How many of a run's first operations the log must keep: with a level set,
// the start, which is synced, and every entry up to the last synced one.
std::size_t MustKeep(const CrashCase& crashCase, std::size_t acknowledged) {
  if (crashCase.syncFrom == LogSync::Never || acknowledged == 0) return 0;
  std::size_t keep = 1;
  for (std::size_t number = 0; number + 1 < acknowledged; ++number) {
    if (ShownLevel(LevelOf(number)) >= crashCase.syncFrom) keep = number + 2;
  }
  return keep;
}

// Starts the log and writes entries until the crash fails a call or it has
// made `operations`, sending one byte to the test each time an operation
// has returned; then waits for the crash.
void WriteUntilTheCrash(const std::string& name, const CrashCase& crashCase, int run,
                        std::size_t operations, int acknowledgements) {
  fcntl(acknowledgements, F_SETPIPE_SZ, kPipeBytes);
  CQuillet log(name, crashCase.format, {crashCase.syncFrom, crashCase.start});
  WriteAll(acknowledgements, "+");
  for (std::size_t number = 0; number + 1 < operations; ++number) {
    log.Write(EntryText(run, number), LevelOf(number));
    WriteAll(acknowledgements, "+");
  }
  for (;;) pause();
}

// When the crash comes: `time` into the run, or once the writer has
// acknowledged `operations`, if that is sooner.
struct CrashMoment {
  milliseconds time;
  std::size_t operations;
};

// What a run left in the log, after the bytes of the runs before.
struct RunLeft {
  std::size_t whole = 0;    // its first pieces, whole and in order
  std::size_t end = 0;      // where they end in its bytes
  bool otherBytes = false;  // after them, bytes that are no first part of the next piece
};

RunLeft Read(std::string_view bytes, int format, int run) {
  RunLeft left;
  for (;; ++left.whole) {
    const std::string piece = Piece(format, run, left.whole);
    if (bytes.size() < piece.size() ||
        !log_pattern::Matches(bytes.substr(0, piece.size()), piece)) {
      left.otherBytes = !log_pattern::IsTornPiece(bytes, piece);
      return left;
    }
    bytes.remove_prefix(piece.size());
    left.end += piece.size();
  }
}

// What the crashes so far left, in entries, as the figures count them.
struct Tally {
  int crashes = 0;
  std::size_t acknowledged = 0;        // before the crash
  std::size_t mustKeep = 0;            // of them, synced or before a synced one
  std::size_t keptOthers = 0;          // of the others, kept whole and in order
  std::size_t duringTheCrash = 0;      // acknowledged while the file system was being stopped
  std::size_t keptDuringTheCrash = 0;  // of them, kept whole and in order
  int keptUnderWay = 0;                // crashes after which the piece under way was kept whole
  int leftNothing = 0;                 // crashes after which the run left no byte
  int otherBytes = 0;  // crashes after which bytes of no entry followed the whole ones
};

std::size_t Entries(std::size_t operations) { return operations > 0 ? operations - 1 : 0; }

// Writes everything the file system holds to its image, as the days before
// a crash would have.
void Settle(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0) << "cannot open " << folder;
  EXPECT_EQ(syncfs(descriptor), 0) << "cannot sync the file system of " << folder;
  close(descriptor);
}

class MachineCrash : public FileSystemTestOf<CrashCase> {
 protected:
  // The log's folder is on the image before the first crash, as one made
  // long before is; and the file system has room for what the runs may
  // leave, so that no run fails for want of it.
  void SetUp() override {
    FileSystemTestOf::SetUp();
    if (IsSkipped()) return;
    Settle(Mounted().Folder());
    const std::uintmax_t room = std::filesystem::space(Mounted().Folder()).available;
    const std::uintmax_t runsLeft = GetParam().start == LogStart::Append ? kCrashes : 2;
    ASSERT_GE(room, runsLeft * kMostBytesARun)
        << Described() << " has " << room << " bytes free, too few for the "
        << runsLeft * kMostBytesARun << " that " << runsLeft
        << " runs may leave: a writer would fill it before the crash";
  }

  // Starts the writer of run `run`, which may make `operations`, crashes
  // the machine under it at `moment` and mounts the file system again;
  // then compares the log with what was acknowledged, after the bytes
  // `earlier` of the runs before, and counts what it found. NoShutdown
  // where this kernel cannot crash it.
  //
  // A call the writer saw return before the file system was told to stop
  // returned before the crash; one that returned while it was being
  // stopped did so after the moment a real crash would have ended the
  // machine, so nothing of it is owed.
  ::testing::AssertionResult CrashOnce(int run, std::size_t operations, CrashMoment moment,
                                       std::string& earlier, Tally& tally) const {
    const CrashCase& crashCase = GetParam();
    const std::string name = Mounted().Folder() + "/log";
    std::size_t beforeTheCrash = 0;
    std::size_t acknowledged = 0;
    milliseconds into{};
    {
      const auto started = std::chrono::steady_clock::now();
      Process writer([&](int out) { WriteUntilTheCrash(name, crashCase, run, operations, out); });
      while (writer.Running() && writer.OutputSoFar().size() < moment.operations &&
             std::chrono::steady_clock::now() - started < moment.time) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      into = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
      if (!writer.Running()) {
        return ::testing::AssertionFailure()
               << "the writer " << writer.HowItEnded() << " before the crash, after "
               << writer.Output().size() << " operations";
      }
      beforeTheCrash = writer.OutputSoFar().size();
      Mounted().Crash();
      writer.Kill();
      acknowledged = writer.Output().size();
    }
    Mounted().MountAgain();
    ++tally.crashes;

    const std::string bytes = ReadFile(LogFile(name, crashCase.format));
    if (bytes.compare(0, earlier.size(), earlier) != 0) {
      return ::testing::AssertionFailure()
             << "the crash took bytes of the runs before: " << earlier.size()
             << " bytes were there, the log holds " << bytes.size();
    }
    const std::string_view ran = std::string_view(bytes).substr(earlier.size());
    const RunLeft left = Read(ran, crashCase.format, run);
    const std::size_t mustKeep = MustKeep(crashCase, beforeTheCrash);
    if (left.whole < mustKeep || left.whole > acknowledged + 1) {
      const std::size_t from = left.end < 200 ? 0 : left.end - 200;
      return ::testing::AssertionFailure()
             << "a crash " << into.count() << " ms into the run, with " << beforeTheCrash
             << " operations acknowledged before it (the start, then the entries) and "
             << acknowledged - beforeTheCrash << " while it came, the first " << mustKeep
             << " up to the last synced one, left " << left.whole
             << " of them whole and in order, and then:\n[" << ran.substr(left.end, 400)
             << "]\nafter [" << ran.substr(from, left.end - from) << "]";
    }
    const std::size_t keptBefore = std::min(left.whole, beforeTheCrash);
    const std::size_t keptAcknowledged = std::min(left.whole, acknowledged);
    tally.acknowledged += Entries(beforeTheCrash);
    tally.mustKeep += Entries(mustKeep);
    tally.keptOthers += Entries(keptBefore) - Entries(mustKeep);
    tally.duringTheCrash += Entries(acknowledged) - Entries(beforeTheCrash);
    tally.keptDuringTheCrash += Entries(keptAcknowledged) - Entries(keptBefore);
    tally.keptUnderWay += left.whole > acknowledged;
    tally.leftNothing += ran.empty();
    tally.otherBytes += left.otherBytes;
    if (crashCase.start == LogStart::Append) earlier = bytes;
    return ::testing::AssertionSuccess();
  }

  void PrintFigure(const Tally& tally) const {
    const CrashCase& crashCase = GetParam();
    std::cout << "Figure: machine crash, " << Described() << ", "
              << (crashCase.format == LogFormat::Html ? "HTML" : "plain-text") << " log"
              << (crashCase.start == LogStart::Append ? " appended to by each run" : "") << ", "
              << SyncOf(crashCase).described << ", " << tally.crashes << " crashes: ";
    if (crashCase.syncFrom == LogSync::Never) {
      std::cout << tally.keptOthers << " of " << tally.acknowledged
                << " entries acknowledged before the crash kept whole and in order";
    } else {
      std::cout << tally.mustKeep << " of " << tally.acknowledged
                << " entries acknowledged before the crash synced or before a synced one, all "
                   "kept whole and in order after the header; "
                << tally.keptOthers << " of the other " << tally.acknowledged - tally.mustKeep
                << " kept";
    }
    std::cout << "; " << tally.keptDuringTheCrash << " of " << tally.duringTheCrash
              << " acknowledged as it came kept; nothing of the run left after "
              << tally.leftNothing << " crashes, the piece under way whole after "
              << tally.keptUnderWay << ", bytes of no entry after " << tally.otherBytes << "\n";
  }
};

TEST_P(MachineCrash, KeepsEveryEntryUpToTheLastSyncedOne) {
  const std::size_t operations = OperationsWithin(GetParam().format, kMostBytesARun);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<milliseconds::rep> time(kEarliest.count(), kLatest.count());
  std::uniform_int_distribution<std::size_t> acknowledged(1, operations);
  Tally tally;
  std::string earlier;
  try {
    for (int run = 1; run <= kCrashes; ++run) {
      const CrashMoment moment{milliseconds(time(random)), acknowledged(random)};
      ASSERT_TRUE(CrashOnce(run, operations, moment, earlier, tally)) << "at crash " << run;
    }
  } catch (const NoShutdown& refusal) {
    GTEST_SKIP() << "skipped on this machine: " << refusal.what();
  }
  PrintFigure(tally);
  EXPECT_GT(tally.acknowledged, static_cast<std::size_t>(tally.crashes))
      << "the crashes came before the writers wrote much: they prove little";
  if (GetParam().syncFrom != LogSync::Never) {
    EXPECT_GT(tally.mustKeep, static_cast<std::size_t>(tally.crashes))
        << "the crashes came before much was synced: they prove little";
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, MachineCrash, ::testing::ValuesIn(EveryCase()), CaseName);

}  // namespace
}  // namespace filesystems
