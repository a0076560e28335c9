#pragma once

#include <string>

// The 20-byte text of every benchmarked entry.
inline const std::string kEntryText = "disk almost full 91%";

// The bytes that one normal entry of each layout puts in the file.
inline const std::string kTextEntryBytes = "10:15:34 -------> " + kEntryText + "\n";
inline const std::string kHtmlEntryBytes =
    "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n"
    "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>10:15:34 -------> " +
    kEntryText + "</b></font><br/>\n";
