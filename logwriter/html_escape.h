#pragma once

#include <cstddef>
#include <string_view>

// Entry texts carry outside data; as markup they could run script in the
// browser of whoever opens the log. Escaped, each of & < > " ' stands as its
// character reference (&amp; &lt; &gt; &quot; &#39;) and every other byte as
// itself.

// The number of bytes the text takes once escaped.
std::size_t EscapedSize(std::string_view text);

// Writes the escaped text to out, which has room for EscapedSize(text)
// bytes, and returns the end of what it wrote.
char* Escape(std::string_view text, char* out);
