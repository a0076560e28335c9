// The file system changes between two calls: the log is rotated away, its
// path stops taking files, or it becomes read-only. Every call ends in a new
// file or a reported error, and the log goes on once the path is usable.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#ifndef _WIN32
#include "tests/child_process.h"
#endif
#include "tests/log_pattern.h"
#include "tests/messages.h"
#include "tests/test_support.h"

namespace {

using namespace test_support;
using log_pattern::Entry;
using log_pattern::Header;
using log_pattern::Holds;
using log_pattern::Trailer;
namespace fs = std::filesystem;

constexpr int kHtml = LogFormat::Html;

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
  fs::rename(file, file + ".1");
  quillet.Write("after the rotation", LogLevel::Warning);
  quillet.Close();

  EXPECT_TRUE(Holds(ReadFile(file + ".1"),
                    Header(kHtml) + Entry(kHtml, LogLevel::Normal, "before the rotation")));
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
    CQuillet quillet(name, kHtml);
    obstacle.put();
    EXPECT_EQ(MessageOf([&] { quillet.Write("refused", LogLevel::Error); }), CannotOpen(file))
        << obstacle.what;
    EXPECT_EQ(MessageOf([&] { quillet.Close(); }), CannotOpen(file)) << obstacle.what;
    EXPECT_EQ(MessageOf([&] { quillet.Open(name, kHtml); }), kInUse)
        << obstacle.what << ": a refused call did not leave the log open";
    EXPECT_TRUE(!fs::exists(file) || fs::is_empty(file))
        << obstacle.what << ": something was written where the log was";

    obstacle.clear();
    quillet.Write("back", LogLevel::Normal);
    quillet.Close();
    EXPECT_TRUE(Holds(ReadFile(file), Entry(kHtml, LogLevel::Normal, "back") + Trailer(kHtml)))
        << obstacle.what;
  }
  std::cout << "Figure: " << std::size(obstacles)
            << " paths that stopped taking files between calls, each reported by Write and Close "
               "as \"Cannot open file\" until cleared\n";
}

// POSIX only: leaving root takes fork and setuid. On Windows the read-only
// attribute binds every user, but Wine run as root maps it to permission
// bits that root ignores, so there it cannot be shown.
#ifndef _WIN32
// What a user who is not root sees when the log is made read-only between
// two calls: each message, then the log's bytes.
std::vector<std::string> ReadOnlyScenario(const std::string& name) {
  const std::string file = name + ".log";
  CQuillet quillet(name, LogFormat::Text);
  quillet.Write("first", LogLevel::Normal);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  const std::string write = MessageOf([&] { quillet.Write("refused", LogLevel::Error); });
  const std::string close = MessageOf([&] { quillet.Close(); });
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  quillet.Write("second", LogLevel::Warning);
  quillet.Close();
  return {write, close, ReadFile(file)};
}

std::vector<std::string> SplitAtNul(const std::string& joined) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto end = joined.find('\0'); end != std::string::npos; end = joined.find('\0', start)) {
    parts.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Root ignores permission bits, so as root the scenario runs as nobody.
TEST_F(ChangingWorld, AReadOnlyLogIsReportedToAUserWhoIsNotRoot) {
  const passwd* nobody = getpwnam("nobody");
  const bool root = geteuid() == 0;
  if (root) {
    if (nobody == nullptr) GTEST_SKIP() << "skipped: running as root, and there is no user nobody";
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  CChild user([&](int out) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                 setuid(nobody->pw_uid) != 0)) {
      return;
    }
    for (const std::string& part : ReadOnlyScenario(name)) {
      WriteAll(out, part);
      WriteAll(out, std::string(1, '\0'));
    }
  });
  const std::vector<std::string> seen = SplitAtNul(user.Output());
  ASSERT_TRUE(user.ExitedNormally()) << "the scenario failed as a user who is not root";
  ASSERT_EQ(seen.size(), 3u) << "the scenario could not leave root";

  const std::string file = name + ".log";
  EXPECT_EQ(seen[0], CannotOpen(file)) << "Write on a read-only log";
  EXPECT_EQ(seen[1], CannotOpen(file)) << "Close on a read-only log";
  EXPECT_TRUE(Holds(seen[2], Header(LogFormat::Text) + Entry(0, LogLevel::Normal, "first") +
                                 Entry(0, LogLevel::Warning, "second")));
  std::cout << "Figure: a log made read-only for " << (root ? "user nobody" : "this user")
            << ": Write and Close reported \"Cannot open file\", the log went on once writable\n";
}

#endif

}  // namespace
