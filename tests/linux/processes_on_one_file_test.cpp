// Several processes forked to write one file: entries interleave whole, call
// by call, and none is split or lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_pattern.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;
using log_pattern::Entry;
using log_pattern::Header;
using log_pattern::Holds;
using log_pattern::Trailer;

constexpr int kHtml = LogFormat::Html;

constexpr std::size_t kWriters = 4;
constexpr std::size_t kEntriesEach = 10'000;

std::string EntryText(std::size_t writer, std::size_t number) {
  return "writer " + std::to_string(writer) + " entry " + std::to_string(number);
}

// Reads the entries of all writers off the log's body, each whole and in its
// writer's order; stops at the first bytes that are none of them.
struct Tally {
  std::array<std::size_t, kWriters> entries{};
  std::size_t unreadBytes = 0;
  std::size_t changesOfWriter = 0;  // how closely the writers interleaved
};

Tally Count(std::string_view body, int format) {
  Tally tally;
  std::size_t previous = 0;
  for (bool found = true; found && !body.empty();) {
    found = false;
    for (std::size_t writer = 0; writer < kWriters && !found; ++writer) {
      const std::string next =
          Entry(format, LogLevel::Normal, EntryText(writer, tally.entries[writer]));
      found = log_pattern::Matches(body.substr(0, next.size()), next);
      if (!found) continue;
      body.remove_prefix(next.size());
      ++tally.entries[writer];
      tally.changesOfWriter += writer != previous;
      previous = writer;
    }
  }
  tally.unreadBytes = body.size();
  return tally;
}

class ProcessesOnOneFile : public ::testing::TestWithParam<int> {};

TEST_P(ProcessesOnOneFile, AppendAtOnceWithNoEntrySplitOrLost) {
  const int format = GetParam();
  const TempDir dir;
  const std::string file = dir / (format == kHtml ? "log.html" : "log.log");
  CQuillet log(dir / "log", format);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);

  std::vector<std::unique_ptr<CProcess>> writers;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    writers.push_back(std::make_unique<CProcess>([&, writer](int) {
      close(gate[1]);
      char start;
      if (read(gate[0], &start, 1) != 0) return;
      for (std::size_t number = 0; number < kEntriesEach; ++number) {
        log.Write(EntryText(writer, number), LogLevel::Normal);
      }
    }));
  }
  close(gate[0]);
  close(gate[1]);  // all writers start now
  for (const auto& writer : writers) {
    writer->Output();
    ASSERT_TRUE(writer->Succeeded()) << "a writer failed";
  }
  log.Close();

  const std::string bytes = ReadFile(file);
  ASSERT_TRUE(Holds(bytes.substr(0, Header(format).size()), Header(format)));
  const std::string trailer = Trailer(format);
  ASSERT_TRUE(Holds(bytes.substr(bytes.size() - trailer.size()), trailer));
  const Tally tally =
      Count(std::string_view(bytes).substr(Header(format).size(),
                                           bytes.size() - Header(format).size() - trailer.size()),
            format);

  std::size_t whole = 0;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(tally.entries[writer], kEntriesEach) << "writer " << writer;
    whole += tally.entries[writer];
  }
  EXPECT_EQ(tally.unreadBytes, 0u) << "the log holds bytes that are no whole entry in order";
  std::cout << "Figure: " << kWriters << " processes x " << kEntriesEach << " entries on one "
            << (format == kHtml ? "HTML" : "plain-text") << " log: " << whole
            << " whole entries in each writer's order, interleaved at " << tally.changesOfWriter
            << " points; " << tally.unreadBytes << " bytes of split or stray entries\n";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProcessesOnOneFile,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == kHtml ? "Html" : "Text"; });

}  // namespace
