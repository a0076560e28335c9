// A writer killed at a random moment leaves every piece it was told had
// been written whole and in order in its log; only the piece under way may
// be missing or, at the very end, cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_bytes.h"
#include "tests/support/log_pattern.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;

constexpr int kKillsPerLayout = 500;
// Long enough for a few hundred entries, short enough that many kills land
// while the log is being started.
constexpr int kLongestRunMicroseconds = 3000;

// Lengths vary, so that entries straddle the file's page boundaries in every
// way; the markup is escaped in HTML.
std::string EntryText(std::size_t number) {
  return "entry " + std::to_string(number) + " <" + std::string(number % 97, 'x') + ">";
}
int LevelOf(std::size_t number) { return static_cast<int>(number % 3); }

// The piece a writer lays down as its operation number: the header first,
// then one entry after another.
std::string Piece(int format, std::size_t operation) {
  if (operation == 0) return log_pattern::Header(format);
  return log_pattern::Entry(format, LevelOf(operation - 1), EntryText(operation - 1));
}

// Starts a log and writes entries until it is killed, sending one byte to
// the parent each time an operation has returned.
void WriteUntilKilled(const std::string& name, int format, int acknowledgements) {
  CQuillet log(name, format);
  WriteAll(acknowledgements, "+");
  for (std::size_t number = 0;; ++number) {
    log.Write(EntryText(number), LevelOf(number));
    WriteAll(acknowledgements, "+");
  }
}

// What a killed writer left behind.
struct Aftermath {
  std::size_t lost = 0;  // acknowledged pieces missing or not whole
  bool torn = false;     // the piece under way cut short at the end
  bool foreign = false;  // bytes that are no piece of this writer's
};

Aftermath Inspect(std::string_view bytes, int format, std::size_t acknowledged) {
  Aftermath found;
  std::size_t whole = 0;
  for (;; ++whole) {
    const std::string piece = Piece(format, whole);
    if (bytes.size() >= piece.size() &&
        log_pattern::Matches(bytes.substr(0, piece.size()), piece)) {
      bytes.remove_prefix(piece.size());
      continue;
    }
    if (log_pattern::IsTornPiece(bytes, piece)) {
      found.torn = !bytes.empty();
    } else {
      found.foreign = true;
    }
    break;
  }
  if (whole < acknowledged) found.lost = acknowledged - whole;
  // Beyond the acknowledged pieces stands at most the one under way.
  const std::size_t begun = whole + (found.torn ? 1 : 0);
  if (begun > acknowledged + 1) found.foreign = true;
  return found;
}

struct Figures {
  int kills = 0;
  std::size_t acknowledgedEntries = 0;
  std::size_t lost = 0;
  int halfEntries = 0;
};

class CrashDurability : public ::testing::TestWithParam<int> {};

TEST_P(CrashDurability, AcknowledgedEntriesSurviveSigkillWholeAndInOrder) {
  const int format = GetParam();
  const TempDir dir;
  const std::string name = dir / "log";
  const std::string file = LogFile(name, format);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, kLongestRunMicroseconds);

  Figures figures;
  for (int round = 0; round < kKillsPerLayout; ++round) {
    std::filesystem::remove(file);
    CProcess writer([&](int out) { WriteUntilKilled(name, format, out); });
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    writer.Kill();
    const std::size_t acknowledged = writer.Output().size();
    ASSERT_TRUE(writer.WasKilled()) << "the writer stopped by itself after " << acknowledged
                                    << " operations, before it was killed";
    ++figures.kills;

    const std::string bytes = ReadFile(file);
    const Aftermath found = Inspect(bytes, format, acknowledged);
    figures.acknowledgedEntries += acknowledged > 0 ? acknowledged - 1 : 0;
    figures.lost += found.lost;
    figures.halfEntries += found.torn;
    ASSERT_TRUE(found.lost == 0 && !found.foreign)
        << "after kill " << round + 1 << ", with " << acknowledged
        << " operations acknowledged, the log holds:\n"
        << bytes;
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
