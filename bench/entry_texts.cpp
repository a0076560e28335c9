#include "entry_texts.h"

#include <random>
#include <string_view>

std::string ProseText(std::size_t size) {
  constexpr std::string_view kSentence = "The quick brown fox jumps over the lazy dog 0123456789. ";
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += kSentence.substr(0, size - text.size());
  return text;
}

// Each group of 7 bytes holds one markup character at a place drawn anew, so
// that no scan can learn where the next one stands.
std::string MarkupDenseText(std::size_t size) {
  constexpr std::string_view kMarkup = "&<>\"'";
  constexpr std::size_t kGroup = 7;
  std::minstd_rand draw(7);
  std::string text = ProseText(size);
  for (std::size_t group = 0; group < size; group += kGroup) {
    const std::size_t at = group + draw() % kGroup;
    if (at < size) text[at] = kMarkup[draw() % kMarkup.size()];
  }
  return text;
}
