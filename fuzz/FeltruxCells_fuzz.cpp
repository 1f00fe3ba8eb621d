// The Feltrux sheet cells as the add-on reads them: an amount reads back
// from its own two-decimal text when it has no more decimals, a contract
// number is above 0, a unit's apartment has at most 6 characters and both
// parts come from the text, an area is never negative unless the text
// holds a sign.
#include "FuzzInput.h"
#include "addons/feltrux/addon_feltrux_processFiles.h"
#include "core/KVX.Text.h"

using kvx::addons::Taddon_feltrux_processFiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view shown = zzz::fuzz::Text(data, size);
  if (auto amount = Taddon_feltrux_processFiles::AmountCell(shown); amount && amount->Raw() % 100 == 0) {
    if (Taddon_feltrux_processFiles::AmountCell(Taddon_feltrux_processFiles::AmountText(*amount)) != amount)
      zzz::fuzz::Broken();
  }
  if (auto contract = Taddon_feltrux_processFiles::ContractCell(shown); contract && *contract <= 0) zzz::fuzz::Broken();
  const kvx::addons::TFeltruxUnit unit = Taddon_feltrux_processFiles::UnitCell(shown);
  if (kvx::Utf8Left(unit.apartment, 6) != unit.apartment) zzz::fuzz::Broken();
  if (shown.find(unit.building) != 0 || shown.find(unit.apartment) == std::string_view::npos) zzz::fuzz::Broken();
  if (Taddon_feltrux_processFiles::AreaCell(shown) < kvx::Currency() && shown.find('-') == std::string_view::npos)
    zzz::fuzz::Broken();
  Taddon_feltrux_processFiles::DateCell(shown);
  return 0;
}
