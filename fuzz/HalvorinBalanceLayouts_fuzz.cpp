// The Halvorin client's report and listing layouts read into the amounts a
// load writes: on a sheet of any cells (the input's texts, each led by its
// row and column byte; one that reads as a plain decimal is a number), a
// refusal writes nothing, a balance report loads only plain accounts from
// row 14 and a movements report rows from 7 in order, a listing's periods
// are four-digit years and months 01-12, and nothing raises.
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"
#include "core/KVX.NumberText.h"
#include "platform/workbook/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<workbook::Workbook> book = workbook::Workbook::Create();
  workbook::Sheet& sheet = book->AddSheet("Hoja1");
  for (std::string_view cell : zzz::fuzz::Texts(data, size, 64)) {
    if (cell.size() < 2) continue;
    const int row = 1 + static_cast<unsigned char>(cell[0]) % 40, col = 1 + static_cast<unsigned char>(cell[1]) % 12;
    cell.remove_prefix(2);
    if (const std::optional<double> number = kvx::ParsePlainDecimal(cell))
      sheet.SetNumber(row, col, *number);
    else
      sheet.SetText(row, col, cell);
  }

  const kvx::addons::THalvorinBalanceReport balance = kvx::addons::ReadHalvorinBalanceReport(sheet);
  if (!balance.refused.empty() && !balance.lines.empty()) zzz::fuzz::Broken();
  int last = 13;
  for (const kvx::addons::THalvorinBalanceLine& line : balance.lines) {
    if (line.row < last || !kvx::addons::HalvorinPlainAccount(line.account)) zzz::fuzz::Broken();
    last = line.row;
  }
  const kvx::addons::THalvorinMovementsReport movements = kvx::addons::ReadHalvorinMovementsReport(sheet);
  if (!movements.refused.empty() && !movements.lines.empty()) zzz::fuzz::Broken();
  last = 6;
  for (const kvx::addons::THalvorinMovementLine& line : movements.lines) {
    if (line.row != last + 1 || line.account.empty()) zzz::fuzz::Broken();
    last = line.row;
  }
  const kvx::addons::THalvorinPostingListing listing = kvx::addons::ReadHalvorinPostingListing(sheet);
  if (!listing.refused.empty() && !listing.lines.empty()) zzz::fuzz::Broken();
  for (const kvx::addons::THalvorinPostingLine& line : listing.lines) {
    if (line.year < 1000 || line.year > 9999 || line.month.size() != 2 || line.month < "01" || line.month > "12")
      zzz::fuzz::Broken();
  }
  return 0;
}
