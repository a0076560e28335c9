#include "logwriter/quillet.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <filesystem>
#include <string>
#include <type_traits>

#include "tests/support/files.h"
#include "tests/support/log_bytes.h"
#include "tests/support/log_pattern.h"
#include "tests/support/messages.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

static_assert(!std::is_copy_constructible_v<CQuillet> && !std::is_copy_assignable_v<CQuillet>);
static_assert(std::is_nothrow_destructible_v<CQuillet>);

class QuilletFile : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string log = dir / "log";
};

TEST(QuilletException, MessageIsPrefixAndDetail) {
  EXPECT_EQ(CQuillet::Exception("detail").GetMessage(), "CQuillet Exception : detail");
  EXPECT_EQ(CQuillet::Exception("").GetMessage(), "CQuillet Exception : ");
}

TEST_F(QuilletFile, ConstructionCreatesTheFileNamedByFormatCode) {
  const struct {
    int format;
    const char* extension;
    const std::string& header;
  } cases[] = {{1, ".html", kHtmlHeader},
               {0, ".log", kTextHeader},
               {2, ".log", kTextHeader},
               {-5, ".log", kTextHeader}};
  for (const auto& c : cases) {
    const TempDir here;
    const CQuillet quillet(here / "log", c.format);
    EXPECT_EQ(MaskTimes(ReadFile(here / "log" + c.extension)), OnDisk(c.header))
        << "format " << c.format;
    EXPECT_EQ(std::distance(fs::directory_iterator(here.path()), fs::directory_iterator()), 1)
        << "format " << c.format << " made more than one file";
  }
}

TEST_F(QuilletFile, NameIsUsedAsGiven) {
  const CQuillet quillet(dir / "a.html", LogFormat::Html);
  EXPECT_TRUE(fs::exists(dir / "a.html.html"));
}

TEST_F(QuilletFile, WholeLogOfEachLayout) {
  {
    CQuillet html(log, LogFormat::Html);
    html.Write("first", LogLevel::Normal);
    html.Write("second", LogLevel::Error);
    html.Close();
  }
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")),
            OnDisk(kHtmlHeader + kHtmlIndent + kBlack + "hh:mm:ss -------> first" + kHtmlEntryEnd +
                   kHtmlIndent + kRed + "hh:mm:ss |ERROR|> second" + kHtmlEntryEnd + kHtmlTrailer));

  CQuillet text(log, LogFormat::Text);
  text.Write("first", LogLevel::Warning);
  const std::string beforeClose = ReadFile(log + ".log");
  text.Close();
  EXPECT_EQ(ReadFile(log + ".log"), beforeClose) << "Close added bytes to a plain-text log";
  EXPECT_EQ(MaskTimes(beforeClose), OnDisk(kTextHeader + "hh:mm:ss WARNING: first\n"));
}

TEST_F(QuilletFile, DestructionFinishesAnOpenLog) {
  { const CQuillet html(log, LogFormat::Html); }
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(kHtmlHeader + kHtmlTrailer));
}

TEST_F(QuilletFile, DestructionDropsAFailingClose) {
  const TempDir gone;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    const CQuillet html(gone / "log", LogFormat::Html);
    fs::remove_all(gone.path());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(QuilletFile, AnOlderFileIsReplaced) {
  WriteFile(log + ".log", "old content\n");
  const CQuillet quillet(log, LogFormat::Text);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader));
}

TEST_F(QuilletFile, AnEmptyDirectoryOfTheNameIsReplaced) {
  fs::create_directory(log + ".log");
  const CQuillet quillet(log, LogFormat::Text);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader));
}

TEST_F(QuilletFile, AFileThatCannotBeRemovedIsTheLibrarysError) {
  fs::create_directory(log + ".html");
  WriteFile(log + ".html/inside", "x");
  EXPECT_THROW(CQuillet(log, LogFormat::Html), boost::filesystem::filesystem_error);
  EXPECT_EQ(ReadFile(log + ".html/inside"), "x");
}

TEST_F(QuilletFile, OpenOnAnOpenLogIsRefusedAndChangesNothing) {
  CQuillet quillet(log, LogFormat::Html);
  quillet.Write("kept", LogLevel::Warning);
  const std::string before = ReadFile(log + ".html");

  EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Html); }), kInUse);
  EXPECT_EQ(MessageOf([&] { quillet.Open(dir / "other", LogFormat::Text); }), kInUse);
  EXPECT_EQ(ReadFile(log + ".html"), before);
  EXPECT_FALSE(fs::exists(dir / "other.log"));

  quillet.Write("after", LogLevel::Normal);
  EXPECT_EQ(
      MaskTimes(ReadFile(log + ".html")),
      MaskTimes(before) + OnDisk(kHtmlIndent + kBlack + "hh:mm:ss -------> after" + kHtmlEntryEnd));
}

TEST_F(QuilletFile, WriteAndCloseNeedAnOpenLog) {
  CQuillet quillet(log, LogFormat::Text);
  quillet.Close();
  EXPECT_EQ(MessageOf([&] { quillet.Write("x", LogLevel::Normal); }), kNotOpened);
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), kNotOpened);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader));
}

TEST_F(QuilletFile, AFileDeletedBetweenWritesIsCreatedAgain) {
  CQuillet quillet(log, LogFormat::Text);
  quillet.Write("first", LogLevel::Normal);
  fs::remove(log + ".log");
  quillet.Write("second", LogLevel::Error);
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk("hh:mm:ss |ERROR|> second\n"));
}

TEST_F(QuilletFile, CloseOfADeletedPlainTextLogLeavesItEmpty) {
  CQuillet quillet(log, LogFormat::Text);
  fs::remove(log + ".log");
  quillet.Close();
  EXPECT_TRUE(fs::exists(log + ".log"));
  EXPECT_EQ(ReadFile(log + ".log"), "");
}

TEST_F(QuilletFile, CloseThenOpenWithTheOtherFormat) {
  CQuillet quillet(log, LogFormat::Html);
  quillet.Close();
  quillet.Open(log, LogFormat::Text);
  quillet.Write("text", LogLevel::Normal);
  quillet.Close();
  EXPECT_EQ(MaskTimes(ReadFile(log + ".html")), OnDisk(kHtmlHeader + kHtmlTrailer));
  EXPECT_EQ(MaskTimes(ReadFile(log + ".log")), OnDisk(kTextHeader + "hh:mm:ss -------> text\n"));
}

TEST_F(QuilletFile, AMissingDirectoryCannotBeOpened) {
  const std::string name = dir / "nodir/log";
  EXPECT_EQ(MessageOf([&] { CQuillet(name, LogFormat::Html); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { CQuillet(name, LogFormat::Text); }), CannotOpen(name + ".log"));
}

TEST_F(QuilletFile, ARefusedOpenLeavesTheLogOpenOnTheSameFile) {
  const std::string name = dir / "nodir/log";
  CQuillet quillet(log, LogFormat::Text);
  quillet.Close();

  EXPECT_EQ(MessageOf([&] { quillet.Open(name, LogFormat::Html); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { quillet.Write("x", 0); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { quillet.Close(); }), CannotOpen(name + ".html"));
  EXPECT_EQ(MessageOf([&] { quillet.Open(log, LogFormat::Text); }), kInUse);

  // Once the directory exists, the same object reaches the same file.
  fs::create_directory(dir / "nodir");
  quillet.Write("found", LogLevel::Warning);
  quillet.Close();
  EXPECT_EQ(MaskTimes(ReadFile(name + ".html")),
            OnDisk(kHtmlIndent + kBlue + "hh:mm:ss WARNING: found" + kHtmlEntryEnd + kHtmlTrailer));
}

}  // namespace
