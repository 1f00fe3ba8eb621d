// How a test makes the scrambled values the system stores (passwords,
// private keys): kvx::EncryptText with the built-in tables, of bytes taken
// as ANSI text, so that DecryptText gives back those bytes as UTF-8.
#pragma once

#include <string>

#include "base/KVX.Database0.h"
#include "core/KVX.CodePage.h"

namespace zzz::test {

// The scrambled form DecryptText reads back with `key` (1-64; others count
// as 1).
inline std::string Scramble(const std::string& text, int key) {
  return kvx::EncryptText(kvx::AnsiToUtf8(text), key);
}

}  // namespace zzz::test
