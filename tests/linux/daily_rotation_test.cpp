// Rotation at the first entry of a new local day, through a clock of this
// program's own: it replaces the C library's time by one that shows the
// second the test sets. The program runs in a zone with summer time, so
// that a day of 23 hours and one of 25 are among the cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/shown_time.h"
#include "support/temp_dir.h"

namespace {

using namespace test_support;

// The zone is read once, at the first Open, so it is set before any.
const bool kInBerlin = [] {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return true;
}();

std::string LocalStamp(std::time_t second, const char* format) {
  std::tm local{};
  localtime_r(&second, &local);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// The second of a local time in Berlin, where the clock shows it once.
std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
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

struct Case {
  const char* what;
  std::vector<std::time_t> moments;  // the Open's, then each entry's
  std::vector<ExpectedFile> files;
  std::uint64_t atBytes = 0;
  int keep = 0;
};

std::string Expected(const Case& test, const ExpectedFile& file, int format) {
  const std::time_t begun = test.moments[file.moments.front()];
  std::string bytes =
      HeaderBytes(format, LocalStamp(begun, "%d/%m/%Y"), LocalStamp(begun, "%H:%M:%S"));
  for (const std::size_t moment : file.moments) {
    if (moment == 0) continue;
    bytes += EntryBytes(format, LogLevel::Normal, LocalStamp(test.moments[moment], "%H:%M:%S"),
                        "entry " + std::to_string(moment));
  }
  return bytes;
}

class DailyRotation : public ::testing::TestWithParam<int> {};

TEST_P(DailyRotation, TheFirstEntryOfANewDayRotatesAndTheFileIsNamedByItsDay) {
  ASSERT_TRUE(kInBerlin);
  const int format = GetParam();
  const std::string ext = Extension(format);
  const std::time_t fallBack = Local(2027, 10, 31, 1, 30, 0);  // CEST; an hour later, 02:30 twice
  const Case cases[] = {
      {"at midnight",
       {Local(2027, 1, 1, 23, 59, 0), Local(2027, 1, 1, 23, 59, 59), Local(2027, 1, 2, 0, 0, 0)},
       {{"log.2027-01-01" + ext, {0, 1}}, {"log" + ext, {2}}}},
      {"after a day with no entries",
       {Local(2027, 1, 1, 12, 0, 0), Local(2027, 1, 1, 12, 0, 1), Local(2027, 1, 3, 9, 0, 0)},
       {{"log.2027-01-01" + ext, {0, 1}}, {"log" + ext, {2}}}},
      {"over the night the clocks go forward, a day of 23 hours",
       {Local(2027, 3, 28, 0, 30, 0), Local(2027, 3, 28, 1, 59, 59), Local(2027, 3, 28, 3, 0, 0),
        Local(2027, 3, 28, 23, 59, 59), Local(2027, 3, 29, 0, 0, 0)},
       {{"log.2027-03-28" + ext, {0, 1, 2, 3}}, {"log" + ext, {4}}}},
      {"over the night the clocks go back, 02:30 twice",
       {fallBack, fallBack + 3600, fallBack + 7200, Local(2027, 10, 31, 23, 59, 59),
        Local(2027, 11, 1, 0, 0, 1)},
       {{"log.2027-10-31" + ext, {0, 1, 2, 3}}, {"log" + ext, {4}}}},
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
  for (const Case& test : cases) {
    const TempDir dir;
    CQuillet::Options options;
    options.rotateDaily = true;
    options.rotateAtBytes = test.atBytes;
    options.keep = test.keep;
    shownSecond = test.moments[0];
    CQuillet log(dir / "log", format, options);
    for (std::size_t moment = 1; moment < test.moments.size(); ++moment) {
      shownSecond = test.moments[moment];
      log.Write("entry " + std::to_string(moment), LogLevel::Normal);
    }
    shownSecond = -1;

    std::set<std::string> names{WritersGateOf("log" + ext)};
    for (const ExpectedFile& file : test.files) {
      names.insert(file.name);
      const std::string trailer = file.name == "log" + ext ? "" : TrailerBytes(format);
      EXPECT_EQ(ReadFile(dir / file.name), Expected(test, file, format) + trailer)
          << test.what << ": " << file.name << " holds other entries or another header";
    }
    EXPECT_EQ(FilesUnder(dir.Path()), names)
        << test.what << ": the log's files are named otherwise";
    log.Close();
  }
}

// A log closed one day and continued with Append on a later one: its
// start rotates the older file, whose page ends with its one trailer, and
// the new file holds the new run alone.
TEST_P(DailyRotation, AStartWithAppendOnALaterDayRotatesTheOlderFileFirst) {
  const int format = GetParam();
  const std::string ext = Extension(format);
  const Case test{"continued the next day",
                  {Local(2027, 1, 1, 22, 0, 0), Local(2027, 1, 1, 22, 0, 1),
                   Local(2027, 1, 2, 8, 0, 0), Local(2027, 1, 2, 8, 0, 1)},
                  {{"log.2027-01-01" + ext, {0, 1}}, {"log" + ext, {}}}};
  const TempDir dir;
  CQuillet::Options options;
  options.rotateDaily = true;
  options.start = LogStart::Append;
  shownSecond = test.moments[0];
  CQuillet log(dir / "log", format, options);
  shownSecond = test.moments[1];
  log.Write("entry 1", LogLevel::Normal);
  log.Close();
  shownSecond = test.moments[2];
  log.Open(dir / "log", format, options);
  shownSecond = test.moments[3];
  log.Write("entry 3", LogLevel::Normal);
  shownSecond = -1;
  EXPECT_EQ(ReadFile(dir / test.files[0].name),
            Expected(test, test.files[0], format) + TrailerBytes(format))
      << "the older day's page lacks its trailer or holds it twice";
  EXPECT_EQ(ReadFile(dir / test.files[1].name),
            HeaderBytes(format, "02/01/2027", "08:00:00") +
                EntryBytes(format, LogLevel::Normal, "08:00:01", "entry 3"))
      << "the new day's file holds another header or other entries";
  EXPECT_EQ(FilesUnder(dir.Path()), (std::set<std::string>{test.files[0].name, test.files[1].name,
                                                           WritersGateOf(test.files[1].name)}));
  log.Close();
}

INSTANTIATE_TEST_SUITE_P(BuiltInRotation, DailyRotation,
                         ::testing::Values(LogFormat::Text, LogFormat::Html), [](const auto& info) {
                           return std::string(info.param == LogFormat::Html ? "Html" : "Text");
                         });

}  // namespace
