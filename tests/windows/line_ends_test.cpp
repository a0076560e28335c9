// On Windows a log is the layout's bytes with each line end as CR LF and
// nothing else, as the text-mode stream writes them.
#include <gtest/gtest.h>

#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"

namespace {

using namespace test_support;

// The file's bytes with each CR LF as LF; a bare LF stays LF.
std::string WithoutCarriageReturnsBeforeLineFeeds(const std::string& bytes) {
  std::string plain;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') continue;
    plain += bytes[at];
  }
  return plain;
}

std::size_t Count(const std::string& bytes, const std::string& what) {
  std::size_t count = 0;
  for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++count;
  return count;
}

TEST(WindowsLineEnds, EveryLineOfBothLayoutsEndsInCrLf) {
  for (const int format : {LogFormat::Text, LogFormat::Html}) {
    const TempDir dir;
    {
      CQuillet log(dir / "log", format);
      log.Write("entry", LogLevel::Warning);
    }
    const std::string bytes = ReadFile(LogFile(dir / "log", format));
    const std::string plain = WithoutCarriageReturnsBeforeLineFeeds(bytes);
    EXPECT_EQ(Count(bytes, "\n"), Count(bytes, "\r\n")) << "a bare LF in format " << format;
    EXPECT_EQ(Count(bytes, "\r\r\n"), 0u) << "CR CR LF in format " << format;
    EXPECT_EQ(Count(plain, "\r"), 0u) << "a CR not before LF in format " << format;
    const std::string expected = format == LogFormat::Html
                                     ? kHtmlHeader + kHtmlIndent + kBlue +
                                           "hh:mm:ss WARNING: entry" + kHtmlEntryEnd + kHtmlTrailer
                                     : kTextHeader + "hh:mm:ss WARNING: entry\n";
    EXPECT_EQ(MaskTimes(plain), expected) << "format " << format;
  }
}

// The stream adds a CR before each LF and leaves the text's own CR alone.
TEST(WindowsLineEnds, AnEntryTextHoldingCrLfIsWrittenAsCrCrLf) {
  const TempDir dir;
  CQuillet(dir / "log", LogFormat::Text).Write("one\r\ntwo", LogLevel::Normal);
  const std::string bytes = ReadFile(dir / "log.log");
  const std::string tail = " -------> one\r\r\ntwo\r\n";
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

}  // namespace
