#include "process/importer/KVX.ImportCellText.h"

#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "platform/Data.DataSet.h"
#include "process/KVX.ProcessErrors.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"

namespace kvx::process::importer {

namespace {

// The cell's number text: blanks around and "," dropped, "- " joined.
std::string NumberText(std::string_view shown) {
  std::string text;
  for (char c : TrimControls(shown))
    if (c != ',') text += c;
  if (text.rfind("- ", 0) == 0) text = "-" + std::string(TrimControls(std::string_view(text).substr(2)));
  return text;
}

}  // namespace

std::string AmountCellText(std::string_view shown) {
  std::string text = NumberText(shown);
  return IsPlainDecimal(text) ? text : std::string("0");
}

std::optional<std::string> StrictAmountCellText(std::string_view shown) {
  std::string text = NumberText(shown);
  if (text.empty()) return std::string("0");
  if (!IsPlainDecimal(text)) return std::nullopt;
  return text;
}

std::optional<long long> IntegerCellText(std::string_view shown) {
  std::string text;
  for (char c : shown)
    if (c != ',' && c != ' ' && c != '\t') text += c;
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  if (at < text.size() && text[at] == '$') ++at;  // an amount's sign, never a hexadecimal mark
  const size_t start = at;
  while (at < text.size() && IsAsciiDigit(text[at])) ++at;
  if (at == start) return std::nullopt;
  std::optional<long long> v = ParseWholeNumber<long long>(std::string_view(text).substr(start, at - start));
  if (!v || *v == 0) return std::nullopt;
  return negative ? -*v : *v;
}

std::optional<TDateTime> DateCellText(std::string_view shown) {
  std::string_view t = TrimControls(shown);
  const size_t cut = t.find_first_of(" T");
  if (cut != std::string_view::npos) t = t.substr(0, cut);
  for (std::string_view form : {std::string_view("yyyy-m-d"), std::string_view("yyyy/m/d"), kDayFirstDateForm,
                                 std::string_view("d-m-yyyy")})
    if (std::optional<TDateTime> day = ParseDateTime(form, t)) return day;
  return std::nullopt;
}

std::optional<std::string> CellLiteral(const dac::TFieldDef& column, const std::string& cell, TAmountCells amounts) {
  switch (column.type) {
    case dac::TFieldType::Date:
    case dac::TFieldType::DateTime: {
      if (cell.empty()) return std::nullopt;
      std::optional<TDateTime> d = DateCellText(cell);
      if (!d) throw EValueConvertError("'" + cell + "' no es una fecha válida");
      return SQLDateLiteral(*d);
    }
    case dac::TFieldType::Float:
    case dac::TFieldType::Decimal: {
      if (amounts == TAmountCells::NoNumberIsZero) return SQLLiteral(AmountCellText(cell));
      std::optional<std::string> amount = StrictAmountCellText(cell);
      if (!amount) throw EValueConvertError("'" + cell + "' no es un importe válido");
      return SQLLiteral(*amount);
    }
    case dac::TFieldType::SmallInt:
    case dac::TFieldType::Integer:
    case dac::TFieldType::LargeInt: {
      std::optional<long long> v = IntegerCellText(cell);
      if (!v) return std::nullopt;
      return SQLLiteral(static_cast<int64_t>(*v));
    }
    default:
      return SQLLiteral(cell);
  }
}

}  // namespace kvx::process::importer
