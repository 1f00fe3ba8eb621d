// Finding bytes in a text: line ends, one byte, control characters. Line
// ends and single bytes go through the C library's memchr, control
// characters through a plain loop. The one place where a faster scan may go,
// and only where a benchmark of a whole job shows it pays beyond the noise.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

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
  for (size_t at = 0; at < text.size(); ++at)
    if (IsControl(static_cast<unsigned char>(text[at]), allowed)) return at;
  return std::string_view::npos;
}

}  // namespace kvx
