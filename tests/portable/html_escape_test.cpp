// The escaper's own interface takes any view and any room of the size it
// counts: faults that texts laid out by the layouts never reach.
#include "html_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/log_bytes.h"

namespace {

using test_support::HtmlEscaped;

std::string Escaped(std::string_view text) {
  const quillet::detail::EscapedText escaped(text);
  std::string out(escaped.Size(), '\0');
  out.resize(static_cast<std::size_t>(escaped.WriteTo(out.data()) - out.data()));
  return out;
}

// Every byte a markup character in turn, so that each chunk holds some.
std::string MarkupDense(std::size_t size) {
  constexpr std::string_view kBytes = "a&b<c>d\"e'fghij";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += kBytes[i % kBytes.size()];
  return text;
}

// A long text's bytes sit in aligned heap memory; a view one byte into it
// does not, so it takes loads that make no assumption of alignment.
TEST(HtmlEscape, AViewThatStartsOneByteIntoALongerTextIsEscapedWhole) {
  std::vector<std::size_t> wrong;
  for (const std::size_t size : {64, 79, 80, 81, 143, 144, 200, 4096}) {
    const std::string longer = "x" + MarkupDense(size);
    const std::string_view view = std::string_view(longer).substr(1);
    if (Escaped(view) != HtmlEscaped(view)) wrong.push_back(size);
  }
  EXPECT_TRUE(wrong.empty()) << "views escaped wrongly, the first of " << wrong.front() << " bytes";
}

// The escaper copies in blocks that may reach past what it has written so
// far; past the counted size it must write nothing, even where a chunk of
// 64 bytes is all that is left.
TEST(HtmlEscape, NothingIsWrittenPastTheCountedSize) {
  constexpr char kMarker = '~';
  for (const std::size_t plain : {63, 64, 79, 80}) {
    const std::string text = "&" + std::string(plain, 'p');
    const quillet::detail::EscapedText escaped(text);
    std::string room(escaped.Size() + 64, kMarker);
    const char* const end = escaped.WriteTo(room.data());
    EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())),
              HtmlEscaped(text))
        << "one markup byte and " << plain << " plain bytes";
    EXPECT_EQ(room.substr(escaped.Size()), std::string(64, kMarker))
        << "one markup byte and " << plain << " plain bytes: bytes written past the counted size";
  }
}

}  // namespace
