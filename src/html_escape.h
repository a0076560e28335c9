#pragma once

#include <cstddef>
#include <string_view>

// Entry texts carry outside data; as markup they could run script in the
// browser of whoever opens the log. Escaped, each of & < > " ' stands as its
// character reference (&amp; &lt; &gt; &quot; &#39;) and every other byte as
// itself.

namespace quillet::detail {

// A text and the number of bytes it takes once escaped, counted once.
class EscapedText {
 public:
  explicit EscapedText(std::string_view text);
  std::size_t Size() const { return size; }
  // Writes the escaped text to out, which has room for Size() bytes, and
  // returns the end of what it wrote.
  char* WriteTo(char* out) const;

 private:
  std::string_view text;
  std::size_t size;
};

}  // namespace quillet::detail
