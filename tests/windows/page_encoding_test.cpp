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

// Every code page that can be the ANSI one.
const CodePageCase kCases[] = {
    {"Thai", 874, "windows-874"},
    {"Japanese", 932, "shift_jis"},
    {"SimplifiedChinese", 936, "gbk"},
    {"Korean", 949, "euc-kr"},
    {"TraditionalChinese", 950, "big5"},
    {"CentralEuropean", 1250, "windows-1250"},
    {"Cyrillic", 1251, "windows-1251"},
    {"Western", 1252, "windows-1252"},
    {"Greek", 1253, "windows-1253"},
    {"Turkish", 1254, "windows-1254"},
    {"Hebrew", 1255, "windows-1255"},
    {"Arabic", 1256, "windows-1256"},
    {"Baltic", 1257, "windows-1257"},
    {"Vietnamese", 1258, "windows-1258"},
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
