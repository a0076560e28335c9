#pragma once

#include <cctype>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/log_pattern.h"

// Logs that several writers fill with numbered entries, read back as a
// reader of the log would. An entry's text starts with "WHO W entry N", WHO
// being what writes (a thread, a process), W the writer's number and N the
// entry's, from 0 on, and holds "WHO " nowhere else. Every entry is looked
// for where its text begins, so an entry broken by another does not hide
// the whole ones after it.
namespace test_support {

struct Numbered {
  long writer = 0;
  long number = 0;
  std::size_t bytes = 0;  // of its whole piece in the log
};

// The plain text of a numbered entry, and the levels normal, warning and
// error in turn, as the writers that need nothing more write them.
inline std::string NumberedText(std::string_view who, long writer, long number) {
  return std::string(who) + " " + std::to_string(writer) + " entry " + std::to_string(number);
}

inline int NumberedLevel(long number) { return static_cast<int>(number % 3); }

// What writes the entries: the text and the level of each.
struct Numbering {
  std::string who;
  std::function<std::string(long writer, long number)> text;
  std::function<int(long number)> level;
};

// Entries of NumberedText at NumberedLevel.
inline Numbering PlainNumbering(std::string_view who) {
  return {std::string(who),
          [who = std::string(who)](long writer, long number) {
            return NumberedText(who, writer, number);
          },
          NumberedLevel};
}

// What a log's body holds: the entries that stand whole at their level, in
// the order they stand, and the bytes that are no whole entry.
struct NumberedReading {
  std::vector<Numbered> entries;
  std::size_t strayBytes = 0;  // a last entry cut short included
  std::string firstStray;      // the first run of such bytes
};

namespace numbered_detail {

// The number after `word` at `at`, moving `at` past it; false when there is none.
inline bool NumberAfter(std::string_view bytes, std::string_view word, std::size_t& at,
                        long& number) {
  if (bytes.substr(at, word.size()) != word) return false;
  at += word.size();
  const std::size_t start = at;
  number = 0;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
    number = number * 10 + (bytes[at++] - '0');
  }
  return at > start;
}

}  // namespace numbered_detail

// Reads the entries of a log's body, its header and trailer left out.
inline NumberedReading ReadNumbered(std::string_view body, int format, const Numbering& numbering) {
  // What stands before an entry's text: its time, marker and, in HTML,
  // markup, of the same length at every level.
  const std::string marked = log_pattern::Entry(format, 0, "\x01");
  const std::size_t lead = marked.find('\x01');
  const std::string prefix = numbering.who + " ";
  NumberedReading reading;
  std::size_t read = 0;  // the end of the last whole entry
  const auto stray = [&](std::size_t until) {
    if (until <= read) return;
    if (reading.strayBytes == 0) reading.firstStray = body.substr(read, until - read);
    reading.strayBytes += until - read;
  };
  for (std::size_t at = body.find(prefix); at != std::string_view::npos;
       at = body.find(prefix, at + 1)) {
    Numbered entry;
    std::size_t end = at;
    if (at < lead + read || !numbered_detail::NumberAfter(body, prefix, end, entry.writer) ||
        !numbered_detail::NumberAfter(body, " entry ", end, entry.number)) {
      continue;
    }
    const std::string piece = log_pattern::Entry(format, numbering.level(entry.number),
                                                 numbering.text(entry.writer, entry.number));
    if (!log_pattern::Matches(body.substr(at - lead, piece.size()), piece)) continue;
    stray(at - lead);
    entry.bytes = piece.size();
    reading.entries.push_back(entry);
    read = at - lead + piece.size();
  }
  stray(body.size());
  return reading;
}

inline NumberedReading ReadNumbered(std::string_view body, int format, std::string_view who) {
  return ReadNumbered(body, format, PlainNumbering(who));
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

// Takes every whole piece of the pattern (a header, a trailer) out of a log,
// as several writers that start one log with Append leave them among the
// entries; returns how many it took.
inline std::size_t TakeOutEach(std::string& log, const std::string& pattern) {
  if (pattern.empty()) return 0;
  const std::string opening = pattern.substr(0, pattern.find('#'));
  std::size_t taken = 0;
  for (std::size_t at = log.find(opening); at != std::string::npos; at = log.find(opening, at)) {
    if (log_pattern::Matches(std::string_view(log).substr(at, pattern.size()), pattern)) {
      log.erase(at, pattern.size());
      ++taken;
    } else {
      ++at;
    }
  }
  return taken;
}

// The text of entry `number` of writer `writer`; it starts with "writer W
// entry N" and holds "writer " nowhere else.
using WriterText = std::function<std::string(std::size_t writer, std::size_t number)>;

// A whole log of writers 0 to writers - 1, each of which wrote entriesEach
// entries at the level: which came out whole, which twice, which before an
// earlier entry of their writer, and how many bytes belong to no whole
// piece.
struct EntryCount {
  bool headerWhole = false;
  bool trailerWhole = false;
  std::size_t whole = 0;            // distinct entries found whole
  std::size_t repeated = 0;         // whole entries found once more
  std::size_t outOfOrder = 0;       // whole entries after a later one of their writer
  std::size_t strayBytes = 0;       // bytes that are no whole header, entry or trailer
  std::size_t changesOfWriter = 0;  // how closely the writers interleaved
};

inline EntryCount CountEntries(std::string_view log, int format, int level, std::size_t writers,
                               std::size_t entriesEach, const WriterText& text) {
  EntryCount count;
  const std::string header = log_pattern::Header(format);
  const std::string trailer = log_pattern::Trailer(format);
  count.headerWhole = log_pattern::Matches(log.substr(0, header.size()), header);
  if (count.headerWhole) log.remove_prefix(header.size());
  count.trailerWhole = log.size() >= trailer.size() &&
                       log_pattern::Matches(log.substr(log.size() - trailer.size()), trailer);
  if (count.trailerWhole) log.remove_suffix(trailer.size());

  const Numbering numbering{"writer",
                            [&text](long writer, long number) {
                              return text(static_cast<std::size_t>(writer),
                                          static_cast<std::size_t>(number));
                            },
                            [level](long) { return level; }};
  const NumberedReading reading = ReadNumbered(log, format, numbering);
  count.strayBytes = reading.strayBytes;
  std::set<std::pair<long, long>> seen;
  std::vector<long> latest(writers, 0);
  std::vector<Numbered> counted;
  for (const Numbered& entry : reading.entries) {
    if (entry.writer >= static_cast<long>(writers) ||
        entry.number >= static_cast<long>(entriesEach)) {
      count.strayBytes += entry.bytes;
      continue;
    }
    if (!seen.insert({entry.writer, entry.number}).second) {
      ++count.repeated;
      continue;
    }
    ++count.whole;
    long& last = latest[static_cast<std::size_t>(entry.writer)];
    if (entry.number < last) ++count.outOfOrder;
    if (entry.number > last) last = entry.number;
    counted.push_back(entry);
  }
  count.changesOfWriter = ChangesOfWriter(counted);
  return count;
}

}  // namespace test_support
