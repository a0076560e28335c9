// A log stamped with LogStamp::DateTime, in zones east and west of UTC set
// as a program's TZ sets them: every entry shows its date, its time to the
// millisecond and the zone's offset, and that local time less the offset is
// the instant of the Write, in both layouts; the header is as ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"

namespace {

using namespace test_support;
using Clock = std::chrono::system_clock;

// The zone is the program's own while the object lives, in the TZ syntax
// that both the C library of POSIX systems and Windows' read, and the one
// it had before afterwards.
class Zone {
 public:
  explicit Zone(const std::string& zone) {
    const char* const before = std::getenv("TZ");
    if (before != nullptr) was = before;
    hadOne = before != nullptr;
    Set(zone);
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
  ~Zone() { hadOne ? Set(was) : Set(""); }

 private:
  static void Set(const std::string& zone) {
#ifdef _WIN32
    _putenv_s("TZ", zone.c_str());
    _tzset();
#else
    if (zone.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", zone.c_str(), 1);
    }
    tzset();
#endif
  }

  std::string was;
  bool hadOne = false;
};

// The broken-down time read as UTC.
long long AsUtc(std::tm time) {
#ifdef _WIN32
  return _mkgmtime(&time);
#else
  return timegm(&time);
#endif
}

struct Stamp {
  bool read = false;
  long long utcMilliseconds = 0;  // the local time less the offset
  std::string offset;             // as written: "+05:30"
};

// A stamp "2027-01-02 20:07:23.123 +01:00" at the start of the text.
Stamp Read(const std::string& text) {
  static const std::regex stamp(
      R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3}) ([+-])(\d\d):(\d\d))");
  std::smatch match;
  if (!std::regex_search(text, match, stamp)) return {};
  const auto field = [&](int at) { return std::stoll(match[at].str()); };
  std::tm time{};
  time.tm_year = static_cast<int>(field(1) - 1900);
  time.tm_mon = static_cast<int>(field(2) - 1);
  time.tm_mday = static_cast<int>(field(3));
  time.tm_hour = static_cast<int>(field(4));
  time.tm_min = static_cast<int>(field(5));
  time.tm_sec = static_cast<int>(field(6));
  const long long local = AsUtc(time);
  const long long offset = (field(9) * 60 + field(10)) * 60 * (match[8] == "-" ? -1 : 1);
  return {true, (local - offset) * 1000 + field(7),
          match[8].str() + match[9].str() + ":" + match[10].str()};
}

long long MillisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

struct ZoneCase {
  const char* zone;
  const char* offset;  // nullptr where summer time makes it either of two
};

TEST(DateTimeStamp, ShowsTheLocalDateAndTimeToTheMillisecondAndTheZonesOffset) {
  const ZoneCase cases[] = {
      {"IST-5:30", "+05:30"}, {"EST5", "-05:00"},   {"NST3:30", "-03:30"},  {"UTC0", "+00:00"},
      {"XYZ-14", "+14:00"},   {"EST5EDT", nullptr}, {"CET-1CEST", nullptr},
  };
  const CQuillet::Options dateTime{LogSync::Never, LogStart::Replace, LogStamp::DateTime};
  for (const ZoneCase& c : cases) {
    for (const int format : {LogFormat::Text, LogFormat::Html}) {
      const Zone zone(c.zone);
      const TempDir dir;
      long long before = 0;
      long long after = 0;
      // Each thread keeps the last second it converted, in the zone of then:
      // a thread of its own converts in this case's zone.
      std::thread([&] {
        CQuillet log(dir / "log", format, dateTime);
        before = MillisecondsNow();
        log.Write("an entry", LogLevel::Normal);
        after = MillisecondsNow();
      }).join();
      const std::string where = std::string(c.zone) + ", format " + std::to_string(format);

      const std::string bytes = ReadFile(LogFile(dir / "log", format));
      const std::string header = OnDisk(HeaderBytes(format, "##/##/####", "##:##:##"));
      ASSERT_TRUE(log_pattern::Matches(bytes.substr(0, header.size()), header))
          << where << ": the header is not as ever:\n"
          << bytes;
      const std::string entry = bytes.substr(header.size());
      const std::string opening = format == LogFormat::Html ? OnDisk(kHtmlIndent) + kBlack : "";
      ASSERT_EQ(entry.substr(0, opening.size()), opening) << where << ":\n" << bytes;
      const Stamp stamp = Read(entry.substr(opening.size()));
      ASSERT_TRUE(stamp.read) << where << ": the entry has no DateTime stamp:\n" << entry;
      const std::string stampText = entry.substr(opening.size(), 30);
      EXPECT_EQ(OnDisk(EntryBytes(format, LogLevel::Normal, stampText, "an entry")) +
                    OnDisk(TrailerBytes(format)),
                entry)
          << where;
      if (c.offset != nullptr) {
        EXPECT_EQ(stamp.offset, c.offset) << where << ": " << stampText;
      }
      EXPECT_LE(before, stamp.utcMilliseconds) << where << ": " << stampText;
      EXPECT_LE(stamp.utcMilliseconds, after)
          << where << ": " << stampText << " is not the instant of the Write";
    }
  }
}

}  // namespace
