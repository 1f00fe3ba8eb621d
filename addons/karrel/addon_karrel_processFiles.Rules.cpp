// The Karrel add-on's reading of a line's reference and account: pure, so
// the fuzz target builds them in alone.
#include <algorithm>

#include "addons/karrel/addon_karrel_processFiles.h"
#include "core/KVX.Text.h"

namespace kvx::addons {

namespace {

// A folio is stored as a whole number: digits only, within its range.
std::optional<int64_t> Folio(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsAsciiDigit)) return std::nullopt;
  return ParseWholeNumber<int64_t>(digits);
}

// The bytes of the first `count` UTF-8 characters of `text` (all of it when
// shorter).
size_t Utf8Prefix(std::string_view text, size_t count) {
  size_t i = 0;
  for (; i < text.size() && count > 0; --count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// Rule 1: "CFD" + series up to the first blank (the 5th character or later),
// the folio up to the first "-" when it stands after the blank, else the 15
// characters after it.
std::optional<TKarrelSeriesFolio> Cfd32(std::string_view number) {
  if (!number.starts_with("CFD")) return std::nullopt;
  const size_t blank = number.find(' ');
  if (blank == std::string_view::npos || blank < 4) return std::nullopt;
  const size_t dash = number.find('-');
  const std::string_view after = number.substr(blank + 1);
  const std::string_view folio = dash != std::string_view::npos && dash > blank
                                     ? number.substr(blank + 1, dash - blank - 1)
                                     : after.substr(0, Utf8Prefix(after, 15));
  const std::optional<int64_t> value = Folio(folio);
  if (!value) return std::nullopt;
  return TKarrelSeriesFolio{std::string(number.substr(0, blank)), *value};
}

// Rule 2: the digits are the folio, every other character but the blank the
// series ("AB-00123 X": "AB-X" and 123).
std::optional<TKarrelSeriesFolio> SerialFolio(std::string_view number) {
  std::string series, digits;
  for (char c : number) {
    if (IsAsciiDigit(c))
      digits += c;
    else if (c != ' ')
      series += c;
  }
  const std::optional<int64_t> value = Folio(digits);
  if (!value) return std::nullopt;
  return TKarrelSeriesFolio{std::move(series), *value};
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text without its hyphens, in lower case.
std::string Plain(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '-') out += LowerAZ(c);
  return out;
}

}  // namespace

TKarrelKeys Taddon_karrel_processFiles::KeysOf(std::string_view xx_number) {
  TKarrelKeys keys;
  keys.cfd32 = Cfd32(xx_number);
  keys.serialFolio = SerialFolio(xx_number);
  if (const std::string_view bare = TrimControls(xx_number); bare.size() == 32 && IsAscii(bare))
    keys.uuid = std::string(bare.substr(0, 8)) + "-" + std::string(bare.substr(8, 4)) + "-" +
                std::string(bare.substr(12, 4)) + "-" + std::string(bare.substr(16, 4)) + "-" +
                std::string(bare.substr(20));
  // A partial UUID is ASCII: the parts are cut by bytes, as its length is
  // counted, hyphens and blanks included.
  if (xx_number.size() >= 28 && IsAscii(xx_number)) {
    const std::string key = Plain(xx_number);
    const size_t length = xx_number.size() / 6;
    for (size_t k = 0; k < 6; ++k)
      keys.parts.push_back(k * length < key.size() ? key.substr(k * length, length) : std::string());
  }
  return keys;
}

int Taddon_karrel_processFiles::PartialScore(const std::vector<std::string>& parts, std::string_view uuid) {
  const std::string plain = Plain(uuid);
  int score = 1;
  for (size_t k = 1; k < parts.size() && k < 6; ++k)
    if (!parts[k].empty() && plain.find(parts[k]) != std::string::npos) ++score;
  return score;
}

std::string Taddon_karrel_processFiles::AccountOf(std::string_view numcta) {
  const size_t from = Utf8Prefix(numcta, 9);
  if (from >= numcta.size()) return {};
  const std::string_view rest = numcta.substr(from);
  return std::string(rest.substr(0, Utf8Prefix(rest, 9)));
}

bool Taddon_karrel_processFiles::NamesInvoice(std::string_view xx_number, std::string_view invoice) {
  if (invoice.empty() || xx_number.size() < invoice.size() || !SameTextAZ(xx_number.substr(0, invoice.size()), invoice))
    return false;
  return xx_number.size() == invoice.size() || !IsAsciiAlnum(xx_number[invoice.size()]);
}

}  // namespace kvx::addons
