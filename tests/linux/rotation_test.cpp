// A log rotated by size while several processes, each with two threads,
// write it, through the object that they inherit or through one that each
// starts with Append: every entry once, whole and in its writer's order
// across the files; every file begins with its header and every rotated
// page ends with its trailer, nothing after it; the numbers run 1, 2, 3,
// ... with no gap; keep leaves the newest files. And what stands at a
// rotated name is moved or removed, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/numbered_entries.h"
#include "support/process.h"
#include "support/rotated_log.h"

namespace {

using namespace test_support;

constexpr std::size_t kProcesses = 8;
constexpr std::size_t kThreadsEach = 2;
constexpr long kEntriesEach = 600;

CQuillet::Options Rotating(std::uint64_t atBytes, int keep) {
  CQuillet::Options options;
  options.rotateAtBytes = atBytes;
  options.keep = keep;
  return options;
}

// Whose object each process writes through: the one it inherits, or one
// of its own that it starts with Append, which takes a place of its own at
// the writers' gate.
enum class Objects { Inherited, EachItsOwn };

// Every writer (a thread of a process) writes its numbered entries.
void WriteFromEveryProcess(CQuillet& log, const std::string& name, int format,
                           const CQuillet::Options& options, Objects objects, long entriesEach) {
  ASSERT_EQ(RunAtOnce(kProcesses,
                      [&](std::size_t process) {
                        std::optional<CQuillet> own;
                        if (objects == Objects::EachItsOwn) {
                          CQuillet::Options appending = options;
                          appending.start = LogStart::Append;
                          own.emplace(name, format, appending);
                        }
                        CQuillet& writing = own ? *own : log;
                        std::vector<std::thread> threads;
                        for (std::size_t thread = 0; thread < kThreadsEach; ++thread) {
                          const long writer = static_cast<long>(process * kThreadsEach + thread);
                          threads.emplace_back([&writing, writer, entriesEach] {
                            for (long number = 0; number < entriesEach; ++number) {
                              writing.Write(NumberedText("writer", writer, number),
                                            NumberedLevel(number));
                            }
                          });
                        }
                        for (std::thread& thread : threads) thread.join();
                      }),
            0u)
      << "a writer process failed: a Write threw";
}

struct Case {
  int format;
  std::uint64_t atBytes;
  int keep;
  Objects objects;
};

// How GoogleTest shows a case: by its fields, not by its bytes, whose
// padding no one set.
void PrintTo(const Case& c, std::ostream* out) {
  *out << "format " << c.format << ", at " << c.atBytes << " bytes, keep " << c.keep
       << (c.objects == Objects::EachItsOwn ? ", an object each" : "");
}

class SizeRotation : public ::testing::TestWithParam<Case> {};

TEST_P(SizeRotation, EveryEntryOnceInOrderAcrossFilesEachWithItsHeader) {
  const Case rotation = GetParam();
  const TempDir dir;
  const CQuillet::Options options = Rotating(rotation.atBytes, rotation.keep);
  CQuillet log(dir / "log", rotation.format, options);
  WriteFromEveryProcess(log, dir / "log", rotation.format, options, rotation.objects, kEntriesEach);
  log.Close();

  const std::vector<long> numbers = RotatedNumbers(dir.Path(), "log", rotation.format);
  ASSERT_FALSE(numbers.empty()) << "the log was never rotated";
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    ASSERT_EQ(numbers[at], static_cast<long>(at + 1)) << "the rotated files' numbers have a gap";
  }
  if (rotation.keep > 0) {
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(rotation.keep))
        << "keep did not keep that many rotated files";
  }
  std::set<std::string> expectedNames{LogFile("log", rotation.format),
                                      WritersGateOf(LogFile("log", rotation.format))};
  for (const long number : numbers) {
    expectedNames.insert("log." + std::to_string(number) + Extension(rotation.format));
  }
  EXPECT_EQ(FilesUnder(dir.Path()), expectedNames)
      << "the folder holds other files than the log's and its writers' gate";

  const bool ownObjects = rotation.objects == Objects::EachItsOwn;
  const std::vector<std::string> files = NumberedLogFiles(dir.Path(), "log", rotation.format);
  // A page's trailer comes after the last entry that fit; each object's
  // Close leaves one where the objects are the processes' own.
  const std::size_t trailers = ownObjects ? kProcesses + 1 : 1;
  for (const std::string& file : files) {
    EXPECT_LE(std::filesystem::file_size(file),
              rotation.atBytes + trailers * TrailerBytes(rotation.format).size())
        << file << " grew past rotateAtBytes";
  }
  const RotatedReading reading = ReadRotated(files, rotation.format, "writer", true,
                                             ownObjects ? Starts::EachWithAppend : Starts::One);
  EXPECT_EQ(reading.filesWithoutHeader, 0u) << "a file does not start with the header";
  if (ownObjects) {
    // Each start's header stands among the entries, or heads the file that
    // its rotation made; each close's trailer stands among them, or ends a
    // page.
    EXPECT_LE(reading.headersWithin, kProcesses) << "headers of the processes' starts";
    EXPECT_LE(reading.trailersWithin, kProcesses) << "trailers of the processes' closes";
  }
  EXPECT_EQ(reading.pagesWithoutTrailer, 0u) << "a rotated page does not end with the trailer";
  EXPECT_EQ(reading.strayBytes, 0u)
      << "the files hold bytes that are no whole entry (an entry after a trailer, say): "
      << reading.firstStray.substr(0, 200);

  const auto byWriter = NumbersByWriter(reading.entries);
  if (rotation.keep == 0) {
    ASSERT_EQ(byWriter.size(), kProcesses * kThreadsEach) << "a writer's entries are all missing";
  }
  for (const auto& [writer, written] : byWriter) {
    if (rotation.keep == 0) {
      EXPECT_EQ(DepartureFrom(written, kEntriesEach), "") << "writer " << writer;
      continue;
    }
    // The kept files hold each writer's newest entries, in order, up to its
    // last one.
    std::vector<long> newest;
    for (long number = kEntriesEach - static_cast<long>(written.size()); number < kEntriesEach;
         ++number) {
      newest.push_back(number);
    }
    EXPECT_EQ(written, newest) << "writer " << writer << "'s kept entries are not its newest";
  }
  std::cout << "Figure: built-in rotation, " << kProcesses << " processes"
            << (ownObjects ? " (an object each)" : "") << " x " << kThreadsEach << " threads x "
            << kEntriesEach << " entries, "
            << (rotation.format == LogFormat::Html ? "HTML" : "plain text") << ", rotated at "
            << rotation.atBytes << " bytes, keep " << rotation.keep << ": " << numbers.size()
            << " rotated files, " << reading.entries.size() << " entries whole in " << reading.files
            << " files\n";
}

INSTANTIATE_TEST_SUITE_P(BuiltInRotation, SizeRotation,
                         ::testing::Values(Case{LogFormat::Text, 8192, 0, Objects::Inherited},
                                           Case{LogFormat::Html, 32768, 0, Objects::Inherited},
                                           Case{LogFormat::Text, 8192, 5, Objects::Inherited},
                                           Case{LogFormat::Html, 32768, 5, Objects::Inherited},
                                           Case{LogFormat::Text, 8192, 0, Objects::EachItsOwn},
                                           Case{LogFormat::Html, 32768, 0, Objects::EachItsOwn}),
                         [](const auto& info) {
                           return std::string(info.param.format == LogFormat::Html ? "Html"
                                                                                   : "Text") +
                                  (info.param.keep == 0 ? "KeepingAll" : "Keeping5") +
                                  (info.param.objects == Objects::EachItsOwn ? "AnObjectEach" : "");
                         });

// What a file at a path holds, found again by its inode after the rotations
// have moved it.
struct Planted {
  std::string what;
  ino_t inode;
  std::string bytes;
};

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(BuiltInRotation, WhatIsPlantedAtARotatedNameIsMovedOrRemovedNeverWrittenThrough) {
  const TempDir dir;
  const TempDir elsewhere;
  WriteFile(elsewhere / "target", "not the log's\n");
  WriteFile(elsewhere / "next-target", "not the log's either\n");
  std::filesystem::create_symlink(elsewhere / "target", dir / "log.1.log");
  ASSERT_EQ(mkfifo((dir / "log.2.log").c_str(), 0600), 0);
  WriteFile(dir / "log.3.log", "another user's\n");
  ASSERT_EQ(chown((dir / "log.3.log").c_str(), 65534, 65534), 0);
  std::filesystem::create_symlink(elsewhere / "next-target", dir / "log.log.rotating");
  const ino_t fifo = InodeOf(dir / "log.2.log");
  const ino_t othersFile = InodeOf(dir / "log.3.log");

  CQuillet log(dir / "log", LogFormat::Text, Rotating(1024, 0));
  for (long number = 0; number < 100; ++number) {
    log.Write(NumberedText("writer", 0, number), NumberedLevel(number));
  }
  log.Close();

  EXPECT_EQ(ReadFile(elsewhere / "target"), "not the log's\n")
      << "a rotation wrote through a link at a rotated name";
  EXPECT_EQ(ReadFile(elsewhere / "next-target"), "not the log's either\n")
      << "a rotation wrote through a link at the name of its new file";
  std::vector<std::string> logFiles;
  bool fifoFound = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const ino_t inode = InodeOf(entry.path().string());
    if (inode == fifo) {
      fifoFound = true;
      EXPECT_TRUE(entry.is_fifo());
    } else if (inode == othersFile) {
      EXPECT_EQ(ReadFile(entry.path().string()), "another user's\n")
          << "a rotation wrote to another user's file at a rotated name";
    }
  }
  EXPECT_TRUE(fifoFound) << "the FIFO planted at a rotated name is gone";
  // The log's own files are those from the first number after the planted
  // ones on, their entries whole and in order.
  std::vector<std::string> files;
  for (const long number : RotatedNumbers(dir.Path(), "log", LogFormat::Text)) {
    const std::string file = dir / ("log." + std::to_string(number) + ".log");
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file)) &&
        InodeOf(file) != othersFile) {
      files.insert(files.begin(), file);
    }
  }
  files.push_back(dir / "log.log");
  const RotatedReading reading = ReadRotated(files, LogFormat::Text, "writer", true);
  EXPECT_GT(reading.files, 3u) << "the log was not rotated";
  EXPECT_EQ(reading.filesWithoutHeader, 0u) << "a file does not start with the header";
  EXPECT_EQ(DepartureFrom(NumbersByWriter(reading.entries)[0], 100), "");
}

// A process forked while another thread of its parent rotates the log
// copies the rotation's lock with the rest: the copy ends in the child, so
// that the parent's later rotations go on, every file within its size.
TEST(BuiltInRotation, ChildrenForkedDuringRotationsDoNotKeepTheNextOnesOut) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text, Rotating(1024, 0));
  std::atomic<bool> writing{true};
  std::thread forking([&writing] {
    std::vector<pid_t> children;
    while (writing) {
      const pid_t child = fork();
      if (child == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        _exit(0);
      }
      if (child > 0) children.push_back(child);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const pid_t child : children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  });
  for (long number = 0; number < 2000; ++number) {
    log.Write(NumberedText("writer", 0, number), NumberedLevel(number));
  }
  writing = false;
  forking.join();
  log.Close();

  const std::vector<std::string> files = NumberedLogFiles(dir.Path(), "log", LogFormat::Text);
  EXPECT_GT(files.size(), 20u) << "the log was rotated " << files.size() - 1 << " times";
  for (const std::string& file : files) {
    EXPECT_LE(std::filesystem::file_size(file), 1024u)
        << file << " grew past rotateAtBytes: a rotation was kept out";
  }
  const RotatedReading reading = ReadRotated(files, LogFormat::Text, "writer", true);
  EXPECT_EQ(DepartureFrom(NumbersByWriter(reading.entries)[0], 2000), "");
}

// A rotation that cannot be done, its new file's name held by a folder,
// leaves the entries in the current file; the first entry after the folder
// is gone rotates.
TEST(BuiltInRotation, OneThatCannotBeDoneLeavesTheEntryInTheCurrentFile) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Html, Rotating(2048, 0));
  std::filesystem::create_directory(dir / "log.html.rotating");
  std::filesystem::create_directory(dir / "log.html.rotating/inside");
  for (long number = 0; number < 40; ++number) {
    log.Write(NumberedText("writer", 0, number), NumberedLevel(number));
  }
  EXPECT_TRUE(RotatedNumbers(dir.Path(), "log", LogFormat::Html).empty())
      << "a rotation happened without its new file";
  std::filesystem::remove_all(dir / "log.html.rotating");
  for (long number = 40; number < 50; ++number) {
    log.Write(NumberedText("writer", 0, number), NumberedLevel(number));
  }
  log.Close();
  const RotatedReading reading = ReadRotated(NumberedLogFiles(dir.Path(), "log", LogFormat::Html),
                                             LogFormat::Html, "writer", true);
  EXPECT_EQ(reading.files, 2u) << "not rotated once the way was free";
  EXPECT_EQ(reading.filesWithoutHeader + reading.pagesWithoutTrailer + reading.strayBytes, 0u);
  EXPECT_EQ(DepartureFrom(NumbersByWriter(reading.entries)[0], 50), "");
}

// keep removes files of the log's own rotated names only: the names below
// differ by a character, a leading zero, a day that is no day or the kind
// of log, and stay as they were.
TEST(BuiltInRotation, KeepRemovesOnlyTheLogsOwnRotatedNames) {
  const char* const others[] = {"log.01.log", "log.1.log.gz",       "logs.1.log",
                                "log.1.html", "log.2027-13-01.log", "log.x.log",
                                "log.0.log",  "log.2027-01-02.log", "log..log"};
  const TempDir dir;
  for (const char* other : others) WriteFile(dir / other, "someone else's\n");
  CQuillet log(dir / "log", LogFormat::Text, Rotating(512, 2));
  for (long number = 0; number < 200; ++number) {
    log.Write(NumberedText("writer", 0, number), NumberedLevel(number));
  }
  log.Close();
  std::set<std::string> expected{"log.log", "log.1.log", "log.2.log", WritersGateOf("log.log")};
  for (const char* other : others) {
    expected.insert(other);
    EXPECT_EQ(ReadFile(dir / other), "someone else's\n") << other << " was changed";
  }
  EXPECT_EQ(FilesUnder(dir.Path()), expected);
}

}  // namespace
