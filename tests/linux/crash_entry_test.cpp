// A program that dies of a signal or an uncaught exception with logs open
// under Options::crashEntry: each log ends with one error entry naming the
// cause, its frames after it, and the program dies as it would have.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/crash_entry_log.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace test_support;
using namespace crash_entry_log;

constexpr int kLogs = 2;
constexpr auto kLongestDeath = std::chrono::seconds(20);
constexpr int kThreadRounds = 20;

std::string FormatName(int format) { return format == LogFormat::Html ? "Html" : "Text"; }

// One run of the crashing program: how it ended and what it printed.
struct Death {
  std::string howItEnded;
  std::string output;
};

Death RunTheChild(const TempDir& dir, const std::string& way, int format, int logs, bool option,
                  const std::string& preload = "") {
  const std::string out = dir / "out";
  if (!preload.empty()) setenv("LD_PRELOAD", preload.c_str(), 1);
  Process child({QUILLET_CRASH_ENTRY_CHILD, way, std::to_string(format), dir.Path().string(),
                 std::to_string(logs), option ? "1" : "0"},
                out, dir / "err");
  if (!preload.empty()) unsetenv("LD_PRELOAD");
  if (!WaitUntil([&] { return !child.Running(); }, kLongestDeath)) {
    child.Kill();
    child.Wait();
    return {"hung", ReadFile(out)};
  }
  return {child.HowItEnded(), ReadFile(out)};
}

std::string KilledBy(int signal) { return "was killed by signal " + std::to_string(signal); }

std::string LogOf(const TempDir& dir, int index, int format) {
  return ReadFile(LogFile(dir / ("log" + std::to_string(index)), format));
}

struct WayToDie {
  std::string way;
  int signal;
  std::string cause;  // the entry's text, literally
  std::string after;  // a pattern for the rest of its first line
};

const std::vector<WayToDie> kWaysToDie = {
    {"null-write", SIGSEGV, "PROGRAM CRASHED: SIGSEGV at address 0x0", ""},
    {"abort", SIGABRT, "PROGRAM CRASHED: SIGABRT", ""},
    {"divide", SIGFPE, "PROGRAM CRASHED: SIGFPE at address ", "0x[0-9a-f]+"},
    {"bus", SIGBUS, "PROGRAM CRASHED: SIGBUS at address ", "0x[0-9a-f]+"},
    {"illegal", SIGILL, "PROGRAM CRASHED: SIGILL at address ", "0x[0-9a-f]+"},
    {"overflow", SIGSEGV, "PROGRAM CRASHED: SIGSEGV at address ", "0x[0-9a-f]+"},
    {"overflow-in-thread", SIGSEGV, "PROGRAM CRASHED: SIGSEGV at address ", "0x[0-9a-f]+"},
    {"exception", SIGABRT, "PROGRAM TERMINATED: <b>bold</b> & \"quoted\" 'text'", ""},
    {"quillet-exception", SIGABRT, "PROGRAM TERMINATED: CQuillet Exception : <i>no log</i>", ""},
};

class CrashEntry : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (kSanitized) {
      GTEST_SKIP() << "skipped on this machine: the sanitizers catch the faults first, "
                      "and end the program in their own way";
    }
  }
};

TEST_P(CrashEntry, EachWayToDieEndsEveryLogWithItsEntryAndTheSameDeath) {
  const int format = GetParam();
  for (const WayToDie& c : kWaysToDie) {
    SCOPED_TRACE("the program died by " + c.way);
    const TempDir dir;
    const Death death = RunTheChild(dir, c.way, format, kLogs, true);
    EXPECT_EQ(death.howItEnded, KilledBy(c.signal));
    for (int index = 0; index < kLogs; ++index) {
      EXPECT_TRUE(EndsWithTheCrashEntry(LogOf(dir, index, format), format,
                                        CrashEntryPattern(format, c.cause, c.after)))
          << "log " << index;
    }
  }
}

// The entry's stamp is the local time, taken from the entry before it.
TEST_P(CrashEntry, TheEntryIsStampedWithTheTimeOfTheCrash) {
  const int format = GetParam();
  const TempDir dir;
  RunTheChild(dir, "null-write", format, 1, true);
  const std::string log = LogOf(dir, 0, format);
  static const std::regex stamp(R"((\d\d):(\d\d):(\d\d) )");
  std::vector<int> seconds;
  for (auto at = std::sregex_iterator(log.begin(), log.end(), stamp); at != std::sregex_iterator();
       ++at) {
    seconds.push_back(std::stoi((*at)[1]) * 3600 + std::stoi((*at)[2]) * 60 + std::stoi((*at)[3]));
  }
  ASSERT_EQ(seconds.size(), 2u) << log;
  const int apart = (seconds[1] - seconds[0] + 86400) % 86400;
  EXPECT_LE(apart, 5) << "the crash entry is stamped " << apart
                      << " seconds after the entry written just before it:\n"
                      << log;
}

// The program links its symbols for the loader, so its frames have names.
TEST_P(CrashEntry, FramesAreNamedWhereTheProgramHasSymbols) {
  const int format = GetParam();
  const TempDir dir;
  RunTheChild(dir, "null-write", format, 1, true);
  EXPECT_NE(LogOf(dir, 0, format).find("(main+0x"), std::string::npos) << "no frame names main:\n"
                                                                       << LogOf(dir, 0, format);
}

TEST_P(CrashEntry, WithoutTheOptionNothingIsAddedAndTheDeathIsTheSame) {
  const int format = GetParam();
  for (const WayToDie& c : kWaysToDie) {
    SCOPED_TRACE("the program died by " + c.way);
    const TempDir dir;
    EXPECT_EQ(RunTheChild(dir, c.way, format, 1, false).howItEnded, KilledBy(c.signal));
    EXPECT_TRUE(log_pattern::Holds(LogOf(dir, 0, format), Before(format)));
  }
}

TEST_P(CrashEntry, AHandlerInstalledBeforeTheLogRunsAfterTheEntry) {
  const int format = GetParam();
  const TempDir dir;
  const Death death = RunTheChild(dir, "earlier-handler", format, 1, true);
  EXPECT_EQ(death.howItEnded, KilledBy(SIGSEGV));
  EXPECT_EQ(death.output, "the earlier handler ran\n");
  EXPECT_TRUE(EndsWithTheCrashEntry(
      LogOf(dir, 0, format), format,
      CrashEntryPattern(format, "PROGRAM CRASHED: SIGSEGV at address 0x0", "")));
}

// The program's malloc faults while it holds the lock every allocation
// needs, or another thread holds it for ever: an entry that allocated would
// hang.
TEST_P(CrashEntry, ACrashWhileMallocsLockIsHeldWritesTheEntryWithoutHanging) {
  const int format = GetParam();
  for (const std::string way : {"malloc", "malloc-in-another-thread"}) {
    SCOPED_TRACE("the program died by " + way);
    const TempDir dir;
    const Death death = RunTheChild(dir, way, format, 1, true, QUILLET_CRASH_ENTRY_MALLOC);
    EXPECT_EQ(death.howItEnded, KilledBy(SIGSEGV));
    EXPECT_TRUE(EndsWithTheCrashEntry(
        LogOf(dir, 0, format), format,
        CrashEntryPattern(format, "PROGRAM CRASHED: SIGSEGV at address 0x0", "")));
  }
}

// The log after its start, cut where each entry starts (in HTML at its
// indent, in plain text at its stamp and marker) and where one ends (its
// closing markup, or a line end that no frame follows), so that what was cut
// short stands apart.
std::vector<std::string> Entries(const std::string& log, int format) {
  static const std::regex htmlCut(RegexQuoted(kHtmlIndent) + "|" + RegexQuoted(kHtmlEntryEnd));
  static const std::regex textCut(R"(\d\d:\d\d:\d\d (-------|\|ERROR\|)> |\n(?!  #))");
  std::set<std::size_t> cuts = {0, log.size()};
  for (auto at = std::sregex_iterator(log.begin(), log.end(),
                                      format == LogFormat::Html ? htmlCut : textCut);
       at != std::sregex_iterator(); ++at) {
    const auto position = static_cast<std::size_t>(at->position());
    const bool isStart = format == LogFormat::Html ? at->str() == kHtmlIndent : at->str() != "\n";
    cuts.insert(isStart ? position : position + at->str().size());
  }
  std::vector<std::string> entries;
  for (auto cut = cuts.begin(); std::next(cut) != cuts.end(); ++cut) {
    entries.push_back(log.substr(*cut, *std::next(cut) - *cut));
  }
  return entries;
}

// The first bytes of a writer thread's entry, as the process's death may
// leave one that it met under way.
bool IsTornWriterEntry(const std::string& entry, int format) {
  for (std::size_t digits = 1; digits < 12; ++digits) {
    const std::string pattern =
        log_pattern::Entry(format, LogLevel::Normal, "thread # entry " + std::string(digits, '#'));
    if (log_pattern::IsTornPiece(entry, pattern)) return true;
  }
  return false;
}

// Eight threads write to every log when one crashes: each log holds the
// crash entry once, and every entry before it whole; after it, the threads
// wrote on until the process died, which may cut short the writes it met,
// as with any death.
TEST_P(CrashEntry, ACrashWhileThreadsWriteLeavesOneEntryPerLog) {
  const int format = GetParam();
  const std::regex crash(CrashEntryPattern(format, "PROGRAM CRASHED: SIGSEGV at address 0x0", ""));
  const std::regex normal(format == LogFormat::Html
                              ? RegexQuoted(kHtmlIndent + kBlack) +
                                    R"(\d\d:\d\d:\d\d -------> thread \d entry \d+)" +
                                    RegexQuoted(kHtmlEntryEnd)
                              : R"(\d\d:\d\d:\d\d -------> thread \d entry \d+\n)");
  for (int round = 0; round < kThreadRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const TempDir dir;
    ASSERT_EQ(RunTheChild(dir, "threads", format, kLogs, true).howItEnded, KilledBy(SIGSEGV));
    for (int index = 0; index < kLogs; ++index) {
      const std::string log = LogOf(dir, index, format);
      const std::string before = Before(format);
      ASSERT_TRUE(log_pattern::Matches(log.substr(0, before.size()), before)) << log;
      int crashEntries = 0;
      for (const std::string& entry : Entries(log.substr(before.size()), format)) {
        if (std::regex_match(entry, crash)) {
          ++crashEntries;
        } else if (!std::regex_match(entry, normal)) {
          EXPECT_TRUE(crashEntries > 0 && IsTornWriterEntry(entry, format))
              << "log " << index << " holds an entry that is not whole: [" << entry << "]";
        }
      }
      EXPECT_EQ(crashEntries, 1) << "log " << index << " holds " << crashEntries
                                 << " crash entries";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CrashEntry, ::testing::Values(LogFormat::Text, LogFormat::Html),
                         [](const auto& info) { return FormatName(info.param); });

// The option is held by a fixed number of logs at once; one more is
// refused before its file is touched, and a closed log frees its hold.
TEST(CrashEntryOption, ANinthLogIsRefusedUntilOneCloses) {
  const TempDir dir;
  CQuillet::Options options;
  options.crashEntry = true;
  std::vector<CQuillet> logs;
  logs.reserve(8);
  for (int index = 0; index < 8; ++index) {
    logs.emplace_back(dir / ("log" + std::to_string(index)), LogFormat::Text, options);
  }
  try {
    CQuillet ninth(dir / "ninth", LogFormat::Text, options);
    FAIL() << "a ninth log took the option";
  } catch (const CQuillet::Exception& error) {
    EXPECT_EQ(error.GetMessage(),
              "CQuillet Exception : The option crashEntry is held by 8 open logs already");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "ninth.log"));
  CQuillet moved(std::move(logs.back()));
  logs.pop_back();
  EXPECT_THROW(CQuillet(dir / "ninth", LogFormat::Text, options), CQuillet::Exception)
      << "a moved log gave up its hold";
  moved.Close();
  EXPECT_NO_THROW(CQuillet(dir / "ninth", LogFormat::Text, options));
}

// The handler standing for SIGSEGV: its function, or SIG_DFL or SIG_IGN.
void* SegvHandler() {
  struct sigaction current {};
  sigaction(SIGSEGV, nullptr, &current);
  return (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(current.sa_sigaction)
                                              : reinterpret_cast<void*>(current.sa_handler);
}

extern "C" void TheProgramsHandler(int /*signal*/) {}
extern "C" void AHandlerInstalledLater(int /*signal*/) {}
void TheProgramsTerminate() { std::abort(); }

struct HandlersPutBack : ::testing::Test {
  void SetUp() override {
    previousSegv = std::signal(SIGSEGV, TheProgramsHandler);
    previousTerminate = std::set_terminate(TheProgramsTerminate);
    options.crashEntry = true;
  }
  void TearDown() override {
    std::signal(SIGSEGV, previousSegv);
    std::set_terminate(previousTerminate);
  }

  const TempDir dir;
  CQuillet::Options options;
  void (*previousSegv)(int) = nullptr;
  std::terminate_handler previousTerminate = nullptr;
};

// The last log's Close leaves the handlers the first Open found; a log
// closed while another holds the option leaves Quillet's.
TEST_F(HandlersPutBack, ByTheLastClose) {
  CQuillet first(dir / "first", LogFormat::Text, options);
  EXPECT_NE(SegvHandler(), reinterpret_cast<void*>(TheProgramsHandler));
  EXPECT_NE(std::get_terminate(), TheProgramsTerminate);
  CQuillet second(dir / "second", LogFormat::Html, options);
  first.Close();
  EXPECT_NE(SegvHandler(), reinterpret_cast<void*>(TheProgramsHandler))
      << "a log still holds the option, but the handlers are gone";
  second.Close();
  EXPECT_EQ(SegvHandler(), reinterpret_cast<void*>(TheProgramsHandler));
  EXPECT_EQ(std::get_terminate(), TheProgramsTerminate);
}

TEST_F(HandlersPutBack, ButNotOverOneInstalledSince) {
  CQuillet log(dir / "log", LogFormat::Text, options);
  std::signal(SIGSEGV, AHandlerInstalledLater);
  log.Close();
  EXPECT_EQ(SegvHandler(), reinterpret_cast<void*>(AHandlerInstalledLater));
  EXPECT_EQ(std::get_terminate(), TheProgramsTerminate);
}

}  // namespace
