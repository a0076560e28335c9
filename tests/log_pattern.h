#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "tests/html_escaped.h"
#include "tests/test_support.h"

// The bytes a log file should hold, built apart from the layouts under test,
// with every digit of a time stamp written as '#' so that a file written at
// an unknown moment can be checked piece by piece.
namespace log_pattern {

// A '#' of the pattern stands for a digit, or for a '#' of the text.
inline bool Matches(std::string_view actual, std::string_view pattern) {
  if (actual.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(actual[i]));
    if (actual[i] != pattern[i] && !(pattern[i] == '#' && digit)) return false;
  }
  return true;
}

// Matches, saying where a log differs from what it should hold.
inline ::testing::AssertionResult Holds(std::string_view actual, std::string_view pattern) {
  if (Matches(actual, pattern)) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < pattern.size() &&
         Matches(actual.substr(at, 1), pattern.substr(at, 1))) {
    ++at;
  }
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure()
         << "the log's " << actual.size() << " bytes differ from the " << pattern.size()
         << " expected at byte " << at << ":\n[" << actual.substr(from, 80) << "]\nwhere\n["
         << pattern.substr(from, 80) << "]\nwas expected";
}

// The first bytes of a piece whose write was cut short: possibly none, never
// all of them.
inline bool IsTornPiece(std::string_view actual, std::string_view pattern) {
  return actual.size() < pattern.size() && Matches(actual, pattern.substr(0, actual.size()));
}

inline std::string Stamped(std::string piece) {
  piece.replace(piece.find("DD/MM/YYYY"), 10, "##/##/####");
  piece.replace(piece.find("hh:mm:ss"), 8, "##:##:##");
  return piece;
}

inline std::string Header(int format) {
  return test_support::OnDisk(
      Stamped(format == 1 ? test_support::kHtmlHeader : test_support::kTextHeader));
}

inline std::string Trailer(int format) {
  return test_support::OnDisk(format == 1 ? test_support::kHtmlTrailer : "");
}

inline std::string Marker(int level) {
  return level == 0 ? " -------> " : level == 1 ? " WARNING: " : " |ERROR|> ";
}

inline std::string Entry(int format, int level, std::string_view text) {
  const std::string line = "##:##:##" + Marker(level);
  if (format != 1) return test_support::OnDisk(line + std::string(text) + "\n");
  const std::string& colour = level == 0   ? test_support::kBlack
                              : level == 1 ? test_support::kBlue
                                           : test_support::kRed;
  return test_support::OnDisk(test_support::kHtmlIndent + colour + line +
                              test_support::HtmlEscaped(text) + test_support::kHtmlEntryEnd);
}

// Follows a log as it grows: what it gained since the last look must be the
// expected piece, whole, or cut short where the piece's write failed.
class CLogWatch {
 public:
  explicit CLogWatch(std::string file) : file(std::move(file)) {}

  ::testing::AssertionResult GainedWhole(std::string_view pattern) {
    const std::string gained = Gained();
    if (Matches(gained, pattern)) return Accept(gained);
    return ::testing::AssertionFailure()
           << "the log gained\n[" << gained << "]\nwhere\n[" << pattern << "]\nwas expected";
  }

  ::testing::AssertionResult GainedTorn(std::string_view pattern) {
    const std::string gained = Gained();
    if (IsTornPiece(gained, pattern)) return Accept(gained);
    return ::testing::AssertionFailure()
           << "the log gained\n[" << gained << "]\nwhere at most a first part of\n[" << pattern
           << "]\nwas expected";
  }

  std::size_t LastGain() const { return lastGain; }

 private:
  std::string Gained() {
    const std::string bytes = test_support::ReadFile(file);
    if (bytes.compare(0, seen.size(), seen) != 0) return "(earlier bytes changed) " + bytes;
    return bytes.substr(seen.size());
  }
  ::testing::AssertionResult Accept(const std::string& gained) {
    seen += gained;
    lastGain = gained.size();
    return ::testing::AssertionSuccess();
  }

  std::string file;
  std::string seen;
  std::size_t lastGain = 0;
};

}  // namespace log_pattern
