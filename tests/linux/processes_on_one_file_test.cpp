// Several processes forked to write one file: entries interleave whole, call
// by call, and none is split or lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_bytes.h"
#include "tests/support/log_pattern.h"
#include "tests/support/numbered_entries.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;
using log_pattern::Header;
using log_pattern::Holds;
using log_pattern::Trailer;

constexpr int kHtml = LogFormat::Html;

constexpr long kWriters = 4;
constexpr long kEntriesEach = 10'000;
constexpr std::string_view kWho = "writer";

class ProcessesOnOneFile : public ::testing::TestWithParam<int> {};

TEST_P(ProcessesOnOneFile, AppendAtOnceWithNoEntrySplitOrLost) {
  const int format = GetParam();
  const TempDir dir;
  CQuillet log(dir / "log", format);
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);

  std::vector<std::unique_ptr<CProcess>> writers;
  for (long writer = 0; writer < kWriters; ++writer) {
    writers.push_back(std::make_unique<CProcess>([&, writer](int) {
      close(gate[1]);
      char start;
      if (read(gate[0], &start, 1) != 0) return;
      for (long number = 0; number < kEntriesEach; ++number) {
        log.Write(NumberedText(kWho, writer, number), NumberedLevel(number));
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

  const std::string bytes = ReadFile(LogFile(dir / "log", format));
  const std::string header = Header(format);
  const std::string trailer = Trailer(format);
  ASSERT_TRUE(Holds(bytes.substr(0, header.size()), header));
  ASSERT_TRUE(Holds(bytes.substr(bytes.size() - trailer.size()), trailer));
  const NumberedReading reading = ReadNumbered(
      std::string_view(bytes).substr(header.size(), bytes.size() - header.size() - trailer.size()),
      format, kWho);

  auto numbers = NumbersByWriter(reading.entries);
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kWriters)) << "the log holds other writers";
  for (long writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(DepartureFrom(numbers[writer], kEntriesEach), "") << "writer " << writer;
  }
  EXPECT_EQ(reading.strayBytes, 0u) << "the log holds bytes that are no whole entry, the first:\n"
                                    << reading.firstStray;
  std::cout << "Figure: " << kWriters << " processes x " << kEntriesEach << " entries on one "
            << (format == kHtml ? "HTML" : "plain-text") << " log: " << reading.entries.size()
            << " whole entries in each writer's order, interleaved at "
            << ChangesOfWriter(reading.entries) << " points; " << reading.strayBytes
            << " bytes of split or stray entries\n";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProcessesOnOneFile,
                         ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == kHtml ? "Html" : "Text"; });

}  // namespace
