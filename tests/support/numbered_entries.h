#pragma once

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/log_pattern.h"

// Logs that several writers fill with numbered entries, read back entry by
// entry as a reader of the log would. A writer's entries are "WHO W entry
// N", WHO being what writes (a thread, a process), W the writer's number
// and N the entry's, from 0 on, at the levels normal, warning and error in
// turn.
namespace test_support {

struct Numbered {
  long writer = 0;
  long number = 0;
};

inline std::string NumberedText(std::string_view who, long writer, long number) {
  return std::string(who) + " " + std::to_string(writer) + " entry " + std::to_string(number);
}

inline int NumberedLevel(long number) { return static_cast<int>(number % 3); }

// What a log's entries hold: the numbered entries that stand whole at their
// level, in the order they stand, and the lines that are none.
struct NumberedReading {
  std::vector<Numbered> entries;
  std::size_t strayBytes = 0;  // in lines of no whole entry, a last entry cut short included
  std::size_t strayLines = 0;
  std::string firstStray;
};

namespace numbered_detail {

template <typename Number>
bool TakeNumber(std::string_view& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

inline bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The length of the next `lines` lines, or of what is left when it has fewer.
inline std::size_t LinesLength(std::string_view bytes, std::size_t lines) {
  std::size_t length = 0;
  for (; lines > 0 && length < bytes.size(); --lines) {
    length = std::min(bytes.find('\n', length), bytes.size() - 1) + 1;
  }
  return length;
}

// The numbered entry that these bytes are, whole, in the format; none if
// they are anything else.
inline std::optional<Numbered> EntryIn(std::string_view bytes, int format, std::string_view who) {
  const std::string prefix = std::string(who) + " ";
  std::string_view text = bytes.substr(std::min(bytes.find(prefix), bytes.size()));
  Numbered entry;
  if (!TakePrefix(text, prefix) || !TakeNumber(text, entry.writer) ||
      !TakePrefix(text, " entry ") || !TakeNumber(text, entry.number) ||
      !log_pattern::Matches(bytes,
                            log_pattern::Entry(format, NumberedLevel(entry.number),
                                               NumberedText(who, entry.writer, entry.number)))) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace numbered_detail

// Reads the entries of a log's body, its header and trailer left out: each
// whole entry in turn, and where the bytes are none, a stray line.
inline NumberedReading ReadNumbered(std::string_view body, int format, std::string_view who) {
  using numbered_detail::LinesLength;
  const std::string anEntry = log_pattern::Entry(format, 0, "x");
  const auto linesPerEntry =
      static_cast<std::size_t>(std::count(anEntry.begin(), anEntry.end(), '\n'));
  NumberedReading reading;
  while (!body.empty()) {
    const std::size_t length = LinesLength(body, linesPerEntry);
    if (const auto entry = numbered_detail::EntryIn(body.substr(0, length), format, who)) {
      reading.entries.push_back(*entry);
      body.remove_prefix(length);
      continue;
    }
    const std::size_t line = LinesLength(body, 1);
    if (reading.strayLines == 0) reading.firstStray = body.substr(0, line);
    reading.strayBytes += line;
    ++reading.strayLines;
    body.remove_prefix(line);
  }
  return reading;
}

// Each writer's entry numbers, in the order the entries stand.
inline std::map<long, std::vector<long>> NumbersByWriter(const std::vector<Numbered>& entries) {
  std::map<long, std::vector<long>> numbers;
  for (const Numbered& entry : entries) numbers[entry.writer].push_back(entry.number);
  return numbers;
}

// How often an entry follows one of another writer: how closely the writers
// took turns.
inline std::size_t ChangesOfWriter(const std::vector<Numbered>& entries) {
  std::size_t changes = 0;
  for (std::size_t at = 1; at < entries.size(); ++at) {
    changes += entries[at].writer != entries[at - 1].writer;
  }
  return changes;
}

// Where a writer's numbers depart from 0, 1, ..., count - 1, in words; empty
// when they are exactly that: each entry once, in order, none missing.
inline std::string DepartureFrom(const std::vector<long>& numbers, long count) {
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    if (numbers[at] != static_cast<long>(at)) {
      return "entry " + std::to_string(at) + " is " + std::to_string(numbers[at]);
    }
  }
  if (static_cast<long>(numbers.size()) != count) {
    return std::to_string(numbers.size()) + " entries where " + std::to_string(count) +
           " were written";
  }
  return "";
}

}  // namespace test_support
