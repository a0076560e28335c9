#pragma once

#include <string>
#include <string_view>

#include "tests/html_escaped.h"

// The bytes that one normal entry of the text puts in a log of the format.
inline std::string EntryBytes(int format, std::string_view text) {
  if (format != 1) return "10:15:34 -------> " + std::string(text) + "\n";
  return "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
         "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>10:15:34 -------> " +
         test_support::HtmlEscaped(text) + "</b></font><br/>\n";
}

// The 20-byte text of every benchmarked entry of the fixed size.
inline const std::string kEntryText = "disk almost full 91%";

inline const std::string kTextEntryBytes = EntryBytes(0, kEntryText);
inline const std::string kHtmlEntryBytes = EntryBytes(1, kEntryText);
