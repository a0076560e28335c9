#include "logwriter/layouts.h"

#include <gtest/gtest.h>

#include <string>

#include "logwriter/quillet.h"
#include "tests/test_support.h"

namespace {

using namespace test_support;

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

const std::tm kAfternoon = At(2021, 4, 3, 14, 29, 48);

std::string Header(int format, const std::tm& time) {
  std::pmr::string out;
  LayoutFor(format).Header(out, time);
  return std::string(out);
}

std::string Entry(int format, int level, const std::string& text) {
  std::pmr::string out;
  LayoutFor(format).Entry(out, kAfternoon, level, text);
  return std::string(out);
}

std::string Trailer(int format) {
  std::pmr::string out;
  LayoutFor(format).Trailer(out);
  return std::string(out);
}

std::string WithStamp(std::string header, const std::string& date, const std::string& time) {
  header.replace(header.find("DD/MM/YYYY"), 10, date);
  header.replace(header.find("hh:mm:ss"), 8, time);
  return header;
}

struct StampCase {
  const char* what;
  std::tm time;
  const char* date;
  const char* clock;
};

const StampCase kStamps[] = {
    {"single digits padded", At(2007, 2, 1, 9, 5, 3), "01/02/2007", "09:05:03"},
    {"midnight in January", At(2021, 1, 31, 0, 0, 0), "31/01/2021", "00:00:00"},
    {"last second of a year", At(1999, 12, 31, 23, 59, 59), "31/12/1999", "23:59:59"},
    {"year without fill", At(987, 6, 15, 12, 30, 7), "15/06/987", "12:30:07"},
    {"five-digit year", At(10000, 10, 10, 10, 10, 10), "10/10/10000", "10:10:10"},
};

TEST(Layouts, HeaderShowsDayFirstDateAndZeroPaddedTime) {
  for (const auto& stamp : kStamps) {
    EXPECT_EQ(Header(LogFormat::Text, stamp.time), WithStamp(kTextHeader, stamp.date, stamp.clock))
        << stamp.what;
    EXPECT_EQ(Header(LogFormat::Html, stamp.time), WithStamp(kHtmlHeader, stamp.date, stamp.clock))
        << stamp.what;
  }
}

struct ExtensionCase {
  int format;
  const char* extension;
};

TEST(Layouts, ExtensionByFormatCode) {
  const ExtensionCase cases[] = {{1, ".html"}, {0, ".log"}, {2, ".log"}, {-5, ".log"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LayoutFor(c.format).Extension(), c.extension) << "format " << c.format;
  }
}

TEST(Layouts, OnlyHtmlFormatGivesHtmlEntries) {
  for (int format : {0, 2, -5}) {
    EXPECT_EQ(Entry(format, 0, "x"), "14:29:48 -------> x\n") << "format " << format;
  }
}

struct EntryCase {
  int level;
  const char* text;
  const char* textLine;       // the whole plain-text entry
  const std::string* colour;  // the HTML opening
  const char* htmlAfterOpening;
};

const EntryCase kEntries[] = {
    {0, "PROGRAM STARTED", "14:29:48 -------> PROGRAM STARTED\n", &kBlack,
     "14:29:48 -------> PROGRAM STARTED"},
    {1, "This is a Warning", "14:29:48 WARNING: This is a Warning\n", &kBlue,
     "14:29:48 WARNING: This is a Warning"},
    {2, "This is an Error", "14:29:48 |ERROR|> This is an Error\n", &kRed,
     "14:29:48 |ERROR|> This is an Error"},
    {7, "seven", "14:29:48 |ERROR|> seven\n", &kRed, "14:29:48 |ERROR|> seven"},
    {-1, "minus one", "14:29:48 |ERROR|> minus one\n", &kRed, "14:29:48 |ERROR|> minus one"},
    {0, "", "14:29:48 -------> \n", &kBlack, "14:29:48 -------> "},
    {1, "", "14:29:48 WARNING: \n", &kBlue, "14:29:48 WARNING: "},
    {0, "<b>bold</b> & \"quoted\" 'single'",
     "14:29:48 -------> <b>bold</b> & \"quoted\" 'single'\n", &kBlack,
     "14:29:48 -------> &lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;single&#39;"},
    {2, "<script>alert(1)</script>", "14:29:48 |ERROR|> <script>alert(1)</script>\n", &kRed,
     "14:29:48 |ERROR|> &lt;script&gt;alert(1)&lt;/script&gt;"},
    {0, "&amp;", "14:29:48 -------> &amp;\n", &kBlack, "14:29:48 -------> &amp;amp;"},
};

TEST(Layouts, EntryByLevelAndText) {
  for (const auto& c : kEntries) {
    EXPECT_EQ(Entry(LogFormat::Text, c.level, c.text), c.textLine)
        << "level " << c.level << ", text \"" << c.text << '"';
    EXPECT_EQ(Entry(LogFormat::Html, c.level, c.text),
              kHtmlIndent + *c.colour + c.htmlAfterOpening + kHtmlEntryEnd)
        << "level " << c.level << ", text \"" << c.text << '"';
  }
}

TEST(Layouts, PlainTextEntryKeepsEveryByteOfTheText) {
  const std::string text("line\r\nnext\0after\xff", 17);
  EXPECT_EQ(Entry(LogFormat::Text, 0, text), "14:29:48 -------> " + text + "\n");
}

TEST(Layouts, TrailerClosesOnlyTheHtmlPage) {
  EXPECT_EQ(Trailer(LogFormat::Text), "");
  EXPECT_EQ(Trailer(LogFormat::Html), kHtmlTrailer);
}

TEST(Layouts, PiecesAppendToWhatTheBufferHolds) {
  std::pmr::string out = "kept|";
  LayoutFor(LogFormat::Text).Entry(out, kAfternoon, 0, "x");
  EXPECT_EQ(out, "kept|14:29:48 -------> x\n");
}

}  // namespace
