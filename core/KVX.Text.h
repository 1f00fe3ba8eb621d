// Small byte-level text rules that every layer shares: the case of names,
// codes and switches; trimming a value read from a file or a request; ASCII
// character classes; whole numbers written as text; lines joined with CR LF.
// None of them reads the host's locale: the C library's classes change with
// it (an 8-bit locale takes bytes of UTF-8 text for letters and lowers them),
// these never do.
//
// Thread safety: pure functions.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kvx {

// The text with A-Z lowered (LowerAZ) or a-z raised (UpperAZ) and every
// other byte as it stands (accented letters of stored texts stay as stored):
// how switches, codes and header names compare.
std::string LowerAZ(std::string_view text);
std::string UpperAZ(std::string_view text);

// Whether the texts are equal but for the case of A-Z.
bool SameTextAZ(std::string_view a, std::string_view b);
// Whether the texts are equal as the database's text columns compare them
// (a case-insensitive collation that pads with blanks): the case of A-Z and
// blanks at the end aside, so a code stored as 'iva' or 'IVA ' is "IVA".
bool SameTextAsStored(std::string_view a, std::string_view b);

// The UTF-8 text with A-Z and À-Þ (except ×) lowered: how field, section and
// key names compare, whatever case they were written in.
std::string FoldCase(std::string_view utf8);

// Names compared as FoldCase compares them, without a folded copy (a look-up
// by name runs once a value read): FoldedEqual(a, b) is
// FoldCase(a) == FoldCase(b), and FoldedHash gives names it makes equal the
// same hash. The hash reads eight bytes at a time, each with its 0x20 bit
// set: that makes A-Z a-z, and the byte after a C3 lead byte of a Latin-1
// capital that of its small letter (the other bytes it makes equal, "@" and
// "`", only share a hash).
inline uint32_t FoldedHash(std::string_view name) {
  constexpr uint64_t kBit20 = 0x2020202020202020ull, kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = name.size(), word;
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    std::memcpy(&word, name.data() + at, 8);
    h = (h ^ (word | kBit20)) * kMul;
  }
  for (word = 0; at < name.size(); ++at) word = word << 8 | static_cast<unsigned char>(name[at]);
  h = (h ^ (word | kBit20)) * kMul;
  return static_cast<uint32_t>(h ^ (h >> 32));
}
inline bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;  // folding keeps the length
  if (a == b) return true;                 // names are mostly asked for as written
  const auto latin = [](unsigned char c) { return c >= 0x80 && c <= 0x9E && c != 0x97 ? c + 0x20 : c; };
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == 0xC3 && y == 0xC3 && i + 1 < a.size()) {
      x = static_cast<unsigned char>(a[++i]), y = static_cast<unsigned char>(b[i]);
      if (latin(x) != latin(y)) return false;
    } else if (lower(x) != lower(y)) {
      return false;
    }
  }
  return true;
}
// The two as the hash and the equality of an unordered container of names
// (looked up by std::string_view as well).
struct TFoldedHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return FoldedHash(name); }
};
struct TFoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return FoldedEqual(a, b); }
};

// The text without the blanks and control characters (bytes up to the space)
// at either end. The view points into `text`: keep what it was taken from
// alive, or copy it (std::string(TrimControls(...))).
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

// The text as a decimal whole number of type Int: an optional "-" or "+"
// and digits, nothing before or after them (trim first where blanks are
// allowed). nullopt for anything else, for "" and for a number outside Int's
// range. A "-" is no number for an unsigned Int.
template <class Int>
std::optional<Int> ParseWholeNumber(std::string_view text) {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // A sign is followed by digits: "+-1" is no number.
  if (text.front() == '-' ? plus : (text.front() < '0' || text.front() > '9')) return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// At most the first `count` characters of a UTF-8 text, never cut inside a
// character: Utf8Left("Año", 2) gives "Añ".
std::string Utf8Left(std::string_view text, size_t count);
// The same as a view into `text` (nothing copied): for a cut that is written
// out at once.
std::string_view Utf8LeftView(std::string_view text, size_t count);

// At most the first `units` UTF-16 code units of a UTF-8 text, the way a
// format that counts in UTF-16 cuts: a character beyond the basic plane (an
// emoji, lead bytes 0xF0 and up) counts two and is kept or left out whole,
// never cut. Utf16Left("ab😀c", 3) gives "ab", with 4 "ab😀".
std::string Utf16Left(std::string_view text, size_t units);
std::string_view Utf16LeftView(std::string_view text, size_t units);

// At most the first `bytes` bytes of a UTF-8 text, never cut inside a
// character: for columns sized in bytes. Utf8LeftBytes("Año", 2) gives "A".
std::string Utf8LeftBytes(std::string_view text, size_t bytes);

// The items of a setting's list separated by "," or ";", each with its
// blanks and control characters trimmed; empty items are left out:
// " a; b,,c " gives {"a", "b", "c"}.
std::vector<std::string> SplitList(std::string_view list);

// Lines joined with CR LF between them, none after the last: {"a", "b"}
// gives "a\r\nb"; no line gives "".
std::string JoinCrLf(const std::vector<std::string>& lines);

// Every line followed by CR LF, the last one too: {"a", "b"} gives
// "a\r\nb\r\n"; no line gives "".
std::string LinesCrLf(const std::vector<std::string>& lines);

// The lines of `text` (ending at CR, LF or CR LF) each followed by CR LF,
// the last one too; "" for an empty text. A final line break does not open
// another line.
std::string NormalizeCrLf(std::string_view text);

}  // namespace kvx
