// The file system changes between two calls: the log is rotated away, its
// path stops taking files, or it becomes read-only. Every call ends in a new
// file or a reported error, and the log goes on once the path is usable.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;
using namespace log_pattern;
namespace fs = std::filesystem;

constexpr int kHtml = LogFormat::Html;

// Members are initialised in the order they stand here, so dir has to come first and file last.
// SetUp makes the folder before each test body, because a log does not create a missing directory
// itself.
class ChangingWorld : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string folder = dir / "logs";
  const std::string name = folder + "/log";
  const std::string file = name + ".html";
  void SetUp() override { fs::create_directory(folder); }
};

TEST_F(ChangingWorld, ALogMovedAwayIsStartedAgainAndTheMovedFileKeepsItsEntries) {
  CQuillet quillet(name, kHtml);
  quillet.Write("before the rotation", LogLevel::Normal);
  // The rename comes while the log is open, so the next Write finds nothing at its path and has to
  // make the file.
  fs::rename(file, file + ".1");
  quillet.Write("after the rotation", LogLevel::Warning);
  quillet.Close();

  EXPECT_TRUE(Holds(ReadFile(file + ".1"),
                    Header(kHtml) + Entry(kHtml, LogLevel::Normal, "before the rotation")));
  // The file made by Write has no header: that goes in at the start of a log, while Write adds its
  // entry and Close the trailer.
  EXPECT_TRUE(Holds(ReadFile(file),
                    Entry(kHtml, LogLevel::Warning, "after the rotation") + Trailer(kHtml)));
  std::cout << "Figure: a log moved away between two calls: the moved file kept its entry, the "
               "next call started the log again\n";
}

struct Obstacle {
  const char* what;
  std::function<void()> put;
  std::function<void()> clear;
};

TEST_F(ChangingWorld, APathThatStopsTakingFilesIsReportedUntilItIsUsableAgain) {
  const Obstacle obstacles[] = {
      {"the log replaced by a directory",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       },
       [&] { fs::remove(file); }},
      {"the log's directory removed", [&] { fs::remove_all(folder); },
       [&] { fs::create_directory(folder); }},
  };
  for (const auto& obstacle : obstacles) {
    // A new object in each pass replaces what the pass before left at the name.
    CQuillet quillet(name, kHtml);
    obstacle.put();
    EXPECT_EQ(MessageOf([&] { quillet.Write("refused", LogLevel::Error); }), CannotOpen(file))
        << obstacle.what;
    EXPECT_EQ(MessageOf([&] { quillet.Close(); }), CannotOpen(file)) << obstacle.what;
    // The in-use error proves that the failed Close left the log open, and so able to recover
    // below.
    EXPECT_EQ(MessageOf([&] { quillet.Open(name, kHtml); }), kInUse)
        << obstacle.what << ": a refused call did not leave the log open";
    // The exists check must come first, since is_empty throws on a missing path, as in the second
    // case.
    EXPECT_TRUE(!fs::exists(file) || fs::is_empty(file))
        << obstacle.what << ": something was written where the log was";

    obstacle.clear();
    quillet.Write("back", LogLevel::Normal);
    quillet.Close();
    // The refused entry is lost, not kept for later: only "back" and the trailer arrive.
    EXPECT_TRUE(Holds(ReadFile(file), Entry(kHtml, LogLevel::Normal, "back") + Trailer(kHtml)))
        << obstacle.what;
  }
  std::cout << "Figure: " << std::size(obstacles)
            << " paths that stopped taking files between calls, each reported by Write and Close "
               "as \"Cannot open file\" until cleared\n";
}

}  // namespace
