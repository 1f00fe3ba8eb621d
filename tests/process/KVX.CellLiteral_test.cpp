// The one cell converter under the two readings it serves: the workbook
// importer's (the defaults) and the e-accounting uploads'. The cases are
// those where the two have always read a cell differently.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "process/KVX.CellLiteral.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::process {
namespace {

// The literal, "<unset>", or the class of what was raised.
std::string Outcome(TCellColumn column, const std::string& shown, std::optional<double> number,
                    const TCellReading& how) {
  try {
    return CellLiteral(column, shown, number, how).value_or("<unset>");
  } catch (const ERowRefused&) {
    return "!ERowRefused";
  } catch (const EValueConvertError&) {
    return "!EValueConvertError";
  }
}

TEST(CellLiteral, WhereTheImporterAndTheUploadsDiffer) {
  using C = TCellColumn;
  struct Case {
    TCellColumn column;
    std::string shown;
    std::optional<double> number;
    std::string importer, uploads;
  } cases[] = {
      // Blanks around a text.
      {C::Text, "  Caja  ", {}, "'  Caja  '", "'Caja'"},
      // A blank amount; "," thousands and the literal's form; no number; beyond money.
      {C::Amount, "", {}, "'0'", "<unset>"},
      {C::Amount, "  ", {}, "'0'", "<unset>"},
      {C::Amount, " 1,234.50 ", {}, "'1234.50'", "1234.5"},
      {C::Amount, "- 15", {}, "'-15'", "-15"},
      {C::Amount, "abc", {}, "'0'", "0"},
      {C::Amount, "99999999999999999999", {}, "'99999999999999999999'", "!ERowRefused"},
      // Whole numbers by their leading digits, or the whole text.
      {C::Whole, "12.7", {}, "12", "0"},
      {C::Whole, "$12", {}, "12", "0"},
      {C::Whole, "0", {}, "<unset>", "0"},
      {C::Whole, "12 345", {}, "12345", "0"},
      // A day that does not read, or a blank one.
      {C::Day, "31/02/2021", {}, "!EValueConvertError", "!ERowRefused"},
      {C::Day, "44260", {}, "!EValueConvertError", "!ERowRefused"},
      {C::Day, "  ", {}, "!EValueConvertError", "<unset>"},
      // A date cell's stored serial (only the uploads' workbooks give one).
      {C::Day, "05/03/2021", 44260.75, "'2021-03-05'", "'2021-03-05'"},
      {C::TimeOfDay, "25:00", {}, "!EValueConvertError", "!ERowRefused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.shown + "\"");
    EXPECT_EQ(Outcome(c.column, c.shown, c.number, TCellReading{}), c.importer);
    EXPECT_EQ(Outcome(c.column, c.shown, c.number, kEContaUploadCells), c.uploads);
  }
  // The layouts' amounts: a text that is no number is refused, not 0.
  TCellReading layouts;
  layouts.amounts = TAmountCells::Strict;
  EXPECT_EQ(Outcome(C::Amount, "abc", {}, layouts), "!EValueConvertError");
  EXPECT_EQ(Outcome(C::Amount, " ", {}, layouts), "'0'");
  EXPECT_EQ(Outcome(C::Amount, "1.5E+3", {}, layouts), "'1500'");
}

// An amount a sheet shows with an exponent reads as the digits shown; a
// number cell's own value is read where the workbook gives it; both end as
// the money type's four decimals.
TEST(CellLiteral, AmountsShownWithAnExponentOrHeldAsNumbers) {
  struct Case {
    std::string shown;
    std::optional<double> number;
    std::optional<std::string> text;  // StrictAmountCellText (unused with a number)
    std::optional<Currency> value;    // AmountCellValue
  } cases[] = {
      {"5.55112E-17", {}, "0.0000000000000000555112", Currency()},
      {"5.551115123125783e-17", {}, "0.00000000000000005551115123125783", Currency()},
      {"- 1.5E+3", {}, "-1500", Currency::FromInt(-1500)},
      {"6.5E-05", {}, "0.000065", Currency::FromRaw(1)},
      {"1E-300", {}, "0", Currency()},
      {"1E+300", {}, std::nullopt, std::nullopt},
      {"1E-300x", {}, std::nullopt, std::nullopt},
      {"E-5", {}, std::nullopt, std::nullopt},
      {"12.34567", {}, "12.34567", Currency::FromRaw(123457)},
      {"0.00", 0.1 + 0.2 - 0.3, {}, Currency()},
      {"1,234.57", 1234.56789, {}, Currency::FromRaw(12345679)},
      {"", 1e300, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.shown + "\"");
    if (!c.number) {
      EXPECT_EQ(StrictAmountCellText(c.shown), c.text);
    }
    EXPECT_EQ(AmountCellValue(c.shown, c.number), c.value);
  }
}

// A date cell's serial is the day a spreadsheet shows for it: the 1900
// system's first days count a 29 February that never was, and a serial no
// year from 1900 to 9999 shows is no date.
TEST(CellLiteral, DateCellsAreTheDaysTheSheetShows) {
  const std::pair<double, const char*> cases[] = {
      {1, "1900-01-01 00:00:00"},
      {59.5, "1900-02-28 12:00:00"},
      {61, "1900-03-01 00:00:00"},
      {45356.75, "2024-03-05 18:00:00"},
      {2958465.5, "9999-12-31 12:00:00"},
      {60, nullptr},
      {60.5, nullptr},
      {0.5, nullptr},
      {0, nullptr},
      {-1, nullptr},
      {2958466, nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const auto& [serial, shown] : cases) {
    SCOPED_TRACE(serial);
    const std::optional<TDateTime> date = DateCellValue(serial);
    EXPECT_EQ(date ? FormatDateTime("yyyy-mm-dd hh:nn:ss", *date) : "<none>", shown ? shown : "<none>");
  }
  // A date column takes the day alone.
  EXPECT_EQ(CellLiteral(TCellColumn::Day, "01/01/1900", 1.25), "'1900-01-01'");
  EXPECT_EQ(Outcome(TCellColumn::Day, "29/02/1900", 60, kEContaUploadCells), "!ERowRefused");
}

}  // namespace
}  // namespace kvx::process
