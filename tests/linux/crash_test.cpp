// A writer killed at a random moment leaves every piece it was told had
// been written whole and in order in its log; only the piece under way may
// be missing or, at the very end, cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/killed_writer.h"
#include "support/log_bytes.h"

namespace {

using namespace test_support;
using namespace test_support::killed_writer;

constexpr int kKillsPerLayout = 500;
// Long enough for a few hundred entries, short enough that many kills land
// while the log is being started.
constexpr int kLongestRunMicroseconds = 3000;

class CrashDurability : public ::testing::TestWithParam<int> {};

TEST_P(CrashDurability, AcknowledgedEntriesSurviveSigkillWholeAndInOrder) {
  const int format = GetParam();
  const TempDir dir;
  const std::string name = dir / "log";
  const std::string file = LogFile(name, format);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, kLongestRunMicroseconds);

  Tally figures;
  for (int round = 0; round < kKillsPerLayout; ++round) {
    ASSERT_TRUE(KillOnce(name, file, format, std::chrono::microseconds(moment(random)), figures))
        << "after kill " << round + 1;
  }
  std::cout << "Figure: crash durability, " << (format == LogFormat::Html ? "HTML" : "plain-text")
            << " log, " << figures.kills << " kills: " << figures.acknowledgedEntries - figures.lost
            << " of " << figures.acknowledgedEntries
            << " acknowledged entries whole; the entry under way was cut short by "
            << figures.halfEntries << " kills, as a kill during its write does\n";
  EXPECT_GT(figures.acknowledgedEntries, static_cast<std::size_t>(figures.kills))
      << "the writers were killed before they wrote much: the kills prove little";
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrashDurability,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == 1 ? "Html" : "Text"; });

}  // namespace
