#include "html_escape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#ifdef _MSC_VER
#include <intrin.h>
#endif

namespace quillet::detail {
namespace {

// Escaping takes two passes over the text: a count of the bytes that it
// adds, so that the entry is laid out in one block of its exact size, and
// then the escaping itself. A text without markup, as most are, is copied
// as it is. With markup, each pass costs about what writing the same bytes
// to the file does, which keeps a markup-dense entry near twice the floor.
//
// The text goes in chunks of 64 bytes, one bit of a mask for each byte, and
// plain bytes are copied kSlack at a time: a copy may read and write up to
// kSlack bytes past the run it copies, so escaping stays kSlack bytes short
// of the text's end and takes the bytes left there one by one.
constexpr std::size_t kChunk = 64;
constexpr std::size_t kSlack = 16;
// The count goes on past the chunks in blocks of 16 bytes, so that a short
// text, as most entries' are, is counted in a block or two.
constexpr std::size_t kBlock = 16;

// A byte as the page shows it, with room to spare, so that one copy of a
// fixed size moves any of them.
struct Shown {
  char bytes[8];
  std::size_t extra;  // the bytes it takes beyond the one it stands for
};
static_assert(sizeof(Shown::bytes) <= kSlack, "a reference's copy stays within the slack");

constexpr std::array<Shown, 256> kShown = [] {
  std::array<Shown, 256> shown{};
  for (std::size_t c = 0; c < shown.size(); ++c) shown[c].bytes[0] = static_cast<char>(c);
  const auto refer = [&shown](char markup, std::string_view reference) {
    Shown& as = shown[static_cast<unsigned char>(markup)];
    for (std::size_t i = 0; i < reference.size(); ++i) as.bytes[i] = reference[i];
    as.extra = reference.size() - 1;
  };
  refer('&', "&amp;");
  refer('<', "&lt;");
  refer('>', "&gt;");
  refer('"', "&quot;");
  refer('\'', "&#39;");
  return shown;
}();

const Shown& ShownAs(char c) { return kShown[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__) || defined(_M_X64)

// The five characters take three comparisons: '&' and '\'' differ only in
// the lowest bit, '<' and '>' only in the next.
struct Markup16 {
  __m128i ampOrApos, angle, quote;
};

Markup16 MarkupIn16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return {_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8('\'')),
          _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(2)), _mm_set1_epi8('>')),
          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))};
}

// Bit i is set when byte i of the chunk is a markup character.
std::uint64_t MarkupBits(const char* chunk) {
  std::uint64_t bits = 0;
  for (std::size_t block = 0; block < kChunk; block += 16) {
    const Markup16 markup = MarkupIn16(chunk + block);
    const __m128i any = _mm_or_si128(_mm_or_si128(markup.ampOrApos, markup.angle), markup.quote);
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(any))} << block;
  }
  return bits;
}

// The bytes that escaping adds to the given bytes, a chunk's or a block's,
// summed per byte lane, where no chunk's fills one, and then across the
// lanes.
std::size_t ExtraIn(const char* bytes, std::size_t size) {
  __m128i extra = _mm_setzero_si128();
  for (std::size_t block = 0; block < size; block += kBlock) {
    const Markup16 markup = MarkupIn16(bytes + block);
    extra = _mm_add_epi8(
        extra, _mm_or_si128(_mm_or_si128(_mm_and_si128(markup.ampOrApos, _mm_set1_epi8(4)),
                                         _mm_and_si128(markup.angle, _mm_set1_epi8(3))),
                            _mm_and_si128(markup.quote, _mm_set1_epi8(5))));
  }
  const __m128i sums = _mm_sad_epu8(extra, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

#else

std::uint64_t MarkupBits(const char* chunk) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < kChunk; ++i) {
    bits |= std::uint64_t{ShownAs(chunk[i]).extra != 0} << i;
  }
  return bits;
}

std::size_t ExtraIn(const char* bytes, std::size_t size) {
  std::size_t extra = 0;
  for (std::size_t i = 0; i < size; ++i) extra += ShownAs(bytes[i]).extra;
  return extra;
}

#endif

// The place of the lowest bit set; bits is not 0.
int LowestBit(std::uint64_t bits) {
#ifdef _MSC_VER
  unsigned long place = 0;
  _BitScanForward64(&place, bits);
  return static_cast<int>(place);
#else
  return __builtin_ctzll(bits);
#endif
}

// Copies the plain bytes from..to to out, up to kSlack past them; returns
// the end of the run at out.
char* CopyRun(const char* from, const char* to, char* out) {
  const auto length = static_cast<std::size_t>(to - from);
  std::size_t done = 0;
  do {
    std::memcpy(out + done, from + done, kSlack);
    done += kSlack;
  } while (done < length);
  return out + length;
}

// Escapes one chunk: each run of plain bytes copied once, each markup
// character replaced by its reference. Reads and writes up to kSlack bytes
// past the chunk and the end it returns.
char* EscapeChunk(const char* chunk, char* out) {
  const char* run = chunk;
  for (std::uint64_t markup = MarkupBits(chunk); markup != 0; markup &= markup - 1) {
    const char* const at = chunk + LowestBit(markup);
    out = CopyRun(run, at, out);
    const Shown& shown = ShownAs(*at);
    std::memcpy(out, shown.bytes, sizeof shown.bytes);
    out += 1 + shown.extra;
    run = at + 1;
  }
  return CopyRun(run, chunk + kChunk, out);
}

}  // namespace

EscapedText::EscapedText(std::string_view text) : text(text), size(text.size()) {
  const char* in = text.data();
  const char* const end = in + text.size();
  for (; static_cast<std::size_t>(end - in) >= kChunk; in += kChunk) size += ExtraIn(in, kChunk);
  for (; static_cast<std::size_t>(end - in) >= kBlock; in += kBlock) size += ExtraIn(in, kBlock);
  for (; in != end; ++in) size += ShownAs(*in).extra;
}

char* EscapedText::WriteTo(char* out) const {
  // A text without markup, as most are, is its own escaped form.
  if (size == text.size()) return std::copy(text.begin(), text.end(), out);
  const char* in = text.data();
  const char* const end = in + text.size();
  // What a chunk writes past its end lands where the bytes after it go.
  for (; static_cast<std::size_t>(end - in) >= kChunk + kSlack; in += kChunk) {
    out = EscapeChunk(in, out);
  }
  for (; in != end; ++in) {
    const Shown& shown = ShownAs(*in);
    if (shown.extra == 0) {
      *out++ = *in;
    } else {
      std::memcpy(out, shown.bytes, 1 + shown.extra);
      out += 1 + shown.extra;
    }
  }
  return out;
}

}  // namespace quillet::detail
