// The system's single-byte code page is Windows-1252 (Western European: the
// Spanish accented vowels, "ñ", "¡", "¿" and the euro sign). Everywhere a
// text is said to be "in the ANSI code page" it is converted through here;
// every other text in the program is UTF-8.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);
// How many bytes at the start are well-formed UTF-8: the offset of the
// first byte that begins no well-formed sequence, bytes.size() when there is
// none. Runs of ASCII are passed eight bytes at a time.
size_t Utf8ValidLength(std::string_view bytes);

// UTF-8 to Windows-1252. A character the code page lacks becomes "?";
// malformed UTF-8 bytes become "?" too.
std::string Utf8ToAnsi(std::string_view utf8);

// Windows-1252 to UTF-8. The five codes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same
// number, as Windows itself does.
std::string AnsiToUtf8(std::string_view ansi);

// The Unicode code points of a UTF-8 text (malformed bytes give U+FFFD), and
// back. For the helpers whose rules count characters rather than bytes.
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t cp);

// UTF-16 bytes (no byte-order mark; little-endian unless `big_endian`) as
// UTF-8. A surrogate without its pair becomes U+FFFD; an odd last byte is
// dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);

// The text of a file's bytes as UTF-8, by the one rule every settings and
// text file is read with: a UTF-8 byte-order mark is skipped and the rest
// read as UTF-8 (malformed bytes become U+FFFD); a UTF-16 mark (FF FE or
// FE FF) is skipped and the rest read as UTF-16 of that order; without a
// mark the bytes are UTF-8 when they are valid UTF-8 (an ANSI text with
// accented letters practically never is) and Windows-1252 otherwise.
std::string DecodeTextFileBytes(std::string_view bytes);

}  // namespace kvx
