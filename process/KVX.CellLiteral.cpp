#include "process/KVX.CellLiteral.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Currency.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::process {

namespace {

std::string WithoutCommas(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ',') out += c;
  return out;
}

// The cell's number text: blanks around and "," dropped, "- " joined.
std::string NumberText(std::string_view shown) {
  std::string text = WithoutCommas(TrimControls(shown));
  if (text.rfind("- ", 0) == 0) text = "-" + std::string(TrimControls(std::string_view(text).substr(2)));
  return text;
}

// The plain decimal text of a number shown with an exponent (see
// StrictAmountCellText), nullopt for any other text.
std::optional<std::string> ExponentNumberText(const std::string& text) {
  if (text.find_first_of("eE") == std::string::npos) return std::nullopt;
  if (std::optional<std::string> plain = PlainNumberText(text)) return plain;
  // Too many digits for the plain form: a number that small is 0 to every
  // amount column; PlainNumberText has checked nothing else, so the text
  // must still be a number with an exponent and nothing more.
  const std::optional<std::string> mantissa = PlainNumberText(text.substr(0, text.find_first_of("eE")));
  const std::optional<double> value = ParseLeadingDouble(text);
  if (!mantissa || !value || !std::isfinite(*value) || std::fabs(*value) >= 1e-20) return std::nullopt;
  std::string_view digits = std::string_view(text).substr(text.find_first_of("eE") + 1);
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsAsciiDigit)) return std::nullopt;
  return std::string("0");
}

// The date forms a cell is read in: "yyyy-mm-dd", "yyyy/mm/dd", then day
// first.
constexpr std::string_view kCellDateForms[] = {"yyyy-m-d", "yyyy/m/d", kDayFirstDateForm, "d-m-yyyy"};
// The times that may follow a cell's date, in the order they are tried.
constexpr std::string_view kCellTimeForms[] = {"h:n:s", "h:n", "h:n:s.zzz"};

// The forms above, each read once: a sheet's date column reads many cells.
const std::vector<TDateTimePattern>& CellDatePatterns() {
  static const std::vector<TDateTimePattern> patterns(std::begin(kCellDateForms), std::end(kCellDateForms));
  return patterns;
}
// Each date form followed by a blank and each time form, date by date.
const std::vector<TDateTimePattern>& CellDateTimePatterns() {
  static const std::vector<TDateTimePattern> patterns = [] {
    std::vector<TDateTimePattern> all;
    for (std::string_view date : kCellDateForms)
      for (std::string_view time : kCellTimeForms) all.emplace_back(std::string(date) + " " + std::string(time));
    return all;
  }();
  return patterns;
}

// The workbook's day serials: 1 is 1900-01-01 and 2958465 is 9999-12-31;
// it counts a 29 February 1900 (serial 60) that never was, so the serials
// before it are one day behind TDateTime's count from 1899-12-30.
constexpr double kFirstSerial = 1, kLeapDaySerial = 60, kPastLastSerial = 2958466;

// A day or time the column cannot take, in the form the caller's rows have
// always refused it.
[[noreturn]] void RefuseCell(const TCellReading& how, std::string_view shown, std::string_view what) {
  if (how.row_refusals) throw ERowRefused("\"" + std::string(shown) + "\" no es una " + std::string(what));
  throw EValueConvertError("'" + std::string(shown) + "' no es una " + std::string(what) + " v\xC3\xA1lida");
}

}  // namespace

std::string AmountCellText(std::string_view shown) {
  std::string text = NumberText(shown);
  return IsPlainDecimal(text) ? text : std::string("0");
}

std::optional<std::string> StrictAmountCellText(std::string_view shown) {
  std::string text = NumberText(shown);
  if (text.empty()) return std::string("0");
  if (!IsPlainDecimal(text)) return ExponentNumberText(text);
  return text;
}

std::optional<Currency> AmountCellValue(std::string_view shown, std::optional<double> number) {
  if (number) {
    if (!std::isfinite(*number)) return std::nullopt;
    try {
      return Currency::FromDouble(*number, RoundingMode::HalfAwayFromZero);
    } catch (const std::overflow_error&) {
      return std::nullopt;  // beyond the money type's range
    }
  }
  const std::optional<std::string> text = StrictAmountCellText(shown);
  if (!text) return std::nullopt;
  return Currency::Parse(*text, RoundingMode::HalfAwayFromZero);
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
  for (const TDateTimePattern& form : CellDatePatterns())
    if (std::optional<TDateTime> day = form.Parse(t)) return day;
  return std::nullopt;
}

std::optional<TDateTime> DateTimeCellText(std::string_view shown) {
  const std::string_view t = TrimControls(shown);
  const size_t cut = t.find_first_of(" T");
  if (cut == std::string_view::npos) return DateCellText(t);
  // Read whole, date and time, so that the date's own rules hold for it.
  const std::string text = std::string(t.substr(0, cut)) + " " + std::string(TrimControls(t.substr(cut + 1)));
  for (const TDateTimePattern& form : CellDateTimePatterns())
    if (std::optional<TDateTime> at = form.Parse(text)) return at;
  return std::nullopt;
}

std::optional<TDateTime> DateCellValue(double number) {
  if (!std::isfinite(number) || number < kFirstSerial || number >= kPastLastSerial) return std::nullopt;
  if (number < kLeapDaySerial) return number + 1;
  if (number < kLeapDaySerial + 1) return std::nullopt;
  return number;
}

std::optional<std::string> CellLiteral(TCellColumn column, std::string_view shown, std::optional<double> number,
                                       const TCellReading& how) {
  const std::string_view text = how.trimmed ? TrimControls(shown) : shown;
  if (column == TCellColumn::Text) return SQLLiteral(text);
  if (text.empty() && (column != TCellColumn::Amount || !how.empty_amount_is_zero)) return std::nullopt;

  switch (column) {
    case TCellColumn::Whole: {
      if (!how.whole_by_leading_digits) return SQLLiteral(ParseWholeNumber<int64_t>(WithoutCommas(text)).value_or(0));
      const std::optional<long long> v = IntegerCellText(text);
      if (!v) return std::nullopt;
      return SQLLiteral(static_cast<int64_t>(*v));
    }
    case TCellColumn::Amount:
      switch (how.amounts) {
        case TAmountCells::NoNumberIsZero: return SQLLiteral(AmountCellText(text));
        case TAmountCells::Strict: {
          const std::optional<std::string> amount = StrictAmountCellText(text);
          if (!amount) throw EValueConvertError("'" + std::string(text) + "' no es un importe v\xC3\xA1lido");
          return SQLLiteral(*amount);
        }
        case TAmountCells::Money: {
          const std::optional<Currency> amount = Currency::Parse(AmountCellText(text), RoundingMode::HalfEven);
          if (!amount) throw ERowRefused("el importe \"" + std::string(text) + "\" est\xC3\xA1 fuera de rango");
          return SQLLiteral(*amount);
        }
      }
      break;
    case TCellColumn::Day: {
      std::optional<TDateTime> day;
      if (number) {
        if (std::optional<TDateTime> value = DateCellValue(*number)) day = std::floor(*value);
      } else {
        day = DateCellText(text);
      }
      if (!day) RefuseCell(how, text, "fecha");
      return SQLDateLiteral(*day);
    }
    case TCellColumn::TimeOfDay: {
      std::optional<TDateTime> time;
      if (number) {
        if (std::isfinite(*number) && *number >= 0 && *number < 1) time = *number;
      } else {
        const std::string plain = WithoutCommas(text);
        time = ParseDateTime("h:n:s", plain);
        if (!time) time = ParseDateTime("h:n", plain);
      }
      if (!time) RefuseCell(how, text, "hora");
      return SQLLiteral(FormatDateTime("hh:nn:ss", *time));
    }
    case TCellColumn::Text: break;
  }
  return SQLLiteral(text);
}

}  // namespace kvx::process
