// Every stamp is the local time of the second that the clock shows when the
// header or the entry is written, however long the log runs. The clock is
// this program's: it replaces the C library's time by one that, while a
// second is set, shows that second.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"

namespace {

std::time_t shownSecond = -1;  // the second the clock shows, or -1 for the system's

}  // namespace

extern "C" std::time_t time(std::time_t* result) noexcept {
  using Time = std::time_t (*)(std::time_t*);
  static const auto realTime = reinterpret_cast<Time>(dlsym(RTLD_NEXT, "time"));
  if (shownSecond < 0) return realTime(result);
  if (result != nullptr) *result = shownSecond;
  return shownSecond;
}

namespace {

using namespace test_support;

// The second in the program's zone, in the given strftime format.
std::string LocalStamp(std::time_t second, const char* format) {
  std::tm local{};
  localtime_r(&second, &local);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

struct Moment {
  const char* what;
  std::time_t afterTheStart;  // seconds after the second the log started
};

TEST(Clock, EachEntryIsStampedWithTheSecondItIsWrittenIn) {
  // 2030-03-17 at 14:00:00 UTC: a whole hour, and so a whole minute.
  constexpr std::time_t kStart = 1'900'000'800;
  const Moment moments[] = {
      {"in the second the log started", 0},           {"one second later", 1},
      {"the last second of that minute", 59},         {"the first second of the next minute", 60},
      {"an hour and a second after the start", 3601}, {"the clock set back by an hour", 60},
  };
  const TempDir dir;
  shownSecond = kStart;
  CQuillet log(dir / "log", LogFormat::Text);
  std::string expected = TextHeader(LocalStamp(kStart, "%d/%m/%Y"), LocalStamp(kStart, "%H:%M:%S"));
  for (const Moment& moment : moments) {
    shownSecond = kStart + moment.afterTheStart;
    log.Write(moment.what, LogLevel::Normal);
    expected += EntryBytes(LogFormat::Text, LogLevel::Normal, LocalStamp(shownSecond, "%H:%M:%S"),
                           moment.what);
  }
  log.Close();
  shownSecond = -1;

  EXPECT_EQ(ReadFile(dir / "log.log"), expected)
      << "an entry carries another second than the clock showed when it was written";
}

}  // namespace
