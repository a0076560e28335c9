// The kernel's rules for a log whose folder or file others share. With
// fs.protected_regular set, root may not open for creating another user's
// file in a sticky folder that others may write, and no call of Quillet's
// does: an older log there is left to its owner. A read lease that another
// process holds on the log (as Samba's oplocks and an NFS server's
// delegations take) delays an entry until the lease is given up, and loses
// none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/messages.h"

namespace {

using test_support::CannotOpen;
using test_support::Carries;
using test_support::FailureOf;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;
const std::string kTheirs = "another user's own bytes\n";

// Sets a value of /proc/sys for the test, and puts the old one back.
class KernelSetting {
 public:
  KernelSetting(std::string path, const std::string& value) : path(std::move(path)) {
    std::ifstream(this->path) >> old;
    std::ofstream(this->path) << value;
  }
  ~KernelSetting() { std::ofstream(path) << old; }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;

 private:
  std::string path;
  std::string old;
};

TEST(SharedFolder, ProtectedRegularKeepsRootOutOfAnotherUsersLog) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped on this machine: only root meets the rule";
  const KernelSetting rule("/proc/sys/fs/protected_regular", "1");
  const test_support::TempDir dir;
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string name = shared / "log";
  const std::string file = name + ".log";
  const auto theirs = [&] {
    test_support::WriteFile(file, kTheirs);
    ASSERT_EQ(chown(file.c_str(), kOtherUser, kOtherUser), 0);
  };

  theirs();
  EXPECT_TRUE(Carries(FailureOf([&] {
                        CQuillet log(name, LogFormat::Text, {LogSync::Never, LogStart::Append});
                      }),
                      CannotOpen(file), std::errc::permission_denied))
      << "an Append start over another user's log";
  EXPECT_EQ(test_support::ReadFile(file), kTheirs) << "an Append start wrote another user's log";

  for (const int syncFrom : {LogSync::Never, LogLevel::Normal}) {
    fs::remove(file);
    CQuillet log(name, LogFormat::Text, {syncFrom, LogStart::Replace});
    fs::remove(file);
    theirs();
    EXPECT_TRUE(Carries(FailureOf([&] { log.Write("root's entry", LogLevel::Error); }),
                        CannotOpen(file), std::errc::permission_denied))
        << "a Write, syncFrom " << syncFrom;
    EXPECT_TRUE(
        Carries(FailureOf([&] { log.Close(); }), CannotOpen(file), std::errc::permission_denied))
        << "a Close, syncFrom " << syncFrom;
    EXPECT_EQ(test_support::ReadFile(file), kTheirs)
        << "a Write or a Close wrote another user's log, syncFrom " << syncFrom;
    fs::remove(file);
    log.Close();
  }
}

// A process that holds a read lease on the file until its break begins,
// then gives it up a moment later, as a server does once it has flushed.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& file) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child = fork();
    if (child == 0) {
      close(ready[0]);
      sigset_t breaking;
      sigemptyset(&breaking);
      sigaddset(&breaking, SIGIO);
      sigprocmask(SIG_BLOCK, &breaking, nullptr);
      const int descriptor = open(file.c_str(), O_RDONLY);
      const char taken = fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1 || taken != 'y') _exit(1);
      int signal = 0;
      sigwait(&breaking, &signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      fcntl(descriptor, F_SETLEASE, F_UNLCK);
      _exit(0);
    }
    close(ready[1]);
    char taken = 'n';
    held = read(ready[0], &taken, 1) == 1 && taken == 'y';
    close(ready[0]);
  }
  ~LeaseHolder() {
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  bool Held() const { return held; }

 private:
  pid_t child = -1;
  bool held = false;
};

TEST(SharedFolder, AReadLeaseDelaysAnEntryAndLosesNone) {
  const test_support::TempDir dir;
  const std::string name = dir / "log";
  const std::string file = name + ".log";
  CQuillet log(name, LogFormat::Text);
  std::string expected = test_support::ReadFile(file);
  for (int entry = 0; entry < 5; ++entry) {
    const LeaseHolder holder(file);
    ASSERT_TRUE(holder.Held()) << "no read lease could be taken on the log";
    const std::string text = "entry " + std::to_string(entry);
    EXPECT_EQ(test_support::MessageOf([&] { log.Write(text, LogLevel::Normal); }), "")
        << "a Write while another process held a read lease";
    expected += "hh:mm:ss -------> " + text + "\n";
  }
  const std::string bytes = test_support::ReadFile(file);
  EXPECT_EQ(bytes.size(), expected.size()) << "the log after 5 entries, each behind a lease:\n"
                                           << bytes;
}

}  // namespace
