// Finding bytes in a text: line ends, one byte, control characters. The one
// place that reads a text more than a byte at a time: line ends and single
// bytes through the C library's memchr, control characters sixteen bytes at
// a time with SSE2 (part of every x86-64). A build with ZZZ_SCALAR_SCAN (the
// sanitizer preset's) takes the plain loop instead, so the tests run both.
// The SSE2 body pays on a whole job: every XML document read is checked for
// control characters first, and on a stamping-sized SOAP call (60 KB back)
// that check was about a fifth of the call's own instructions.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "KVX.ByteScanConfig.h"

#if defined(__SSE2__) && !defined(ZZZ_SCALAR_SCAN)
#define ZZZ_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace kvx {

// Where `byte` first stands in `text` at or after `from`; npos when
// nowhere.
inline size_t FindByte(std::string_view text, char byte, size_t from = 0) { return text.find(byte, from); }

// Where the line starting at `from` ends: its first CR or LF, npos for a
// line the text's end closes.
inline size_t FindLineEnd(std::string_view text, size_t from = 0) {
  if (from >= text.size()) return std::string_view::npos;
  const char* const begin = text.data();
  const char* const start = begin + from;
  const size_t rest = text.size() - from;
  const auto* lf = static_cast<const char*>(std::memchr(start, '\n', rest));
  // A CR counts only before the LF (a line of CR LF ends at its CR).
  const size_t before_lf = lf != nullptr ? static_cast<size_t>(lf - start) : rest;
  if (const auto* cr = static_cast<const char*>(std::memchr(start, '\r', before_lf)); cr != nullptr)
    return static_cast<size_t>(cr - begin);
  return lf != nullptr ? static_cast<size_t>(lf - begin) : std::string_view::npos;
}

// Sets of control characters (bytes below 0x20) that a check lets pass, one
// bit a byte.
inline constexpr uint32_t kLineBreaks = 1u << '\n' | 1u << '\r';
inline constexpr uint32_t kTabAndLineBreaks = kLineBreaks | 1u << '\t';  // what XML allows

// Whether `byte` is a control character outside `allowed`.
constexpr bool IsControl(unsigned char byte, uint32_t allowed) {
  return byte < 0x20 && ((allowed >> byte) & 1u) == 0;
}

// Where the first control character outside `allowed` stands in `text`;
// npos when none does.
inline size_t FindControl(std::string_view text, uint32_t allowed) {
  const char* const data = text.data();
  size_t at = 0;
#if defined(ZZZ_SSE2_SCAN)
  // Bytes compared as signed after flipping their top bit: below 0x20
  // unsigned is below 0x20 ^ 0x80 signed. A block holding one (a tab or a
  // line break, say) is told byte by byte.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    if (_mm_movemask_epi8(_mm_cmplt_epi8(_mm_xor_si128(block, flip), limit)) == 0) continue;
    for (size_t i = at; i < at + 16; ++i)
      if (IsControl(static_cast<unsigned char>(data[i]), allowed)) return i;
  }
#endif
  for (; at < text.size(); ++at)
    if (IsControl(static_cast<unsigned char>(data[at]), allowed)) return at;
  return std::string_view::npos;
}

}  // namespace kvx

#undef ZZZ_SSE2_SCAN
