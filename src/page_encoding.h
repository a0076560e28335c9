#pragma once

#include <string_view>

namespace quillet::detail {

// The label by which an HTML page declares the encoding of the bytes the
// program's texts are in, so that a browser never guesses it; empty where
// no label names it.
std::string_view PageEncoding();

}  // namespace quillet::detail
