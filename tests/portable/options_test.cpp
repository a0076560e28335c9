// The options of a log: a value that is no code of its field is refused
// before anything is touched, and an Append start continues the log of its
// name, synced or not, where the plain start replaces it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/listing.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;
using namespace log_pattern;
namespace fs = std::filesystem;

const std::string kOlderLog = "the older log's own bytes\n";

struct BadOptions {
  CQuillet::Options options;
  std::string message;
};

const BadOptions kBadOptions[] = {
    {{5, LogStart::Replace}, kPrefix + "The option syncFrom cannot be 5"},
    {{-2, LogStart::Append}, kPrefix + "The option syncFrom cannot be -2"},
    {{3, LogStart::Replace}, kPrefix + "The option syncFrom cannot be 3"},
    {{LogSync::Never, 2}, kPrefix + "The option start cannot be 2"},
    {{LogLevel::Error, -1}, kPrefix + "The option start cannot be -1"},
    {{LogSync::Never, LogStart::Replace, 2}, kPrefix + "The option stamp cannot be 2"},
    {{LogLevel::Normal, LogStart::Append, -1}, kPrefix + "The option stamp cannot be -1"},
    {{LogSync::Never, LogStart::Replace, LogStamp::Time, false, 1024, -1},
     kPrefix + "The option keep cannot be -1"},
};

TEST(BadOptions, TheConstructorRefusesThemAndTouchesNoFile) {
  const TempDir dir;
  WriteFile(dir / "log.log", kOlderLog);
  const Listing before = ListingOf(dir.Path());
  for (const BadOptions& c : kBadOptions) {
    for (const int format : {LogFormat::Text, LogFormat::Html}) {
      EXPECT_EQ(OutcomeWithReasonOf([&] { CQuillet log(dir / "log", format, c.options); }),
                c.message)
          << "format " << format;
      EXPECT_EQ(ListingOf(dir.Path()), before) << c.message << ", format " << format;
    }
  }
}

// The object stays closed, as it was, and takes a good Open afterwards.
TEST(BadOptions, OpenOnAClosedObjectRefusesThemAndLeavesItClosed) {
  const TempDir dir;
  WriteFile(dir / "log.log", kOlderLog);
  CQuillet log(dir / "first", LogFormat::Text);
  log.Close();
  const Listing before = ListingOf(dir.Path());
  for (const BadOptions& c : kBadOptions) {
    EXPECT_EQ(OutcomeWithReasonOf([&] { log.Open(dir / "log", LogFormat::Text, c.options); }),
              c.message);
    EXPECT_FALSE(log.IsOpen()) << c.message;
    EXPECT_EQ(log.FileName(), "") << c.message;
    EXPECT_EQ(MessageOf([&] { log.Write("entry", LogLevel::Normal); }), kNotOpened) << c.message;
    EXPECT_EQ(ListingOf(dir.Path()), before) << c.message;
  }

  log.Open(dir / "log", LogFormat::Text, {LogLevel::Error, LogStart::Append});
  log.Close();
  const std::string bytes = ReadFile(dir / "log.log");
  EXPECT_EQ(bytes.substr(0, kOlderLog.size()), kOlderLog);
  EXPECT_TRUE(Holds(bytes.substr(kOlderLog.size()), Header(LogFormat::Text)));
}

struct AppendCase {
  const char* what;
  std::string older;      // at the name before the start; "" for nothing
  std::string beforeRun;  // what the start writes before its header
};

// Synced, a log is written through a handle of another kind on Windows;
// each piece lands at the end all the same.
TEST(AppendStart, ContinuesTheLogOfItsNameOrMakesOne) {
  const std::string earlierRun = OnDisk(kTextHeader + "hh:mm:ss -------> earlier run\n");
  // A run that crashed in the middle of a write leaves its last line cut.
  const std::string cut = earlierRun + "hh:mm:ss |ERROR|> cut sho";
  const AppendCase cases[] = {{"nothing", "", ""},
                              {"an earlier run's log", earlierRun, ""},
                              {"an earlier run's log cut inside a line", cut, OnDisk("\n")}};
  for (const AppendCase& c : cases) {
    for (const int syncFrom : {LogSync::Never, LogLevel::Normal}) {
      for (const int format : {LogFormat::Text, LogFormat::Html}) {
        const TempDir dir;
        const std::string file = LogFile(dir / "log", format);
        if (!c.older.empty()) WriteFile(file, c.older);
        {
          CQuillet log(dir / "log", format, {syncFrom, LogStart::Append});
          log.Write("this run", LogLevel::Warning);
        }
        const std::string bytes = ReadFile(file);
        const std::string where = std::string("after ") + c.what + ", syncFrom " +
                                  std::to_string(syncFrom) + ", format " + std::to_string(format);
        ASSERT_GE(bytes.size(), c.older.size()) << where;
        EXPECT_EQ(bytes.substr(0, c.older.size()), c.older) << where;
        EXPECT_EQ(bytes.substr(c.older.size(), c.beforeRun.size()), c.beforeRun) << where;
        EXPECT_TRUE(
            Holds(bytes.substr(c.older.size() + c.beforeRun.size()),
                  Header(format) + Entry(format, LogLevel::Warning, "this run") + Trailer(format)))
            << where;
      }
    }
  }
}

// Two runs of one program, each started with Append: each run's header
// stands in the log, with its entries after it.
TEST(AppendStart, EachRunAddsItsHeaderAndEntries) {
  const TempDir dir;
  for (const char* run : {"first run", "second run"}) {
    CQuillet log(dir / "log", LogFormat::Html, {LogSync::Never, LogStart::Append});
    log.Write(run, LogLevel::Normal);
    log.Close();
  }
  const int html = LogFormat::Html;
  EXPECT_TRUE(Holds(ReadFile(dir / "log.html"),
                    Header(html) + Entry(html, LogLevel::Normal, "first run") + Trailer(html) +
                        Header(html) + Entry(html, LogLevel::Normal, "second run") +
                        Trailer(html)));
}

// What the plain start would remove stays: a folder at the name is refused.
TEST(AppendStart, AFolderAtTheNameIsRefusedAndKept) {
  const TempDir dir;
  fs::create_directory(dir / "log.log");
  WriteFile(dir / "log.log/inside", kOlderLog);
  const std::string name = dir / "log";
  EXPECT_EQ(MessageOf([&] {
              CQuillet log(name, LogFormat::Text, {LogSync::Never, LogStart::Append});
            }),
            CannotOpen(name + ".log"));
  EXPECT_EQ(ListingOf(dir.Path()),
            (Listing{{"log.log", "folder"},
                     {(fs::path("log.log") / "inside").string(), File(kOlderLog)}}));
}

}  // namespace
