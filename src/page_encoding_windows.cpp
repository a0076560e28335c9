#include "api_windows.h"
#include "page_encoding.h"

namespace quillet::detail {

// A program's narrow texts on Windows are in the ANSI code page it runs
// under: each code page that can be the ANSI one, by the label browsers
// know it by.
std::string_view PageEncoding() {
  switch (GetACP()) {
    case 874: return "windows-874";
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "euc-kr";
    case 950: return "big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 65001: return "utf-8";
    default: return {};
  }
}

}  // namespace quillet::detail
