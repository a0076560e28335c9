// The ways a write fails for want of room, which only Linux shows here: a
// small tmpfs that fills and a file-size limit (a device such as /dev/full
// at the name is refused as no file). Open, Write and Close each report "Cannot write file" with
// the system's reason, the log stays open on the same file, and once there is room again the next
// call succeeds with every acknowledged entry whole before it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "logwriter/quillet.h"
#include "support/descriptor_path.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Where the log lives, and a way to take away the room for it to grow and
// to give it back.
class Medium {
 public:
  virtual ~Medium() = default;
  virtual const fs::path& Directory() const = 0;
  // The log can grow by a little, or not at all, until Free.
  virtual void Fill(const std::string& log) = 0;
  virtual void Free() = 0;
  // Whether Open can be stopped: it replaces a link at the log's name.
  virtual bool FailsOpen() const { return true; }
  // Why a write found no room.
  virtual std::errc Reason() const { return std::errc::no_space_on_device; }
  // The log's bytes as a reader would find them.
  virtual std::string Bytes(const std::string& log) const { return ReadFile(log); }
};

// A tmpfs of four pages mounted for the test: Fill takes every free page
// with another file, so the log can only grow within its last page.
class SmallTmpfs final : public Medium {
 public:
  SmallTmpfs() {
    if (mount("tmpfs", dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0) {
      refusal = std::strerror(errno);
    }
  }
  ~SmallTmpfs() override {
    if (refusal.empty()) umount2(dir.Path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Why the tmpfs could not be mounted, or "" when it is.
  const std::string& Refusal() const { return refusal; }
  const fs::path& Directory() const override { return dir.Path(); }

  void Fill(const std::string&) override {
    const int file = open(FillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string page(4096, 'f');
    while (write(file, page.data(), page.size()) > 0) {
    }
    close(file);
  }
  void Free() override { fs::remove(FillerPath()); }

 private:
  std::string FillerPath() const { return dir / "filler"; }

  TempDir dir;
  std::string refusal;
};

// A file-size limit 200 bytes past the log's end: less than a header,
// more than one entry.
class FileSizeLimit final : public Medium {
 public:
  const fs::path& Directory() const override { return dir.Path(); }
  void Fill(const std::string& log) override {
    std::error_code absent;
    const auto size = fs::file_size(log, absent);
    limit.emplace((absent ? 0 : size) + 200);
  }
  void Free() override { limit.reset(); }
  std::errc Reason() const override { return std::errc::file_too_large; }

 private:
  TempDir dir;
  std::optional<SmallFileLimit> limit;
};

enum class MediumKind { SmallTmpfs, FileSizeLimit };

class OutOfRoom : public ::testing::TestWithParam<MediumKind> {
 protected:
  void SetUp() override {
    if (GetParam() == MediumKind::FileSizeLimit) {
      medium = std::make_unique<FileSizeLimit>();
      return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "skipped on this machine: only root can mount a tmpfs";
    auto tmpfs = std::make_unique<SmallTmpfs>();
    if (!tmpfs->Refusal().empty()) {
      GTEST_SKIP() << "skipped on this machine: a small tmpfs could not be mounted: "
                   << tmpfs->Refusal();
    }
    medium = std::move(tmpfs);
  }

  std::unique_ptr<Medium> medium;
};

std::string Described(MediumKind medium) {
  return medium == MediumKind::SmallTmpfs ? "tmpfs of 16 KiB" : "file-size limit";
}

std::string EntryText(std::size_t number) { return "entry " + std::to_string(number); }

TEST_P(OutOfRoom, EachOperationFailsLoudlyAndTheNextSucceedsOnceThereIsRoom) {
  using log_pattern::Entry;
  const std::string name = (medium->Directory() / "log").string();
  const std::string file = name + ".html";
  log_pattern::LogWatch log([&] { return medium->Bytes(file); });
  CQuillet quillet((medium->Directory() / "other").string(), LogFormat::Text);
  quillet.Close();

  if (medium->FailsOpen()) {
    medium->Fill(file);
    EXPECT_TRUE(Carries(FailureOf([&] { quillet.Open(name, LogFormat::Html); }), CannotWrite(file),
                        medium->Reason()));
    EXPECT_EQ(MessageOf([&] { quillet.Open(name, LogFormat::Html); }), kInUse)
        << "a failed Open did not leave the log open";
    EXPECT_TRUE(log.GainedTorn(log_pattern::Header(LogFormat::Html)));
    medium->Free();
  } else {
    quillet.Open(name, LogFormat::Html);
    EXPECT_TRUE(log.GainedWhole(log_pattern::Header(LogFormat::Html)));
  }
  quillet.Write("first", LogLevel::Normal);
  EXPECT_TRUE(log.GainedWhole(Entry(LogFormat::Html, LogLevel::Normal, "first")));

  medium->Fill(file);
  std::size_t acknowledged = 0;
  Failure failure;
  while (acknowledged < 1000) {
    failure = FailureOf([&] { quillet.Write(EntryText(acknowledged), LogLevel::Warning); });
    if (!failure.message.empty()) break;
    EXPECT_TRUE(
        log.GainedWhole(Entry(LogFormat::Html, LogLevel::Warning, EntryText(acknowledged))));
    ++acknowledged;
  }
  EXPECT_TRUE(Carries(failure, CannotWrite(file), medium->Reason()));
  EXPECT_TRUE(log.GainedTorn(Entry(LogFormat::Html, LogLevel::Warning, EntryText(acknowledged))));
  const std::size_t tornBytes = log.LastGain();
  EXPECT_TRUE(Carries(FailureOf([&] { quillet.Write("again", LogLevel::Error); }),
                      CannotWrite(file), medium->Reason()));
  EXPECT_TRUE(log.GainedTorn(Entry(LogFormat::Html, LogLevel::Error, "again")));
  EXPECT_TRUE(Carries(FailureOf([&] { quillet.Close(); }), CannotWrite(file), medium->Reason()));
  EXPECT_TRUE(log.GainedTorn(log_pattern::Trailer(LogFormat::Html)));
  EXPECT_EQ(MessageOf([&] { quillet.Open(name, LogFormat::Html); }), kInUse)
      << "a failed Close did not leave the log open";
  medium->Free();

  quillet.Write("after", LogLevel::Error);
  EXPECT_TRUE(log.GainedWhole(Entry(LogFormat::Html, LogLevel::Error, "after")));
  quillet.Close();
  EXPECT_TRUE(log.GainedWhole(log_pattern::Trailer(LogFormat::Html)));
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), kNotOpened);

  std::cout << "Figure: out of room (" << Described(GetParam())
            << "): " << (medium->FailsOpen() ? "Open, " : "")
            << "Write and Close reported \"Cannot write "
            << "file\", the log went on once there was room; entries that fitted: " << acknowledged
            << ", all whole; the refused one left " << tornBytes << " of "
            << Entry(LogFormat::Html, LogLevel::Warning, EntryText(acknowledged)).size()
            << " bytes\n";
}

INSTANTIATE_TEST_SUITE_P(Media, OutOfRoom,
                         ::testing::Values(MediumKind::SmallTmpfs, MediumKind::FileSizeLimit),
                         [](const auto& info) {
                           return info.param == MediumKind::SmallTmpfs ? "SmallTmpfs"
                                                                       : "FileSizeLimit";
                         });

// Every way out of a call closes the file it opened, so a long-running
// program that keeps failing runs out of nothing.
TEST(FailedCalls, LeaveNoFileOpen) {
  const TempDir dir;
  const std::string name = dir / "log";
  const std::string file = name + ".html";
  const std::size_t before = OpenDescriptors();
  CQuillet quillet(name, LogFormat::Html);
  for (int round = 0; round < 10; ++round) {
    quillet.Write("whole", LogLevel::Normal);
    {
      const SmallFileLimit full(fs::file_size(file));
      EXPECT_EQ(MessageOf([&] { quillet.Write("lost", LogLevel::Error); }), CannotWrite(file));
      EXPECT_EQ(MessageOf([&] { quillet.Close(); }), CannotWrite(file));
    }
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(MessageOf([&] { quillet.Write("refused", LogLevel::Error); }), CannotOpen(file));
    fs::remove(file);
  }
  quillet.Close();
  EXPECT_EQ(OpenDescriptors(), before) << "failed calls left files open";
}

}  // namespace
