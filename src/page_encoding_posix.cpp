#include "page_encoding.h"

namespace quillet::detail {

// Texts on POSIX systems are UTF-8 wherever they are not plain ASCII, which
// UTF-8 includes.
std::string_view PageEncoding() { return "utf-8"; }

}  // namespace quillet::detail
