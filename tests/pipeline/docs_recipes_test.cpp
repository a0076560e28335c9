// The page on rotating and shipping logs shows users the very configurations
// that the pipeline tests run, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace {

using test_support::ReadFile;

TEST(RecipesPage, QuotesTheTestedConfigurationsWhole) {
  const std::string page = ReadFile(QUILLET_SOURCE_DIR "/docs/rotating-and-shipping.md");
  for (const char* recipe : {"quillet.logrotate", "rsyslog-forward.conf", "rsyslog-collect.conf"}) {
    const std::string text =
        ReadFile(QUILLET_SOURCE_DIR "/tests/pipeline/recipes/" + std::string(recipe));
    ASSERT_FALSE(text.empty()) << recipe;
    EXPECT_NE(page.find(text), std::string::npos)
        << "docs/rotating-and-shipping.md does not show tests/pipeline/recipes/" << recipe
        << " as it is";
  }
}

}  // namespace
