// Two objects on one file: entries interleave whole, call by call.
#include <gtest/gtest.h>

#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/log_pattern.h"

namespace {

using namespace test_support;
using namespace log_pattern;

constexpr int kHtml = LogFormat::Html;

TEST(Concurrency, TwoObjectsOnOneFileInterleaveCallByCall) {
  const TempDir dir;
  CQuillet first(dir / "log", kHtml);
  first.Write("removed by the second Open", LogLevel::Normal);
  CQuillet second(dir / "log", kHtml);
  first.Write("one", LogLevel::Normal);
  second.Write("two", LogLevel::Warning);
  first.Write("three", LogLevel::Error);
  first.Close();
  second.Close();

  EXPECT_TRUE(Holds(ReadFile(dir / "log.html"),
                    Header(kHtml) + Entry(kHtml, LogLevel::Normal, "one") +
                        Entry(kHtml, LogLevel::Warning, "two") +
                        Entry(kHtml, LogLevel::Error, "three") + Trailer(kHtml) + Trailer(kHtml)));
}

}  // namespace
