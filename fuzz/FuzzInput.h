// What the fuzz targets share. A target that needs several texts reads them
// from one input cut at its NUL bytes, so that a seed is the texts written
// one after another with a NUL between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zzz::fuzz {

// The input as text.
inline std::string_view Text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at its first n - 1 NUL bytes into n texts; the last keeps
// the rest (NULs included), missing ones are "".
inline std::vector<std::string_view> Texts(const uint8_t* data, size_t size, size_t n) {
  std::string_view rest = Text(data, size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  out.push_back(rest);
  out.resize(n);
  return out;
}

// A property of the unit does not hold: stops the run like a crash, so the
// input is kept.
[[noreturn]] inline void Broken() { __builtin_trap(); }

}  // namespace zzz::fuzz
