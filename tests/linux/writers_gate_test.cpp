// The writers of a rotating log meet at a gate, a hidden file beside the
// log. A writer inside holds a rotation off until it leaves, but none can
// keep the others out for good: a writer killed inside does not stop the
// rotations, a rotation killed with the gate closed does not stop the
// writers, and what a neighbour plants at the gate's name is never followed
// or written, the log then written whole without rotating. Writers with the
// gate and writers without it, as another user, write one log together,
// every entry once.
//
// A writer is held at a chosen moment by a read lease that the test takes
// on the log: the writer's open of the log for writing waits until the
// lease is given up, and the kernel tells the test when it began waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/held_at_the_name.h"
#include "support/listing.h"
#include "support/log_bytes.h"
#include "support/messages.h"
#include "support/nobody.h"
#include "support/numbered_entries.h"
#include "support/process.h"
#include "support/read_lease.h"
#include "support/rotated_log.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr seconds kLongestWait{5};

CQuillet::Options Rotating(std::uint64_t atBytes, int start) {
  CQuillet::Options options;
  options.rotateAtBytes = atBytes;
  options.start = start;
  return options;
}

void WriteNumbered(CQuillet& log, long writer, long from, long to) {
  for (long number = from; number < to; ++number) {
    log.Write(NumberedText("writer", writer, number), NumberedLevel(number));
  }
}

// A pipe through which the test tells a forked child to go on.
class Cue {
 public:
  Cue() {
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  }
  ~Cue() {
    close(ends[0]);
    close(ends[1]);
  }
  Cue(const Cue&) = delete;
  Cue& operator=(const Cue&) = delete;

  void Give() const { WriteAll(ends[1], "+"); }
  void Await() const {
    char given = 0;
    while (read(ends[0], &given, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  int ends[2] = {-1, -1};
};

// What a reader finds in the log's files, oldest first, once it is closed.
RotatedReading ReadLog(const TempDir& dir, int format, Starts starts) {
  return ReadRotated(NumberedLogFiles(dir.Path(), "log", format), format, "writer", true, starts);
}

// What an HTML log read back with ReadLog shows of its pages: each whole,
// between its header and its trailer, and the second writer's start among
// the entries once.
void ExpectWholePagesAndOneLaterStart(const RotatedReading& reading) {
  EXPECT_EQ(reading.filesWithoutHeader, 0u) << "a file does not start with the header";
  EXPECT_EQ(reading.pagesWithoutTrailer, 0u) << "a page does not end with the trailer";
  EXPECT_EQ(reading.strayBytes, 0u) << "bytes of no whole entry: " << reading.firstStray;
  EXPECT_EQ(reading.headersWithin, 1u) << "the second writer's start is not in the log once";
}

// A second writer, in a child process, with an object of its own and so a
// place of its own at the gate: it starts the log with Append, writes entry
// 0 of writer 1 and, on the cue, entry 1, telling the test after each. It
// never rotates the log, and it leaves without closing it.
std::unique_ptr<Process> SecondWriter(const std::string& name, const Cue& go) {
  return std::make_unique<Process>([&name, &go](int out) {
    CQuillet own(name, LogFormat::Html, Rotating(1 << 20, LogStart::Append));
    WriteNumbered(own, 1, 0, 1);
    WriteAll(out, "+");
    go.Await();
    WriteNumbered(own, 1, 1, 2);
    WriteAll(out, "+");
    _exit(0);
  });
}

bool Acknowledged(Process& writer, std::size_t entries) {
  return WaitUntil([&] { return writer.OutputSoFar().size() >= entries; }, kLongestWait);
}

// The test's own entries until the next one would take the log past the
// size; returns the number of the next one.
long FillUpTo(CQuillet& log, const std::string& file, std::uintmax_t atBytes) {
  long number = 0;
  const auto size = [](long n) {
    return EntryBytes(LogFormat::Html, NumberedLevel(n), "hh:mm:ss", NumberedText("writer", 0, n))
        .size();
  };
  for (; fs::file_size(file) + size(number) <= atBytes; ++number) {
    WriteNumbered(log, 0, number, number + 1);
  }
  return number;
}

// A writer inside the gate, its second entry waiting at the lease to open
// the log, holds off a rotation that another object's entry is due to make:
// the rotation waits, then leaves the file to the next entry, so that the
// writer inside writes into the file it went in for. The next entry after
// it left rotates.
TEST(WritersGate, AWriterInsideHoldsTheRotationOffUntilItLeaves) {
  const TempDir dir;
  const std::string name = dir / "log";
  const std::string file = LogFile(name, LogFormat::Html);
  CQuillet log(name, LogFormat::Html, Rotating(4096, LogStart::Replace));
  const Cue go;
  const auto writer = SecondWriter(name, go);
  ASSERT_TRUE(Acknowledged(*writer, 1)) << "the second writer did not start the log";
  const long due = FillUpTo(log, file, 4096);
  {
    ReadLease lease(file);
    ASSERT_TRUE(lease.Held()) << "no read lease could be taken on the log";
    go.Give();
    ASSERT_TRUE(lease.BreakBegun(kLongestWait)) << "the second writer's entry never opened the log";
    std::string outcome;
    std::thread dueToRotate(
        [&] { outcome = MessageOf([&] { WriteNumbered(log, 0, due, due + 1); }); });
    // Longer than a rotation waits for the writers inside.
    std::this_thread::sleep_for(seconds(2));
    lease.GiveUp();
    dueToRotate.join();
    EXPECT_EQ(outcome, "") << "the entry due to rotate the log";
  }
  ASSERT_TRUE(Acknowledged(*writer, 2)) << "the second writer's entry did not return";
  EXPECT_FALSE(fs::exists(dir / "log.1.html"))
      << "the log rotated while a writer of another object was inside the gate";
  WriteNumbered(log, 0, due + 1, due + 2);
  log.Close();

  EXPECT_TRUE(fs::exists(dir / "log.1.html")) << "the next entry did not rotate the log";
  const RotatedReading reading = ReadLog(dir, LogFormat::Html, Starts::EachWithAppend);
  ExpectWholePagesAndOneLaterStart(reading);
  auto byWriter = NumbersByWriter(reading.entries);
  EXPECT_EQ(DepartureFrom(byWriter[1], 2), "") << "the second writer's entries";
  EXPECT_EQ(DepartureFrom(byWriter[0], due + 2), "") << "the test's own entries";
}

// A writer killed while it waited to open the log, inside the gate, leaves
// its count there for good; the rotations after it go on all the same,
// promptly, as its object is gone.
TEST(WritersGate, AWriterKilledInsideDoesNotKeepTheRotationsOut) {
  const TempDir dir;
  const std::string name = dir / "log";
  const std::string file = LogFile(name, LogFormat::Html);
  CQuillet log(name, LogFormat::Html, Rotating(4096, LogStart::Replace));
  const Cue go;
  const auto writer = SecondWriter(name, go);
  ASSERT_TRUE(Acknowledged(*writer, 1)) << "the second writer did not start the log";
  {
    ReadLease lease(file);
    ASSERT_TRUE(lease.Held()) << "no read lease could be taken on the log";
    go.Give();
    ASSERT_TRUE(lease.BreakBegun(kLongestWait)) << "the second writer's entry never opened the log";
    writer->Kill();
    writer->Wait();
  }

  constexpr long kEntries = 100;
  const auto deadline = steady_clock::now() + seconds(10);
  for (long number = 0; number < kEntries; ++number) {
    WriteNumbered(log, 0, number, number + 1);
    ASSERT_TRUE(steady_clock::now() < deadline) << "the first " << number + 1
                                                << " entries after the kill took more than 10 s: "
                                                   "the rotations waited for the killed writer";
  }
  log.Close();

  ASSERT_TRUE(fs::exists(dir / "log.1.html")) << "the log did not rotate after the kill";
  const RotatedReading reading = ReadLog(dir, LogFormat::Html, Starts::EachWithAppend);
  ExpectWholePagesAndOneLaterStart(reading);
  auto byWriter = NumbersByWriter(reading.entries);
  EXPECT_EQ(DepartureFrom(byWriter[1], 1), "") << "the killed writer's one acknowledged entry";
  EXPECT_EQ(DepartureFrom(byWriter[0], kEntries), "") << "the entries after the kill";
}

// The count of the gate's rotations, the first four bytes of its file: odd
// while a rotation keeps the gate closed.
bool GateClosed(const std::string& gate) {
  std::uint32_t rotation = 0;
  const int descriptor = open(gate.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = descriptor >= 0 && pread(descriptor, &rotation, sizeof rotation, 0) ==
                                           static_cast<ssize_t>(sizeof rotation);
  if (descriptor >= 0) close(descriptor);
  return read && (rotation & 1) != 0;
}

// A rotation killed with the gate closed, as a process killed in the middle
// of a rotation leaves it: a new object's first piece looks at the file
// behind the gate closed, and its open of the file waits at the lease until
// the kill. The writers then find the gate closed with no rotation alive;
// they go in at once, and the log rotates again.
TEST(WritersGate, ARotationKilledWithTheGateClosedDoesNotKeepTheWritersOut) {
  const TempDir dir;
  const std::string name = dir / "log";
  const std::string file = LogFile(name, LogFormat::Text);
  CQuillet log(name, LogFormat::Text, Rotating(2048, LogStart::Replace));
  WriteNumbered(log, 0, 0, 5);
  {
    ReadLease lease(file);
    ASSERT_TRUE(lease.Held()) << "no read lease could be taken on the log";
    Process rotating(
        [&](int) { CQuillet own(name, LogFormat::Text, Rotating(2048, LogStart::Append)); });
    ASSERT_TRUE(lease.BreakBegun(kLongestWait)) << "the new object's start never opened the log";
    rotating.Kill();
    rotating.Wait();
    ASSERT_TRUE(GateClosed(dir / WritersGateOf("log.log")))
        << "the killed start left the gate open: the case no longer shows a rotation killed with "
           "the gate closed";
  }

  constexpr long kEntries = 100;
  for (long number = 5; number < kEntries; ++number) {
    const auto start = steady_clock::now();
    WriteNumbered(log, 0, number, number + 1);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start);
    ASSERT_LT(took.count(), 2000) << "entry " << number << " took " << took.count()
                                  << " ms: it waited for the killed rotation";
  }
  log.Close();

  EXPECT_TRUE(fs::exists(dir / "log.1.log")) << "the log did not rotate after the kill";
  const RotatedReading reading = ReadLog(dir, LogFormat::Text, Starts::One);
  EXPECT_EQ(reading.filesWithoutHeader, 0u) << "a file does not start with the header";
  EXPECT_EQ(reading.strayBytes, 0u) << "bytes of no whole entry: " << reading.firstStray;
  EXPECT_EQ(DepartureFrom(NumbersByWriter(reading.entries)[0], kEntries), "");
}

// What a neighbour who may write the log's folder puts at the gate's name
// before the log starts; elsewhere is a folder of the neighbour's.
struct Planted {
  const char* name;
  bool asNobody;  // the writer runs as nobody, for whom root's bits count
  std::function<void(const std::string& gate, const TempDir& elsewhere, Held& held)> plant;
};

void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

const Planted kPlanted[] = {
    {"LinkToAFile", false,
     [](const std::string& gate, const TempDir& elsewhere, Held&) {
       WriteFile(elsewhere / "target", "the neighbour's own bytes\n");
       fs::create_symlink(elsewhere / "target", gate);
     }},
    {"LinkToNothing", false,
     [](const std::string& gate, const TempDir& elsewhere, Held&) {
       fs::create_symlink(elsewhere / "nothing", gate);
     }},
    {"FifoWithAReader", false,
     [](const std::string& gate, const TempDir&, Held& held) { held.ReadFifo(gate); }},
    {"Folder", false,
     [](const std::string& gate, const TempDir&, Held&) {
       fs::create_directory(gate);
       WriteFile(gate + "/inside", "the neighbour's own bytes\n");
     }},
    {"RootsFileThatTheWriterMayNotWrite", true,
     [](const std::string& gate, const TempDir&, Held&) {
       WriteFile(gate, "root's own bytes\n");
       fs::permissions(gate, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
     }},
};

class PlantedAtTheGate : public ::testing::TestWithParam<Planted> {};

// A writer without the gate never rotates the log itself, so all its
// entries stand in the one file, past the size that rotates.
TEST_P(PlantedAtTheGate, IsNeverFollowedOrWrittenAndTheLogDoesNotRotate) {
  const Planted& planted = GetParam();
  if (planted.asNobody && geteuid() != 0) {
    GTEST_SKIP() << "skipped on this machine: the writer becomes nobody, which takes root";
  }
  const TempDir dir;
  const TempDir elsewhere;
  Held held;
  planted.plant(dir / WritersGateOf("log.log"), elsewhere, held);
  if (planted.asNobody) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "skipped on this machine: there is no user nobody";
    ASSERT_EQ(chown(dir.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  const Listing folderBefore = ListingOf(dir.Path());
  const Listing elsewhereBefore = ListingOf(elsewhere.Path());

  constexpr long kEntries = 40;
  Process writer([&](int) {
    if (planted.asNobody && !BecomeNobody()) throw std::runtime_error("cannot become nobody");
    CQuillet log(dir / "log", LogFormat::Text, Rotating(512, LogStart::Replace));
    WriteNumbered(log, 0, 0, kEntries);
    log.Close();
  });
  writer.Wait();
  ASSERT_TRUE(writer.Succeeded()) << "the writer " << writer.HowItEnded() << ": a call threw";

  EXPECT_EQ(ListingOf(elsewhere.Path()), elsewhereBefore) << "a Write went through the link";
  EXPECT_EQ(held.Read(), "") << "a Write wrote into the FIFO";
  std::string log = kTextHeader;
  for (long number = 0; number < kEntries; ++number) {
    log += EntryBytes(LogFormat::Text, NumberedLevel(number), "hh:mm:ss",
                      NumberedText("writer", 0, number));
  }
  Listing expected = folderBefore;
  expected["log.log"] = File(log);
  EXPECT_EQ(ListingOf(dir.Path()), expected)
      << "the folder holds other than the planted thing, as it was, and the whole log in one file";
}

INSTANTIATE_TEST_SUITE_P(WritersGate, PlantedAtTheGate, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets the process's umask while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : before(umask(mask)) {}
  ~Umask() { umask(before); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t before;
};

// A log in a folder of nobody's, its files open to everyone, opened by the
// test as root with the gate, whose file is then root's alone to write: a
// writer that becomes nobody has no gate.
class WithoutTheGate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "skipped on this machine: the writers without the gate become nobody, "
                      "which takes root";
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "skipped on this machine: there is no user nobody";
    ASSERT_EQ(chown(dir.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  CQuillet OpenedWithTheGate(int format) const {
    CQuillet log(name, format, Rotating(16384, LogStart::Replace));
    fs::permissions(dir / WritersGateOf(LogFile("log", format)),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read);
    return log;
  }

  const TempDir dir;
  // The files that root's rotations make are nobody's to write as well.
  const Umask everyoneWrites{0};
  const std::string name = dir / "log";
};

// Writers with the gate, through the test's object, and writers without it,
// as nobody, for whom the gate's file is root's to write, write one log at
// once, each with its threads. Only the first rotate it, and a rotation
// locks the file against the others, so that no entry lands in a page
// after its trailer.
TEST_F(WithoutTheGate, WritersWithAndWithoutItWriteOneLogEveryEntryOnceNoneAfterATrailer) {
  CQuillet log = OpenedWithTheGate(LogFormat::Html);

  constexpr std::size_t kWithTheGate = 2;
  constexpr std::size_t kWithout = 4;
  constexpr std::size_t kThreadsEach = 2;
  constexpr long kEntriesEach = 400;
  ASSERT_EQ(RunAtOnce(kWithTheGate + kWithout,
                      [&](std::size_t process) {
                        std::optional<CQuillet> own;
                        if (process >= kWithTheGate) {
                          if (!BecomeNobody()) throw std::runtime_error("cannot become nobody");
                          own.emplace(name, LogFormat::Html, Rotating(16384, LogStart::Append));
                        }
                        CQuillet& writing = own ? *own : log;
                        std::vector<std::thread> threads;
                        for (std::size_t thread = 0; thread < kThreadsEach; ++thread) {
                          const long writer = static_cast<long>(process * kThreadsEach + thread);
                          threads.emplace_back([&writing, writer] {
                            WriteNumbered(writing, writer, 0, kEntriesEach);
                          });
                        }
                        for (std::thread& thread : threads) thread.join();
                      }),
            0u)
      << "a writer process failed: a Write threw, or a writer could not become nobody";
  log.Close();

  const std::vector<long> numbers = RotatedNumbers(dir.Path(), "log", LogFormat::Html);
  ASSERT_FALSE(numbers.empty()) << "the log was never rotated";
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    ASSERT_EQ(numbers[at], static_cast<long>(at + 1)) << "the rotated files' numbers have a gap";
  }
  const RotatedReading reading = ReadLog(dir, LogFormat::Html, Starts::EachWithAppend);
  EXPECT_EQ(reading.filesWithoutHeader, 0u) << "a file does not start with the header";
  EXPECT_EQ(reading.pagesWithoutTrailer, 0u)
      << "a rotated page does not end with its trailer: a piece landed after it";
  EXPECT_EQ(reading.strayBytes, 0u)
      << "bytes of no whole piece: " << reading.firstStray.substr(0, 200);
  // A writer without the gate never rotates, so its start is a header among
  // the entries; its end's trailer may end a page that a rotation then took.
  EXPECT_EQ(reading.headersWithin, kWithout) << "the starts of the writers without the gate";
  EXPECT_LE(reading.trailersWithin, kWithout) << "the ends of the writers without the gate";
  auto byWriter = NumbersByWriter(reading.entries);
  for (long writer = 0; writer < static_cast<long>((kWithTheGate + kWithout) * kThreadsEach);
       ++writer) {
    EXPECT_EQ(DepartureFrom(byWriter[writer], kEntriesEach), "") << "writer " << writer;
  }
  std::cout << "Figure: built-in rotation, " << kWithTheGate << " processes with the writers' gate "
            << "and " << kWithout << " without it, as another user, x " << kThreadsEach
            << " threads x " << kEntriesEach
            << " entries, HTML, rotated at 16384 bytes: " << numbers.size() << " rotated files, "
            << reading.entries.size() << " entries whole\n";
}

// What a writer without the gate appends is counted by the writers with it
// at every 256th entry of theirs: the log then rotates, though the gate's
// count of their own entries alone would let it grow past five times the size.
TEST_F(WithoutTheGate, WhatTheyAppendBringsTheRotationWithinAFewHundredEntries) {
  CQuillet log = OpenedWithTheGate(LogFormat::Text);
  // The gate knows the file from these entries on.
  WriteNumbered(log, 0, 0, 10);
  ASSERT_EQ(RunAtOnce(1,
                      [&](std::size_t) {
                        if (!BecomeNobody()) throw std::runtime_error("cannot become nobody");
                        CQuillet without(name, LogFormat::Text, Rotating(16384, LogStart::Append));
                        WriteNumbered(without, 1, 0, 2000);
                      }),
            0u)
      << "the writer without the gate failed: a Write threw, or it could not become nobody";
  ASSERT_FALSE(fs::exists(dir / "log.1.log")) << "the writer without the gate rotated the log";
  ASSERT_GT(fs::file_size(dir / "log.log"), 4u * 16384) << "the writer without the gate wrote less";

  WriteNumbered(log, 0, 10, 310);
  EXPECT_TRUE(fs::exists(dir / "log.1.log"))
      << "300 entries later the log, four times its size and more, has not rotated";
}

}  // namespace
