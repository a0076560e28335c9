// Rotation on Windows: several processes rotating one log, each rotation
// once and every entry once, whole and in its writer's order across the
// files; and a reader that holds the log without letting it be renamed,
// which makes the rotation wait, every entry kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "api_windows.h"
#include "child_process.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/numbered_entries.h"
#include "support/rotated_log.h"

namespace {

using namespace test_support;

constexpr std::size_t kWriters = 4;
constexpr long kEntriesEach = 2'000;
constexpr DWORD kWaitMilliseconds = 300'000;

TEST(WindowsRotation, SeveralProcessesRotateOneLogEachRotationOnceEveryEntryOnce) {
  const TempDir dir;
  const StartingLine line("rotation", static_cast<long>(kWriters));
  ASSERT_TRUE(line.IsMade());
  std::vector<Handle> writers;
  std::vector<HANDLE> running;
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    writers.push_back(StartProcess('"' + WriterProgram() + "\" \"" + (dir / "log") + "\" " +
                                   std::to_string(writer) + ' ' + std::to_string(kEntriesEach) +
                                   ' ' + line.Names() + ' ' + std::to_string(LogSync::Never) + ' ' +
                                   std::to_string(LogStart::Append) + " 16384"));
    ASSERT_NE(writers.back().Get(), nullptr) << "writer " << writer << " could not be started";
    running.push_back(writers.back().Get());
  }
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    ASSERT_EQ(WaitForSingleObject(line.ready.Get(), kWaitMilliseconds), WAIT_OBJECT_0)
        << "a writer did not start the log";
  }
  SetEvent(line.go.Get());
  ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE,
                                   kWaitMilliseconds),
            WAIT_OBJECT_0)
      << "the writers did not finish";
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    DWORD status = 1;
    GetExitCodeProcess(running[writer], &status);
    EXPECT_EQ(status, 0u) << "writer " << writer << " failed";
  }

  const std::vector<long> numbers = RotatedNumbers(dir.Path(), "log", LogFormat::Text);
  ASSERT_FALSE(numbers.empty()) << "the log was never rotated";
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    ASSERT_EQ(numbers[at], static_cast<long>(at + 1)) << "the rotated files' numbers have a gap";
  }
  // The writers' own starts, with Append, left a header each in the first
  // file, and each rotation one in the file it made.
  std::vector<Numbered> entries;
  std::size_t headers = 0;
  for (const std::string& file : NumberedLogFiles(dir.Path(), "log", LogFormat::Text)) {
    std::string log = ReadFile(file);
    EXPECT_LE(log.size(), 16384u) << file << " grew past rotateAtBytes";
    const std::string header = log_pattern::Header(LogFormat::Text);
    EXPECT_TRUE(log_pattern::Holds(log.substr(0, header.size()), header)) << file;
    headers += TakeOutEach(log, header);
    const NumberedReading reading = ReadNumbered(log, LogFormat::Text, "writer");
    EXPECT_EQ(reading.strayBytes, 0u) << file << ": bytes of no whole entry, the first:\n"
                                      << reading.firstStray;
    entries.insert(entries.end(), reading.entries.begin(), reading.entries.end());
  }
  EXPECT_EQ(headers, numbers.size() + kWriters) << "headers missing or doubled";
  auto byWriter = NumbersByWriter(entries);
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(DepartureFrom(byWriter[static_cast<long>(writer)], kEntriesEach), "")
        << "writer " << writer;
  }
  std::cout << "Figure: built-in rotation, " << kWriters << " Windows processes x " << kEntriesEach
            << " entries, rotated at 16 KiB: " << numbers.size() << " rotated files, "
            << entries.size() << " entries whole, each once in its writer's order\n";
}

TEST(WindowsRotation, AReaderThatKeepsTheLogFromBeingRenamedMakesTheRotationWait) {
  const TempDir dir;
  CQuillet::Options options;
  options.rotateAtBytes = 1024;
  CQuillet log(dir / "log", LogFormat::Html, options);
  long number = 0;
  const auto write = [&](long count) {
    for (const long last = number + count; number < last; ++number) {
      log.Write(NumberedText("writer", 0, number), NumberedLevel(number));
    }
  };
  {
    const HANDLE reader =
        CreateFileA((dir / "log.html").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    write(30);
    CloseHandle(reader);
  }
  EXPECT_TRUE(RotatedNumbers(dir.Path(), "log", LogFormat::Html).empty())
      << "the log was renamed while a reader held it without delete sharing";
  write(1);
  log.Close();
  const RotatedReading reading = ReadRotated(NumberedLogFiles(dir.Path(), "log", LogFormat::Html),
                                             LogFormat::Html, "writer", true);
  EXPECT_EQ(reading.files, 2u) << "not rotated once the reader was gone";
  EXPECT_EQ(reading.filesWithoutHeader + reading.pagesWithoutTrailer + reading.strayBytes, 0u)
      << "a file lacks its header or trailer, or holds bytes of no whole entry";
  EXPECT_EQ(DepartureFrom(NumbersByWriter(reading.entries)[0], number), "");
}

}  // namespace
