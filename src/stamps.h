#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string_view>

#include "layouts.h"
#include "spelling.h"

// The stamps that begin an entry, each spelled out once, before the entry's
// two passes put it.
namespace quillet::detail::stamps {

using spelling::Place;
using spelling::PutNumber;
using spelling::PutTime;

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

}  // namespace quillet::detail::stamps
