// An HTML log rotated by logrotate, each file opened in Chromium as a reader
// would open it (the compressed ones unpacked first, as gunzip leaves them):
// every page shows its entries, coloured, and together they are the whole
// log in order; only the first page has the title and the heading, since a
// log started again by the next entry has no header.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "logwriter/quillet.h"
#include "pipeline_test.h"
#include "rotated_log.h"
#include "rotation.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"
#include "support/process.h"

namespace {

using namespace pipeline;
using test_support::ReadFile;

// A few pages at one rotation a second.
constexpr long kEntries = 3'000;
constexpr long kIntervalMicroseconds = 2'000;
// Smaller files than the other tests', for a handful of pages.
constexpr std::uintmax_t kPageSize = std::uintmax_t{40} * 1024;
const std::string kBrowserFolder = QUILLET_SOURCE_DIR "/tests/browser";

// Why the browser cannot be run here, and how to set it up; empty when it can.
std::string MissingBrowser() {
  if (FindTool("node").empty() || FindTool("chromium").empty() ||
      !fs::exists(kBrowserFolder + "/node_modules/playwright-core")) {
    return "the browser test is not set up: apt-get install nodejs npm chromium "
           "fonts-liberation, then npm ci in tests/browser (./run.sh test does both)";
  }
  return "";
}

std::string Colour(int level) {
  return level == LogLevel::Normal    ? "rgb(0, 0, 0)"
         : level == LogLevel::Warning ? "rgb(0, 0, 255)"
                                      : "rgb(255, 0, 0)";
}

// The lines page-view.mjs prints for a page holding these entries, with
// '#' for each digit of a time.
std::string PageAsShown(const std::string& name, bool first, const std::vector<Numbered>& entries) {
  std::string shown = "page " + name + "\ntitle " + (first ? "Log File" : "") + "\nheading " +
                      (first ? "Quillet" : "") + "\n";
  for (const Numbered& entry : entries) {
    const int level = test_support::NumberedLevel(entry.number);
    shown += "entry " + Colour(level) + " ##:##:##" + test_support::Marker(level) +
             test_support::NumberedText(kNumberedWriter, entry.writer, entry.number) + "\n";
  }
  return shown;
}

class RotatedHtmlLog : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    if (IsSkipped()) return;
    if (const std::string missing = MissingBrowser(); !missing.empty()) {
      GTEST_SKIP() << "skipped: " << missing;
    }
  }
};

TEST_F(RotatedHtmlLog, EveryPageShowsItsEntriesAndOnlyTheFirstTheHeading) {
  const std::string pages = dir / "pages";
  fs::create_directory(pages);
  Logrotate logrotate = MakeLogrotate();
  Process writer = StartWriter({LogFormat::Html, kEntries, kIntervalMicroseconds});
  RotateWhileRunning(writer, logrotate, LogFile(LogFormat::Html), kPageSize);
  ASSERT_TRUE(NeverRefused(writer));
  const RotatedLog rotated = ReadRotatedLog(LogFile(LogFormat::Html), LogFormat::Html);
  ASSERT_GE(rotated.rotations, 3u) << "logrotate ran " << logrotate.Runs() << " times";

  std::vector<std::string> command = {FindTool("node"),
                                      QUILLET_SOURCE_DIR "/tests/pipeline/page-view.mjs"};
  std::string expected;
  for (std::size_t at = 0; at < rotated.files.size(); ++at) {
    const LogPiece& file = rotated.files[at];
    std::string name = file.name;  // gunzip leaves log.2.html of log.2.html.gz
    if (fs::path(name).extension() == ".gz") name.resize(name.size() - 3);
    test_support::WriteFile(pages + "/" + name, file.bytes);
    command.push_back(pages + "/" + name);
    expected += PageAsShown(name, at == 0, file.entries);
  }
  Process view(command, dir / "shown", dir / "view.err");
  view.Wait();
  ASSERT_TRUE(view.Succeeded()) << "page-view.mjs " << view.HowItEnded() << ":\n"
                                << ReadFile(dir / "view.err");
  const std::string shown = ReadFile(dir / "shown");
  const bool asWritten = test_support::log_pattern::Matches(shown, expected);
  EXPECT_TRUE(test_support::log_pattern::Holds(shown, expected)) << "in what Chromium showed";
  EXPECT_EQ(DepartureFrom(NumbersByProcess(rotated.files)[0], kEntries), "");
  std::cout << "Figure: an HTML log of " << kEntries << " entries renamed " << rotated.rotations
            << " times by logrotate, its " << rotated.files.size() << " pages in Chromium: "
            << (asWritten ? "the entries whole, coloured and in order, only the first page "
                            "with the title and the heading"
                          : "not as written")
            << "\n";
}

}  // namespace
