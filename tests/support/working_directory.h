#pragma once

#include <filesystem>

namespace test_support {

// Makes a directory the working directory for its lifetime.
class CWorkingDirectory {
 public:
  explicit CWorkingDirectory(const std::filesystem::path& dir)
      : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CWorkingDirectory() { std::filesystem::current_path(previous); }
  CWorkingDirectory(const CWorkingDirectory&) = delete;
  CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous;
};

}  // namespace test_support
