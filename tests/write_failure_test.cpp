// Writes that fail for want of room, shown through a link to /dev/full and
// a file-size limit, both of which only POSIX systems offer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "logwriter/quillet.h"
#include "tests/file_size_limit.h"
#include "tests/messages.h"
#include "tests/test_support.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Replaces the log by a link to /dev/full, where every write fails for want
// of space, and back.
class WriteFailure : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string log = dir / "log";

  void Fill(const std::string& file) {
    fs::remove(file);
    fs::create_symlink("/dev/full", file);
  }
  void Free(const std::string& file) { fs::remove(file); }
};

TEST_F(WriteFailure, AFailedWriteIsReportedAndTheNextOneSucceeds) {
  CQuillet quillet(log, LogFormat::Text);
  Fill(log + ".log");
  EXPECT_EQ(MessageOf([&] { quillet.Write("lost", LogLevel::Normal); }), CannotWrite(log + ".log"));
  Free(log + ".log");
  quillet.Write("kept", LogLevel::Normal);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), "hh:mm:ss -------> kept\n");
}

TEST_F(WriteFailure, AFailedCloseLeavesTheLogOpenForAnotherTry) {
  CQuillet quillet(log, LogFormat::Html);
  Fill(log + ".html");
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), CannotWrite(log + ".html"));
  EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Html); }), kInUse);
  Free(log + ".html");
  quillet.Close();
  EXPECT_EQ(ReadFile(log + ".html"), kHtmlTrailer);
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), kNotOpened);
}

TEST_F(WriteFailure, AHeaderPastTheFileSizeLimitIsReportedAndTheLogStaysOpen) {
  CQuillet quillet(log, LogFormat::Text);
  quillet.Close();
  {
    const SmallFileLimit limit(100);
    EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Html); }), CannotWrite(log + ".html"));
    EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Html); }), kInUse);
  }
  quillet.Write("after", LogLevel::Error);
  EXPECT_NE(ReadFile(log + ".html").find("|ERROR|> after"), std::string::npos);
}

}  // namespace
