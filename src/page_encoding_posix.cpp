#include <langinfo.h>

#include <cstring>

#include "page_encoding.h"

namespace quillet::detail {

namespace {

struct CodeSetLabel {
  const char* codeSet;
  std::string_view label;
};

// Each code set of the C library's supported locales that browsers know, by
// its name in nl_langinfo(CODESET), with the label browsers know it by.
// Hebrew texts are kept in logical order, which "iso-8859-8" would show
// reversed.
constexpr CodeSetLabel kLabels[] = {
    {"UTF-8", "utf-8"},
    // The C locale's: its texts are taken as bytes, and those of today's
    // systems are UTF-8, of which ASCII is a part.
    {"ANSI_X3.4-1968", "utf-8"},
    {"ISO-8859-1", "iso-8859-1"},
    {"ISO-8859-2", "iso-8859-2"},
    {"ISO-8859-3", "iso-8859-3"},
    {"ISO-8859-5", "iso-8859-5"},
    {"ISO-8859-6", "iso-8859-6"},
    {"ISO-8859-7", "iso-8859-7"},
    {"ISO-8859-8", "iso-8859-8-i"},
    {"ISO-8859-9", "iso-8859-9"},
    {"ISO-8859-10", "iso-8859-10"},
    {"ISO-8859-13", "iso-8859-13"},
    {"ISO-8859-14", "iso-8859-14"},
    {"ISO-8859-15", "iso-8859-15"},
    {"KOI8-R", "koi8-r"},
    {"KOI8-U", "koi8-u"},
    {"CP1251", "windows-1251"},
    {"CP1255", "windows-1255"},
    {"TIS-620", "tis-620"},
    {"EUC-JP", "euc-jp"},
    {"EUC-KR", "euc-kr"},
    {"GB2312", "gb2312"},
    {"GBK", "gbk"},
    {"GB18030", "gb18030"},
    {"BIG5", "big5"},
    {"BIG5-HKSCS", "big5-hkscs"},
};

}  // namespace

// A program's texts are in the code set of the locale it runs under, the C
// locale until it sets one. The locale is read anew for each page, which
// costs a look-up and a few comparisons; it is as safe from threads as the
// C library's other readers of the locale. A code set that browsers have no
// label for is left undeclared: a browser's guess may be right, where any
// label would be wrong.
std::string_view PageEncoding() {
  const char* codeSet = nl_langinfo(CODESET);
  for (const CodeSetLabel& known : kLabels) {
    if (std::strcmp(codeSet, known.codeSet) == 0) return known.label;
  }
  return {};
}

}  // namespace quillet::detail
