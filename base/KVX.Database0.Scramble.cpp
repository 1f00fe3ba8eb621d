// TKVXDatabase0, password scrambling: the character tables of stored
// passwords and keys, scrambling (EncryptText) and unscrambling
// (DecryptText).
#include "base/KVX.Database0.h"

#include <algorithm>

#include "core/KVX.CodePage.h"
#include "platform/Crypto.h"

namespace kvx {

const TKVXScrambleTables& TKVXScrambleTables::BuiltIn() {
  static const TKVXScrambleTables kTables{
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=",
      "hbv0Vde61/7LYSfgHWXsQZKuoNpmax9O=rTFy4Dnltik8GBUC+53wA2IEqRMPjJcz"};
  return kTables;
}

// Both tables must hold the same 65 characters, each once; then every character has exactly one
// partner and scrambling can be undone. Copies are sorted because the order of the tables is
// itself the mapping.
bool TKVXScrambleTables::Valid() const {
  if (Table1.size() != 65 || Table2.size() != 65) return false;
  std::string a = Table1, b = Table2;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b && std::adjacent_find(a.begin(), a.end()) == a.end();
}

// Rotates Table1 to start at key_index and replaces each character by the one at the same place in
// Table2, which gives Base64 text. With key_index 3 the third character of Table1 maps to the
// first of Table2. A key index outside 1 to 64 counts as 1.
std::string DecryptText(std::string_view text, int key_index, const TKVXScrambleTables& tables) {
  const std::string& t1 = tables.Table1;
  const std::string& t2 = tables.Table2;
  // Valid is not asked here; this check alone keeps t2[p] inside Table2.
  if (t1.empty() || t2.size() < t1.size()) return "";
  if (key_index > 64 || key_index < 1) key_index = 1;
  size_t start = std::min(static_cast<size_t>(key_index - 1), t1.size() - 1);
  std::string lookup = t1.substr(start) + t1.substr(0, start);
  std::string b64;
  b64.reserve(text.size());
  for (char c : text) {
    size_t p = lookup.find(c);
    b64 += p == std::string::npos ? c : t2[p];
  }
  // Strict Base64: anything else means the text was not scrambled with
  // these tables.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned acc = 0;
  int bits = 0;
  size_t pad = 0;
  for (char c : b64) {
    if (c == '=') {
      ++pad;
      continue;
    }
    // Padding may stand only at the end: a character after "=" refuses the whole text.
    if (pad) return "";
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) return "";
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (pad > 2) return "";
  return AnsiToUtf8(bytes);
}

// The reverse of DecryptText: the place of each Base64 character in Table2 picks the character of
// the rotated Table1. It gives the same text back only with the same key index and tables.
std::string EncryptText(std::string_view text, int key_index, const TKVXScrambleTables& tables) {
  if (!tables.Valid()) return "";
  if (key_index > 64 || key_index < 1) key_index = 1;
  const std::string& t1 = tables.Table1;
  const size_t start = static_cast<size_t>(key_index - 1);
  const std::string lookup = t1.substr(start) + t1.substr(0, start);
  std::string out = platform::Base64Encode(Utf8ToAnsi(text));
  for (char& c : out) {
    const size_t p = tables.Table2.find(c);
    if (p == std::string::npos) return "";  // tables that are not the Base64 alphabet
    c = lookup[p];
  }
  return out;
}

}  // namespace kvx
