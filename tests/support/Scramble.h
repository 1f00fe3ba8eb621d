// The inverse of kvx::DecryptText with the built-in tables: how a test makes
// the scrambled values the system stores (passwords, private keys).
#pragma once

#include <string>

#include "base/KVX.Database0.h"

namespace zzz::test {

// The scrambled form DecryptText reads back with `key` (1-64; others count
// as 1): the inverse of its table substitution over the text's Base64.
inline std::string Scramble(const std::string& text, int key) {
  const auto& t = kvx::TKVXScrambleTables::BuiltIn();
  static const std::string kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    acc = acc << 8 | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      b64 += kB64[(acc >> bits) & 63];
    }
  }
  if (bits) b64 += kB64[(acc << (6 - bits)) & 63];
  while (b64.size() % 4) b64 += '=';
  if (key > 64 || key < 1) key = 1;
  std::string lookup =
      t.Table1.substr(static_cast<size_t>(key - 1)) + t.Table1.substr(0, static_cast<size_t>(key - 1));
  std::string out;
  for (char c : b64) out += lookup[t.Table2.find(c)];
  return out;
}

}  // namespace zzz::test
