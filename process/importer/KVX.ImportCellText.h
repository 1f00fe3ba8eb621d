// How the importer reads a sheet cell's shown text for a typed column. None
// depends on the host's locale.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.DateTime.h"

namespace dac {
struct TFieldDef;
}

namespace kvx::process::importer {

// An amount: blanks around, "," thousands dropped, "- " joined to its
// number, "." decimals. "" and texts that are no number give "0"; the answer
// is a plain decimal text ("-15", "1234.50").
std::string AmountCellText(std::string_view shown);
// The same for a cell that must hold an amount: "" (blanks aside) is "0",
// a text that is no number is nullopt rather than "0".
std::optional<std::string> StrictAmountCellText(std::string_view shown);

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

// What an amount column makes of a cell that is no number.
enum class TAmountCells {
  NoNumberIsZero,  // written as 0 (the data-file importer's definitions)
  Strict,          // refused (the layouts, where a 0 would be a lost amount)
};

// A cell's value for a table column by the column's declared type, as an SQL
// literal; nullopt leaves the column as it is. Dates: DateCellText written
// as the day ("" leaves it; anything else raises EValueConvertError);
// floating-point and decimal columns: AmountCellText (Strict: a text that is
// no number raises EValueConvertError); integer columns: IntegerCellText
// (none or 0 leaves it); any other column: the text as it is.
std::optional<std::string> CellLiteral(const dac::TFieldDef& column, const std::string& cell,
                                       TAmountCells amounts = TAmountCells::NoNumberIsZero);

}  // namespace kvx::process::importer
