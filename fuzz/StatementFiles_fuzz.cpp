// A bank's statement files as the import reads them before the layout: a
// CSV file as typed cells, a fixed-position text file as lines and the texts
// at layout positions, amounts and days. Input: CSV bytes, NUL, text-file
// bytes, NUL, a position text. Only EFileRefused may come out; what is
// read keeps within the limits; a CSV number is an amount to the reader of
// amounts; a "," is read only as a thousands separator, never dropped from
// a text that might mean a decimal comma; a number written plain reads back
// as itself.
#include <cmath>

#include "FuzzInput.h"
#include "base/KVX.DateUtils.h"
#include "core/KVX.Currency.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/workbook/Workbook.h"
#include "process/treasury/KVX.TreasuryStatementFiles.h"
#include "process/treasury/KVX.TreasuryText.h"

using namespace kvx;
using namespace kvx::process::treasury;
using kvx::process::EFileRefused;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto texts = zzz::fuzz::Texts(data, size, 3);
  try {
    auto book = StatementCsvBook(texts[0]);
    const workbook::Sheet& sheet = book->GetSheet(1);
    if (static_cast<size_t>(sheet.LastColumn()) > kMaxStatementColumns) zzz::fuzz::Broken();
    for (int r = 1; r <= sheet.LastRow() && r <= 50; ++r)
      for (int c = 1; c <= sheet.LastColumn() && c <= 20; ++c) {
        const std::string text = sheet.ValueText(r, c);
        ParseDateTime(kDayFirstDateForm, text);
        AmountText(text);
      }
  } catch (const EFileRefused&) {
  }
  try {
    for (const std::string& line : StatementTextLines(texts[1])) {
      const std::string value = PositionText(texts[2], line);
      if (value.size() > line.size()) zzz::fuzz::Broken();
      ParseDateTime(kTxtDayForm, value);
      AmountText(value);
    }
  } catch (const EFileRefused&) {
  }
  // A "," stays only where it is a thousands separator: what is left has
  // none, and the amount reader takes the text as the money type takes
  // that; a number text written plain reads back as itself.
  for (std::string_view t : texts) {
    const std::string_view trimmed = kvx::TrimControls(t);
    if (auto plain = kvx::WithoutThousandsSeparators(trimmed)) {
      if (plain->find(',') != std::string::npos) zzz::fuzz::Broken();
      if (t.size() <= 64 && !plain->empty() &&
          AmountText(t) != kvx::Currency::Parse(*plain, kvx::RoundingMode::HalfAwayFromZero))
        zzz::fuzz::Broken();
    } else if (AmountText(t)) {
      zzz::fuzz::Broken();
    }
    if (auto plain = kvx::PlainNumberText(t)) {
      if (!kvx::IsPlainDecimal(*plain) || plain->size() > 66 || kvx::PlainNumberText(*plain) != plain)
        zzz::fuzz::Broken();
    }
    if (auto value = kvx::ParsePlainDecimal(t); value && !std::isfinite(*value)) zzz::fuzz::Broken();
  }
  // A text the CSV reader takes for a number reads as the same amount.
  for (std::string_view t : texts) {
    auto number = CsvNumber(t);
    if (!number || std::fabs(*number) > 1e12) continue;
    auto amount = AmountText(t);
    if (!amount || std::fabs(amount->ToDouble() - *number) > 0.0001 * (1 + std::fabs(*number)) ) zzz::fuzz::Broken();
  }
  return 0;
}
