#include "logwriter/layouts.h"

#include <charconv>
#include <iterator>

#include "logwriter/quillet.h"

namespace {

// An integer as a stream prints it in a field of the given width filled
// with '0'. The fields are widened to long long first, so no broken-down
// time, however odd, overflows.
void AppendNumber(std::pmr::string& out, long long value, std::size_t width) {
  char digits[24];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  if (length < width) out.append(width - length, '0');
  out.append(digits, length);
}

void AppendDate(std::pmr::string& out, const std::tm& time) {
  AppendNumber(out, time.tm_mday, 2);
  out += '/';
  AppendNumber(out, static_cast<long long>(time.tm_mon) + 1, 2);
  out += '/';
  AppendNumber(out, static_cast<long long>(time.tm_year) + 1900, 0);
}

void AppendTime(std::pmr::string& out, const std::tm& time) {
  AppendNumber(out, time.tm_hour, 2);
  out += ':';
  AppendNumber(out, time.tm_min, 2);
  out += ':';
  AppendNumber(out, time.tm_sec, 2);
}

std::string_view MarkerFor(int level) {
  switch (level) {
    case LogLevel::Normal: return " -------> ";
    case LogLevel::Warning: return " WARNING: ";
    default: return " |ERROR|> ";
  }
}

std::string_view HtmlOpeningFor(int level) {
  switch (level) {
    case LogLevel::Normal:
      return "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>";
    case LogLevel::Warning:
      return "<font color=\"blue\"  style=\"font-family: 'Courier New'\" size=2><b>";
    default: return "<font color=\"red\"   style=\"font-family: 'Courier New'\" size=2><b>";
  }
}

// Entry texts carry outside data; as markup they could run script in the
// browser of whoever opens the log.
void AppendEscaped(std::pmr::string& out, std::string_view text) {
  constexpr std::string_view kMarkup = "&<>\"'";
  for (auto special = text.find_first_of(kMarkup); special != std::string_view::npos;
       special = text.find_first_of(kMarkup)) {
    out.append(text.substr(0, special));
    switch (text[special]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
    text.remove_prefix(special + 1);
  }
  out.append(text);
}

class CTextLayout final : public CLayout {
 public:
  std::string_view Extension() const override { return ".log"; }

  void Header(std::pmr::string& out, const std::tm& time) const override {
    out +=
        "\t    |-------|\n"
        "\t    |Quillet|\n"
        "\t    |-------|\n"
        "Created on ";
    AppendDate(out, time);
    out += " at ";
    AppendTime(out, time);
    out +=
        "\n"
        "*********************************\n"
        "\n";
  }

  void Entry(std::pmr::string& out, const std::tm& time, int level,
             const std::string& text) const override {
    AppendTime(out, time);
    out += MarkerFor(level);
    out += text;
    out += '\n';
  }

  void Trailer(std::pmr::string&) const override {}
};

class CHtmlLayout final : public CLayout {
 public:
  std::string_view Extension() const override { return ".html"; }

  void Header(std::pmr::string& out, const std::tm& time) const override {
    out +=
        "<html><head><title>Log File</title></head><body>\n"
        "<font style=\"font-family: 'Comic Sans MS'\">\n"
        "<center><h1>Quillet</h1>\n"
        "<h3>Created on <i>";
    AppendDate(out, time);
    out += "</i> at <i>";
    AppendTime(out, time);
    out +=
        "</i></h3></center></font>\n"
        "<hr style=\"width: 75%; height: 3px;\" noshade/>\n"
        "\n";
  }

  void Entry(std::pmr::string& out, const std::tm& time, int level,
             const std::string& text) const override {
    out += "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n";
    out += HtmlOpeningFor(level);
    AppendTime(out, time);
    out += MarkerFor(level);
    AppendEscaped(out, text);
    out += "</b></font><br/>\n";
  }

  void Trailer(std::pmr::string& out) const override {
    out +=
        "\n"
        "</body></html>\n";
  }
};

}  // namespace

const CLayout& LayoutFor(int format) {
  static const CTextLayout text;
  static const CHtmlLayout html;
  if (format == LogFormat::Html) return html;
  return text;
}
