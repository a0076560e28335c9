// Every stamp is the local time of the zone the program runs in, read from
// the system's zone data even when the program has only one descriptor left
// for the log. The demo is the program: it writes its logs in the folder it
// is started in.
#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "demo_run.h"
#include "support/files.h"

namespace {

using namespace test_support;

// The stamps, in the given strftime format, of every second from first to
// last on a clock offset seconds ahead of UTC.
std::set<std::string> Stamps(std::time_t first, std::time_t last, long offset, const char* format) {
  std::set<std::string> stamps;
  for (std::time_t second = first; second <= last; ++second) {
    const std::time_t shifted = second + offset;
    std::tm clock{};
    gmtime_r(&shifted, &clock);
    char text[64];
    stamps.insert(std::string(text, std::strftime(text, sizeof text, format, &clock)));
  }
  return stamps;
}

struct ZoneCase {
  const char* zone;
  long hoursAheadOfUtc;  // neither zone has summer time
  int descriptors;       // 4: with input, output and error open, one is left
};

// The sanitizers' own checks need descriptors of their own while the log
// holds the last one.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kOneDescriptorLeftCanRun = false;
#else
constexpr bool kOneDescriptorLeftCanRun = true;
#endif

TEST(LocalTime, EveryStampIsTheTimeOfTheProgramsZone) {
  const ZoneCase cases[] = {
      {"XYZ-14", 14, 0},
      {"Asia/Tokyo", 9, 4},
  };
  for (const ZoneCase& c : cases) {
    if (c.descriptors != 0 && !kOneDescriptorLeftCanRun) {
      std::cout << "Left out, as the sanitizers need descriptors of their own: " << c.zone
                << " with one descriptor left\n";
      continue;
    }
    const TempDir dir;
    const std::time_t before = std::time(nullptr);
    const std::string limit =
        c.descriptors == 0 ? "" : "ulimit -n " + std::to_string(c.descriptors) + " && ";
    const DemoRun run = RunDemo(dir, limit + "export TZ='" + c.zone + "'");
    ASSERT_EQ(run.exitStatus, 0) << c.zone << ": the demo failed, saying: " << run.output;
    const std::time_t after = std::time(nullptr);
    const long offset = c.hoursAheadOfUtc * 3600;
    const auto headers = Stamps(before, after, offset, "Created on %d/%m/%Y at %H:%M:%S");
    const auto entries = Stamps(before, after, offset, "%H:%M:%S");

    std::istringstream lines(ReadFile(dir / "log.log"));
    std::string line;
    for (int header = 0; header < 4; ++header) std::getline(lines, line);
    EXPECT_EQ(headers.count(line), 1U)
        << c.zone << ": the header says \"" << line << "\", not the zone's local time";
    for (int skipped = 0; skipped < 2; ++skipped) std::getline(lines, line);
    int stamped = 0;
    while (std::getline(lines, line)) {
      EXPECT_EQ(entries.count(line.substr(0, 8)), 1U)
          << c.zone << ": the entry \"" << line << "\" is not stamped with the zone's local time";
      ++stamped;
    }
    EXPECT_EQ(stamped, 8) << c.zone << ": the demo wrote 8 entries";
  }
}

}  // namespace
