#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kPause = "Press any key to continue . . . \n";

struct DemoRun {
  int exitStatus;
  std::string output;
};

// Runs the demo through the shell, with no input: first the given set-up
// command in dir, then the program, with both output streams captured.
DemoRun RunDemo(const TempDir& dir, const std::string& setUp = "true") {
  const std::string output = dir / "output.txt";
  const std::string command = "cd '" + dir.path().string() + "' && " + setUp + " && '" +
                              QUILLET_DEMO + "' </dev/null >'" + output + "' 2>&1";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(output)};
}

const std::string kTextLog = kTextHeader +
                             "hh:mm:ss -------> PROGRAM STARTED\n"
                             "hh:mm:ss WARNING: \n"
                             "hh:mm:ss WARNING: This is a Warning\n"
                             "hh:mm:ss WARNING: \n"
                             "hh:mm:ss |ERROR|> \n"
                             "hh:mm:ss |ERROR|> This is an Error\n"
                             "hh:mm:ss |ERROR|> \n"
                             "hh:mm:ss -------> PROGRAM ENDED\n";

std::string HtmlEntry(const std::string& colour, const std::string& line) {
  return kHtmlIndent + colour + "hh:mm:ss " + line + kHtmlEntryEnd;
}

const std::string kHtmlLog =
    kHtmlHeader + HtmlEntry(kBlack, "-------> PROGRAM STARTED") + HtmlEntry(kBlue, "WARNING: ") +
    HtmlEntry(kBlue, "WARNING: This is a Warning") + HtmlEntry(kBlue, "WARNING: ") +
    HtmlEntry(kRed, "|ERROR|> ") + HtmlEntry(kRed, "|ERROR|> This is an Error") +
    HtmlEntry(kRed, "|ERROR|> ") + HtmlEntry(kBlack, "-------> PROGRAM ENDED") + kHtmlTrailer;

TEST(Demo, WritesBothLogsInTheOrderOfItsScript) {
  const TempDir dir;
  const DemoRun run = RunDemo(dir);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kPause);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.html")), kHtmlLog);
}

TEST(Demo, ASecondRunReplacesBothLogs) {
  const TempDir dir;
  RunDemo(dir);
  const DemoRun second = RunDemo(dir);
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.log")), kTextLog);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.html")), kHtmlLog);
}

TEST(Demo, AnOldLogThatCannotBeRemovedIsAnUnknownException) {
  const TempDir dir;
  const DemoRun run = RunDemo(dir, "mkdir log.html && touch log.html/inside");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "Unknown Exception Thrown\n" + kPause);
  EXPECT_FALSE(fs::exists(dir / "log.log"));
}

TEST(Demo, AWorkingDirectoryThatCannotTakeFilesIsReported) {
  const TempDir dir;
  const DemoRun run = RunDemo(dir, "mkdir gone && cd gone && rmdir ../gone");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "CQuillet Exception : Cannot open file \"log.html\"\n" + kPause);
}

TEST(Demo, ASecondLogThatCannotBeCreatedLeavesTheFirstUnfinished) {
  const TempDir dir;
  const DemoRun run = RunDemo(dir, "mkdir log.log && touch log.log/inside");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "Unknown Exception Thrown\n" + kPause);
  EXPECT_EQ(MaskTimes(ReadFile(dir / "log.html")), kHtmlHeader);
}

}  // namespace
