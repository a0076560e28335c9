// The lock that makes Windows processes take turns at a log's end: another
// spelling of the path is the same lock, another log's is not, a write waits
// for a lock held a while, a lock held too long makes the write fail loudly
// and leaves the log as it was, and a lock left by a writer that died is
// taken over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "append_lock_windows.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

using namespace test_support;

// dir/log.log, spelled otherwise.
std::string OtherSpelling(const TempDir& dir) {
  std::string name = dir / "sub/../LOG.Log";
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// A thread of the test stands for another process: a thread that holds a
// mutex would be let in again.
// The message of a Write while another thread holds the lock of lockedFile.
std::string MessageOfAWriteWhileLocked(CQuillet& log, const std::string& lockedFile) {
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    const quillet::detail::AppendLock held(lockedFile);
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  std::string message = MessageOf([&] { log.Write("while locked", LogLevel::Error); });
  release.set_value();
  holder.join();
  return message;
}

TEST(WindowsAppendLock, ALockHeldTooLongUnderAnotherSpellingMakesTheWriteFailAndTheLogStays) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  const std::string before = ReadFile(dir / "log.log");
  const std::string message = MessageOfAWriteWhileLocked(log, OtherSpelling(dir));

  EXPECT_EQ(message, CannotWrite(dir / "log.log"));
  EXPECT_EQ(ReadFile(dir / "log.log"), before);
  log.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")),
            MaskTimes(before) + OnDisk("hh:mm:ss -------> after\n"));
}

// Another process writing a long piece holds the lock for a while: the Write
// waits its turn and lands after it.
TEST(WindowsAppendLock, AWriteWaitsForALockHeldHalfASecondAndSucceeds) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  std::promise<void> taken;
  std::thread holder([&] {
    const quillet::detail::AppendLock held(OtherSpelling(dir));
    taken.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  taken.get_future().wait();
  const std::string message = MessageOf([&] { log.Write("after the wait", LogLevel::Warning); });
  holder.join();

  EXPECT_EQ(message, "");
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")),
            OnDisk(kTextHeader + "hh:mm:ss WARNING: after the wait\n"));
}

TEST(WindowsAppendLock, AnotherLogsLockLetsTheWriteThrough) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  EXPECT_EQ(MessageOfAWriteWhileLocked(log, dir / "other.log"), "");
  EXPECT_NE(ReadFile(dir / "log.log").find("|ERROR|> while locked\r\n"), std::string::npos);
}

TEST(WindowsAppendLock, ALockLeftByAWriterThatDiedIsTakenOver) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  const std::string before = ReadFile(dir / "log.log");
  std::unique_ptr<quillet::detail::AppendLock> left;
  std::thread([&] {
    left = std::make_unique<quillet::detail::AppendLock>(OtherSpelling(dir));
  }).join();

  log.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")),
            MaskTimes(before) + OnDisk("hh:mm:ss -------> after\n"));
}

}  // namespace
