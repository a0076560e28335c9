// Devices planted at the log's name, which takes root: a block device is
// never written, whatever the call, and a character device is refused by
// every call that asks what it opened: a start, a Close, and every call of
// a log that syncs. An entry of a log that syncs nothing asks nothing beyond
// its write, so a character device that takes every write (/dev/null) takes
// that entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/messages.h"

namespace {

using test_support::CannotOpen;
using test_support::Carries;
using test_support::FailureOf;
namespace fs = std::filesystem;

constexpr const char* kBlockStart = "the device's first bytes, which no entry may replace";

// What a command prints, or "" where it fails.
std::string OutputOf(const std::string& command) {
  FILE* const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  return pclose(pipe) == 0 ? output : "";
}

// A loop device over a file of the test's own, released when it goes.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& backing) : backing(backing) {
    std::string bytes(std::size_t{64} * 1024, 'x');
    bytes.replace(0, std::char_traits<char>::length(kBlockStart), kBlockStart);
    test_support::WriteFile(backing, bytes);
    const std::string shown =
        OutputOf("losetup --find --show " + backing.string() + " 2>/dev/null");
    node = shown.substr(0, shown.find('\n'));
  }
  ~LoopDevice() {
    if (!node.empty()) OutputOf("losetup --detach " + node);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& Node() const { return node; }
  std::string Start() const {
    return test_support::ReadFile(backing).substr(0, std::char_traits<char>::length(kBlockStart));
  }

 private:
  fs::path backing;
  std::string node;
};

dev_t DeviceOf(const std::string& node) {
  struct stat status {};
  return stat(node.c_str(), &status) == 0 ? status.st_rdev : 0;
}

void Plant(const std::string& at, mode_t kind, dev_t device) {
  fs::remove(at);
  ASSERT_EQ(mknod(at.c_str(), kind | 0666, device), 0) << "mknod " << at;
}

struct Device {
  const char* what;
  mode_t kind;
  std::function<dev_t()> number;
};

struct Call {
  const char* what;
  CQuillet::Options options;
  std::function<void(CQuillet&, const std::string& name)> call;
};

class DevicesAtTheName : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "skipped on this machine: only root makes device nodes";
  }
  test_support::TempDir dir;
};

const std::vector<Call> kCalls = {
    {"an entry of a log that syncs nothing",
     {},
     [](CQuillet& log, const std::string&) { log.Write("entry", LogLevel::Normal); }},
    {"an entry of a log that syncs errors",
     {LogLevel::Error, LogStart::Replace},
     [](CQuillet& log, const std::string&) { log.Write("entry", LogLevel::Normal); }},
    {"a Close", {}, [](CQuillet& log, const std::string&) { log.Close(); }},
    {"an Append start",
     {},
     [](CQuillet& log, const std::string& name) {
       log.Close();
       log.Open(name, LogFormat::Text, {LogSync::Never, LogStart::Append});
     }},
};

TEST_F(DevicesAtTheName, ABlockDeviceIsNeverWritten) {
  const LoopDevice loop(dir / "backing");
  if (loop.Node().empty()) GTEST_SKIP() << "skipped: no loop device could be set up";
  for (const Call& c : kCalls) {
    const std::string name = dir / "log";
    CQuillet log(name, LogFormat::Text, c.options);
    Plant(name + ".log", S_IFBLK, DeviceOf(loop.Node()));
    EXPECT_TRUE(Carries(FailureOf([&] { c.call(log, name); }), CannotOpen(name + ".log"),
                        std::errc::not_supported))
        << c.what;
    EXPECT_EQ(loop.Start(), kBlockStart) << c.what << " wrote over the device's start";
    fs::remove(name + ".log");
  }
}

TEST_F(DevicesAtTheName, ACharacterDeviceIsRefusedWhereTheCallAsksWhatItOpened) {
  const std::vector<Device> devices = {
      {"/dev/null", S_IFCHR, [] { return makedev(1, 3); }},
      {"/dev/zero", S_IFCHR, [] { return makedev(1, 5); }},
      {"/dev/full", S_IFCHR, [] { return makedev(1, 7); }},
  };
  for (const Device& device : devices) {
    for (const Call& c : kCalls) {
      if (c.options.syncFrom == LogSync::Never && c.what == kCalls.front().what &&
          device.what != std::string("/dev/full")) {
        continue;  // the entry that asks nothing, taken by a device that takes every write
      }
      const std::string name = dir / "log";
      CQuillet log(name, LogFormat::Text, c.options);
      Plant(name + ".log", device.kind, device.number());
      EXPECT_TRUE(Carries(FailureOf([&] { c.call(log, name); }), CannotOpen(name + ".log"),
                          std::errc::not_supported))
          << c.what << " onto " << device.what;
      fs::remove(name + ".log");
    }
  }
}

}  // namespace
