// How the importer writes a sheet cell into a table column by the column's
// declared type, through the processes' one cell converter
// (process/KVX.CellLiteral.h, where the cell readers live).
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>

#include "process/KVX.CellLiteral.h"

namespace dac {
struct TFieldDef;
}

namespace kvx::process::importer {

// A cell's value for a table column by the column's declared type, as an SQL
// literal; nullopt leaves the column as it is. Dates: DateCellText written
// as the day ("" leaves it; anything else raises EValueConvertError);
// floating-point and decimal columns: AmountCellText (Strict: a text that is
// no number raises EValueConvertError); integer columns: IntegerCellText
// (none or 0 leaves it); any other column: the text as it is.
std::optional<std::string> CellLiteral(const dac::TFieldDef& column, const std::string& cell,
                                       TAmountCells amounts = TAmountCells::NoNumberIsZero);

}  // namespace kvx::process::importer
