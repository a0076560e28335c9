// The lock that makes Windows processes take turns at a log's end: another
// spelling of the path is the same lock, a lock held too long makes the
// write fail loudly and leaves the log as it was, and a lock left by a
// writer that died is taken over.
#include "logwriter/append_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "logwriter/quillet.h"
#include "tests/messages.h"
#include "tests/test_support.h"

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
TEST(WindowsAppendLock, ALockHeldTooLongUnderAnotherSpellingMakesTheWriteFailAndTheLogStays) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  const std::string before = ReadFile(dir / "log.log");
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    const CAppendLock held(OtherSpelling(dir));
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  const std::string message = MessageOf([&] { log.Write("refused", LogLevel::Error); });
  release.set_value();
  holder.join();

  EXPECT_EQ(message, CannotWrite(dir / "log.log"));
  EXPECT_EQ(ReadFile(dir / "log.log"), before);
  log.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")),
            MaskTimes(before) + OnDisk("hh:mm:ss -------> after\n"));
}

TEST(WindowsAppendLock, ALockLeftByAWriterThatDiedIsTakenOver) {
  const TempDir dir;
  CQuillet log(dir / "log", LogFormat::Text);
  const std::string before = ReadFile(dir / "log.log");
  std::unique_ptr<CAppendLock> left;
  std::thread([&] { left = std::make_unique<CAppendLock>(OtherSpelling(dir)); }).join();

  log.Write("after", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")),
            MaskTimes(before) + OnDisk("hh:mm:ss -------> after\n"));
}

}  // namespace
