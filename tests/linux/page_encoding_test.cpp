// The HTML page declares the encoding of its texts: the code set of the
// locale the program has set, by the label browsers know it by, and UTF-8
// where it has set none. The locales are made for the test from the C
// library's locale sources into a folder of its own, so the test needs none
// installed.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ostream>
#include <string>

#include "logwriter/quillet.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using namespace test_support;

// The page's first line, up to its title.
std::string FirstLineOfAPage(const TempDir& dir) {
  { const CQuillet log(dir / "log", LogFormat::Html); }
  const std::string page = ReadFile(dir / "log.html");
  return page.substr(0, page.find('\n'));
}

std::string FirstLineDeclaring(const std::string& label) {
  const std::string meta = label.empty() ? "" : "<meta charset=\"" + label + "\">";
  return "<html><head>" + meta + "<title>Log File</title></head><body>";
}

struct LocaleCase {
  const char* name;
  const char* source;   // the locale's sources, as localedef's -i takes them
  const char* codeSet;  // the charmap, as localedef's -f takes it
  std::string label;    // empty: no code set of a label, so none declared
};

// How GoogleTest shows a case: by its name, not by its bytes.
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

const LocaleCase kCases[] = {
    {"Latin1", "de_DE", "ISO-8859-1", "iso-8859-1"},
    {"Latin9", "de_DE", "ISO-8859-15", "iso-8859-15"},
    {"Utf8", "de_DE", "UTF-8", "utf-8"},
    {"Russian", "ru_RU", "KOI8-R", "koi8-r"},
    {"Hebrew", "he_IL", "ISO-8859-8", "iso-8859-8-i"},
    {"Armenian", "hy_AM", "ARMSCII-8", ""},
};

// A program that starts with setlocale(LC_ALL, "") under LC_ALL naming the
// locale; the C locale comes back afterwards.
class PageEncoding : public ::testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    const LocaleCase& c = GetParam();
    name = std::string(c.source) + "." + c.codeSet;
    const std::string tool = FindTool("localedef");
    if (tool.empty()) GTEST_SKIP() << "skipped: no localedef, the C library's locale compiler";
    Process localedef({tool, "-i", c.source, "-f", c.codeSet, locales / name}, locales / "out",
                      locales / "err");
    localedef.Wait();
    if (!localedef.Succeeded()) {
      GTEST_SKIP() << "skipped: localedef could not make " << name
                   << " (the C library's locale sources, Debian's package locales): "
                   << ReadFile(locales / "err");
    }
    setenv("LOCPATH", locales.Path().c_str(), 1);
    setenv("LC_ALL", name.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "the program could not set " << name;
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
  }

  TempDir locales;
  std::string name;
};

TEST_P(PageEncoding, TheHeaderDeclaresTheCodeSetOfTheLocaleTheProgramSet) {
  const TempDir dir;
  EXPECT_EQ(FirstLineOfAPage(dir), FirstLineDeclaring(GetParam().label)) << "under " << name;
}

INSTANTIATE_TEST_SUITE_P(Locales, PageEncoding, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CTest runs each case as a process of its own, so this one's has never
// set a locale: it runs in the C locale, whatever the environment names.
TEST(PageEncodingOfAProgramWithoutALocale, IsUtf8) {
  const TempDir dir;
  EXPECT_EQ(FirstLineOfAPage(dir), FirstLineDeclaring("utf-8"));
}

}  // namespace
