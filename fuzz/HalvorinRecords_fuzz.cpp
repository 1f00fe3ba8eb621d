// The Halvorin loads' conversion of a sheet record (a reference list's or a
// ledger auxiliary's line): on any headers and cells, every column it fills
// is filled once, each value one literal (a quoted text, a number, a date or
// NULL), a refusal fills nothing, and nothing raises. A reference's folio:
// its digits are digits, a whole number reads as itself, and a folio is
// never past its digits.
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "core/KVX.Text.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string_view> texts = zzz::fuzz::Texts(data + 1, size - 1, 8);
  std::vector<std::string> headers, cells;
  for (size_t i = 0; i < 4; ++i) headers.emplace_back(texts[i]), cells.emplace_back(texts[i + 4]);
  std::vector<std::pair<std::string, std::string>> columns;
  std::string refused;
  if (data[0] % 3 == 2) {
    const kvx::addons::THalvorinAuxLine line = kvx::addons::AuxiliaryLine(headers, cells);
    columns = line.columns, refused = line.refused;
    if (line.refused.empty() && (line.month.size() > 2 || line.year.size() > 16)) zzz::fuzz::Broken();
  } else {
    const auto list = data[0] % 3 ? kvx::addons::THalvorinRefList::Issued : kvx::addons::THalvorinRefList::Received;
    const kvx::addons::THalvorinRecord r = kvx::addons::RefCfdiRecord(list, headers, cells);
    columns = r.columns, refused = r.refused;
  }
  if (!refused.empty() && !columns.empty()) zzz::fuzz::Broken();

  const std::string_view reference = texts[0];
  const std::string digits = kvx::addons::StripNonNumeric(reference);
  if (digits.find_first_not_of("0123456789") != std::string::npos) zzz::fuzz::Broken();
  const int64_t folio = kvx::addons::CFDI_Folio(reference);
  if (const auto whole = kvx::ParseWholeNumber<int64_t>(reference)) {
    if (folio != *whole) zzz::fuzz::Broken();
  } else if (folio < 0 || (digits.empty() && folio != 0)) {
    zzz::fuzz::Broken();
  }
  std::set<std::string> seen;
  for (const auto& [column, literal] : columns) {
    if (!seen.insert(column).second || literal.empty()) zzz::fuzz::Broken();
    // A quoted literal (a text, or the hexadecimal form of bytes that are
    // no UTF-8) ends with its quote; a number holds no quote.
    const bool quoted = literal.front() == '\'' || literal.starts_with("_utf8mb4 X'");
    if (quoted ? literal.size() < 2 || literal.back() != '\''
               : literal.find('\'') != std::string::npos || literal.find(' ') != std::string::npos)
      zzz::fuzz::Broken();
  }
  return 0;
}
