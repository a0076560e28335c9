// The HTML page declares the encoding of its texts: the ANSI code page the
// program runs under, by the label browsers know it by. Each row is run by
// CMake under a locale of its own, from which Wine takes the code page.
#include <gtest/gtest.h>

#include <string>

#include "api_windows.h"
#include "logwriter/quillet.h"
#include "support/files.h"

namespace {

using namespace test_support;

struct CodePageCase {
  const char* name;
  UINT codePage;
  std::string label;
};

const CodePageCase kCases[] = {
    {"Western", 1252, "windows-1252"},
    {"Japanese", 932, "shift_jis"},
    {"Utf8", 65001, "utf-8"},
};

class WindowsPageEncoding : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(WindowsPageEncoding, TheHeaderDeclaresTheCodePageTheProgramRunsUnder) {
  const CodePageCase& c = GetParam();
  ASSERT_EQ(GetACP(), c.codePage) << "the program runs under another code page than the row's";
  const TempDir dir;
  { const CQuillet log(dir / "log", LogFormat::Html); }
  const std::string page = ReadFile(dir / "log.html");
  EXPECT_EQ(page.substr(0, page.find("\r\n")),
            "<html><head><meta charset=\"" + c.label + "\"><title>Log File</title></head><body>")
      << "code page " << c.codePage;
}

INSTANTIATE_TEST_SUITE_P(CodePages, WindowsPageEncoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
