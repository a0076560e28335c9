// A close that fails after the write was accepted, as on NFS, FUSE or with
// quotas. The log's file is closed through the C library's close, which this
// program replaces by one that closes the descriptor and then, while armed
// for the log, reports EIO.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "logwriter/quillet.h"
#include "support/descriptor_path.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace {

std::string armedFor;  // the file whose next close fails, or ""
int failuresReported = 0;

// The next close of the file fails; the closes after it succeed again.
class FailingClose {
 public:
  explicit FailingClose(const std::string& file) { armedFor = file; }
  ~FailingClose() { armedFor.clear(); }
  FailingClose(const FailingClose&) = delete;
  FailingClose& operator=(const FailingClose&) = delete;
};

bool IsTheArmedFile(int descriptor) {
  return !armedFor.empty() && test_support::PathOf(descriptor) == armedFor;
}

}  // namespace

extern "C" int close(int descriptor) {
  using Close = int (*)(int);
  static const auto realClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const bool fails = IsTheArmedFile(descriptor);
  const int result = realClose(descriptor);
  if (result != 0 || !fails) return result;
  armedFor.clear();
  ++failuresReported;
  errno = EIO;
  return -1;
}

namespace {

using namespace test_support;

TEST(FailingClose, AWriteWhoseCloseFailsIsReportedAndTheLogStaysOpen) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  CQuillet log(dir / "log", LogFormat::Text);
  {
    const FailingClose failing(file);
    EXPECT_EQ(MessageOf([&] { log.Write("accepted", LogLevel::Normal); }), CannotWrite(file));
  }
  ASSERT_EQ(failuresReported, 1) << "the log's file was closed without this program's close";
  log.Write("after", LogLevel::Warning);
  log.Close();
  EXPECT_EQ(MessageOf([&] { log.Close(); }), kNotOpened);
  EXPECT_EQ(MaskTimes(ReadFile(file)),
            kTextHeader + "hh:mm:ss -------> accepted\nhh:mm:ss WARNING: after\n");
}

}  // namespace
