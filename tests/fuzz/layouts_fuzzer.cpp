// Both layouts with any format and level code, any broken-down time and any
// entry text. Every piece is checked against what a reader relies on, built
// here apart from the layouts: the plain-text entry is the time, the marker
// and the text byte for byte; the HTML entry lets no markup character of the
// text through unescaped and ends with the closing piece. Each piece, and
// the escaped text alone, is laid out in a heap block of exactly the size it
// claims, so that AddressSanitizer stops any write past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logwriter/html_escape.h"
#include "logwriter/layouts.h"

namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "layout fault: %s\n", what);
  std::abort();
}

// What a stream prints for the value in a field of two filled with '0'.
std::string TwoDigits(long long value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%02lld", value);
  return digits;
}

std::string Clock(const std::tm& time) {
  return TwoDigits(time.tm_hour) + ":" + TwoDigits(time.tm_min) + ":" + TwoDigits(time.tm_sec);
}

std::string Date(const std::tm& time) {
  return TwoDigits(time.tm_mday) + "/" + TwoDigits(time.tm_mon + 1LL) + "/" +
         std::to_string(time.tm_year + 1900LL);
}

std::string Marker(int level) {
  return level == 0 ? " -------> " : level == 1 ? " WARNING: " : " |ERROR|> ";
}

std::string Opening(int level) {
  const std::string colour = level == 0 ? "\"black\" " : level == 1 ? "\"blue\"  " : "\"red\"   ";
  return "<font color=" + colour + "style=\"font-family: 'Courier New'\" size=2><b>";
}

// The text back from its HTML form, or nothing when a markup character stands
// in it unescaped or an '&' begins no escape of the layout.
std::optional<std::string> Unescaped(std::string_view html) {
  static constexpr std::string_view kEscapes[][2] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
  std::string text;
  while (!html.empty()) {
    const char c = html.front();
    if (c == '<' || c == '>' || c == '"' || c == '\'') return std::nullopt;
    if (c != '&') {
      text += c;
      html.remove_prefix(1);
      continue;
    }
    bool known = false;
    for (const auto& escape : kEscapes) {
      if (html.substr(0, escape[0].size()) != escape[0]) continue;
      text += escape[1];
      html.remove_prefix(escape[0].size());
      known = true;
      break;
    }
    if (!known) return std::nullopt;
  }
  return text;
}

// Each allocation a heap block of its own, of exactly the bytes asked for.
class CExactMemory : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t) override {
    return blocks.emplace_back(new char[bytes]).get();
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::vector<std::unique_ptr<char[]>> blocks;
};

template <typename Lay>
std::string Laid(Lay lay) {
  CExactMemory memory;
  return std::string(lay(memory));
}

void CheckEscape(const std::string& text) {
  const quillet::CEscapedText escaped(text);
  const std::size_t size = escaped.Size();
  const std::unique_ptr<char[]> room(new char[size]);
  Require(escaped.WriteTo(room.get()) == room.get() + size, "escaped text is not the size counted");
  Require(Unescaped(std::string_view(room.get(), size)) == text,
          "escaped text does not show the text");
}

void CheckText(const quillet::CLayout& layout, const std::tm& time, int level,
               const std::string& text) {
  Require(layout.Extension() == ".log", "plain-text extension");
  Require(Laid([&](auto& memory) { return layout.Header(memory, time); }) ==
              "\t    |-------|\n\t    |Quillet|\n\t    |-------|\nCreated on " + Date(time) +
                  " at " + Clock(time) + "\n*********************************\n\n",
          "plain-text header");
  Require(Laid([&](auto& memory) { return layout.Entry(memory, time, level, text); }) ==
              Clock(time) + Marker(level) + text + "\n",
          "plain-text entry is not time, marker and text byte for byte");
  Require(layout.Trailer().empty(), "plain-text trailer");
}

void CheckHtml(const quillet::CLayout& layout, const std::tm& time, int level,
               const std::string& text) {
  static const std::string kIndent =
      "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n";
  static const std::string kClosing = "</b></font><br/>\n";
  Require(layout.Extension() == ".html", "HTML extension");
  Require(Laid([&](auto& memory) { return layout.Header(memory, time); }) ==
              "<html><head><title>Log File</title></head><body>\n"
              "<font style=\"font-family: 'Comic Sans MS'\">\n"
              "<center><h1>Quillet</h1>\n"
              "<h3>Created on <i>" +
                  Date(time) + "</i> at <i>" + Clock(time) +
                  "</i></h3></center></font>\n"
                  "<hr style=\"width: 75%; height: 3px;\" noshade/>\n\n",
          "HTML header");

  const std::string entry =
      Laid([&](auto& memory) { return layout.Entry(memory, time, level, text); });
  const std::string start = kIndent + Opening(level) + Clock(time) + Marker(level);
  Require(entry.size() >= start.size() + kClosing.size(), "HTML entry too short");
  Require(entry.compare(0, start.size(), start) == 0, "HTML entry does not start as laid down");
  Require(entry.compare(entry.size() - kClosing.size(), kClosing.size(), kClosing) == 0,
          "HTML entry does not end with the closing piece");
  const auto shown = Unescaped(
      std::string_view(entry).substr(start.size(), entry.size() - start.size() - kClosing.size()));
  Require(shown.has_value(), "HTML entry lets a markup character of the text through");
  Require(*shown == text, "HTML entry does not show the text");
  Require(layout.Trailer() == "\n</body></html>\n", "HTML trailer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int format = input.ConsumeIntegral<int>();
  const int level = input.ConsumeIntegral<int>();
  std::tm time{};
  time.tm_sec = input.ConsumeIntegral<int>();
  time.tm_min = input.ConsumeIntegral<int>();
  time.tm_hour = input.ConsumeIntegral<int>();
  time.tm_mday = input.ConsumeIntegral<int>();
  time.tm_mon = input.ConsumeIntegral<int>();
  time.tm_year = input.ConsumeIntegral<int>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  const quillet::CLayout& layout = quillet::LayoutFor(format);
  if (format == 1) {
    CheckHtml(layout, time, level, text);
    CheckEscape(text);
  } else {
    CheckText(layout, time, level, text);
  }
  return 0;
}
