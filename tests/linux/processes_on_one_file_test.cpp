// Several processes forked to write one file: entries interleave whole, call
// by call, and none is split or lost, also when they all start the log with
// Append at one moment.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/numbered_entries.h"
#include "support/process.h"

namespace {

using namespace test_support;

// The test parameter is a plain int, so the format is held as one too and compares directly with
// it.
constexpr int kHtml = LogFormat::Html;

constexpr std::size_t kWriters = 4;
// Four writers with 10,000 entries each make 40,000 whole entries expected in the log.
constexpr std::size_t kEntriesEach = 10'000;

// Both the writers and CountEntries take their text from here, so a change to the wording reaches
// what is written and what is expected together. Writer and number make each text unique, which
// lets a repeated or misplaced entry be recognised.
std::string EntryText(std::size_t writer, std::size_t number) {
  return "writer " + std::to_string(writer) + " entry " + std::to_string(number);
}

class ProcessesOnOneFile : public ::testing::TestWithParam<int> {};

TEST_P(ProcessesOnOneFile, AppendAtOnceWithNoEntrySplitOrLost) {
  const int format = GetParam();
  const TempDir dir;
  const std::string file = LogFile(dir / "log", format);
  // The log is started once, before the writers run, so they all write through the same started
  // log and a single header is expected.
  CQuillet log(dir / "log", format);
  // A failed writer ends the test here, since the counts below assume that each writer finished
  // its loop.
  ASSERT_EQ(RunAtOnce(kWriters,
                      [&](std::size_t writer) {
                        for (std::size_t number = 0; number < kEntriesEach; ++number) {
                          log.Write(EntryText(writer, number), LogLevel::Normal);
                        }
                      }),
            0u)
      << "a writer failed";
  // The writers never call Close, so this adds the only trailer; it must come before the file is
  // read, because the trailer is checked too.
  log.Close();

  const EntryCount count =
      CountEntries(ReadFile(file), format, LogLevel::Normal, kWriters, kEntriesEach, EntryText);
  EXPECT_TRUE(count.headerWhole && count.trailerWhole) << "the header or the trailer is broken";
  EXPECT_EQ(count.whole, kWriters * kEntriesEach) << "entries are missing or broken";
  EXPECT_EQ(count.repeated, 0u) << "entries were written twice";
  EXPECT_EQ(count.outOfOrder, 0u) << "a writer's entries are out of its order";
  EXPECT_EQ(count.strayBytes, 0u) << "the log holds bytes that are no whole entry";
  std::cout << "Figure: " << kWriters << " processes x " << kEntriesEach << " entries on one "
            << (format == kHtml ? "HTML" : "plain-text") << " log: " << count.whole
            << " whole entries in each writer's order, interleaved at " << count.changesOfWriter
            << " points; " << count.strayBytes << " bytes of split or stray entries\n";
}

constexpr std::size_t kStartingWriters = 8;
constexpr int kRounds = 50;
constexpr long kEntriesAfterTheStart = 20;

// Every process starts the log with Append at one moment, writes its
// entries and closes it, as services started together that share a log
// do: none is refused, and every header, entry and trailer stands whole.
TEST_P(ProcessesOnOneFile, StartOneLogWithAppendAtOnceNoneRefusedAndNoEntryLost) {
  const int format = GetParam();
  const char* layout = format == kHtml ? "HTML" : "plain-text";
  // The same numbering produces the entries and later reads them back.
  const Numbering numbering = PlainNumbering("writer");
  std::size_t refused = 0;
  std::size_t headers = 0;
  std::size_t trailers = 0;
  std::size_t entries = 0;
  std::size_t strayBytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    // A new folder each round means the log does not exist yet, so the eight starts also compete
    // to create it.
    const TempDir dir;
    const std::string name = dir / "log";
    const std::size_t failed = RunAtOnce(kStartingWriters, [&](std::size_t writer) {
      // Each writer constructs its own log here, unlike the test above, so the starts themselves
      // run against each other.
      CQuillet log(name, format, {LogSync::Never, LogStart::Append});
      for (long number = 0; number < kEntriesAfterTheStart; ++number) {
        log.Write(numbering.text(static_cast<long>(writer), number), numbering.level(number));
      }
      log.Close();
    });
    refused += failed;

    std::string log = ReadFile(LogFile(name, format));
    // Headers and trailers are taken out first, so that only entries should remain and whatever
    // else is left counts as stray bytes.
    const std::size_t roundHeaders = TakeOutEach(log, log_pattern::Header(format));
    const std::size_t roundTrailers = TakeOutEach(log, log_pattern::Trailer(format));
    const NumberedReading reading = ReadNumbered(log, format, numbering);
    auto numbers = NumbersByWriter(reading.entries);
    const std::string where = std::string(layout) + " log, round " + std::to_string(round + 1);
    EXPECT_EQ(failed, 0u) << where << ": starts refused or writers failed";
    EXPECT_EQ(roundHeaders, kStartingWriters) << where << ": headers whole";
    // A plain-text log's trailer is empty.
    EXPECT_EQ(roundTrailers, format == kHtml ? kStartingWriters : 0u) << where << ": trailers";
    for (std::size_t writer = 0; writer < kStartingWriters; ++writer) {
      // An empty string means the writer's numbers run from 0 to 19 in order, with no gap or
      // repeat.
      EXPECT_EQ(DepartureFrom(numbers[static_cast<long>(writer)], kEntriesAfterTheStart), "")
          << where << ", writer " << writer;
    }
    EXPECT_EQ(reading.strayBytes, 0u) << where << ": bytes of no whole piece, the first:\n"
                                      << reading.firstStray;
    // Stops after the first failing round, before its counts are added: a failure in round 3
    // leaves the header, trailer and entry totals of rounds 1 and 2.
    if (::testing::Test::HasFailure()) break;
    headers += roundHeaders;
    trailers += roundTrailers;
    entries += reading.entries.size();
    strayBytes += reading.strayBytes;
  }
  // 8 writers over 50 rounds make 400 starts, and with 20 entries each, 8,000 entries.
  const std::size_t starts = kStartingWriters * kRounds;
  std::cout << "Figure: " << kStartingWriters << " processes starting one " << layout
            << " log with Append at once, " << kRounds << " rounds: " << refused << " of " << starts
            << " starts refused; " << headers << " of " << starts << " headers, " << trailers
            << " trailers and " << entries << " of " << starts * kEntriesAfterTheStart
            << " entries whole, each writer's in order; " << strayBytes << " stray bytes\n";
}

// GoogleTest builds test names from these suffixes and accepts no hyphen in them, hence "Text"
// here and not the "plain-text" of the printed figures.
INSTANTIATE_TEST_SUITE_P(Layouts, ProcessesOnOneFile,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == kHtml ? "Html" : "Text"; });

}  // namespace
