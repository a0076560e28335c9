// Daily rotation on Windows, through a clock of this program's own that
// shows the second the test sets: the first entry of a new local day
// rotates the file, which is named by the day its header gives. The program
// runs in a zone with summer time, which it is given at its start
// (CMakeLists.txt), so that a day of 23 hours and one of 25 are among the
// cases.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "logwriter/quillet.h"
#include "shown_time.h"
#include "support/daily_cases.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/temp_dir.h"

namespace {

using namespace test_support;

// Writes the case's log, an entry at each of its moments after the Open's,
// and holds its files to the case's.
void ExpectTheCasesFiles(const DailyCase& test, int format) {
  const std::string ext = Extension(format);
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

  std::set<std::string> names;
  for (const ExpectedFile& file : test.files) {
    names.insert(file.name);
    const std::string trailer = file.name == "log" + ext ? "" : OnDisk(TrailerBytes(format));
    EXPECT_EQ(ReadFile(dir / file.name), ExpectedBytes(test, file, format) + trailer)
        << test.what << ": " << file.name << " holds other entries or another header";
  }
  EXPECT_EQ(FilesUnder(dir.Path()), names) << test.what << ": the log's files are named otherwise";
  log.Close();
}

class WindowsDailyRotation : public ::testing::TestWithParam<int> {};

TEST_P(WindowsDailyRotation, TheFirstEntryOfANewDayRotatesAndTheFileIsNamedByItsDay) {
  const ShownTime clock;
  for (const DailyCase& test : DailyCasesOfAnyZone(Extension(GetParam()))) {
    ExpectTheCasesFiles(test, GetParam());
  }
}

// The zone is TZ's, EST5EDT: the C run-time library gives a zone of TZ
// with summer time the United States' rules, in 2027 forward on 14 March
// and back at 02:00 on 7 November. Wine applies them only to the TZ that a
// program starts with, not to one it sets itself.
TEST_P(WindowsDailyRotation, OverBothChangesOfSummerTimeEachDayRotatesOnceAtItsMidnight) {
  ASSERT_EQ(Local(2027, 3, 14, 3, 0, 0) - Local(2027, 3, 14, 1, 59, 59), 1)
      << "the clocks do not go forward on 14 March: the program runs without TZ=EST5EDT";
  ASSERT_EQ(LocalStamp(Local(2027, 11, 7, 0, 59, 59) + 7200, "%H:%M:%S"), "01:59:59")
      << "the clocks do not go back on 7 November: the program runs without TZ=EST5EDT";
  const ShownTime clock;
  for (const DailyCase& test :
       DailyCasesOverSummerTime(Extension(GetParam()), {2027, 3, 14}, {2027, 11, 7}, 2)) {
    ExpectTheCasesFiles(test, GetParam());
  }
}

// A log closed one day and continued with Append on a later one: its start
// rotates the older file, whose page ends with its one trailer, and the new
// file holds the new run alone.
TEST_P(WindowsDailyRotation, AStartWithAppendOnALaterDayRotatesTheOlderFileFirst) {
  const int format = GetParam();
  const std::string ext = Extension(format);
  const DailyCase test{"continued the next day",
                       {Local(2027, 1, 1, 22, 0, 0), Local(2027, 1, 1, 22, 0, 1),
                        Local(2027, 1, 2, 8, 0, 0), Local(2027, 1, 2, 8, 0, 1)},
                       {{"log.2027-01-01" + ext, {0, 1}}}};
  const TempDir dir;
  const ShownTime clock;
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
            ExpectedBytes(test, test.files[0], format) + OnDisk(TrailerBytes(format)))
      << "the older day's page lacks its trailer or holds it twice";
  EXPECT_EQ(ReadFile(dir / ("log" + ext)),
            OnDisk(HeaderBytes(format, "02/01/2027", "08:00:00") +
                   EntryBytes(format, LogLevel::Normal, "08:00:01", "entry 3")))
      << "the new day's file holds another header or other entries";
  EXPECT_EQ(FilesUnder(dir.Path()), (std::set<std::string>{test.files[0].name, "log" + ext}));
  log.Close();
}

INSTANTIATE_TEST_SUITE_P(BuiltInRotation, WindowsDailyRotation,
                         ::testing::Values(LogFormat::Text, LogFormat::Html), [](const auto& info) {
                           return std::string(info.param == LogFormat::Html ? "Html" : "Text");
                         });

}  // namespace
