// A log made read-only between two calls, as a user who is not root sees
// it. Leaving root takes fork and setuid. On Windows the read-only attribute
// binds every user, but Wine run as root maps it to permission bits that
// root ignores, so there it cannot be shown.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/messages.h"
#include "support/process.h"

namespace {

using namespace test_support;
using namespace log_pattern;
namespace fs = std::filesystem;

// Each message, then the log's bytes.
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
TEST(ReadOnlyLog, IsReportedToAUserWhoIsNotRoot) {
  const TempDir dir;
  const std::string folder = dir / "logs";
  const std::string name = folder + "/log";
  fs::create_directory(folder);
  const passwd* nobody = getpwnam("nobody");
  const bool root = geteuid() == 0;
  if (root) {
    if (nobody == nullptr)
      GTEST_SKIP() << "skipped on this machine: running as root, and there is no user nobody";
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  Process user([&](int out) {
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
  ASSERT_TRUE(user.Succeeded()) << "the scenario failed as a user who is not root";
  ASSERT_EQ(seen.size(), 3u) << "the scenario could not leave root";

  const std::string file = name + ".log";
  EXPECT_EQ(seen[0], CannotOpen(file)) << "Write on a read-only log";
  EXPECT_EQ(seen[1], CannotOpen(file)) << "Close on a read-only log";
  EXPECT_TRUE(Holds(seen[2], Header(LogFormat::Text) + Entry(0, LogLevel::Normal, "first") +
                                 Entry(0, LogLevel::Warning, "second")));
  std::cout << "Figure: a log made read-only for " << (root ? "user nobody" : "this user")
            << ": Write and Close reported \"Cannot open file\", the log went on once writable\n";
}

}  // namespace
