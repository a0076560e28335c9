// The system's reason that a failure carries, beside its message, for each
// way the file cannot be reached: at Open, a folder the user may not write;
// after Open, what a neighbour put at the log's name. A missing folder is
// in the portable tests, a full disk in the out-of-room tests. Each row's
// calls run in a child, which is killed if it hangs and may leave root.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/held_at_the_name.h"
#include "support/messages.h"
#include "support/process.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr auto kLongestCalls = std::chrono::seconds(10);

enum class Moment { Open, AfterOpen };

struct ReasonCase {
  const char* name;
  const char* what;
  Moment moment;
  // At Moment::Open, prepares the folder that the log is started in; after Open,
  // puts something at the log's file.
  std::function<void(const std::string& path, Held& held)> put;
  std::errc reason;
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.what; }

const ReasonCase kCases[] = {
    {"FolderNotWritable", "a folder the user may not write", Moment::Open,
     [](const std::string& folder, Held&) {
       fs::create_directory(folder);
       fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
     },
     std::errc::permission_denied},
    {"LinkAtTheName", "a symbolic link put at the name", Moment::AfterOpen,
     [](const std::string& log, Held&) {
       WriteFile(log + ".victim", "the victim's own bytes\n");
       fs::create_symlink(log + ".victim", log);
     },
     std::errc::too_many_symbolic_link_levels},
    {"FifoWithoutReader", "a FIFO nobody reads", Moment::AfterOpen,
     [](const std::string& log, Held&) { mkfifo(log.c_str(), 0666); },
     std::errc::no_such_device_or_address},
    {"FifoWithReader", "a FIFO with a reader", Moment::AfterOpen,
     [](const std::string& log, Held& held) { held.ReadFifo(log); }, std::errc::invalid_seek},
    {"ListeningSocket", "a listening socket", Moment::AfterOpen,
     [](const std::string& log, Held& held) { held.Listen(log); },
     std::errc::no_such_device_or_address},
    {"FolderAtTheName", "a folder put at the name", Moment::AfterOpen,
     [](const std::string& log, Held&) { fs::create_directory(log); }, std::errc::is_a_directory},
};

// What the calls threw, made in a child: as nobody when asked and the
// caller is root, whom permissions refuse nothing. Empty when the calls
// could not leave root; a failure says so when they hang or end the child.
std::vector<Failure> FailuresInAChild(const std::function<std::vector<Failure>()>& calls,
                                      bool asNobody) {
  const passwd* nobody = getpwnam("nobody");
  const bool leaveRoot = asNobody && geteuid() == 0;
  Process child([&](int out) {
    if (leaveRoot && (nobody == nullptr || setgroups(0, nullptr) != 0 ||
                      setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) {
      return;
    }
    for (const Failure& failure : calls()) {
      WriteAll(out, failure.message + '\0' + std::to_string(failure.reason.value()) + '\0');
    }
  });
  if (!WaitUntil([&] { return !child.Running(); }, kLongestCalls)) {
    child.Kill();
    return {{"the calls had not returned after 10 s", {}}};
  }
  std::istringstream output(child.Output());
  if (!child.Succeeded()) return {{"the caller " + child.HowItEnded(), {}}};
  std::vector<Failure> failures;
  for (std::string message, reason;
       std::getline(output, message, '\0') && std::getline(output, reason, '\0');) {
    failures.push_back({message, {std::stoi(reason), std::system_category()}});
  }
  return failures;
}

class FailureReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReason, TheMessageAsEverAndTheSystemsReason) {
  const ReasonCase& c = GetParam();
  const TempDir dir;
  Held held;
  if (c.moment == Moment::Open) {
    if (geteuid() == 0 && getpwnam("nobody") == nullptr)
      GTEST_SKIP() << "skipped on this machine: running as root, and there is no user nobody";
    fs::permissions(dir.Path(), fs::perms::others_exec, fs::perm_options::add);
    c.put(dir / "logs", held);
    const std::string name = dir / "logs/log";
    const std::vector<Failure> failures = FailuresInAChild(
        [&] {
          return std::vector<Failure>{FailureOf([&] { CQuillet quillet(name, LogFormat::Html); })};
        },
        true);
    ASSERT_EQ(failures.size(), 1u) << c.what << ": the calls could not leave root";
    EXPECT_TRUE(Carries(failures[0], CannotOpen(name + ".html"), c.reason)) << c.what;
    EXPECT_FALSE(fs::exists(name + ".html")) << c.what;
    return;
  }

  const std::string log = dir / "log.html";
  CQuillet quillet(dir / "log", LogFormat::Html);
  fs::remove(log);
  c.put(log, held);
  const std::vector<Failure> failures = FailuresInAChild(
      [&] {
        return std::vector<Failure>{FailureOf([&] { quillet.Write("entry", LogLevel::Error); }),
                                    FailureOf([&] { quillet.Close(); })};
      },
      false);
  ASSERT_EQ(failures.size(), 2u) << c.what << ": " << (failures.empty() ? "" : failures[0].message);
  EXPECT_TRUE(Carries(failures[0], CannotOpen(log), c.reason)) << c.what << " at Write";
  EXPECT_TRUE(Carries(failures[1], CannotOpen(log), c.reason)) << c.what << " at Close";
  fs::remove(log);
  quillet.Close();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureReason, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
