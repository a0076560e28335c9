#include "layouts.h"

#include <cstddef>
#include <string_view>

#include "html_escape.h"
#include "logwriter/quillet.h"
#include "page_encoding.h"
#include "spelling.h"
#include "stamps.h"

namespace quillet::detail {
namespace {

using spelling::Laid;
using spelling::PutDate;
using spelling::PutTime;
using stamps::Clock;
using stamps::DateTimeClock;

// The markers are all ten characters long, so entry texts start in the same column. An unknown
// level counts as an error.
std::string_view MarkerFor(int level) {
  switch (level) {
    case LogLevel::Normal: return " -------> ";
    case LogLevel::Warning: return " WARNING: ";
    default: return " |ERROR|> ";
  }
}

// Leaves font and b open for Entry to close after the text.
std::string_view HtmlOpeningFor(int level) {
  switch (level) {
    case LogLevel::Normal:
      return "<font color=\"black\" style=\"font-family: 'Courier New'\" size=2><b>";
    case LogLevel::Warning:
      return "<font color=\"blue\"  style=\"font-family: 'Courier New'\" size=2><b>";
    default: return "<font color=\"red\"   style=\"font-family: 'Courier New'\" size=2><b>";
  }
}

class TextLayout final : public Layout {
 public:
  std::string_view Extension() const override { return ".log"; }

  std::string_view Header(std::pmr::memory_resource& memory, const std::tm& time) const override {
    return Laid(memory, [&](auto& out) {
      out.Put(
          "\t    |-------|\n"
          "\t    |Quillet|\n"
          "\t    |-------|\n"
          "Created on ");
      PutDate(out, time);
      out.Put(" at ");
      PutTime(out, time);
      out.Put(
          "\n"
          "*********************************\n"
          "\n");
    });
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const std::tm& time, int level,
                         std::string_view text) const override {
    return Stamped<Clock>(memory, time, level, text);
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const PreciseTime& time, int level,
                         std::string_view text) const override {
    return Stamped<DateTimeClock>(memory, time, level, text);
  }

  std::string_view Trailer() const override { return {}; }

 private:
  // The entry with its stamp spelled by StampClock.
  template <typename StampClock, typename Instant>
  static std::string_view Stamped(std::pmr::memory_resource& memory, const Instant& time, int level,
                                  std::string_view text) {
    const StampClock clock(time);
    return Laid(memory, [&](auto& out) {
      out.Put(clock.Text());
      out.Put(MarkerFor(level));
      out.Put(text);
      out.Put("\n");
    });
  }
};

class HtmlLayout final : public Layout {
 public:
  std::string_view Extension() const override { return ".html"; }

  std::string_view Header(std::pmr::memory_resource& memory, const std::tm& time) const override {
    // Asked once, before Laid, so that both runs see the same encoding; an empty one leaves out
    // the meta tag.
    const std::string_view encoding = PageEncoding();
    return Laid(memory, [&](auto& out) {
      out.Put("<html><head>");
      if (!encoding.empty()) {
        out.Put("<meta charset=\"");
        out.Put(encoding);
        out.Put("\">");
      }
      out.Put(
          "<title>Log File</title></head><body>\n"
          "<font style=\"font-family: 'Comic Sans MS'\">\n"
          "<center><h1>Quillet</h1>\n"
          "<h3>Created on <i>");
      PutDate(out, time);
      out.Put("</i> at <i>");
      PutTime(out, time);
      out.Put(
          "</i></h3></center></font>\n"
          "<hr style=\"width: 75%; height: 3px;\" noshade/>\n"
          "\n");
    });
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const std::tm& time, int level,
                         std::string_view text) const override {
    return Stamped<Clock>(memory, time, level, text);
  }

  std::string_view Entry(std::pmr::memory_resource& memory, const PreciseTime& time, int level,
                         std::string_view text) const override {
    return Stamped<DateTimeClock>(memory, time, level, text);
  }

  // Closes the body and html elements that Header leaves open around the entries.
  std::string_view Trailer() const override {
    return "\n"
           "</body></html>\n";
  }

 private:
  // The entry with its stamp spelled by StampClock.
  template <typename StampClock, typename Instant>
  static std::string_view Stamped(std::pmr::memory_resource& memory, const Instant& time, int level,
                                  std::string_view text) {
    const EscapedText escaped(text);
    const StampClock clock(time);
    return Laid(memory, [&](auto& out) {
      out.Put("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;\n");
      out.Put(HtmlOpeningFor(level));
      out.Put(clock.Text());
      out.Put(MarkerFor(level));
      out.Put(escaped);
      out.Put("</b></font><br/>\n");
    });
  }
};

constexpr TextLayout kText;
constexpr HtmlLayout kHtml;

}  // namespace

const Layout& LayoutFor(int format) {
  if (format == LogFormat::Html) return kHtml;
  return kText;
}

}  // namespace quillet::detail
