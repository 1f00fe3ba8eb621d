// The interface operations of the Ekvo daily-operation workbooks: how one
// sheet row (an operation number in ID_OPERACION_INTERFAZ and its amounts in
// DATO_2 to DATO_11 and DATO_15) is stored into the day row of its branch,
// day and pawn line, and the day row's sales totals recomputed. Pure: no
// database, no session, no host locale.
//
// The 23 operations are one table (the operation, the column it writes, the
// DATO it takes or the sale's interest, set or add), followed by the rules
// that join two operations: the layaway settlement (202 and 703) and the
// nets of the pawn outflows (108 less the same-day part 2003) and of the
// overdue portfolio (2005 less the part in sale 2006). A net follows the last
// gross values of its delivery, so a second 2003 or 2006 row never subtracts
// twice.
//
// Amounts are read as the client's sheets show them: "." decimals, ","
// only as thousands separator, blanks around, "" is 0 (AmountText,
// process/treasury/KVX.TreasuryText.h), whatever the host's locale.
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace kvx::addons::ekvo {

// The dates (eight digits year, month, day, compared as text, both included)
// within which a sale's negative interest is added to its DATO_7: the
// entity-database settings [EKVO] InterestWindowFrom and InterestWindowTo.
struct TInterestWindow {
  std::string from = "20170501";
  std::string to = "20170813";
};

// A day row's amounts while a delivery is applied to it, with the gross
// values its nets follow.
struct TDayValues {
  std::array<Currency, kDayAmountCount> amount{};
  Currency gross_outflow;  // the last EGRESOS_EMPENO before its same-day part came off
  Currency gross_overdue;  // the last CARTERA_VENCIDOS before its part in sale came off

  Currency& operator[](TDayAmount a) { return amount[static_cast<size_t>(a)]; }
  Currency operator[](TDayAmount a) const { return amount[static_cast<size_t>(a)]; }

  // The values of a stored row (a Null read as 0): its nets are taken as
  // their own gross values.
  static TDayValues Stored(const std::array<Currency, kDayAmountCount>& stored);
};

// One sheet row as the operations read it: the texts shown in
// ID_OPERACION_INTERFAZ and in DATO_n (at index n; nullopt for a column the
// sheet does not have).
struct TOperationRow {
  std::string_view operation;
  std::array<std::optional<std::string_view>, sheet::kLastDato + 1> dato{};
};

// A record's branch number (NUM_SUC_ORIGINAL): a whole number, blanks
// around; nullopt for anything else.
std::optional<int64_t> BranchNumber(std::string_view shown);

// A record's day (FECHA_OPERACION): its first ten characters read as a
// cell's date (process::DateCellText: day/month/year, or year first; a time
// after the day is left out). Raises
// process::EValueConvertError naming the column and text when it is no day.
TDateTime OperationDay(std::string_view shown);

// A record's pawn line (ID_RAMO): 1 to 5 name a line; any other value (another
// number, a text) names none.
std::optional<TPawnLine> OperationLine(std::string_view shown);

// Whether the file load writes the column (the internet sales and the
// same-day foundry sales are filled outside and only read back).
bool IsWrittenByLoad(TDayAmount column);

// The operation number of the row: nullopt for one that is no whole number
// the table could hold ("101.5"); "" is 0. Raises
// process::EValueConvertError naming the column and text when it is no
// number.
std::optional<int64_t> OperationNumber(std::string_view shown);

// A DATO text as an amount; raises process::EValueConvertError naming the
// column and text when it is no number or lies beyond the money type.
Currency OperationAmount(std::string_view column, std::optional<std::string_view> shown);

// Applies the row's operation, when its number is one of the table, to
// `day`, then recomputes the sales totals (for every row, whatever its
// operation). `day_key` is the row's day as eight digits. Raises
// process::EValueConvertError naming the column for a text that is no
// amount or a column the operation needs and the sheet lacks, and for a sum
// beyond the money type; `day` is then partly written and must be dropped.
void ApplyInterfaceOperation(const TOperationRow& row, TDayValues& day, std::string_view day_key,
                             const TInterestWindow& window);

}  // namespace kvx::addons::ekvo
