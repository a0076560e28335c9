#pragma once

#include <ctime>
#include <memory_resource>
#include <string_view>

namespace quillet::detail {

// An instant as the DateTime stamp shows it: the local time, the millisecond
// within its second, and how far the zone's clock is ahead of UTC then.
struct PreciseTime {
  std::tm local;
  int millisecond;
  long offsetSeconds;  // negative west of UTC
};

// What a log file looks like: its extension, the header written when a log
// starts, one entry, and the trailer written when it is finished. A layout
// lays each piece out in memory taken from the resource it is given, one
// allocation of exactly the piece's size, and never touches a file; the
// caller supplies the time, so any instant can be laid out. A piece lives as
// long as that memory.
class Layout {
 public:
  virtual std::string_view Extension() const = 0;
  virtual std::string_view Header(std::pmr::memory_resource& memory, const std::tm& time) const = 0;
  virtual std::string_view Entry(std::pmr::memory_resource& memory, const std::tm& time, int level,
                                 std::string_view text) const = 0;
  // The same entry stamped with the date, the milliseconds and the offset.
  virtual std::string_view Entry(std::pmr::memory_resource& memory, const PreciseTime& time,
                                 int level, std::string_view text) const = 0;
  // The trailer is the same bytes every time and takes no memory.
  virtual std::string_view Trailer() const = 0;

 protected:
  // The layouts are constants of their own file, never destroyed through this
  // class, so the destructor stays trivial and they are built at compile time.
  ~Layout() = default;
};

// The HTML layout for format code 1, the plain-text layout for every other.
const Layout& LayoutFor(int format);

}  // namespace quillet::detail
