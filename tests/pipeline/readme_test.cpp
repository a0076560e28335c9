// The README shows users the very configurations that the pipeline tests
// run, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace {

using test_support::ReadFile;

TEST(Readme, QuotesTheTestedConfigurationsWhole) {
  const std::string readme = ReadFile(QUILLET_SOURCE_DIR "/README.md");
  for (const char* recipe : {"quillet.logrotate", "rsyslog-forward.conf", "rsyslog-collect.conf"}) {
    const std::string text =
        ReadFile(QUILLET_SOURCE_DIR "/tests/pipeline/recipes/" + std::string(recipe));
    ASSERT_FALSE(text.empty()) << recipe;
    EXPECT_NE(readme.find(text), std::string::npos)
        << "README.md does not show tests/pipeline/recipes/" << recipe << " as it is";
  }
}

}  // namespace
