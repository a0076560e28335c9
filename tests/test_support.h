#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/temp_dir.h"

namespace test_support {

inline std::string ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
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
