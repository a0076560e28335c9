// An old log that another program holds open without delete sharing cannot
// be removed on Windows: starting a log of that name is Boost.Filesystem's
// error, and the held file keeps its bytes; an Append start continues it.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>

#include "logwriter/quillet.h"
#include "logwriter/windows_api.h"
#include "tests/support/files.h"
#include "tests/support/log_bytes.h"
#include "tests/support/log_pattern.h"
#include "tests/support/messages.h"

namespace {

using namespace test_support;

// Holds a file open for reading, sharing reading and writing but not
// deletion, as an editor or a virus scanner may.
class CHeldFile {
 public:
  explicit CHeldFile(const std::string& name)
      : handle(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~CHeldFile() {
    if (IsHeld()) CloseHandle(handle);
  }
  CHeldFile(const CHeldFile&) = delete;
  CHeldFile& operator=(const CHeldFile&) = delete;

  bool IsHeld() const { return handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle;
};

TEST(WindowsHeldFile, AnOldLogHeldWithoutDeleteSharingIsTheLibrarysErrorAndStaysAsItWas) {
  for (const int format : {LogFormat::Text, LogFormat::Html}) {
    const TempDir dir;
    const std::string file = LogFile(dir / "log", format);
    WriteFile(file, "old content\r\n");
    CHeldFile held(file);
    ASSERT_TRUE(held.IsHeld());

    EXPECT_THROW(CQuillet(dir / "log", format), boost::filesystem::filesystem_error)
        << "format " << format;
    EXPECT_EQ(ReadFile(file), "old content\r\n") << "format " << format;
  }
}

// An Append start removes nothing, so a held log is continued, by either
// kind of handle: the synced one writes at the end by its offset.
TEST(WindowsHeldFile, AnAppendStartContinuesAHeldLogSyncedOrNot) {
  for (const int syncFrom : {LogSync::Never, LogLevel::Normal}) {
    const TempDir dir;
    const std::string file = dir / "log.log";
    WriteFile(file, "old content\r\n");
    const CHeldFile held(file);
    ASSERT_TRUE(held.IsHeld());

    CQuillet(dir / "log", LogFormat::Text, {syncFrom, LogStart::Append})
        .Write("continued", LogLevel::Normal);
    EXPECT_EQ(MaskTimes(ReadFile(file)),
              "old content\r\n" + OnDisk(kTextHeader + "hh:mm:ss -------> continued\n"))
        << "syncFrom " << syncFrom;
  }
}

// Once the other program lets go, the same object starts its log there.
TEST(WindowsHeldFile, TheLogThatCouldNotBeStartedGoesOnOnceTheFileIsFree) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  WriteFile(file, "old content\r\n");
  CQuillet quillet(dir / "other", LogFormat::Text);
  quillet.Close();
  {
    const CHeldFile held(file);
    ASSERT_TRUE(held.IsHeld());
    EXPECT_THROW(quillet.Open(dir / "log", LogFormat::Text), boost::filesystem::filesystem_error);
  }
  EXPECT_EQ(MessageOf([&] { quillet.Open(dir / "log", LogFormat::Text); }), kInUse);
  quillet.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(file)), "old content\r\nhh:mm:ss -------> after\r\n");
}

}  // namespace
