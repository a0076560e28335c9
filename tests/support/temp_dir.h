#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

// A folder of its own for each log that a test or a benchmark row writes;
// the benchmark takes this header from the tests, as it takes log_bytes.h.
namespace test_support {

// A fresh directory under the system's temporary directory, removed with everything in it
// afterwards.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
      auto candidate = base / ("quillet-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path = candidate;
    }
    if (path.empty()) throw std::runtime_error("no fresh temporary directory could be made");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path; }
  std::string operator/(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

}  // namespace test_support
