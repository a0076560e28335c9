// Two objects on one file: entries interleave whole, call by call, and a
// log moved onto an object of the same file, however its name is spelt,
// goes on unfinished.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/working_directory.h"

namespace {

using namespace test_support;
using namespace log_pattern;

constexpr int kHtml = LogFormat::Html;

TEST(Concurrency, TwoObjectsOnOneFileInterleaveCallByCall) {
  const TempDir dir;
  CQuillet first(dir / "log", kHtml);
  first.Write("removed by the second Open", LogLevel::Normal);
  CQuillet second(dir / "log", kHtml);
  first.Write("one", LogLevel::Normal);
  second.Write("two", LogLevel::Warning);
  first.Write("three", LogLevel::Error);
  first.Close();
  second.Close();

  EXPECT_TRUE(Holds(ReadFile(dir / "log.html"),
                    Header(kHtml) + Entry(kHtml, LogLevel::Normal, "one") +
                        Entry(kHtml, LogLevel::Warning, "two") +
                        Entry(kHtml, LogLevel::Error, "three") + Trailer(kHtml) + Trailer(kHtml)));
}

// A move onto an object whose log is the file the moved log started, by a
// name spelt otherwise: the page goes on and ends with one trailer, the
// moved log's. Onto a log of another file, that file is finished first.
// Names are spelt from the working folder of the row's first Open; "FULL"
// stands for its full path.
TEST(Moves, AMoveOntoALogOfTheSameFileSpeltAnotherWayLeavesThePageWhole) {
  const struct {
    const char* what;
    std::string first;
    std::string folder;  // the working folder from the second Open on, from the first's
    std::string second;
    std::string secondFile;  // where the second log is, from the first's
  } cases[] = {
      {"./T", "T", ".", "./T", "T"},
      {"a doubled separator", "T", ".", ".//T", "T"},
      {"sub/../T", "T", ".", "sub/../T", "T"},
      {"the full path", "T", ".", "FULL/T", "T"},
#ifdef _WIN32
      {".\\T", "T", ".", ".\\T", "T"},
      {"sub\\..\\T", "T", ".", "sub\\..\\T", "T"},
      {"the full path with backslashes", "T", ".", "FULL\\T", "T"},
      {"another case", "T", ".", "t", "T"},
#else
      {"the root spelt twice", "T", ".", "/FULL/T", "T"},
#endif
      {"../T after a change into sub", "FULL/T", "sub", "../T", "T"},
      {"T after a change into sub, another file", "FULL/T", "sub", "T", "sub/T"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    const auto spelt = [&](std::string name) {
      if (name.find("FULL") != std::string::npos) {
        name.replace(name.find("FULL"), 4, dir.Path().string());
      }
      return name;
    };
    {
      const WorkingDirectory inDir(dir.Path());
      CQuillet log(spelt(c.first), kHtml);
      log.Write("the first log's", LogLevel::Normal);
      const WorkingDirectory inFolder(c.folder);
      log = CQuillet(spelt(c.second), kHtml);
      log.Write("the second log's", LogLevel::Warning);
      log.Close();
    }
    const std::string secondPage =
        Header(kHtml) + Entry(kHtml, LogLevel::Warning, "the second log's") + Trailer(kHtml);
    EXPECT_TRUE(Holds(ReadFile(dir / (c.secondFile + ".html")), secondPage))
        << "moved onto " << c.what;
    if (c.secondFile != "T") {
      EXPECT_TRUE(
          Holds(ReadFile(dir / "T.html"),
                Header(kHtml) + Entry(kHtml, LogLevel::Normal, "the first log's") + Trailer(kHtml)))
          << "the first log, moved onto " << c.what << ", was not finished";
    }
  }
}

}  // namespace
