// Small byte-level text rules that several layers share: case folding of
// names and switches, trimming of a value read from a file or a request, and
// ASCII character classes. None of them reads the host's locale: the C
// library's classes change with it (an 8-bit locale takes bytes of UTF-8
// text for letters and lowers them), these never do.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// The text with A-Z lowered and every other byte as it stands (accented
// letters of stored texts stay as stored): how switches, codes and header
// names compare.
std::string LowerAZ(std::string_view text);

// The UTF-8 text with A-Z and À-Þ (except ×) lowered: how field, section and
// key names compare, whatever case they were written in.
std::string FoldCase(std::string_view utf8);

// The text without the blanks and control characters (bytes up to the space)
// at either end.
std::string_view TrimControls(std::string_view text);

// ASCII classes of one byte, as the "C" locale classes them; every byte from
// 0x80 up is none of them.
constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char LowerAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperAZ(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace kvx
