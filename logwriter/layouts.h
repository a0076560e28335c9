#pragma once

#include <ctime>
#include <memory_resource>
#include <string>
#include <string_view>

// What a log file looks like: its extension, the header written when a log
// starts, one entry, and the trailer written when it is finished. A layout
// appends bytes to a buffer and never touches a file; the caller supplies
// the time, so any instant can be laid out.
class CLayout {
 public:
  virtual ~CLayout() = default;
  virtual std::string_view Extension() const = 0;
  virtual void Header(std::pmr::string& out, const std::tm& time) const = 0;
  virtual void Entry(std::pmr::string& out, const std::tm& time, int level,
                     const std::string& text) const = 0;
  virtual void Trailer(std::pmr::string& out) const = 0;
};

// The HTML layout for format code 1, the plain-text layout for every other.
const CLayout& LayoutFor(int format);
