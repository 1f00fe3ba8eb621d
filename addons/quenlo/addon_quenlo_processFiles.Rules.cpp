// The Quenlo add-on's reading of a reference: pure, so the fuzz target
// builds it in alone.
#include "addons/quenlo/addon_quenlo_processFiles.h"

namespace kvx::addons {

namespace {

size_t Characters(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

bool Taddon_quenlo_processFiles::HasUuidLength(std::string_view text) { return Characters(text) == kUuidLength; }

std::optional<std::string> Taddon_quenlo_processFiles::LinkUuidOf(std::string_view referencia) {
  const size_t length = Characters(referencia);
  if (length < kUuidLength) return std::nullopt;
  if (length == kUuidLength) return std::string(referencia);
  std::string link;
  for (char c : referencia)
    if (c != ' ') link += c;
  return link;
}

}  // namespace kvx::addons
