#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/log_bytes.h"

// Cases of daily rotation for the programs that set the clock: the moments
// of a log's pieces, as local times, and the files the log should hold
// after them. The moments are the zone's own, converted by the C library
// that the log converts with, so the cases hold in any zone.
namespace test_support {

inline std::string LocalStamp(std::time_t second, const char* format) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &second);
#else
  localtime_r(&second, &local);
#endif
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// The second of a local time in the program's zone, where the clock shows
// it once.
inline std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// One file the log should hold: its name, and the moments of its pieces,
// the first of which (the Open, or the entry that rotated) stamps its header.
struct ExpectedFile {
  std::string name;
  std::vector<std::size_t> moments;  // indexes into the case's moments; 0 is the Open
};

struct DailyCase {
  const char* what;
  std::vector<std::time_t> moments;  // the Open's, then each entry's
  std::vector<ExpectedFile> files;
  std::uint64_t atBytes = 0;
  int keep = 0;
};

// The file's header and entries as they stand on the disk, entry N's text
// "entry N"; a rotated page's trailer is the caller's to add.
inline std::string ExpectedBytes(const DailyCase& test, const ExpectedFile& file, int format) {
  const std::time_t begun = test.moments[file.moments.front()];
  std::string bytes =
      HeaderBytes(format, LocalStamp(begun, "%d/%m/%Y"), LocalStamp(begun, "%H:%M:%S"));
  for (const std::size_t moment : file.moments) {
    if (moment == 0) continue;
    bytes += EntryBytes(format, LogLevel::Normal, LocalStamp(test.moments[moment], "%H:%M:%S"),
                        "entry " + std::to_string(moment));
  }
  return OnDisk(bytes);
}

// The cases that any zone shows alike: midnight, a day without entries,
// rotation by size within a day, and keeping the newest days. ext is the
// layout's extension.
inline std::vector<DailyCase> DailyCasesOfAnyZone(const std::string& ext) {
  return {
      {"at midnight",
       {Local(2027, 1, 1, 23, 59, 0), Local(2027, 1, 1, 23, 59, 59), Local(2027, 1, 2, 0, 0, 0)},
       {{"log.2027-01-01" + ext, {0, 1}}, {"log" + ext, {2}}}},
      {"after a day with no entries",
       {Local(2027, 1, 1, 12, 0, 0), Local(2027, 1, 1, 12, 0, 1), Local(2027, 1, 3, 9, 0, 0)},
       {{"log.2027-01-01" + ext, {0, 1}}, {"log" + ext, {2}}}},
      {"by size within a day as well: the day's files numbered in turn",
       {Local(2027, 1, 1, 10, 0, 0), Local(2027, 1, 1, 10, 0, 1), Local(2027, 1, 1, 10, 0, 2),
        Local(2027, 1, 1, 10, 0, 3), Local(2027, 1, 2, 10, 0, 0)},
       {{"log.2027-01-01" + ext, {0, 1}},
        {"log.2027-01-01.1" + ext, {2}},
        {"log.2027-01-01.2" + ext, {3}},
        {"log" + ext, {4}}},
       1},
      {"keeping the 2 newest days",
       {Local(2027, 1, 1, 10, 0, 0), Local(2027, 1, 1, 10, 0, 1), Local(2027, 1, 2, 10, 0, 0),
        Local(2027, 1, 3, 10, 0, 0), Local(2027, 1, 4, 10, 0, 0)},
       {{"log.2027-01-02" + ext, {2}}, {"log.2027-01-03" + ext, {3}}, {"log" + ext, {4}}},
       0,
       2},
  };
}

// A day of the calendar, and its name in a rotated file's, 2027-03-28.
struct Day {
  int year;
  int month;
  int day;
};

inline std::string NameOf(Day day) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d", day.year, day.month, day.day);
  return name;
}

// The cases of a zone with summer time, whose clocks go forward from 02:00
// to 03:00 on the day forward and back by an hour at backAt o'clock of
// summer time on the day back: a day of 23 hours and one of 25 rotate
// once, at their midnight.
inline std::vector<DailyCase> DailyCasesOverSummerTime(const std::string& ext, Day forward,
                                                       Day back, int backAt) {
  const std::time_t summer = Local(back.year, back.month, back.day, backAt - 2, 30, 0);
  return {
      {"over the night the clocks go forward, a day of 23 hours",
       {Local(forward.year, forward.month, forward.day, 0, 30, 0),
        Local(forward.year, forward.month, forward.day, 1, 59, 59),
        Local(forward.year, forward.month, forward.day, 3, 0, 0),
        Local(forward.year, forward.month, forward.day, 23, 59, 59),
        Local(forward.year, forward.month, forward.day + 1, 0, 0, 0)},
       {{"log." + NameOf(forward) + ext, {0, 1, 2, 3}}, {"log" + ext, {4}}}},
      {"over the night the clocks go back, an hour twice",
       {summer, summer + 3600, summer + 7200, Local(back.year, back.month, back.day, 23, 59, 59),
        Local(back.year, back.month, back.day + 1, 0, 0, 1)},
       {{"log." + NameOf(back) + ext, {0, 1, 2, 3}}, {"log" + ext, {4}}}},
  };
}

}  // namespace test_support
