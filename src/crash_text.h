#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The text of a crash entry, put together in room of a fixed size without
// allocating, so that a signal handler can lay it out: the cause on the
// first line, then one line for each frame of the stack.
namespace quillet::detail {

// Room for a number in hexadecimal, "0x" and its digits.
using HexRoom = char[2 + 2 * sizeof(std::uintptr_t)];

inline std::string_view Hex(std::uintptr_t value, HexRoom& room) {
  std::size_t first = sizeof room;
  do {
    room[--first] = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value != 0);
  room[--first] = 'x';
  room[--first] = '0';
  return {room + first, sizeof room - first};
}

class CrashText {
 public:
  // Room for the cause and some 64 frames of long names.
  static constexpr std::size_t kRoom = 16384;

  // Adds what fits of the part; the cause's own text may be cut short.
  void Put(std::string_view part) {
    const std::size_t taken = part.size() < kRoom - size ? part.size() : kRoom - size;
    for (std::size_t i = 0; i < taken; ++i) room[size + i] = part[i];
    size += taken;
  }

  void PutHex(std::uintptr_t value) {
    HexRoom room;
    Put(Hex(value, room));
  }

  // Adds "\n  #number " and the frame's line, or nothing when the line
  // would not fit whole: a frame is shown whole or not at all.
  bool PutFrame(std::size_t number, std::string_view line) {
    char digits[24];
    std::size_t first = sizeof digits;
    do {
      digits[--first] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    const std::string_view label(digits + first, sizeof digits - first);
    if (size + 4 + label.size() + 1 + line.size() > kRoom) return false;
    Put("\n  #");
    Put(label);
    Put(" ");
    Put(line);
    return true;
  }

  void Clear() { size = 0; }
  std::string_view Text() const { return {room, size}; }

 private:
  char room[kRoom];
  std::size_t size = 0;
};

}  // namespace quillet::detail
