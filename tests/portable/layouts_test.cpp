#include "layouts.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "logwriter/quillet.h"
#include "support/log_bytes.h"

namespace {

using namespace test_support;

// std::tm counts years from 1900 and months from 0, so 2021 and April are stored as 121 and 3. The
// fields not set here, such as the weekday, stay zero and are not worked out from the date.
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

// New Year's midnight of the year whose tm_year field is the one given.
std::tm YearField(int tmYear) {
  // The field is overwritten directly because At takes a calendar year as an int, and the year for
  // INT_MAX, 1900 higher, does not fit in one.
  std::tm time = At(2000, 1, 1, 0, 0, 0);
  time.tm_year = tmYear;
  return time;
}

std::string Header(int format, const std::tm& time) {
  std::pmr::monotonic_buffer_resource memory;
  // The copy is made before memory goes out of scope and frees what the piece was built in.
  return std::string(quillet::detail::LayoutFor(format).Header(memory, time));
}

std::string Entry(int format, int level, const std::string& text) {
  std::pmr::monotonic_buffer_resource memory;
  // Every entry made here carries the fixed time kAfternoon, which is why the expected lines all
  // begin with 14:29:48.
  return std::string(quillet::detail::LayoutFor(format).Entry(memory, kAfternoon, level, text));
}

std::string Trailer(int format) {
  return std::string(quillet::detail::LayoutFor(format).Trailer());
}

// Fills in the placeholders of an expected header. The header comes by value, so the shared
// constant stays as it is. The time is looked up after the date is in place, so a date longer than
// its ten-character placeholder, such as 01/01/2147485547, does no harm. A header without a
// placeholder makes replace throw.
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

// The last two rows show that the year must be added up in a type wider than a 32-bit int:
// 2147483647 + 1900 is 2147485547. At the other end, -2147483648 + 1900 gives -2147481748, printed
// with its sign.
const StampCase kStamps[] = {
    {"single digits padded", At(2007, 2, 1, 9, 5, 3), "01/02/2007", "09:05:03"},
    {"midnight in January", At(2021, 1, 31, 0, 0, 0), "31/01/2021", "00:00:00"},
    {"last second of a year", At(1999, 12, 31, 23, 59, 59), "31/12/1999", "23:59:59"},
    {"year without fill", At(987, 6, 15, 12, 30, 7), "15/06/987", "12:30:07"},
    {"five-digit year", At(10000, 10, 10, 10, 10, 10), "10/10/10000", "10:10:10"},
    {"the last year that tm_year holds", YearField(INT_MAX), "01/01/2147485547", "00:00:00"},
    {"the first year that tm_year holds", YearField(INT_MIN), "01/01/-2147481748", "00:00:00"},
};

TEST(Layouts, HeaderShowsDayFirstDateAndZeroPaddedTime) {
  for (const auto& stamp : kStamps) {
    EXPECT_EQ(Header(LogFormat::Text, stamp.time), WithStamp(kTextHeader, stamp.date, stamp.clock))
        << stamp.what;
    EXPECT_EQ(Header(LogFormat::Html, stamp.time), WithStamp(kHtmlHeader, stamp.date, stamp.clock))
        << stamp.what;
  }
}

TEST(Layouts, ExtensionByFormatCode) {
  for (const int format : kFormatCodes) {
    EXPECT_EQ(quillet::detail::LayoutFor(format).Extension(), Extension(format))
        << "format " << format;
  }
}

TEST(Layouts, OnlyHtmlFormatGivesHtmlEntries) {
  for (int format : {0, 2, -5}) {
    EXPECT_EQ(Entry(format, 0, "x"), "14:29:48 -------> x\n") << "format " << format;
  }
}

// An entry is the stamp, the level's marker and the text, in plain text as
// given and on the HTML page escaped, in the level's colour.
struct EntryCase {
  int level;
  const char* text;
  const char* marker;         // between the stamp and the text
  const std::string* colour;  // the HTML opening
  const char* escaped;        // the text on the HTML page, where it differs
};

const EntryCase kEntries[] = {
    {0, "PROGRAM STARTED", " -------> ", &kBlack, nullptr},
    {1, "This is a Warning", " WARNING: ", &kBlue, nullptr},
    {2, "This is an Error", " |ERROR|> ", &kRed, nullptr},
    {4, "four", " |ERROR|> ", &kRed, nullptr},
    {5, "five", " |ERROR|> ", &kRed, nullptr},
    {7, "seven", " |ERROR|> ", &kRed, nullptr},
    {-1, "minus one", " |ERROR|> ", &kRed, nullptr},
    {0, "", " -------> ", &kBlack, nullptr},
    {1, "", " WARNING: ", &kBlue, nullptr},
    {0, "<b>bold</b> & \"quoted\" 'single'", " -------> ", &kBlack,
     "&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;single&#39;"},
    {2, "<script>alert(1)</script>", " |ERROR|> ", &kRed, "&lt;script&gt;alert(1)&lt;/script&gt;"},
    {0, "&amp;", " -------> ", &kBlack, "&amp;amp;"},
};

TEST(Layouts, EntryByLevelAndText) {
  for (const auto& c : kEntries) {
    const std::string line = std::string("14:29:48") + c.marker;
    const std::string onPage = c.escaped != nullptr ? c.escaped : c.text;
    EXPECT_EQ(Entry(LogFormat::Text, c.level, c.text), line + c.text + "\n")
        << "level " << c.level << ", text \"" << c.text << '"';
    EXPECT_EQ(Entry(LogFormat::Html, c.level, c.text),
              kHtmlIndent + *c.colour + line + onPage + kHtmlEntryEnd)
        << "level " << c.level << ", text \"" << c.text << '"';
  }
}

struct DateTimeCase {
  const char* what;
  quillet::detail::PreciseTime time;
  const char* stamp;
};

// 2027-01-02 20:07:23, and a time of the same day with fields of one digit.
const std::tm kEvening = At(2027, 1, 2, 20, 7, 23);
const std::tm kMorning = At(2027, 1, 2, 5, 4, 3);
constexpr long kHour = 3600;  // seconds

const DateTimeCase kDateTimes[] = {
    {"an hour east of UTC", {kEvening, 123, kHour}, "2027-01-02 20:07:23.123 +01:00"},
    {"UTC itself", {kEvening, 123, 0}, "2027-01-02 20:07:23.123 +00:00"},
    {"the second's first millisecond", {kMorning, 0, kHour}, "2027-01-02 05:04:03.000 +01:00"},
    {"the second's last millisecond", {kMorning, 999, kHour}, "2027-01-02 05:04:03.999 +01:00"},
    {"milliseconds of one digit", {kMorning, 7, kHour}, "2027-01-02 05:04:03.007 +01:00"},
    {"half an hour east", {kEvening, 5, 5 * kHour + 1800}, "2027-01-02 20:07:23.005 +05:30"},
    {"five hours west", {kEvening, 42, -5 * kHour}, "2027-01-02 20:07:23.042 -05:00"},
    {"four hours west, in summer",
     {At(2027, 7, 2, 20, 7, 23), 42, -4 * kHour},
     "2027-07-02 20:07:23.042 -04:00"},
    {"half an hour west", {kEvening, 500, -(3 * kHour + 1800)}, "2027-01-02 20:07:23.500 -03:30"},
    {"the farthest east", {kEvening, 1, 14 * kHour}, "2027-01-02 20:07:23.001 +14:00"},
    {"an offset of seconds, as zones kept once",
     {kEvening, 1, 1172},
     "2027-01-02 20:07:23.001 +00:19"},
    {"a year of three digits",
     {At(987, 6, 15, 12, 30, 7), 250, 0},
     "0987-06-15 12:30:07.250 +00:00"},
    {"a year of five digits",
     {At(10000, 10, 10, 10, 10, 10), 250, 0},
     "10000-10-10 10:10:10.250 +00:00"},
};

TEST(Layouts, DateTimeEntryShowsTheDateTheMillisecondAndTheOffset) {
  for (const auto& c : kDateTimes) {
    for (const int format : {LogFormat::Text, LogFormat::Html}) {
      for (const int level : {LogLevel::Normal, LogLevel::Warning, LogLevel::Error}) {
        std::pmr::monotonic_buffer_resource memory;
        const std::string_view entry =
            quillet::detail::LayoutFor(format).Entry(memory, c.time, level, "<b>x</b>");
        EXPECT_EQ(entry, EntryBytes(format, level, c.stamp, "<b>x</b>"))
            << c.what << ", format " << format << ", level " << level;
      }
    }
  }
}

TEST(Layouts, PlainTextEntryKeepsEveryByteOfTheText) {
  // The length is given because the text holds a NUL, at which a plain literal would end after 10
  // of the 17 bytes.
  const std::string text("line\r\nnext\0after\xff", 17);
  EXPECT_EQ(Entry(LogFormat::Text, 0, text), "14:29:48 -------> " + text + "\n");
}

TEST(Layouts, TrailerClosesOnlyTheHtmlPage) {
  EXPECT_EQ(Trailer(LogFormat::Text), "");
  EXPECT_EQ(Trailer(LogFormat::Html), kHtmlTrailer);
}

// Escaping goes through the text in chunks and copies plain bytes in
// blocks, each kind with its own way through the last bytes: texts of every
// size class and markup density, with markup at the first and last byte, on
// both sides of every chunk edge, next to each other and far apart. Every
// other plain byte has its high bit set, each such byte in turn, among them
// the markup characters' own with that bit: bytes that are negative where
// char is signed and not where it is unsigned, and are never markup.
std::string WithMarkupEvery(std::size_t size, std::size_t every, std::size_t first) {
  constexpr std::string_view kMarkup = "&<>\"'";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    // Even places get the letters a, c, e up to y. Odd places count up from 0x80: place 1 gives
    // 0x80, place 3 gives 0x81, place 255 gives 0xff, and place 257 starts over.
    const std::size_t plain = i % 2 == 0 ? 'a' + i % 26 : 0x80 + i / 2 % 128;
    // The test i >= first keeps the unsigned subtraction from wrapping, and a first of npos means
    // no markup at all. With every 7 and first 3, markup stands at 3, 10 and 17, as a double
    // quote, & and >.
    text += i >= first && (i - first) % every == 0 ? kMarkup[i % kMarkup.size()]
                                                   : static_cast<char>(plain);
  }
  return text;
}

struct DensityCase {
  const char* what;
  std::size_t every;  // one markup character in this many bytes
  std::size_t first;  // the place of the first
};

const DensityCase kDensities[] = {
    {"no markup", 1, std::string::npos}, {"only markup", 1, 0},
    {"every other byte", 2, 1},          {"one byte in 7", 7, 3},
    {"runs of 15 plain bytes", 16, 0},   {"runs of 16 plain bytes", 17, 16},
    {"runs of 63 plain bytes", 64, 63},  {"runs of 64 plain bytes", 65, 64},
    {"runs of 200 plain bytes", 201, 5},
};

bool LaidOutRightly(const std::string& text) {
  return Entry(LogFormat::Html, 0, text) ==
             kHtmlIndent + kBlack + "14:29:48 -------> " + HtmlEscaped(text) + kHtmlEntryEnd &&
         Entry(LogFormat::Text, 0, text) == "14:29:48 -------> " + text + "\n";
}

TEST(Layouts, EntriesOfEverySizeAndDensity) {
  // 208 bytes: three chunks of 64 and one block of 16 more.
  constexpr std::size_t kLongest = 3 * 64 + 16;
  std::vector<std::string> failures;
  for (std::size_t size = 1; size <= kLongest; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      // With the size as the distance, each text holds one markup character. Trying each place in
      // each size would be slow, so shorter texts take the places around multiples of 16 and the
      // last two: for 20 bytes these are 0, 1, 15, 16, 17, 18 and 19. The longest size takes every
      // place.
      const bool nearAnEdge = at % 16 <= 1 || at % 16 == 15 || at + 2 >= size;
      if ((nearAnEdge || size == kLongest) && !LaidOutRightly(WithMarkupEvery(size, size, at))) {
        failures.push_back(std::to_string(size) + " bytes, markup at " + std::to_string(at));
      }
    }
  }
  for (const std::size_t size :
       {0, 63, 64, 65, 79, 80, 81, 143, 144, 145, 4095, 4096, 4097, (64 << 10) + 17}) {
    for (const auto& density : kDensities) {
      if (!LaidOutRightly(WithMarkupEvery(size, density.every, density.first))) {
        failures.push_back(std::to_string(size) + " bytes, " + density.what);
      }
    }
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(failures.empty()) << failures.size()
                                << " texts laid out wrongly, the first: " << failures.front();
}

// Records what a piece takes from the memory it is given.
class CountedMemory : public std::pmr::memory_resource {
 public:
  std::vector<std::size_t> sizes;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    // Noted in the order of the requests, with the size asked for and not what the buffer below
    // takes from the heap.
    sizes.push_back(bytes);
    return memory.allocate(bytes, alignment);
  }
  // Nothing to give back piece by piece: the monotonic buffer frees it all when it is destroyed.
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::pmr::monotonic_buffer_resource memory;
};

// What keeps a large entry from costing memory beyond its own bytes.
TEST(Layouts, EachPieceTakesOneAllocationOfItsSize) {
  const std::string markupDense = WithMarkupEvery(100000, 7, 3);
  for (const int format : {LogFormat::Text, LogFormat::Html}) {
    CountedMemory memory;
    const std::size_t entry =
        quillet::detail::LayoutFor(format).Entry(memory, kAfternoon, 0, markupDense).size();
    const std::size_t header = quillet::detail::LayoutFor(format).Header(memory, kAfternoon).size();
    // Comparing the whole list checks number, order and size at once: a buffer that grew, or one
    // with room to spare, would show as an extra or larger number.
    EXPECT_EQ(memory.sizes, (std::vector<std::size_t>{entry, header})) << "format " << format;
  }
}

}  // namespace
