// The Feltrux add-on's cell conversions: pure, so the fuzz target builds
// them in alone.
#include "addons/feltrux/addon_feltrux_processFiles.h"

#include <string>

#include "core/KVX.Text.h"
#include "process/KVX.CellLiteral.h"

namespace kvx::addons {

std::optional<Currency> Taddon_feltrux_processFiles::AmountCell(std::string_view shown) {
  const std::optional<std::string> plain = process::StrictAmountCellText(shown);
  if (!plain) return std::nullopt;
  return Currency::Parse(*plain);
}

std::optional<TDateTime> Taddon_feltrux_processFiles::DateCell(std::string_view shown) {
  return process::DateCellText(TrimControls(shown));
}

std::optional<int64_t> Taddon_feltrux_processFiles::ContractCell(std::string_view shown) {
  // A number cell may be shown with decimals or thousands ("1,005.00").
  if (TrimControls(shown).empty()) return std::nullopt;
  const std::optional<Currency> number = AmountCell(shown);
  if (!number || *number <= Currency() || number->Raw() % Currency::kScale != 0) return std::nullopt;
  return number->Units();
}

TFeltruxUnit Taddon_feltrux_processFiles::UnitCell(std::string_view shown) {
  const size_t dash = shown.find('-');
  if (dash == std::string_view::npos) return {"", Utf8Left(shown, 6)};
  return {std::string(shown.substr(0, dash)), Utf8Left(shown.substr(dash + 1), 6)};
}

Currency Taddon_feltrux_processFiles::AreaCell(std::string_view shown) {
  const size_t m = shown.find('m');
  if (m == std::string_view::npos) return Currency();
  // A plain decimal with "." only: "85,5" is no area (a "," is never taken
  // as a thousands separator, which would make it 855).
  return Currency::Parse(TrimControls(shown.substr(0, m))).value_or(Currency());
}

std::string Taddon_feltrux_processFiles::AmountText(Currency value) {
  const std::string text = value.ToString(2);
  const size_t start = text.front() == '-' ? 1 : 0;
  // The whole part ends at the point, or at the end of a text without one.
  size_t point = text.find('.');
  if (point == std::string::npos) point = text.size();
  std::string out = text.substr(0, start);
  for (size_t i = start; i < point; ++i) {
    if (i > start && (point - i) % 3 == 0) out += ',';
    out += text[i];
  }
  out.append(text, point, std::string::npos);
  return out;
}

}  // namespace kvx::addons
