// A sheet cell's shown text as the processes read it for a typed column,
// and the one converter of a cell into its column's SQL literal
// (base/KVX.SQLLiteral.h). The workbook importer and the e-accounting uploads
// both write cells through it; where they have always read a cell
// differently, the caller's TCellReading says how. None of it depends on the
// host's locale.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace kvx::process {

// An amount: blanks around, "," thousands dropped, "- " joined to its
// number, "." decimals. "" and texts that are no number give "0"; the answer
// is a plain decimal text ("-15", "1234.50").
std::string AmountCellText(std::string_view shown);
// The same for a cell that must hold an amount: "" (blanks aside) is "0",
// a text that is no number is nullopt rather than "0". A number shown with
// an exponent, as a sheet shows one too small or too large for its column
// ("5.55112E-17") or a value's shortest form writes it
// ("5.551115123125783e-17"), is the plain decimal text of the digits shown
// ("0.0000000000000000555112"); one whose plain form passes 64 digits is
// "0" when it is that small (below 10^-20, far below any amount's
// decimals) and nullopt when it is that large.
std::optional<std::string> StrictAmountCellText(std::string_view shown);

// An amount cell as the money type keeps it, four decimals rounded half
// away from zero: the number the cell holds when the workbook gives one
// (`number`: a sum's residue such as 0.1 + 0.2 - 0.3 is 0), else the shown
// text read as StrictAmountCellText reads it. nullopt for a text that is no
// amount and for a value beyond the money type's range.
std::optional<Currency> AmountCellValue(std::string_view shown, std::optional<double> number);

// A whole number: blanks and "," dropped, then a sign, a "$" and the
// leading decimal digits ("12.00", "12abc" and "$12" are 12). nullopt when
// there are no leading digits or the number is 0 (the column is left as
// it is) or beyond 64 bits.
std::optional<long long> IntegerCellText(std::string_view shown);

// A date as the workbook layer shows it or a user writes it: "yyyy-mm-dd",
// "yyyy/mm/dd", "d/m/yyyy" or "d-m-yyyy" (day first), each optionally
// followed by a blank or "T" and a time, which is dropped. nullopt for
// anything else or a date that does not exist.
std::optional<TDateTime> DateCellText(std::string_view shown);
// A moment: a date as DateCellText reads it, alone (midnight) or followed by
// a blank or "T" and a 24-hour time "h:n:s", "h:n" or "h:n:s.zzz" (the
// milliseconds kept). nullopt for anything else after the date or a date
// or time that does not exist.
std::optional<TDateTime> DateTimeCellText(std::string_view shown);

// The date and time a number or date cell holds: its value read as the
// workbook's day serial, the date a spreadsheet shows for it (1 is
// 1900-01-01, 59 is 1900-02-28, 61 is 1900-03-01), the time of day kept,
// whatever format the sheet shows it with ("5-mar-24", "2024/03/05", ...).
// nullopt for a serial no date stands for: below 1 (a time alone, or
// before 1900), 60 (the workbook's 29 February 1900), past 9999-12-31, or
// no finite number.
std::optional<TDateTime> DateCellValue(double number);

// The kinds of column a cell is written into.
enum class TCellColumn {
  Text,       // any column without a kind below: the text
  Whole,      // an integer column
  Amount,     // a decimal or floating-point column
  Day,        // a date or date-time column: the day
  TimeOfDay,  // a time column: "hh:nn:ss"
};

// What an amount column makes of a cell.
enum class TAmountCells {
  NoNumberIsZero,  // the plain decimal text; no number is 0 (the data files' definitions)
  Strict,          // the same, but no number raises EValueConvertError (the layouts, where a 0 would be a lost amount)
  Money,           // the money type's value, half to even; no number is 0, beyond its range raises ERowRefused
};

// How a caller reads its cells where the two loaders have always differed.
// The defaults are the workbook importer's; kEContaUploadCells is the
// e-accounting uploads'.
struct TCellReading {
  // The cell is read with blanks and controls around it dropped (a text
  // column takes it so); else as it is.
  bool trimmed = false;
  // An empty amount cell is 0; else it leaves the column unset, as an empty
  // cell of any other typed column does.
  bool empty_amount_is_zero = true;
  // A whole number is the cell's leading digits (IntegerCellText: none or 0
  // leaves the column); else the whole text with "," dropped, and 0 when it
  // is no whole number ("12.7").
  bool whole_by_leading_digits = true;
  TAmountCells amounts = TAmountCells::NoNumberIsZero;
  // A day or time that does not read refuses the row (ERowRefused, the
  // uploads' texts); else it raises EValueConvertError ("'x' no es una fecha
  // válida").
  bool row_refusals = false;
};

inline constexpr TCellReading kEContaUploadCells{.trimmed = true,
                                                 .empty_amount_is_zero = false,
                                                 .whole_by_leading_digits = false,
                                                 .amounts = TAmountCells::Money,
                                                 .row_refusals = true};

// A cell's value for a column of `column`'s kind as an SQL literal; nullopt
// leaves the column as it is. `number` is the value a number or date cell
// holds, when the workbook gives one: a day or time column reads it rather
// than the shown text. Raises as `how` says for a cell its column cannot
// take.
std::optional<std::string> CellLiteral(TCellColumn column, std::string_view shown, std::optional<double> number,
                                       const TCellReading& how = {});

}  // namespace kvx::process
