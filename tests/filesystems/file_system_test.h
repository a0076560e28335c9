#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "file_system.h"
#include "tools.h"

namespace filesystems {

// A test of one promise, run on a file system of the kind its parameter
// names (KindOf, found beside the parameter's type), made afresh for it and
// taken apart after it; skipped, saying why, where it cannot be made.
template <typename Param>
class FileSystemTestOf : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "skipped on this machine: only root can make and mount file systems";
    }
    try {
      made = std::make_unique<FileSystem>(KindOf(this->GetParam()));
    } catch (const Unavailable& reason) {
      GTEST_SKIP() << "skipped: " << Is().described << ": " << reason.what();
    }
  }

  const FileSystem& Mounted() const { return *made; }
  const Traits& Is() const { return TraitsOf(KindOf(this->GetParam())); }
  // The file system as a figure names it.
  std::string Described() const { return Is().described; }

 private:
  std::unique_ptr<FileSystem> made;
};

inline Kind KindOf(Kind kind) { return kind; }

// The tests whose parameter is the kind alone.
using FileSystemTest = FileSystemTestOf<Kind>;

inline std::string NameOf(const ::testing::TestParamInfo<Kind>& info) {
  return TraitsOf(info.param).name;
}

}  // namespace filesystems
