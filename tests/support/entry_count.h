#pragma once

#include <cctype>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/log_pattern.h"

// Counting the entries that several writers appended to one log: which came
// out whole, which twice, which before an earlier entry of their writer, and
// how many bytes of the log belong to no whole piece. Every entry is looked
// for where its text begins, so an entry broken by another does not hide the
// whole ones after it.
namespace test_support {

// The text of entry `number` of writer `writer`; it starts with "writer W
// entry N" and holds "writer " nowhere else.
using WriterText = std::function<std::string(std::size_t writer, std::size_t number)>;

struct EntryCount {
  bool headerWhole = false;
  bool trailerWhole = false;
  std::size_t whole = 0;            // distinct entries found whole
  std::size_t repeated = 0;         // whole entries found once more
  std::size_t outOfOrder = 0;       // whole entries after a later one of their writer
  std::size_t strayBytes = 0;       // bytes that are no whole header, entry or trailer
  std::size_t changesOfWriter = 0;  // how closely the writers interleaved
};

namespace entry_count {

// The number after `word` at `at`, moving `at` past it; false when there is none.
inline bool NumberAfter(std::string_view bytes, std::string_view word, std::size_t& at,
                        std::size_t& number) {
  if (bytes.substr(at, word.size()) != word) return false;
  at += word.size();
  const std::size_t start = at;
  number = 0;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
    number = number * 10 + static_cast<std::size_t>(bytes[at++] - '0');
  }
  return at > start;
}

}  // namespace entry_count

inline EntryCount CountEntries(std::string_view log, int format, int level, std::size_t writers,
                               std::size_t entriesEach, const WriterText& text) {
  EntryCount count;
  const std::string header = log_pattern::Header(format);
  const std::string trailer = log_pattern::Trailer(format);
  count.headerWhole = log_pattern::Matches(log.substr(0, header.size()), header);
  count.trailerWhole = log.size() >= trailer.size() &&
                       log_pattern::Matches(log.substr(log.size() - trailer.size()), trailer);
  std::size_t covered =
      (count.headerWhole ? header.size() : 0) + (count.trailerWhole ? trailer.size() : 0);

  // What stands before an entry's text: its time, marker and, in HTML, markup.
  const std::string marked = log_pattern::Entry(format, level, "\x01");
  const std::size_t lead = marked.find('\x01');
  std::vector<std::vector<bool>> seen(writers, std::vector<bool>(entriesEach, false));
  std::vector<std::size_t> latest(writers, 0);
  std::size_t previousWriter = 0;
  for (std::size_t at = log.find("writer "); at != std::string_view::npos;
       at = log.find("writer ", at + 1)) {
    std::size_t writer = 0;
    std::size_t number = 0;
    std::size_t end = at;
    if (at < lead || !entry_count::NumberAfter(log, "writer ", end, writer) ||
        !entry_count::NumberAfter(log, " entry ", end, number) || writer >= writers ||
        number >= entriesEach) {
      continue;
    }
    const std::string piece = log_pattern::Entry(format, level, text(writer, number));
    if (!log_pattern::Matches(log.substr(at - lead, piece.size()), piece)) continue;
    covered += piece.size();
    if (seen[writer][number]) {
      ++count.repeated;
      continue;
    }
    seen[writer][number] = true;
    ++count.whole;
    if (number < latest[writer]) ++count.outOfOrder;
    latest[writer] = number > latest[writer] ? number : latest[writer];
    count.changesOfWriter += writer != previousWriter;
    previousWriter = writer;
  }
  count.strayBytes = log.size() > covered ? log.size() - covered : 0;
  return count;
}

}  // namespace test_support
