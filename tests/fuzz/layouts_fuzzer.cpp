// Both layouts with any format and level code, any broken-down time and any
// entry text. Every piece must be the bytes that the tests' spelled-out log
// holds, and the escaped text alone, the text starting at any address, must
// read back as the text, with no markup character let through. Each piece,
// and the escaped text alone, is laid out in a heap block of exactly the
// size it claims, so that AddressSanitizer stops any write past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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

#include "html_escape.h"
#include "layouts.h"
#include "support/log_bytes.h"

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
class ExactMemory : public std::pmr::memory_resource {
 public:
  std::vector<std::size_t> sizes;

 private:
  void* do_allocate(std::size_t bytes, std::size_t) override {
    sizes.push_back(bytes);
    return blocks.emplace_back(new char[bytes]).get();
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::vector<std::unique_ptr<char[]>> blocks;
};

// A piece takes one block, of exactly its own size: a larger one would hide
// a write past the piece from AddressSanitizer.
template <typename Lay>
std::string Laid(Lay lay) {
  ExactMemory memory;
  std::string piece(lay(memory));
  Require(memory.sizes == std::vector<std::size_t>{piece.size()},
          "a piece took other memory than one block of its size");
  return piece;
}

// The text is escaped where it stands offset bytes into a block that ends
// with it: at any address, so that no load may count on an alignment.
void CheckEscape(const std::string& text, std::size_t offset) {
  const std::unique_ptr<char[]> block(new char[offset + text.size()]);
  std::copy(text.begin(), text.end(), block.get() + offset);
  const quillet::detail::EscapedText escaped(std::string_view(block.get() + offset, text.size()));
  const std::size_t size = escaped.Size();
  const std::unique_ptr<char[]> room(new char[size]);
  Require(escaped.WriteTo(room.get()) == room.get() + size, "escaped text is not the size counted");
  Require(Unescaped(std::string_view(room.get(), size)) == text,
          "escaped text does not show the text");
}

void CheckLayout(int format, const std::tm& time, int level, const std::string& text) {
  const quillet::detail::Layout& layout = quillet::detail::LayoutFor(format);
  Require(layout.Extension() == test_support::Extension(format), "extension");
  Require(Laid([&](auto& memory) { return layout.Header(memory, time); }) ==
              test_support::HeaderBytes(format, Date(time), Clock(time)),
          "header is not the bytes the log should hold");
  Require(Laid([&](auto& memory) { return layout.Entry(memory, time, level, text); }) ==
              test_support::EntryBytes(format, level, Clock(time), text),
          "entry is not the bytes the log should hold");
  Require(layout.Trailer() == test_support::TrailerBytes(format),
          "trailer is not the bytes the log should hold");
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
  const auto offset = input.ConsumeIntegralInRange<std::size_t>(0, 63);
  const std::string text = input.ConsumeRemainingBytesAsString();

  CheckLayout(format, time, level, text);
  if (format == 1) CheckEscape(text, offset);
  return 0;
}
