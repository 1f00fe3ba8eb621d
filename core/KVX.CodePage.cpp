/*
 * Converts text between UTF-8, UTF-32, UTF-16 and Windows-1252, and turns the raw bytes of a text
 * file into UTF-8. Reading UTF-8 goes through DecodeOne, so validation and conversion agree on
 * what is malformed, and AppendUtf8 writes the UTF-8 that the other encodings are converted to.
 * DecodeTextFileBytes sits on top: it looks for a byte-order mark, then tests for valid UTF-8, and
 * falls back to Windows-1252. Nothing is shared between calls but the constant table kHigh.
 */
#include "core/KVX.CodePage.h"

namespace kvx {

namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F; the rest equals Latin-1.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances
// i, or returns U+FFFD and advances one byte on malformed input.
char32_t DecodeOne(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len;
  char32_t cp;
  // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upward would pass U+10FFFF, so neither
  // is taken as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else { ++i; return 0xFFFD; }
  if (i + len > s.size()) { ++i; return 0xFFFD; }
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence is looked at again: C3
    // 41 gives U+FFFD and then "A".
    if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // The lead byte alone can't rule these out: E0 80 80 is overlong, ED A0 80 is the surrogate
  // U+D800, and F4 90 80 80 is 0x110000.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

}  // namespace

// Does not check cp: a surrogate would come out as three bytes that DecodeOne refuses, so
// Utf16ToUtf8 replaces lone ones before calling.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsValidUtf8(std::string_view bytes) { return Utf8ValidLength(bytes) == bytes.size(); }

size_t Utf8ValidLength(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t before = i;
    char32_t cp = DecodeOne(bytes, i);
    // U+FFFD may also be properly encoded in the text. That takes three bytes, while an error
    // advances by one, which tells them apart.
    if (cp == 0xFFFD && !(i - before == 3 && bytes.substr(before, 3) == "\xEF\xBF\xBD")) return before;
  }
  return bytes.size();
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) out += DecodeOne(utf8, i);
  return out;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = DecodeOne(utf8, i);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // Stays "?" for whatever the table lacks, including the U+FFFD that DecodeOne returns for a
    // malformed byte.
    char byte = '?';
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] == cp) { byte = static_cast<char>(0x80 + k); break; }
    out += byte;
  }
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 8);
  for (unsigned char c : ansi) {
    if (c >= 0x80 && c < 0xA0) AppendUtf8(out, kHigh[c - 0x80]);
    else AppendUtf8(out, c);
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // Reads two bytes, so at + 1 must lie inside the input; both callers test that first.
  auto unit = [&](size_t at) {
    char32_t first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
      char32_t lo = unit(i);
      // When the second unit is no low surrogate, i stays on it and the next turn reads it as a
      // character of its own.
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        i += 2;
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  return out;
}

std::string DecodeTextFileBytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string_view rest = bytes.substr(3);
    // The round trip through code points is what replaces malformed bytes by U+FFFD; valid text is
    // copied as it is.
    return IsValidUtf8(rest) ? std::string(rest) : Utf32ToUtf8(Utf8ToUtf32(rest));
  }
  if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
  // Must come before the Windows-1252 reading, which accepts every byte sequence and so can't be
  // used as a test.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return AnsiToUtf8(bytes);
}

}  // namespace kvx
