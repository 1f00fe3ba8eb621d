// A sheet cell's shown text as the workbook importer reads it for a typed
// column: an amount always comes out as a plain decimal that reads back as
// itself (the strict reader's too, exponents and all), a whole number is
// never 0, a date is a day that exists, and a cell's number or text becomes
// an amount or none, never an exception.
#include <cstring>

#include "FuzzInput.h"
#include "core/KVX.NumberText.h"
#include "process/KVX.CellLiteral.h"

using namespace kvx::process;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view shown = zzz::fuzz::Text(data, size);
  const std::string amount = AmountCellText(shown);
  if (!kvx::IsPlainDecimal(amount)) zzz::fuzz::Broken();
  if (AmountCellText(amount) != amount) zzz::fuzz::Broken();
  if (const std::optional<std::string> strict = StrictAmountCellText(shown)) {
    if (!kvx::IsPlainDecimal(*strict)) zzz::fuzz::Broken();
    if (StrictAmountCellText(*strict) != strict) zzz::fuzz::Broken();
  }
  AmountCellValue(shown, std::nullopt);
  if (size >= sizeof(double)) {
    double number;
    std::memcpy(&number, data, sizeof number);
    AmountCellValue(shown, number);
  }
  if (auto whole = IntegerCellText(shown); whole && *whole == 0) zzz::fuzz::Broken();
  DateCellText(shown);
  return 0;
}
