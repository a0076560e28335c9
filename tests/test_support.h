#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "tests/temp_dir.h"

namespace test_support {

inline std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every file and directory under dir, by its path relative to dir.
inline std::set<std::string> FilesUnder(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.insert(entry.path().lexically_relative(dir).string());
  }
  return names;
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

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

// Replaces every date and time stamp, so that a whole file written at an
// unknown moment can be compared byte for byte.
inline std::string MaskTimes(const std::string& bytes) {
  static const std::regex date(R"(\d\d/\d\d/\d{4})");
  static const std::regex time(R"(\d\d:\d\d:\d\d)");
  return std::regex_replace(std::regex_replace(bytes, date, "DD/MM/YYYY"), time, "hh:mm:ss");
}

inline const std::string kTextHeader =
    "\t    |-------|\n"
    "\t    |Quillet|\n"
    "\t    |-------|\n"
    "Created on DD/MM/YYYY at hh:mm:ss\n"
    "*********************************\n"
    "\n";

inline const std::string kHtmlHeader =
    "<html><head><title>Log File</title></head><body>\n"
    "<font style=\"font-family: 'Comic Sans MS'\">\n"
    "<center><h1>Quillet</h1>\n"
    "<h3>Created on <i>DD/MM/YYYY</i> at <i>hh:mm:ss</i></h3></center></font>\n"
    "<hr style=\"width: 75%; height: 3px;\" noshade/>\n"
    "\n";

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

}  // namespace test_support
