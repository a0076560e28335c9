// Several processes forked to write one file: entries interleave whole, call
// by call, and none is split or lost.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_bytes.h"
#include "tests/support/numbered_entries.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;

constexpr int kHtml = LogFormat::Html;

constexpr std::size_t kWriters = 4;
constexpr std::size_t kEntriesEach = 10'000;

std::string EntryText(std::size_t writer, std::size_t number) {
  return "writer " + std::to_string(writer) + " entry " + std::to_string(number);
}

class ProcessesOnOneFile : public ::testing::TestWithParam<int> {};

TEST_P(ProcessesOnOneFile, AppendAtOnceWithNoEntrySplitOrLost) {
  const int format = GetParam();
  const TempDir dir;
  const std::string file = LogFile(dir / "log", format);
  CQuillet log(dir / "log", format);
  ASSERT_EQ(RunAtOnce(kWriters,
                      [&](std::size_t writer) {
                        for (std::size_t number = 0; number < kEntriesEach; ++number) {
                          log.Write(EntryText(writer, number), LogLevel::Normal);
                        }
                      }),
            0u)
      << "a writer failed";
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

INSTANTIATE_TEST_SUITE_P(Layouts, ProcessesOnOneFile,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == kHtml ? "Html" : "Text"; });

}  // namespace
