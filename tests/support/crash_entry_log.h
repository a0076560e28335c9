#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "logwriter/quillet.h"
#include "support/log_bytes.h"
#include "support/log_pattern.h"

// A log that a crash under Options::crashEntry ended, as the tests of the
// crash entry check it.
namespace crash_entry_log {

using namespace test_support;

// The sanitizers catch the faults before the crash entry's handler.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

inline std::string RegexQuoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The crash entry as a pattern: the cause (a literal, then a pattern for
// what follows it), then one or more frames, each "  #N" and a line holding
// an address, with the platform's line ends.
inline std::string CrashEntryPattern(int format, const std::string& cause,
                                     const std::string& after) {
  const std::string shownCause = format == LogFormat::Html ? HtmlEscaped(cause) : cause;
  const std::string end = RegexQuoted(OnDisk("\n"));
  const std::string frame = format == LogFormat::Html ? R"([^\r\n<>"']*)" : R"([^\r\n]*)";
  const std::string frames = "(" + end + R"(  #\d+ )" + frame + "0x[0-9a-f]+" + frame + ")+";
  const std::string line = R"(\d\d:\d\d:\d\d \|ERROR\|> )" + RegexQuoted(shownCause) + after;
  if (format != LogFormat::Html) return line + frames + end;
  return RegexQuoted(OnDisk(kHtmlIndent + kRed)) + line + frames +
         RegexQuoted(OnDisk(kHtmlEntryEnd));
}

// The log's start: its header and the entry written before the crash.
inline std::string Before(int format) {
  return log_pattern::Header(format) +
         log_pattern::Entry(format, LogLevel::Normal, "before the crash");
}

// The log holds its header, the entry before the crash, whole, and the
// crash entry after it, last.
inline ::testing::AssertionResult EndsWithTheCrashEntry(const std::string& log, int format,
                                                        const std::string& entryPattern) {
  const std::string before = Before(format);
  if (!log_pattern::Matches(log.substr(0, before.size()), before)) {
    return ::testing::AssertionFailure() << "the log's start is not the header and the entry "
                                            "before the crash:\n"
                                         << log;
  }
  if (!std::regex_match(log.substr(before.size()), std::regex(entryPattern))) {
    return ::testing::AssertionFailure() << "the log does not end with the crash entry:\n" << log;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace crash_entry_log
