// A writer killed at random moments on each file system: every entry it was
// told had been written is in the log whole, after every entry before it.
#include "support/killed_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include "file_system_test.h"
#include "logwriter/quillet.h"

namespace filesystems {
namespace {

using namespace test_support::killed_writer;

using std::chrono::microseconds;

constexpr int kKills = 100;
// A first writer, killed after a fixed time, shows how quickly the file
// system takes calls; each later kill lands at a random moment within the
// time of some 40 calls (and 50 ms at most), so that some land while the
// log is started, and most after many entries.
constexpr microseconds kFirstRun{50'000};
constexpr int kCallsInAWindow = 40;
constexpr microseconds kShortestWindow{3'000};

class KilledWriter : public FileSystemTest {};

TEST_P(KilledWriter, LeavesEveryAcknowledgedEntryWhole) {
  const std::string name = Mounted().Folder() + "/log";
  const std::string stored = Mounted().Stored() + "/log.html";
  Tally figures;
  ASSERT_TRUE(KillOnce(name, stored, LogFormat::Html, kFirstRun, figures)) << "after kill 1";
  const auto calls = static_cast<microseconds::rep>(figures.acknowledgedEntries + 1);
  const microseconds window =
      std::clamp(kFirstRun * kCallsInAWindow / calls, kShortestWindow, kFirstRun);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<microseconds::rep> moment(0, window.count());
  for (int round = 1; round < kKills; ++round) {
    ASSERT_TRUE(KillOnce(name, stored, LogFormat::Html, microseconds(moment(random)), figures))
        << "after kill " << round + 1;
  }
  std::cout << "Figure: killed writer, " << Described() << ", HTML log, " << figures.kills
            << " kills: " << figures.acknowledgedEntries - figures.lost << " of "
            << figures.acknowledgedEntries
            << " acknowledged entries whole; the entry under way was cut short by "
            << figures.halfEntries << " kills\n";
  EXPECT_GT(figures.acknowledgedEntries, static_cast<std::size_t>(figures.kills))
      << "the writers were killed before they wrote much: the kills prove little";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledWriter, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
