#pragma once

#include <cstddef>
#include <string>

// Entry texts of any size: prose without a markup character, and a payload
// in which one byte in 7, at no fixed place, is one of & < > " '.
std::string ProseText(std::size_t size);
std::string MarkupDenseText(std::size_t size);
