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
#include "support/daily_cases.h"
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

class DailyRotation : public ::testing::TestWithParam<int> {};

TEST_P(DailyRotation, TheFirstEntryOfANewDayRotatesAndTheFileIsNamedByItsDay) {
  ASSERT_TRUE(kInBerlin);
  const int format = GetParam();
  const std::string ext = Extension(format);
  std::vector<DailyCase> cases = DailyCasesOfAnyZone(ext);
  const std::vector<DailyCase> summerTime =
      DailyCasesOverSummerTime(ext, {2027, 3, 28}, {2027, 10, 31}, 3);
  cases.insert(cases.end(), summerTime.begin(), summerTime.end());
  for (const DailyCase& test : cases) {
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
      EXPECT_EQ(ReadFile(dir / file.name), ExpectedBytes(test, file, format) + trailer)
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
  const DailyCase test{"continued the next day",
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
            ExpectedBytes(test, test.files[0], format) + TrailerBytes(format))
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
