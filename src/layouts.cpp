#include "layouts.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "html_escape.h"
#include "logwriter/quillet.h"
#include "page_encoding.h"

namespace quillet::detail {
namespace {

// A piece is spelled out twice by the same code: once to a Measure, which
// counts its bytes, then to a Place, which puts them into memory of that
// size. So the count cannot drift from the bytes.
class Measure {
 public:
  void Put(std::string_view part) { size += part.size(); }
  void Put(const EscapedText& text) { size += text.Size(); }
  std::size_t Size() const { return size; }

 private:
  std::size_t size = 0;
};

class Place {
 public:
  explicit Place(char* room) : at(room) {}
  char* At() const { return at; }
  void Put(std::string_view part) { at = std::copy(part.begin(), part.end(), at); }
  void Put(const EscapedText& text) { at = text.WriteTo(at); }

 private:
  char* at;
};

template <typename Spell>
std::string_view Laid(std::pmr::memory_resource& memory, Spell spell) {
  Measure measure;
  spell(measure);
  char* const room = static_cast<char*>(memory.allocate(measure.Size(), 1));
  Place place(room);
  spell(place);
  return {room, measure.Size()};
}

// An integer as a stream prints it in a field of the given width filled
// with '0'. The fields are widened to long long first, so no broken-down
// time, however odd, overflows.
template <typename Out>
void PutNumber(Out& out, long long value, std::size_t width) {
  char digits[24];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  for (std::size_t fill = length; fill < width; ++fill) out.Put("0");
  out.Put({digits, length});
}

template <typename Out>
void PutDate(Out& out, const std::tm& time) {
  PutNumber(out, time.tm_mday, 2);
  out.Put("/");
  PutNumber(out, static_cast<long long>(time.tm_mon) + 1, 2);
  out.Put("/");
  PutNumber(out, static_cast<long long>(time.tm_year) + 1900, 0);
}

template <typename Out>
void PutTime(Out& out, const std::tm& time) {
  PutNumber(out, time.tm_hour, 2);
  out.Put(":");
  PutNumber(out, time.tm_min, 2);
  out.Put(":");
  PutNumber(out, time.tm_sec, 2);
}

// An entry's stamp, spelled out once for both passes over the entry. A time
// that the system converted has fields of two digits each, which go the short
// way; any other takes the general one.
class Clock {
 public:
  explicit Clock(const std::tm& time) {
    if (IsTwoDigits(time.tm_hour) && IsTwoDigits(time.tm_min) && IsTwoDigits(time.tm_sec)) {
      PutTwoDigits(time.tm_hour, text);
      text[2] = ':';
      PutTwoDigits(time.tm_min, text + 3);
      text[5] = ':';
      PutTwoDigits(time.tm_sec, text + 6);
      size = 8;
      return;
    }
    Place place(text);
    PutTime(place, time);
    size = static_cast<std::size_t>(place.At() - text);
  }
  std::string_view Text() const { return {text, size}; }

 private:
  static bool IsTwoDigits(int field) { return static_cast<unsigned>(field) < 100; }
  static void PutTwoDigits(int field, char* at) {
    static constexpr char kDigits[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::memcpy(at, kDigits + 2 * static_cast<std::size_t>(field), 2);
  }

  char text[3 * 21];  // three fields of a long long, and two colons
  std::size_t size;
};

// The DateTime stamp, 2027-01-02 20:07:23.123 +01:00: the date, the time as
// Clock spells it, the millisecond, and the offset in hours and minutes,
// "+00:00" for UTC itself. A converted time of a year of four digits goes the
// short way, digit by digit; any other takes the general one.
class DateTimeClock {
 public:
  explicit DateTimeClock(const PreciseTime& time) {
    const Clock clock(time.local);
    const Fields fields{static_cast<long long>(time.local.tm_year) + 1900,
                        static_cast<long long>(time.local.tm_mon) + 1,
                        time.local.tm_mday,
                        clock.Text(),
                        time.millisecond,
                        time.offsetSeconds / 60};
    const long long offset =
        fields.offsetMinutes < 0 ? -fields.offsetMinutes : fields.offsetMinutes;
    const bool ordinary = 0 <= fields.year && fields.year <= 9999 && IsBelow(fields.month, 100) &&
                          IsBelow(fields.day, 100) && fields.clock.size() == 8 &&
                          IsBelow(fields.millisecond, 1000) && IsBelow(offset, 100LL * 60);
    size = ordinary ? SpellShort(fields, offset) : SpellGeneral(fields, offset);
  }
  std::string_view Text() const { return {text, size}; }

 private:
  struct Fields {
    long long year;
    long long month;
    long long day;
    std::string_view clock;
    long long millisecond;
    long long offsetMinutes;
  };

  static bool IsBelow(long long field, long long bound) { return 0 <= field && field < bound; }
  // The value's last width digits, the first of them at at.
  static char* PutDigits(long long value, int width, char* at) {
    for (int digit = width - 1; digit >= 0; --digit, value /= 10) {
      at[digit] = static_cast<char>('0' + value % 10);
    }
    return at + width;
  }

  std::size_t SpellShort(const Fields& fields, long long offset) {
    char* at = PutDigits(fields.year, 4, text);
    *at++ = '-';
    at = PutDigits(fields.month, 2, at);
    *at++ = '-';
    at = PutDigits(fields.day, 2, at);
    *at++ = ' ';
    at = std::copy(fields.clock.begin(), fields.clock.end(), at);
    *at++ = '.';
    at = PutDigits(fields.millisecond, 3, at);
    *at++ = ' ';
    *at++ = fields.offsetMinutes < 0 ? '-' : '+';
    at = PutDigits(offset / 60, 2, at);
    *at++ = ':';
    at = PutDigits(offset % 60, 2, at);
    return static_cast<std::size_t>(at - text);
  }

  std::size_t SpellGeneral(const Fields& fields, long long offset) {
    Place place(text);
    PutNumber(place, fields.year, 4);
    place.Put("-");
    PutNumber(place, fields.month, 2);
    place.Put("-");
    PutNumber(place, fields.day, 2);
    place.Put(" ");
    place.Put(fields.clock);
    place.Put(".");
    PutNumber(place, fields.millisecond, 3);
    place.Put(fields.offsetMinutes < 0 ? " -" : " +");
    PutNumber(place, offset / 60, 2);
    place.Put(":");
    PutNumber(place, offset % 60, 2);
    return static_cast<std::size_t>(place.At() - text);
  }

  char text[9 * 21];  // nine numbers of a long long at most, each after a separator
  std::size_t size;
};

std::string_view MarkerFor(int level) {
  switch (level) {
    case LogLevel::Normal: return " -------> ";
    case LogLevel::Warning: return " WARNING: ";
    default: return " |ERROR|> ";
  }
}

std::string_view HtmlOpeningFor(int level) {
  switch (level) {
    case LogLevel::Normal:
      return "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>";
    case LogLevel::Warning:
      return "<font color=\"blue\"  style=\"font-family: 'Courier New'\" size=2><b>";
    default: return "<font color=\"red\"   style=\"font-family: 'Courier New'\" size=2><b>";
  }
}

class TextLayout final : public Layout {
 public:
  std::string_view Extension() const override { return ".log"; }

  std::string_view Header(std::pmr::memory_resource& memory, const std::tm& time) const override {
    return Laid(memory, [&](auto& out) {
      out.Put(
          "\t    |-------|\n"
          "\t    |Quillet|\n"
          "\t    |-------|\n"
          "Created on ");
      PutDate(out, time);
      out.Put(" at ");
      PutTime(out, time);
      out.Put(
          "\n"
          "*********************************\n"
          "\n");
    });
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const std::tm& time, int level,
                         std::string_view text) const override {
    return Stamped<Clock>(memory, time, level, text);
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const PreciseTime& time, int level,
                         std::string_view text) const override {
    return Stamped<DateTimeClock>(memory, time, level, text);
  }

  std::string_view Trailer() const override { return {}; }

 private:
  // The entry with its stamp spelled by StampClock.
  template <typename StampClock, typename Instant>
  static std::string_view Stamped(std::pmr::memory_resource& memory, const Instant& time, int level,
                                  std::string_view text) {
    const StampClock clock(time);
    return Laid(memory, [&](auto& out) {
      out.Put(clock.Text());
      out.Put(MarkerFor(level));
      out.Put(text);
      out.Put("\n");
    });
  }
};

class HtmlLayout final : public Layout {
 public:
  std::string_view Extension() const override { return ".html"; }

  std::string_view Header(std::pmr::memory_resource& memory, const std::tm& time) const override {
    const std::string_view encoding = PageEncoding();
    return Laid(memory, [&](auto& out) {
      out.Put("<html><head>");
      if (!encoding.empty()) {
        out.Put("<meta charset=\"");
        out.Put(encoding);
        out.Put("\">");
      }
      out.Put(
          "<title>Log File</title></head><body>\n"
          "<font style=\"font-family: 'Comic Sans MS'\">\n"
          "<center><h1>Quillet</h1>\n"
          "<h3>Created on <i>");
      PutDate(out, time);
      out.Put("</i> at <i>");
      PutTime(out, time);
      out.Put(
          "</i></h3></center></font>\n"
          "<hr style=\"width: 75%; height: 3px;\" noshade/>\n"
          "\n");
    });
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const std::tm& time, int level,
                         std::string_view text) const override {
    return Stamped<Clock>(memory, time, level, text);
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const PreciseTime& time, int level,
                         std::string_view text) const override {
    return Stamped<DateTimeClock>(memory, time, level, text);
  }

  std::string_view Trailer() const override {
    return "\n"
           "</body></html>\n";
  }

 private:
  // The entry with its stamp spelled by StampClock.
  template <typename StampClock, typename Instant>
  static std::string_view Stamped(std::pmr::memory_resource& memory, const Instant& time, int level,
                                  std::string_view text) {
    const EscapedText escaped(text);
    const StampClock clock(time);
    return Laid(memory, [&](auto& out) {
      out.Put("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n");
      out.Put(HtmlOpeningFor(level));
      out.Put(clock.Text());
      out.Put(MarkerFor(level));
      out.Put(escaped);
      out.Put("</b></font><br/>\n");
    });
  }
};

constexpr TextLayout kText;
constexpr HtmlLayout kHtml;

}  // namespace

const Layout& LayoutFor(int format) {
  if (format == LogFormat::Html) return kHtml;
  return kText;
}

}  // namespace quillet::detail
