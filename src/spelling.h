#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <memory_resource>
#include <string_view>

#include "html_escape.h"

// How a layout spells a piece out: its parts put in turn to a Measure or a
// Place, and the numbers of a broken-down time among them.
namespace quillet::detail::spelling {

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

}  // namespace quillet::detail::spelling
