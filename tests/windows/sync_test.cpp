// A synced piece that the device refuses, under Wine: FlushFileBuffers
// syncs through this machine's fsync, which the Windows lane makes fail on
// request (tests/windows/host/failing_fsync.cpp): while a file of the log's
// name plus ".sync-fails" stands beside it, holding an error number. The
// failure is the call's "Cannot write file" with the system's reason, the
// log stays open and the next call goes on; a piece that is not to be
// synced never reaches the sync.
//
// What this cannot show: that a synced piece is flushed through a handle
// with write access, as Windows requires. Wine flushes a handle opened for
// appending alone as well, so a synced file opened without write access,
// or a Write that does not ask for a synced handle, passes here.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "api_windows.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/messages.h"

namespace {

using namespace test_support;

// This machine's ENOSPC, which Wine reports as ERROR_DISK_FULL.
constexpr int kNoRoom = 28;

// The syncs of the file fail while the object lives.
class FailingSync {
 public:
  explicit FailingSync(const std::string& file) : marker(file + ".sync-fails") {
    WriteFile(marker, std::to_string(kNoRoom));
  }
  ~FailingSync() { std::filesystem::remove(marker); }
  FailingSync(const FailingSync&) = delete;
  FailingSync& operator=(const FailingSync&) = delete;

 private:
  std::string marker;
};

struct Log {
  TempDir dir;
  const std::string name = dir / "log";
  const std::string file = name + ".log";
  std::optional<CQuillet> log;
};

struct FailingCase {
  const char* what;
  std::function<void(Log&)> before;
  std::function<void(Log&)> call;
  bool fails;                      // else it returns: it did not sync
  std::function<void(Log&)> next;  // after a failure, succeeds
};

TEST(WindowsSync, ARefusedFlushIsCannotWriteFileAndTheLogGoesOn) {
  if (GetEnvironmentVariableA("QUILLET_SYNC_FAILS_ON_REQUEST", nullptr, 0) == 0) {
    GTEST_SKIP() << "skipped: run by ./run.sh windows, whose Wine fails a sync on request";
  }
  const CQuillet::Options fromWarnings{LogLevel::Warning, LogStart::Append};
  const auto closed = [](Log& log) {
    log.log.emplace(log.dir / "other", LogFormat::Text);
    log.log->Close();
  };
  const auto started = [](const CQuillet::Options& options) {
    return [options](Log& log) { log.log.emplace(log.name, LogFormat::Text, options); };
  };
  const auto write = [](int level) { return [level](Log& log) { log.log->Write("x", level); }; };
  const auto close = [](Log& log) { log.log->Close(); };
  const FailingCase cases[] = {
      {"the header of a synced start", closed,
       [fromWarnings](Log& log) { log.log->Open(log.name, LogFormat::Text, fromWarnings); }, true,
       write(LogLevel::Normal)},
      {"an entry at syncFrom", started(fromWarnings), write(LogLevel::Warning), true,
       write(LogLevel::Error)},
      {"the trailer of a synced log", started(fromWarnings), close, true, close},
      {"an entry below syncFrom", started(fromWarnings), write(LogLevel::Normal), false, nullptr},
      {"an entry of a log that syncs nothing", started({LogSync::Never, LogStart::Append}),
       write(LogLevel::Error), false, nullptr},
  };
  for (const FailingCase& c : cases) {
    Log log;
    c.before(log);
    std::string outcome;
    {
      const FailingSync failing(log.file);
      outcome = OutcomeWithReasonOf([&] { c.call(log); });
    }
    if (!c.fails) {
      EXPECT_EQ(outcome, "") << c.what;
      continue;
    }
    EXPECT_EQ(outcome, CannotWrite(log.file) +
                           ReasonText({static_cast<int>(ERROR_DISK_FULL), std::system_category()}))
        << c.what;
    EXPECT_TRUE(log.log->IsOpen()) << c.what;
    EXPECT_EQ(OutcomeWithReasonOf([&] { c.next(log); }), "") << c.what << ": the next call";
  }
}

}  // namespace
