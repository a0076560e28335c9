// The page on reading and querying logs shows users the very files that the
// lnav and central-table tests run, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/log_pattern.h"

namespace {

using test_support::ReadFile;

TEST(ReadingAndQueryingDocs, QuotesTheTestedFilesWhole) {
  const std::string page = ReadFile(QUILLET_SOURCE_DIR "/docs/reading-and-querying-logs.md");
  ASSERT_FALSE(page.empty()) << "docs/reading-and-querying-logs.md is missing";
  for (const char* file :
       {"tools/lnav/quillet_log.json", "tests/pipeline/recipes/quillet.rulebase",
        "tests/pipeline/recipes/quillet-table.sql", "tests/pipeline/recipes/rsyslog-store.conf",
        "tests/pipeline/recipes/errors-per-host.sql",
        "tests/pipeline/recipes/around-an-error.sql"}) {
    const std::string text = ReadFile(QUILLET_SOURCE_DIR "/" + std::string(file));
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_NE(page.find(text), std::string::npos)
        << "docs/reading-and-querying-logs.md does not show " << file << " as it is";
  }
  EXPECT_NE(page.find("lnav -i tools/lnav/quillet_log.json\n"), std::string::npos)
      << "the page does not say how to install the lnav format";
}

}  // namespace
