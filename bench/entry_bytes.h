#pragma once

#include <string>
#include <string_view>

// The text of an entry as the HTML log shows it, spelled out here apart from
// the layouts.
inline std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The bytes that one normal entry of the text puts in a log of the format.
inline std::string EntryBytes(int format, std::string_view text) {
  if (format != 1) return "10:15:34 -------> " + std::string(text) + "\n";
  return "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
         "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>10:15:34 -------> " +
         HtmlEscaped(text) + "</b></font><br/>\n";
}

// The 20-byte text of every benchmarked entry of the fixed size.
inline const std::string kEntryText = "disk almost full 91%";

inline const std::string kTextEntryBytes = EntryBytes(0, kEntryText);
inline const std::string kHtmlEntryBytes = EntryBytes(1, kEntryText);
