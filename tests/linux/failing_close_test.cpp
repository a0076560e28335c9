// A close that fails after the write was accepted, as on NFS, FUSE or with
// quotas. The stream closes its file through the C library's fclose, which
// this program replaces by one that closes the file and then, while armed,
// reports EIO.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "logwriter/quillet.h"
#include "tests/support/files.h"
#include "tests/support/log_pattern.h"
#include "tests/support/messages.h"

namespace {

int failuresToReport = 0;
int failuresReported = 0;

// The next close fails; the closes after it succeed again.
class CFailingClose {
 public:
  CFailingClose() { failuresToReport = 1; }
  ~CFailingClose() { failuresToReport = 0; }
  CFailingClose(const CFailingClose&) = delete;
  CFailingClose& operator=(const CFailingClose&) = delete;
};

}  // namespace

extern "C" int fclose(std::FILE* stream) {
  using Close = int (*)(std::FILE*);
  static const auto realClose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
  const int result = realClose(stream);
  if (result != 0 || failuresToReport == 0) return result;
  --failuresToReport;
  ++failuresReported;
  errno = EIO;
  return EOF;
}

namespace {

using namespace test_support;

TEST(FailingClose, AWriteWhoseCloseFailsIsReportedAndTheLogStaysOpen) {
  const TempDir dir;
  const std::string file = dir / "log.log";
  CQuillet log(dir / "log", LogFormat::Text);
  {
    const CFailingClose failing;
    EXPECT_EQ(MessageOf([&] { log.Write("accepted", LogLevel::Normal); }), CannotWrite(file));
  }
  ASSERT_EQ(failuresReported, 1) << "the log's stream closed without this program's fclose";
  log.Write("after", LogLevel::Warning);
  log.Close();
  EXPECT_EQ(MessageOf([&] { log.Close(); }), kNotOpened);
  EXPECT_EQ(MaskTimes(ReadFile(file)),
            kTextHeader + "hh:mm:ss -------> accepted\nhh:mm:ss WARNING: after\n");
}

}  // namespace
