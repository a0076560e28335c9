// One object shared by several threads that only call Write: every entry
// reaches the log once, whole, and in its thread's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <future>
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_pattern.h"
#include "tests/support/messages.h"

namespace {

using namespace test_support;
using log_pattern::Entry;
using log_pattern::Header;
using log_pattern::Holds;
using log_pattern::Trailer;

constexpr int kHtml = LogFormat::Html;
constexpr std::size_t kEntriesEach = 2'000;

std::string EntryText(std::size_t thread, std::size_t number) {
  return "thread " + std::to_string(thread) + " entry " + std::to_string(number);
}

int LevelOf(std::size_t number) { return static_cast<int>(number % 3); }

// What the log's body says about each thread's entries, read piece by piece
// as a reader of the log would: the numbers of each thread's entries in the
// order they stand, the pieces that are no whole entry of any thread, and
// how often one thread's entry follows another's.
struct Reading {
  std::vector<std::vector<std::size_t>> numbers;
  std::vector<std::string> garbled;
  std::size_t changesOfThread = 0;
};

// An entry of the HTML layout is two lines, of the plain-text layout one.
std::size_t LinesPerEntry(int format) {
  const std::string entry = Entry(format, LogLevel::Normal, "x");
  return static_cast<std::size_t>(std::count(entry.begin(), entry.end(), '\n'));
}

// Reads the number at the front of text and drops it from text.
bool TakeNumber(std::string_view& text, std::size_t& number) {
  const auto [past, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(past - text.data()));
  return true;
}

// Drops prefix from the front of text, if it is there.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The thread and entry number a piece names, if it is the whole entry of
// that number, at its level.
bool ReadPiece(std::string_view piece, int format, std::size_t threads, std::size_t& thread,
               std::size_t& number) {
  std::string_view text = piece.substr(std::min(piece.find("thread "), piece.size()));
  return TakePrefix(text, "thread ") && TakeNumber(text, thread) && thread < threads &&
         TakePrefix(text, " entry ") && TakeNumber(text, number) &&
         log_pattern::Matches(piece, Entry(format, LevelOf(number), EntryText(thread, number)));
}

Reading Read(std::string_view body, int format, std::size_t threads) {
  Reading reading;
  reading.numbers.resize(threads);
  const std::size_t lines = LinesPerEntry(format);
  std::size_t previous = 0;
  while (!body.empty()) {
    std::size_t end = 0;
    for (std::size_t line = 0; line < lines && end != std::string_view::npos; ++line) {
      end = body.find('\n', end);
      if (end != std::string_view::npos) ++end;
    }
    const std::string_view piece = body.substr(0, end);
    body.remove_prefix(piece.size());
    std::size_t thread = 0;
    std::size_t number = 0;
    if (!ReadPiece(piece, format, threads, thread, number)) {
      reading.garbled.emplace_back(piece);
      continue;
    }
    reading.numbers[thread].push_back(number);
    reading.changesOfThread += thread != previous;
    previous = thread;
  }
  return reading;
}

// Each of the thread's entries once and in order, or what a reader of the
// log would notice instead: the first few faults and how many there are.
::testing::AssertionResult EachOnceInOrder(const std::vector<std::size_t>& numbers,
                                           std::size_t thread) {
  std::vector<std::string> faults;
  std::vector<bool> seen(kEntriesEach, false);
  std::size_t expected = 0;
  for (const std::size_t number : numbers) {
    if (number >= kEntriesEach) {
      faults.push_back("entry " + std::to_string(number) + " was never written");
    } else if (seen[number]) {
      faults.push_back("entry " + std::to_string(number) + " stands twice");
    } else if (number != expected) {
      faults.push_back(
          "entry " + std::to_string(number) +
          (expected == 0 ? " comes first" : " follows entry " + std::to_string(expected - 1)));
    }
    if (number < kEntriesEach) seen[number] = true;
    expected = number + 1;
  }
  for (std::size_t number = 0; number < kEntriesEach; ++number) {
    if (!seen[number]) faults.push_back("entry " + std::to_string(number) + " is missing");
  }
  if (faults.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "thread " << thread << " wrote entries 0 to " << kEntriesEach - 1
          << " in order, but in the log";
  for (std::size_t i = 0; i < faults.size() && i < 5; ++i) failure << (i ? ", " : " ") << faults[i];
  if (faults.size() > 5) failure << " (" << faults.size() << " faults in all)";
  return failure;
}

class ThreadsOnOneObject : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(ThreadsOnOneObject, WriteKeepsEveryEntryOnceWholeAndInOrder) {
  const auto [format, threads] = GetParam();
  const TempDir dir;
  const std::string file = dir / (format == kHtml ? "log.html" : "log.log");
  CQuillet log(dir / "log", format);

  // The threads wait at a gate, so that they write at the same time.
  std::promise<void> open;
  const std::shared_future<void> gate = open.get_future().share();
  std::vector<std::future<void>> writers;
  for (std::size_t thread = 0; thread < threads; ++thread) {
    writers.push_back(std::async(std::launch::async, [&log, gate, thread] {
      gate.wait();
      for (std::size_t number = 0; number < kEntriesEach; ++number) {
        log.Write(EntryText(thread, number), LevelOf(number));
      }
    }));
  }
  open.set_value();
  for (auto& writer : writers) {
    EXPECT_EQ(MessageOf([&] { writer.get(); }), "") << "a thread's Write threw";
  }
  log.Close();

  const std::string bytes = ReadFile(file);
  const std::string header = Header(format);
  const std::string trailer = Trailer(format);
  ASSERT_GE(bytes.size(), header.size() + trailer.size()) << "the log is shorter than its frame";
  ASSERT_TRUE(Holds(bytes.substr(0, header.size()), header)) << "the log does not start whole";
  ASSERT_TRUE(Holds(bytes.substr(bytes.size() - trailer.size()), trailer))
      << "the log does not end whole";
  const Reading reading = Read(
      std::string_view(bytes).substr(header.size(), bytes.size() - header.size() - trailer.size()),
      format, threads);

  for (std::size_t i = 0; i < reading.garbled.size() && i < 5; ++i) {
    ADD_FAILURE() << "the log holds a piece that is no whole entry (" << reading.garbled.size()
                  << " in all):\n[" << reading.garbled[i] << "]";
  }
  for (std::size_t thread = 0; thread < threads; ++thread) {
    EXPECT_TRUE(EachOnceInOrder(reading.numbers[thread], thread));
  }
  // The most threads show best that the writes overlapped; one figure a
  // layout is enough, and only what held is told.
  if (threads < 16 || HasFailure()) return;
  std::cout << "Figure: " << threads << " threads x " << kEntriesEach << " entries on one "
            << (format == kHtml ? "HTML" : "plain-text")
            << " object, Write only: every entry once, whole, in its thread's order; the "
               "threads took turns "
            << reading.changesOfThread << " times\n";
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
