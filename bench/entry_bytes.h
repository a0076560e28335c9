#pragma once

#include <string>
#include <string_view>

#include "support/log_bytes.h"

// The bytes that one normal entry of the text puts in a log of the format.
inline std::string EntryBytes(int format, std::string_view text) {
  return test_support::EntryBytes(format, 0, "10:15:34", text);
}

// The 20-byte text of every benchmarked entry of the fixed size.
inline const std::string kEntryText = "disk almost full 91%";

inline const std::string kTextEntryBytes = EntryBytes(0, kEntryText);
inline const std::string kHtmlEntryBytes = EntryBytes(1, kEntryText);
