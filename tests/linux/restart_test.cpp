// A writer killed and started again, as a supervisor restarts a service that
// crashed: started with Append, the log keeps the killed run's entries, its
// header and the new run's after them; started plainly, only the new run's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/killed_writer.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/process.h"

namespace {

using namespace test_support;
using namespace test_support::killed_writer;

constexpr int kRestartsPerCase = 20;
// A run is killed only once it has acknowledged its header and some
// entries, at a random moment within this many microseconds after that.
constexpr std::size_t kPiecesBeforeTheKill = 20;
constexpr int kLongestWaitMicroseconds = 2000;

// The bytes read from the descriptor until it has given `count` of them or
// reached its end.
std::size_t ReadBytes(int descriptor, std::size_t count) {
  std::size_t read = 0;
  char bytes[4096];
  while (read < count) {
    const ssize_t length = ::read(descriptor, bytes, std::min(sizeof bytes, count - read));
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    read += static_cast<std::size_t>(length);
  }
  return read;
}

// Runs a writer of the log with the options and kills it at a random moment
// after its first pieces; returns how many pieces it acknowledged.
std::size_t RunUntilKilled(const std::string& name, int format, const CQuillet::Options& options,
                           std::mt19937& random) {
  int acknowledgements[2];
  if (pipe(acknowledgements) != 0) throw std::runtime_error("pipe failed");
  Process writer([&](int) {
    close(acknowledgements[0]);
    WriteUntilKilled(name, format, acknowledgements[1], options);
  });
  close(acknowledgements[1]);
  std::size_t acknowledged = ReadBytes(acknowledgements[0], kPiecesBeforeTheKill);
  std::uniform_int_distribution<int> moment(0, kLongestWaitMicroseconds);
  std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
  writer.Kill();
  acknowledged += ReadBytes(acknowledgements[0], static_cast<std::size_t>(-1));
  close(acknowledgements[0]);
  writer.Output();
  if (!writer.WasKilled()) throw std::runtime_error("the writer " + writer.HowItEnded());
  return acknowledged;
}

// The log cut where each run's header begins.
std::vector<std::string_view> Runs(std::string_view log, int format) {
  const std::string header = log_pattern::Header(format);
  const std::string opening = header.substr(0, header.find('#'));
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  for (std::size_t at = log.find(opening, 1); at != std::string_view::npos;
       at = log.find(opening, at + 1)) {
    runs.push_back(log.substr(start, at - start));
    start = at;
  }
  runs.push_back(log.substr(start));
  return runs;
}

// What a run left, as a user who knows what it acknowledged reads it: every
// acknowledged piece whole and in order, at most the one under way beyond.
// A run cut inside its last line ends with the line end that the start after
// it writes before its header.
::testing::AssertionResult HoldsTheRun(std::string_view run, int format, std::size_t acknowledged) {
  Aftermath found = Inspect(run, format, acknowledged);
  if (found.foreign && run.size() >= 2 && run.back() == '\n' && run[run.size() - 2] != '\n') {
    found = Inspect(run.substr(0, run.size() - 1), format, acknowledged);
  }
  if (found.lost == 0 && !found.foreign) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << found.lost << " of " << acknowledged
         << " acknowledged pieces lost, foreign bytes: " << found.foreign << ", in:\n"
         << run;
}

struct RestartCase {
  const char* what;
  int start;
};

class Restart : public ::testing::TestWithParam<int> {};

TEST_P(Restart, AppendKeepsBothRunsAfterTwoHeadersAndReplaceOnlyTheNewOne) {
  const int format = GetParam();
  std::mt19937 random(std::random_device{}());
  const RestartCase cases[] = {{"Append", LogStart::Append}, {"Replace", LogStart::Replace}};
  for (const RestartCase& c : cases) {
    std::size_t entries = 0;
    for (int restart = 0; restart < kRestartsPerCase; ++restart) {
      const TempDir dir;
      const std::string name = dir / "log";
      const CQuillet::Options options{LogSync::Never, c.start};
      const std::size_t first = RunUntilKilled(name, format, options, random);
      const std::size_t second = RunUntilKilled(name, format, options, random);
      ASSERT_GE(std::min(first, second), kPiecesBeforeTheKill)
          << c.what << ": a writer ended before it was killed";

      const std::string log = ReadFile(LogFile(name, format));
      const std::vector<std::string_view> runs = Runs(log, format);
      if (c.start == LogStart::Append) {
        ASSERT_EQ(runs.size(), 2u) << c.what << ": the log holds other than two runs:\n" << log;
        EXPECT_TRUE(HoldsTheRun(runs[0], format, first)) << c.what << ", the killed run";
        EXPECT_TRUE(HoldsTheRun(runs[1], format, second)) << c.what << ", the restarted run";
        entries += first + second - 2;
      } else {
        ASSERT_EQ(runs.size(), 1u) << c.what << ": the log holds other than one run:\n" << log;
        EXPECT_TRUE(HoldsTheRun(runs[0], format, second)) << c.what << ", the restarted run";
        entries += second - 1;
      }
    }
    std::cout << "Figure: restart, " << c.what << ", "
              << (format == LogFormat::Html ? "HTML" : "plain-text") << " log, " << kRestartsPerCase
              << " writers killed and started again: " << entries << " acknowledged entries of "
              << (c.start == LogStart::Append ? "both runs" : "the new run")
              << " whole and in order\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Restart, ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return info.param == 1 ? "Html" : "Text"; });

}  // namespace
