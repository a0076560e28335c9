// The pages that show users a configuration, a format, a query or a command
// that the tests run show it byte for byte, so that what a user copies is
// what was tested.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace {

using test_support::ReadFile;

std::string Source(const std::string& path) { return ReadFile(QUILLET_SOURCE_DIR "/" + path); }

struct Shown {
  std::string page;  // from the repository's root
  std::string what;
  std::string bytes;
};

// A committed file, shown whole.
Shown File(const std::string& page, const std::string& path) { return {page, path, Source(path)}; }

// A line the page gives to run.
Shown Line(const std::string& page, const std::string& line) {
  return {page, "the line \"" + line + "\"", line + "\n"};
}

const std::string kRotating = "docs/rotating-and-shipping.md";
const std::string kReading = "docs/reading-and-querying-logs.md";

TEST(Docs, PagesShowTheTestedFilesByteForByte) {
  const Shown cases[] = {
      File(kRotating, "tools/logrotate/quillet.logrotate"),
      File(kRotating, "tools/rsyslog/rsyslog-forward.conf"),
      File(kRotating, "tools/rsyslog/rsyslog-collect.conf"),
      File(kReading, "tools/lnav/quillet_log.json"),
      Line(kReading, "lnav -i tools/lnav/quillet_log.json"),
      File(kReading, "tools/rsyslog/quillet.rulebase"),
      File(kReading, "tools/postgresql/quillet-table.sql"),
      File(kReading, "tools/rsyslog/rsyslog-store.conf"),
      File(kReading, "tools/postgresql/errors-per-host.sql"),
      File(kReading, "tools/postgresql/around-an-error.sql"),
  };
  for (const auto& shown : cases) {
    const std::string page = Source(shown.page);
    ASSERT_FALSE(page.empty()) << shown.page << " is missing";
    ASSERT_FALSE(shown.bytes.empty()) << shown.what << " is missing";
    EXPECT_NE(page.find(shown.bytes), std::string::npos)
        << shown.page << " does not show " << shown.what << " as it is";
  }
}

}  // namespace
