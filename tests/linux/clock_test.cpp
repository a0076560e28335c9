// Every stamp is the local time of the second that the clock shows when the
// header or the entry is written, however long the log runs, and a DateTime
// stamp the millisecond and the zone's offset of that instant. The clock is
// this program's: it replaces the C library's time and clock_gettime by
// ones that, while an instant is set, show that instant.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/shown_time.h"

namespace {

// The instant CLOCK_REALTIME shows, or one of second -1 for the system's.
timespec shownInstant{-1, 0};

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* result) noexcept {
  using ClockGettime = int (*)(clockid_t, timespec*);
  static const auto realClockGettime =
      reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  if (clock != CLOCK_REALTIME || shownInstant.tv_sec < 0) return realClockGettime(clock, result);
  *result = shownInstant;
  return 0;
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

// The zone is the program's own for one case, as TZ set at its start would
// make it, and UTC again afterwards.
class Zone {
 public:
  explicit Zone(const char* zone) { Set(zone); }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
  ~Zone() { Set("UTC"); }

 private:
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

struct DateTimeCase {
  const char* zone;
  std::time_t second;
  long nanosecond;
  const char* stamp;
};

// 2030-01-15 and 2030-07-15 at 12:00:00 UTC: winter and summer on both sides
// of the Atlantic.
constexpr std::time_t kWinterNoon = 1'894'708'800;
constexpr std::time_t kSummerNoon = 1'910'347'200;

TEST(Clock, ADateTimeStampShowsTheDateTheMillisecondAndTheZonesOffset) {
  // Each case's second is its own, since each thread keeps its last
  // converted second.
  const DateTimeCase cases[] = {
      {"Asia/Kolkata", kWinterNoon, 0, "2030-01-15 17:30:00.000 +05:30"},
      {"Asia/Kolkata", kWinterNoon + 1, 999'999'999, "2030-01-15 17:30:01.999 +05:30"},
      {"America/New_York", kWinterNoon + 2, 999'999, "2030-01-15 07:00:02.000 -05:00"},
      {"America/New_York", kSummerNoon, 123'456'789, "2030-07-15 08:00:00.123 -04:00"},
      {"Europe/Berlin", kWinterNoon + 3, 1'000'000, "2030-01-15 13:00:03.001 +01:00"},
      {"Europe/Berlin", kSummerNoon + 1, 500'000'000, "2030-07-15 14:00:01.500 +02:00"},
      {"America/St_Johns", kWinterNoon + 4, 0, "2030-01-15 08:30:04.000 -03:30"},
      {"UTC", kSummerNoon + 2, 0, "2030-07-15 12:00:02.000 +00:00"},
      // 2030-12-31 23:59:59.999 UTC: east of UTC already the next year.
      {"Asia/Kolkata", 1'924'991'999, 999'000'000, "2031-01-01 05:29:59.999 +05:30"},
  };
  const CQuillet::Options dateTime{LogSync::Never, LogStart::Replace, LogStamp::DateTime};
  for (const DateTimeCase& c : cases) {
    for (const int format : {LogFormat::Text, LogFormat::Html}) {
      const Zone zone(c.zone);
      const TempDir dir;
      shownSecond = c.second;
      shownInstant = {c.second, c.nanosecond};
      {
        CQuillet log(dir / "log", format, dateTime);
        log.Write("an entry", LogLevel::Warning);
      }
      const std::string expected =
          HeaderBytes(format, LocalStamp(c.second, "%d/%m/%Y"), LocalStamp(c.second, "%H:%M:%S")) +
          EntryBytes(format, LogLevel::Warning, c.stamp, "an entry") + TrailerBytes(format);
      shownInstant = {-1, 0};
      shownSecond = -1;
      EXPECT_EQ(ReadFile(LogFile(dir / "log", format)), expected)
          << c.zone << ", format " << format << ": the entry is not stamped " << c.stamp;
    }
  }
}

}  // namespace
