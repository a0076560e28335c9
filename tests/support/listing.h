#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/files.h"
#include "support/log_pattern.h"

namespace test_support {

// Everything in a folder as a user finds it, by its path in the folder:
// each file with its bytes (times masked), each folder, each link with where
// it points, each FIFO.
using Listing = std::map<std::string, std::string>;

inline Listing ListingOf(const std::filesystem::path& dir) {
  Listing found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink()) {
      found[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      found[name] = "folder";
    } else if (entry.is_fifo()) {
      found[name] = "FIFO";
    } else {
      found[name] = "file: " + MaskTimes(ReadFile(entry.path().string()));
    }
  }
  return found;
}

inline std::string File(const std::string& bytes) { return "file: " + bytes; }

}  // namespace test_support
