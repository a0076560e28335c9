// The log renamed away between two calls, as logrotate renames it: the next
// call starts it again under its name, and the renamed file keeps every
// entry before. Through two mounts the rename is made through the other
// one, as by another machine; the first mount still has the old name in its
// cache for a while, and calls meanwhile are refused, each reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "file_system_test.h"
#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/messages.h"

namespace filesystems {
namespace {

using namespace test_support;
using namespace log_pattern;
using Clock = std::chrono::steady_clock;

constexpr int kRenames = 5;
constexpr int kEntriesBetween = 20;
constexpr auto kLongestRefusal = std::chrono::seconds(10);

std::string EntryText(int number) { return "entry " + std::to_string(number); }

// The calls refused after the renames, and the longest time one entry was
// refused for.
struct Refusals {
  int calls = 0;
  Clock::duration longest{};
};

std::string Told(const Refusals& refusals) {
  if (refusals.calls == 0) return "none";
  return std::to_string(refusals.calls) + ", each \"Cannot open file\", for up to " +
         std::to_string(
             std::chrono::duration_cast<std::chrono::milliseconds>(refusals.longest).count()) +
         " ms after a rename";
}

class RenamedLog : public FileSystemTest {
 protected:
  // Writes the entry, calling again every 10 ms while the call is refused
  // (for 10 s at most); each refusal must be "Cannot open file".
  ::testing::AssertionResult WriteAgainWhileRefused(CQuillet& log, int number,
                                                    Refusals& refusals) const {
    const auto start = Clock::now();
    const int before = refusals.calls;
    for (;;) {
      const std::string message =
          MessageOf([&] { log.Write(EntryText(number), LogLevel::Normal); });
      if (message.empty()) break;
      ++refusals.calls;
      if (message != CannotOpen(Mounted().Folder() + "/log.log") ||
          Clock::now() - start > kLongestRefusal) {
        return ::testing::AssertionFailure() << "entry " << number << " was refused: " << message;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (refusals.calls > before)
      refusals.longest = std::max(refusals.longest, Clock::now() - start);
    return ::testing::AssertionSuccess();
  }
};

TEST_P(RenamedLog, IsStartedAgainAndNothingIsLost) {
  const std::string renamer = Mounted().Folders().back();
  CQuillet log(Mounted().Folder() + "/log", LogFormat::Text);
  std::string expected = Header(LogFormat::Text);
  Refusals refusals;
  int number = 0;
  for (int rename = 1; rename <= kRenames + 1; ++rename) {
    for (int entry = 0; entry < kEntriesBetween; ++entry, ++number) {
      ASSERT_TRUE(WriteAgainWhileRefused(log, number, refusals));
      expected += Entry(LogFormat::Text, LogLevel::Normal, EntryText(number));
    }
    if (rename > kRenames) break;
    const std::string renamed = "/log.log." + std::to_string(rename);
    std::filesystem::rename(renamer + "/log.log", renamer + renamed);
    EXPECT_TRUE(Holds(ReadFile(Mounted().Stored() + renamed), expected))
        << "the file renamed at rename " << rename;
    expected.clear();
  }
  EXPECT_EQ(MessageOf([&] { log.Close(); }), "");
  EXPECT_TRUE(Holds(ReadFile(Mounted().Stored() + "/log.log"), expected))
      << "the log started again after the last rename";
  if (!Is().severalMachines) {
    EXPECT_EQ(refusals.calls, 0) << "calls after a rename were refused";
  }
  std::cout << "Figure: renamed log, " << Described() << ": " << kRenames
            << " renames between calls" << (Is().severalMachines ? " through the other mount" : "")
            << ", the log started again after each; " << number << " entries, "
            << (HasFailure() ? "not all found once in order" : "each found once, in order")
            << "; calls refused meanwhile: " << Told(refusals) << "\n";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RenamedLog, ::testing::ValuesIn(EveryKind()), NameOf);

}  // namespace
}  // namespace filesystems
