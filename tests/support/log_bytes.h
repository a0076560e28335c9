#pragma once

#include <string>
#include <string_view>

// The bytes of a log, spelled out apart from the layouts that write them:
// the tests, the fuzzer and the benchmark hold the layouts to these. Each
// piece takes its date (DD/MM/YYYY) and clock (hh:mm:ss) as text, so that a
// caller gives a real stamp, a mask or a pattern.
namespace test_support {

// The text as the HTML log should show it.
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

inline std::string TextHeader(std::string_view date, std::string_view clock) {
  return "\t    |-------|\n"
         "\t    |Quillet|\n"
         "\t    |-------|\n"
         "Created on " +
         std::string(date) + " at " + std::string(clock) +
         "\n"
         "*********************************\n"
         "\n";
}

// The page declares the encoding of its texts: UTF-8 on POSIX systems, the
// ANSI code page on Windows, which the Windows lane runs as Western.
#ifdef _WIN32
inline const std::string kPageEncoding = "windows-1252";
#else
inline const std::string kPageEncoding = "utf-8";
#endif

inline std::string HtmlHeader(std::string_view date, std::string_view clock) {
  return "<html><head><meta charset=\"" + kPageEncoding +
         "\"><title>Log File</title></head><body>\n"
         "<font style=\"font-family: 'Comic Sans MS'\">\n"
         "<center><h1>Quillet</h1>\n"
         "<h3>Created on <i>" +
         std::string(date) + "</i> at <i>" + std::string(clock) +
         "</i></h3></center></font>\n"
         "<hr style=\"width: 75%; height: 3px;\" noshade/>\n"
         "\n";
}

inline const std::string kHtmlIndent =
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n";
inline const std::string kBlack =
    "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>";
inline const std::string kBlue =
    "<font color=\"blue\"  style=\"font-family: 'Courier New'\" size=2><b>";
inline const std::string kRed =
    "<font color=\"red\"   style=\"font-family: 'Courier New'\" size=2><b>";
inline const std::string kHtmlEntryEnd = "</b></font><br/>\n";
inline const std::string kHtmlTrailer = "\n</body></html>\n";

// Level 0 is normal, 1 a warning, every other code an error.
inline std::string Marker(int level) {
  return level == 0 ? " -------> " : level == 1 ? " WARNING: " : " |ERROR|> ";
}
inline const std::string& HtmlOpening(int level) {
  return level == 0 ? kBlack : level == 1 ? kBlue : kRed;
}

// Format 1 is HTML, every other code plain text: a code of each kind.
inline std::string Extension(int format) { return format == 1 ? ".html" : ".log"; }
inline constexpr int kFormatCodes[] = {1, 0, 2, -5};

// The file that a log started under the name in the format is.
inline std::string LogFile(std::string_view name, int format) {
  return std::string(name) + Extension(format);
}

// The hidden file beside a rotating log where its writers on POSIX meet:
// ".NAME.EXT.lock" for the log file NAME.EXT.
inline std::string WritersGateOf(const std::string& logFile) { return "." + logFile + ".lock"; }

inline std::string HeaderBytes(int format, std::string_view date, std::string_view clock) {
  return format == 1 ? HtmlHeader(date, clock) : TextHeader(date, clock);
}

inline std::string EntryBytes(int format, int level, std::string_view clock,
                              std::string_view text) {
  const std::string line = std::string(clock) + Marker(level);
  if (format != 1) return line + std::string(text) + "\n";
  return kHtmlIndent + HtmlOpening(level) + line + HtmlEscaped(text) + kHtmlEntryEnd;
}

inline std::string TrailerBytes(int format) { return format == 1 ? kHtmlTrailer : ""; }

// The headers with their stamps masked as MaskTimes masks them.
inline const std::string kTextHeader = TextHeader("DD/MM/YYYY", "hh:mm:ss");
inline const std::string kHtmlHeader = HtmlHeader("DD/MM/YYYY", "hh:mm:ss");

// The bytes a log file holds for the bytes a layout wrote. The file is a
// text-mode stream, so each line end is the platform's: CR LF on Windows,
// where a CR of the text itself stays, so a text's CR LF becomes CR CR LF.
inline std::string OnDisk(std::string_view written) {
#ifdef _WIN32
  std::string translated;
  for (const char c : written) {
    if (c == '\n') translated += '\r';
    translated += c;
  }
  return translated;
#else
  return std::string(written);
#endif
}

}  // namespace test_support
