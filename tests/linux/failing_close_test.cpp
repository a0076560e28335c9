// A close that fails after the write was accepted, as on NFS, FUSE or with
// quotas. The log's file is closed through the C library's close, which this
// program replaces by one that closes the descriptor and then, while armed
// for the log, reports the error it was armed with.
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
int armedError = 0;
int failuresReported = 0;

// The next close of the file fails with the error; the closes after it
// succeed again.
class FailingClose {
 public:
  FailingClose(const std::string& file, int error) {
    armedFor = file;
    armedError = error;
  }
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
  errno = armedError;
  return -1;
}

namespace {

using namespace test_support;

// The failure carries the close's own reason: an I/O error on NFS, a
// quota or a full disk found only when the file system writes back.
TEST(FailingClose, AWriteWhoseCloseFailsIsReportedWithItsReasonAndTheLogStaysOpen) {
  for (const int error : {EIO, EDQUOT, ENOSPC}) {
    const TempDir dir;
    const std::string file = dir / "log.log";
    CQuillet log(dir / "log", LogFormat::Text);
    const int reported = failuresReported;
    {
      const FailingClose failing(file, error);
      EXPECT_EQ(OutcomeWithReasonOf([&] { log.Write("accepted", LogLevel::Normal); }),
                CannotWrite(file) + Because(error));
    }
    ASSERT_EQ(failuresReported, reported + 1)
        << "the log's file was closed without this program's close";
    log.Write("after", LogLevel::Warning);
    log.Close();
    EXPECT_EQ(MessageOf([&] { log.Close(); }), kNotOpened);
    EXPECT_EQ(MaskTimes(ReadFile(file)),
              kTextHeader + "hh:mm:ss -------> accepted\nhh:mm:ss WARNING: after\n");
  }
}

}  // namespace
