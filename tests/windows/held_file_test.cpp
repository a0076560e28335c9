// Another program that holds the log open: an old log held without delete
// sharing cannot be removed on Windows, so starting a log of that name is
// Boost.Filesystem's error, and the held file keeps its bytes, while an
// Append start continues it; and while a call holds the log, no other
// program may delete it or rename it away.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <system_error>

#include "api_windows.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;

// Holds a file open as another program may: for reading, sharing reading
// and writing but not deletion, as an editor or a virus scanner does; or for
// deleting or renaming it, sharing everything, as a program does on its way
// to remove the file or move it away.
class HeldFile {
 public:
  enum class For { Reading, Deleting };

  explicit HeldFile(const std::string& name, For purpose = For::Reading)
      : handle(CreateFileA(
            name.c_str(), purpose == For::Reading ? GENERIC_READ : DELETE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | (purpose == For::Reading ? 0 : FILE_SHARE_DELETE),
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() {
    if (IsHeld()) CloseHandle(handle);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool IsHeld() const { return handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle;
};

TEST(WindowsHeldFile, AnOldLogHeldWithoutDeleteSharingIsTheLibrarysErrorAndStaysAsItWas) {
  for (const int format : {LogFormat::Text, LogFormat::Html}) {
    const TempDir dir;
    const std::string file = LogFile(dir / "log", format);
    WriteFile(file, "old content\r\n");
    HeldFile held(file);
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
    const HeldFile held(file);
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
    const HeldFile held(file);
    ASSERT_TRUE(held.IsHeld());
    EXPECT_THROW(quillet.Open(dir / "log", LogFormat::Text), boost::filesystem::filesystem_error);
  }
  EXPECT_EQ(MessageOf([&] { quillet.Open(dir / "log", LogFormat::Text); }), kInUse);
  quillet.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(file)), "old content\r\nhh:mm:ss -------> after\r\n");
}

// Windows checks share modes both ways: a handle that lets no other program
// delete the file while it is open cannot be had while another program
// holds the file to delete it. So the moment of a Write is seen from the
// side a test can time: the other program holds the log first, and the
// Write keeps out, reports so, and writes nothing; once the other program
// lets go, the log goes on.
TEST(WindowsHeldFile, AWriteKeepsOutOfALogAnotherProgramHoldsToDeleteIt) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  CQuillet quillet(dir / "log", LogFormat::Text);
  {
    const HeldFile held(file, HeldFile::For::Deleting);
    ASSERT_TRUE(held.IsHeld());
    std::error_code reason;
    try {
      quillet.Write("while held", LogLevel::Error);
    } catch (const CQuillet::Exception& error) {
      EXPECT_EQ(error.GetMessage(), CannotOpen(file));
      reason = error.Reason();
    }
    EXPECT_EQ(reason.value(), ERROR_SHARING_VIOLATION)
        << "the Write opened a log that another program could delete under it";
  }
  quillet.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(file)), OnDisk(kTextHeader + "hh:mm:ss -------> after\n"));
}

}  // namespace
