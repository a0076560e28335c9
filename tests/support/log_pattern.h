#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>

#include "support/log_bytes.h"

// Checking a log written at an unknown moment: either with its stamps
// masked, or against a pattern in which every digit of a stamp is '#', so
// that it can be checked piece by piece.
namespace test_support {

// Replaces every date and time stamp, so that a whole file can be compared
// byte for byte with kTextHeader, kHtmlHeader and entries stamped
// "hh:mm:ss".
inline std::string MaskTimes(const std::string& bytes) {
  static const std::regex date(R"(\d\d/\d\d/\d{4})");
  static const std::regex time(R"(\d\d:\d\d:\d\d)");
  return std::regex_replace(std::regex_replace(bytes, date, "DD/MM/YYYY"), time, "hh:mm:ss");
}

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

inline std::string Header(int format) {
  return OnDisk(HeaderBytes(format, "##/##/####", "##:##:##"));
}

inline std::string Trailer(int format) { return OnDisk(TrailerBytes(format)); }

inline std::string Entry(int format, int level, std::string_view text) {
  return OnDisk(EntryBytes(format, level, "##:##:##", text));
}

// Follows a log as it grows: what it gained since the last look must be the
// expected piece, whole, or cut short where the piece's write failed. The
// log's bytes come from the function given.
class LogWatch {
 public:
  explicit LogWatch(std::function<std::string()> read) : read(std::move(read)) {}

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
    const std::string bytes = read();
    if (bytes.compare(0, seen.size(), seen) != 0) return "(earlier bytes changed) " + bytes;
    return bytes.substr(seen.size());
  }
  ::testing::AssertionResult Accept(const std::string& gained) {
    seen += gained;
    lastGain = gained.size();
    return ::testing::AssertionSuccess();
  }

  std::function<std::string()> read;
  std::string seen;
  std::size_t lastGain = 0;
};

}  // namespace log_pattern

}  // namespace test_support
