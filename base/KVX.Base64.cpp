/*
 * Turns bytes into Base64 and back through one alphabet string, from which the decode table is
 * built at compile time. The file and text functions are thin layers: they fetch or convert the
 * bytes and leave the coding to Base64EncodeBytes and Base64DecodeBytes. The ANSI pair converts
 * the code page before encoding and after decoding, while the UTF-8 pair takes the bytes as they
 * are.
 */
#include "base/KVX.Base64.h"

#include <array>

#include "core/KVX.CodePage.h"
#include "platform/Files.h"

namespace kvx {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<signed char, 256> MakeDecodeTable() {
  std::array<signed char, 256> t{};
  // -1 marks a character outside the alphabet; 0 cannot, since it is the value of "A".
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return t;
}
constexpr std::array<signed char, 256> kDecode = MakeDecodeTable();

}  // namespace

std::string Base64EncodeBytes(std::string_view bytes) {
  // Written into a text of its final size: a delivered document and its
  // records are encoded whole, tens of kilobytes each.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The last group: one or two bytes, the text's '=' padding kept.
    const uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    // One byte "A" (65) gives 16 and 16, so "QQ" and two kept "="; a second byte fills the third
    // place.
    if (rest == 2) *o = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string Base64DecodeBytes(std::string_view base64) {
  std::string out;
  out.reserve(base64.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : base64) {
    signed char v = kDecode[static_cast<unsigned char>(ch)];
    if (v < 0) continue;
    // Old bits run out at the top of the unsigned value; just the lowest `bits` of them still
    // count. "QQ==" gathers 12 bits: the first 8 give "A", the last 4 are dropped.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string FileToBase64(const std::string& file_name) {
  std::optional<std::string> bytes = platform::ReadWholeFile(file_name);
  return bytes ? Base64EncodeBytes(*bytes) : std::string();
}

void Base64ToFile(std::string_view base64, const std::string& file_name) {
  platform::WriteWholeFile(file_name, Base64DecodeBytes(base64));
}

std::string StringToBase64(std::string_view text) { return Base64EncodeBytes(Utf8ToAnsi(text)); }

std::string StringToBase64UTF8(std::string_view text) { return Base64EncodeBytes(text); }

std::string Base64ToString(std::string_view base64) { return AnsiToUtf8(Base64DecodeBytes(base64)); }

std::string Base64ToStringUTF8(std::string_view base64) {
  std::string bytes = Base64DecodeBytes(base64);
  // Well-formed text skips the round trip through UTF-32, which is there to replace malformed
  // sequences.
  if (IsValidUtf8(bytes)) return bytes;
  return Utf32ToUtf8(Utf8ToUtf32(bytes));
}

}  // namespace kvx
