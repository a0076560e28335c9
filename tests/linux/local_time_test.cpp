// Every stamp is the local time of the zone the program runs in, read from
// the system's zone data even when the program has only one descriptor left
// for the log. The demo is the program: it writes its logs in the folder it
// is started in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/files.h"

namespace {

using namespace test_support;

// Starts the demo in dir under the zone, its input /dev/null, its output
// in dir, with descriptors as its limit of open files (0 for the usual
// limit), and waits for it. True when it exited with status 0.
bool RunDemoIn(const TempDir& dir, const char* zone, rlim_t descriptors) {
  const pid_t child = fork();
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open((dir / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.path().c_str()) != 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(output, 2) < 0) {
      _exit(126);
    }
    close_range(3, ~0U, 0);
    setenv("TZ", zone, 1);
    const rlimit limit{descriptors, descriptors};
    if (descriptors != 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    execl(QUILLET_DEMO, QUILLET_DEMO, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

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
  rlim_t descriptors;    // 4: with input, output and error open, one is left
};

TEST(LocalTime, EveryStampIsTheTimeOfTheProgramsZone) {
  const ZoneCase cases[] = {
      {"XYZ-14", 14, 0},
      {"Asia/Tokyo", 9, 4},
  };
  for (const ZoneCase& c : cases) {
    const TempDir dir;
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(RunDemoIn(dir, c.zone, c.descriptors))
        << c.zone << ": the demo failed, saying: " << ReadFile(dir / "console");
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
