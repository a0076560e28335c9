// A log that rotates itself by size while several processes, two threads
// each, write it, on each file system. Each process opens the log itself
// with Append, as separate programs do, rather than taking an object opened
// before the fork: so each has a place of its own in the writers' gate and
// maps the gate's file through a descriptor of its own, and the gate holds
// only where two mappings of one file on that file system share its bytes
// and its locks. Where the file system has hard links, every entry stands
// once, whole and in its writer's order across the files, the rotated files
// are numbered without a gap, every file starts with its header and every
// rotated page ends with its trailer, nothing after it; where it has none,
// the log never rotates and every entry stands in the one file.
//
// Through two mounts of one folder, as two machines, the writers of each
// mount would meet at a mapping of the gate's file of their own, which the
// mount writes back to the server and reads again as the other mount wrote
// it: nothing is promised there, and in runs by hand entries were lost, a
// log was left without its header and a run did not end within minutes,
// longer than the stage waits. So every writer goes through the first
// mount, as the processes of one machine that mounts a server's folder.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/numbered_entries.h"
#include "support/process.h"
#include "support/rotated_log.h"

namespace filesystems {
namespace {

using namespace test_support;

constexpr std::size_t kProcesses = 4;
constexpr std::size_t kThreadsEach = 2;
constexpr long kEntriesEach = 250;
constexpr std::size_t kWriters = kProcesses * kThreadsEach;

// Some 35 rotations of each layout: a plain-text entry takes about 37
// bytes, an HTML one about 185.
struct Layout {
  int format;
  const char* name;       // of the log
  const char* described;  // as the figures name it
  std::uint64_t atBytes;
};

const Layout kLayouts[] = {
    {LogFormat::Text, "text", "plain-text log", 2048},
    {LogFormat::Html, "page", "HTML log", 10240},
};

// A count that the forked processes share, so that each closes its log
// only once every process has written its entries: the closes' trailers
// then stand together at the end of the last file, and a trailer anywhere
// else is a rotation's with an entry after it.
class SharedCount {
 public:
  SharedCount()
      : memory(mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS, -1, 0)) {
    if (memory == MAP_FAILED) throw std::runtime_error("cannot map memory to share");
    count = new (memory) std::atomic<std::size_t>(0);
  }
  ~SharedCount() { munmap(memory, sizeof(std::atomic<std::size_t>)); }
  SharedCount(const SharedCount&) = delete;
  SharedCount& operator=(const SharedCount&) = delete;

  // Counts this process and waits until `all` have been counted.
  void ArriveAndWait(std::size_t all) const {
    count->fetch_add(1);
    while (count->load() < all) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  void* memory;
  std::atomic<std::size_t>* count = nullptr;
};

// What the log's files hold, oldest first, besides what ReadRotated reads:
// the headers that the processes' starts left after the first, and the
// trailers that their closes left at the end of the last file.
struct LogReading {
  RotatedReading files;
  std::size_t laterStarts = 0;
  std::size_t closes = 0;
};

LogReading ReadTheLog(const std::vector<std::string>& files, int format) {
  const std::string header = log_pattern::Header(format);
  const std::string trailer = log_pattern::Trailer(format);
  LogReading reading;
  for (std::size_t at = 0; at < files.size(); ++at) {
    std::string bytes = ReadFile(files[at]);
    if (log_pattern::Matches(std::string_view(bytes).substr(0, header.size()), header)) {
      std::string rest = bytes.substr(header.size());
      reading.laterStarts += TakeOutEach(rest, header);
      bytes.replace(header.size(), std::string::npos, rest);
    }
    const bool last = at + 1 == files.size();
    while (last && !trailer.empty() && bytes.size() >= trailer.size() &&
           bytes.compare(bytes.size() - trailer.size(), trailer.size(), trailer) == 0) {
      bytes.resize(bytes.size() - trailer.size());
      ++reading.closes;
    }
    ReadOneFile(bytes, format, "writer", !last, Starts::One, reading.files);
  }
  return reading;
}

// Whether the rotated files are numbered 1, 2, 3, ... with no gap.
bool NumberedWithoutGap(const std::vector<long>& numbers) {
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    if (numbers[at] != static_cast<long>(at + 1)) return false;
  }
  return true;
}

// How the writers' entries came out: those of each writer that stand in
// its order from its first on, and what else the files hold.
struct Outcome {
  std::size_t inOrder = 0;  // the entries of each writer that continue its 0, 1, 2, ...
  std::size_t writersDeparting = 0;
  std::string firstDeparture;
};

Outcome CountOutcome(const std::vector<Numbered>& entries) {
  Outcome outcome;
  const auto byWriter = NumbersByWriter(entries);
  for (std::size_t writer = 0; writer < kWriters; ++writer) {
    const auto found = byWriter.find(static_cast<long>(writer));
    const std::vector<long> none;
    const std::vector<long>& numbers = found == byWriter.end() ? none : found->second;
    std::size_t inOrder = 0;
    while (inOrder < numbers.size() && numbers[inOrder] == static_cast<long>(inOrder)) ++inOrder;
    outcome.inOrder += inOrder;
    const std::string departure = DepartureFrom(numbers, kEntriesEach);
    if (departure.empty()) continue;
    if (outcome.writersDeparting++ == 0) {
      outcome.firstDeparture = "writer " + std::to_string(writer) + ": " + departure;
    }
  }
  return outcome;
}

class RotatingLog : public FileSystemTest {
 protected:
  // Each process, started at one moment with the others, opens the log,
  // writes from its threads and closes the log once all have written;
  // returns how many processes failed.
  std::size_t WriteFromEveryProcess(const Layout& layout) const {
    CQuillet::Options options;
    options.start = LogStart::Append;
    options.rotateAtBytes = layout.atBytes;
    const std::string name = Mounted().Folder() + "/" + layout.name;
    const SharedCount doneWriting;
    return RunAtOnce(kProcesses, [&](std::size_t process) {
      CQuillet log(name, layout.format, options);
      std::vector<std::thread> threads;
      for (std::size_t thread = 0; thread < kThreadsEach; ++thread) {
        const long writer = static_cast<long>(process * kThreadsEach + thread);
        threads.emplace_back([&log, writer] {
          for (long number = 0; number < kEntriesEach; ++number) {
            log.Write(NumberedText("writer", writer, number), NumberedLevel(number));
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      doneWriting.ArriveAndWait(kProcesses);
      log.Close();
    });
  }
};

TEST_P(RotatingLog, KeepsEveryEntryOnceInOrderAcrossTheFiles) {
  const std::string& stored = Mounted().Stored();
  std::set<std::string> expectedNames;
  for (const Layout& layout : kLayouts) {
    const std::size_t failed = WriteFromEveryProcess(layout);
    const std::vector<long> numbers = RotatedNumbers(stored, layout.name, layout.format);
    const std::vector<std::string> files = NumberedLogFiles(stored, layout.name, layout.format);
    const LogReading reading = ReadTheLog(files, layout.format);
    const Outcome outcome = CountOutcome(reading.files.entries);
    const std::size_t written = kWriters * static_cast<std::size_t>(kEntriesEach);

    std::cout << "Figure: rotating log, " << Described() << ", " << layout.described
              << " rotated at " << layout.atBytes << " bytes, " << kProcesses << " processes x "
              << kThreadsEach << " threads x " << kEntriesEach << " entries"
              << (Mounted().Folders().size() > 1 ? ", all through the first mount" : "") << ": "
              << numbers.size() << " rotated files" << (Is().hardLinks ? "" : " (no hard links)")
              << (NumberedWithoutGap(numbers) ? "" : " numbered with gaps") << ", "
              << outcome.inOrder << " of " << written << " entries once, whole and in order in "
              << reading.files.files << " files, " << outcome.writersDeparting
              << " writers departing from it, " << reading.files.filesWithoutHeader
              << " files without their header, " << reading.files.pagesWithoutTrailer
              << " pages without their trailer, " << reading.files.strayBytes
              << " stray bytes; processes failed: " << failed << "\n";

    const char* described = layout.described;
    EXPECT_EQ(failed, 0u) << described << ": a process failed, a Write or a Close threw";
    expectedNames.insert(LogFile(layout.name, layout.format));
    expectedNames.insert(WritersGateOf(LogFile(layout.name, layout.format)));
    if (Is().hardLinks) {
      EXPECT_GE(numbers.size(), 10u) << described << ": rotated too seldom to prove much";
      EXPECT_TRUE(NumberedWithoutGap(numbers))
          << described << ": the rotated files' numbers have a gap, or a file was rotated twice";
      for (const long number : numbers) {
        expectedNames.insert(layout.name + ("." + std::to_string(number)) +
                             Extension(layout.format));
      }
      for (std::size_t at = 0; at + 1 < files.size(); ++at) {
        EXPECT_LE(std::filesystem::file_size(files[at]),
                  layout.atBytes + TrailerBytes(layout.format).size())
            << files[at] << " grew past rotateAtBytes";
      }
    } else {
      // A rotation gives the rotated file its name as a second link; where
      // there is none, each rotation is left undone.
      EXPECT_TRUE(numbers.empty()) << described << ": rotated without hard links";
    }
    EXPECT_EQ(FilesUnder(stored), expectedNames)
        << described << ": the folder holds other files than the logs' and their writers' gates";
    EXPECT_EQ(reading.files.filesWithoutHeader, 0u)
        << described << ": a file does not start with the header";
    EXPECT_EQ(reading.files.pagesWithoutTrailer, 0u)
        << described << ": a rotated page does not end with the trailer";
    EXPECT_EQ(reading.files.strayBytes, 0u)
        << described << ": the files hold bytes that are no whole entry (an entry after a "
        << "trailer, say): " << reading.files.firstStray.substr(0, 200);
    EXPECT_LT(reading.laterStarts, kProcesses)
        << described << ": more headers among the entries than the processes' starts";
    EXPECT_EQ(reading.closes, TrailerBytes(layout.format).empty() ? 0 : kProcesses)
        << described << ": the last file does not end with each process's trailer";
    EXPECT_EQ(outcome.writersDeparting, 0u)
        << described << ": entries missing, doubled or out of order, " << outcome.firstDeparture;
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RotatingLog, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
