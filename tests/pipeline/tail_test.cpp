// tail -F, the simplest follower, on a log that logrotate renames again and
// again: it shows each file's lines once and in order, and goes on with the
// log started again. What it can miss is the end of a renamed file that it
// had not read yet when it turned to the new one, and with it the end of an
// entry that was being appended as it turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "logwriter/quillet.h"
#include "pipeline_test.h"
#include "rotated_log.h"
#include "rotation.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using namespace pipeline;
using namespace std::chrono_literals;
using test_support::ReadFile;

constexpr long kEntries = kEightSecondsOfEntries;

// How tail's output is made of the files, oldest first: of each file, the
// lines it showed from the start on, and the lines it missed after them.
struct Followed {
  std::size_t shownBytes = 0;
  long missedEntries = 0;
  std::size_t filesCutShort = 0;
  bool currentShownWhole = true;
};

// The length of the whole lines among the first `length` bytes.
std::size_t WholeLines(std::string_view bytes, std::size_t length) {
  if (length == bytes.size()) return length;
  const std::size_t lastEnd = length == 0 ? std::string_view::npos : bytes.rfind('\n', length - 1);
  return lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
}

// Whether the output goes on at `at` with the first line of the file.
bool GoesOnWith(std::string_view output, std::size_t at, std::string_view file) {
  const std::string_view firstLine = file.substr(0, file.find('\n') + 1);
  return output.substr(at, firstLine.size()) == firstLine;
}

Followed Follow(const RotatedLog& log, std::string_view output, bool lastIsCurrent) {
  Followed followed;
  for (std::size_t at = 0; at < log.files.size(); ++at) {
    const std::string_view bytes = log.files[at].bytes;
    const std::string_view rest = output.substr(followed.shownBytes);
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), rest.begin(), rest.end()).first;
    const auto matched = static_cast<std::size_t>(differ - bytes.begin());
    const std::size_t shown = WholeLines(bytes, matched);
    followed.shownBytes += shown;
    if (shown == bytes.size()) continue;
    // Leaving a file while an entry was being appended to it, tail may have
    // shown the entry's first part, and the next file follows right after.
    const bool partShown =
        at + 1 < log.files.size() &&
        !GoesOnWith(output, followed.shownBytes, log.files[at + 1].bytes) &&
        GoesOnWith(output, followed.shownBytes + matched - shown, log.files[at + 1].bytes);
    if (partShown) followed.shownBytes += matched - shown;
    const LogPiece missed = ReadPiece("", std::string(bytes.substr(shown)), LogFormat::Text);
    followed.missedEntries += static_cast<long>(missed.entries.size());
    ++followed.filesCutShort;
    if (at + 1 == log.files.size() && lastIsCurrent) followed.currentShownWhole = false;
  }
  return followed;
}

class Following : public PipelineTest {
 protected:
  // Follows the log with tail -F from the writer's start until `written`
  // returns, the log then read by `read`, and checks what tail showed; the
  // figure says how the log was rotated.
  void ExpectFollowed(const WriterPlan& plan, const std::function<void(Process&)>& written,
                      const std::function<RotatedLog()>& read, const std::string& rotation) {
    const std::string log = LogFile(LogFormat::Text);
    Process writer = StartWriter(plan);
    // Started on a log that does not exist yet, tail follows it by looking once
    // a second, far slower than this test rotates; on an existing log it is told
    // of every change at once.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log); }, 10s)) << "the writer started no log";
    // Its output goes to a file, which the C library would fill in blocks of
    // kilobytes; line-buffered, every line reaches the file as tail reads it,
    // as a program reading tail's output while it runs needs.
    Process tail({FindTool("stdbuf"), "-oL", FindTool("tail"), "-n", "+1", "-F", log},
                 dir / "tail.out", dir / "tail.err");
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir / "tail.out").empty(); }, 10s))
        << "tail showed nothing:\n"
        << ReadFile(dir / "tail.err");
    written(writer);
    ASSERT_TRUE(NeverRefused(writer));
    const RotatedLog rotated = read();
    ASSERT_FALSE(rotated.files.empty());
    const std::string& lastFile = rotated.files.back().bytes;
    const std::string lastLine = lastFile.substr(lastFile.rfind('\n', lastFile.size() - 2) + 1);
    // Once tail has shown the last line, or given up on it, the comparison
    // below says what it showed.
    WaitUntil(
        [&] {
          const std::string shown = ReadFile(dir / "tail.out");
          return shown.size() >= lastLine.size() &&
                 shown.compare(shown.size() - lastLine.size(), lastLine.size(), lastLine) == 0;
        },
        10s);
    tail.Stop();

    const std::string output = ReadFile(dir / "tail.out");
    const Followed followed = Follow(rotated, output, fs::exists(log));
    const bool asWritten = followed.shownBytes == output.size();
    EXPECT_TRUE(asWritten) << "tail showed lines that are not the files' lines in order, from:\n"
                           << output.substr(followed.shownBytes, 200);
    EXPECT_TRUE(followed.currentShownWhole) << "tail did not show the end of the log";
    std::cout << "Figure: tail -F over " << rotated.rotations << " " << rotation << ": "
              << kEntries - followed.missedEntries << " of " << kEntries << " entries shown, "
              << (asWritten ? "each once and in order" : "not as written")
              << "; not shown by tail's own design: " << followed.missedEntries
              << ", at the ends of " << followed.filesCutShort
              << " renamed files it left early (the files hold them)\n";
  }
};

TEST_F(Following, TailFShowsEachLineOnceInOrderButTheUnreadEndOfARenamedFile) {
  const std::string log = LogFile(LogFormat::Text);
  Logrotate logrotate = MakeLogrotate();
  ExpectFollowed(
      {LogFormat::Text, kEntries},
      [&](Process& writer) { RotateWhileRunning(writer, logrotate, log, kRotateAt); },
      [&] { return ReadRotatedLog(log, LogFormat::Text); }, "renames");
}

// The log rotating itself at the size at which logrotate rotates it above,
// the new file taking the log's name in one rename.
TEST_F(Following, TailFShowsEachLineOnceInOrderAcrossTheLogsOwnRotations) {
  WriterPlan plan{LogFormat::Text, kEntries};
  plan.rotateAtBytes = kRotateAt;
  ExpectFollowed(
      plan, [](Process& writer) { writer.Wait(); },
      [&] { return ReadOwnRotatedLog(logs, LogFormat::Text); }, "of the log's own rotations");
}

}  // namespace
