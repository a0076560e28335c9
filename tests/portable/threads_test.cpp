// One object shared by several threads that only call Write: every entry
// reaches the log once, whole, and in its thread's order.
#include <gtest/gtest.h>

#include <cstddef>
#include <future>
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"
#include "support/numbered_entries.h"

namespace {

using namespace test_support;
using namespace log_pattern;

constexpr int kHtml = LogFormat::Html;
constexpr long kEntriesEach = 2'000;
constexpr std::string_view kWho = "thread";

class ThreadsOnOneObject : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(ThreadsOnOneObject, WriteKeepsEveryEntryOnceWholeAndInOrder) {
  const auto [format, threads] = GetParam();
  const TempDir dir;
  CQuillet log(dir / "log", format);

  // The threads wait at a gate, so that they write at the same time.
  std::promise<void> open;
  const std::shared_future<void> gate = open.get_future().share();
  std::vector<std::future<void>> writers;
  for (long thread = 0; thread < static_cast<long>(threads); ++thread) {
    writers.push_back(std::async(std::launch::async, [&log, gate, thread] {
      gate.wait();
      for (long number = 0; number < kEntriesEach; ++number) {
        log.Write(NumberedText(kWho, thread, number), NumberedLevel(number));
      }
    }));
  }
  open.set_value();
  for (auto& writer : writers) {
    EXPECT_EQ(MessageOf([&] { writer.get(); }), "") << "a thread's Write threw";
  }
  log.Close();

  const std::string bytes = ReadFile(LogFile(dir / "log", format));
  const std::string header = Header(format);
  const std::string trailer = Trailer(format);
  ASSERT_GE(bytes.size(), header.size() + trailer.size()) << "the log is shorter than its frame";
  ASSERT_TRUE(Holds(bytes.substr(0, header.size()), header)) << "the log does not start whole";
  ASSERT_TRUE(Holds(bytes.substr(bytes.size() - trailer.size()), trailer))
      << "the log does not end whole";
  const NumberedReading reading = ReadNumbered(
      std::string_view(bytes).substr(header.size(), bytes.size() - header.size() - trailer.size()),
      format, kWho);

  EXPECT_EQ(reading.strayBytes, 0u)
      << "the log holds bytes of no whole entry, the first:\n[" << reading.firstStray << "]";
  const auto numbers = NumbersByWriter(reading.entries);
  EXPECT_EQ(numbers.size(), threads) << "the log holds entries of other threads than the writers";
  for (long thread = 0; thread < static_cast<long>(threads); ++thread) {
    const auto found = numbers.find(thread);
    EXPECT_EQ(
        DepartureFrom(found == numbers.end() ? std::vector<long>{} : found->second, kEntriesEach),
        "")
        << "thread " << thread << " wrote entries 0 to " << kEntriesEach - 1
        << " in order, but not so in the log";
  }
  // The most threads show best that the writes overlapped; one figure a
  // layout is enough, and only what held is told.
  if (threads < 16 || HasFailure()) return;
  std::cout << "Figure: " << threads << " threads x " << kEntriesEach << " entries on one "
            << (format == kHtml ? "HTML" : "plain-text")
            << " object, Write only: every entry once, whole, in its thread's order; the "
               "threads took turns "
            << ChangesOfWriter(reading.entries) << " times\n";
}

INSTANTIATE_TEST_SUITE_P(Layouts, ThreadsOnOneObject,
                         ::testing::Combine(::testing::Values(LogFormat::Text, LogFormat::Html),
                                            ::testing::Values(std::size_t{2}, std::size_t{4},
                                                              std::size_t{8}, std::size_t{16})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == kHtml ? "Html" : "Text") +
                                  "_" + std::to_string(std::get<1>(info.param)) + "Threads";
                         });

}  // namespace
