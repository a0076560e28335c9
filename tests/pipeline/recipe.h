#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace pipeline {

// One of the committed configurations that docs/rotating-and-shipping.md
// shows, with the example names it holds replaced by the test's own.
inline std::string Recipe(const std::string& file,
                          const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string text = test_support::ReadFile(QUILLET_SOURCE_DIR "/tools/" + file);
  for (const auto& [example, actual] : replacements) {
    if (text.find(example) == std::string::npos) {
      throw std::runtime_error("the recipe " + file + " no longer holds " + example);
    }
    for (auto at = text.find(example); at != std::string::npos;
         at = text.find(example, at + actual.size())) {
      text.replace(at, example.size(), actual);
    }
  }
  return text;
}

}  // namespace pipeline
