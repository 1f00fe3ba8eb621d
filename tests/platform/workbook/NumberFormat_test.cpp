/*
 * Drives the number formatter from tables holding a value, a format code and the exact text
 * expected. Two helpers walk the tables, first in the locale the process runs in and again while a
 * comma locale is in force, so both runs must give the same strings. The last test covers what
 * those tables have no column for: section colours, text values, built-in codes and the two date
 * classifiers.
 */
#include "platform/workbook/NumberFormat.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/CommaLocale.h"

namespace workbook {
namespace {

struct NumberCase {
  double value;
  const char* code;
  const char* shown;
};

// 2.675 is stored slightly below its decimal value, so rounding the binary number would show 2.67.
// In [>=1000]#,##0,"K" the comma after the last digit divides by 1000, so 1500 becomes 1.5 and
// shows as 2K, while 999 misses the condition and takes the second section. 0.99999999 of a day is
// about 86399.999 seconds, which rounds up to midnight and must wrap to 00:00:00.
const NumberCase kShown[] = {
    {1234.5, "#,##0.00", "1,234.50"},
    {-1234.5, "#,##0.00", "-1,234.50"},
    {0.125, "0.00", "0.13"},  // half away from zero on the decimal value
    {2.675, "0.00", "2.68"},
    {0, "#,##0.00", "0.00"},
    {0.5, "#.00", ".50"},
    {1234567, "#,##0", "1,234,567"},
    {123, "00000", "00123"},
    {0.256, "0%", "26%"},
    {0.0525, "0.00%", "5.25%"},
    {1234.5, "\"$\"#,##0.00", "$1,234.50"},
    {1234.5, "[$$-80A]#,##0.00", "$1,234.50"},
    {1234.5, "#,##0.00 \"MXN\"", "1,234.50 MXN"},
    {-5, "#,##0.00;(#,##0.00)", "(5.00)"},
    {0, "#,##0.00;(#,##0.00);\"-\"", "-"},
    {-5, "#,##0.00_);\\(#,##0.00\\)", "(5.00)"},
    {5, "#,##0.00_);\\(#,##0.00\\)", "5.00 "},
    {1500000, "#,##0,\"K\"", "1,500K"},
    {12345.678, "0.00E+00", "1.23E+04"},
    {0.00012, "0.0E+00", "1.2E-04"},
    {0.5, "# ?/?", "1/2"},
    {1.75, "# ?/?", "1 3/4"},
    {1234.5, "General", "1234.5"},
    {-0.001, "0.00", "0.00"},
    {1500, "[>=1000]#,##0,\"K\";0", "2K"},
    {999, "[>=1000]#,##0,\"K\";0", "999"},
    {1000.7, "[>=1000.5]\"alto\";\"bajo\"", "alto"},
    {1000.2, "[>=1000.5]\"alto\";\"bajo\"", "bajo"},
    {42, "@", "42"},
    // Dates and times (serial 45000 is Wednesday 15 March 2023).
    {45000, "dd/mm/yyyy", "15/03/2023"},
    {45000.5, "dd/mm/yyyy hh:mm", "15/03/2023 12:00"},
    {45000, "d-mmm-yy", "15-mar-23"},
    {45000, "dddd d \"de\" mmmm \"de\" yyyy", "miércoles 15 de marzo de 2023"},
    {45000, "[$-409]mmmm d, yyyy", "March 15, 2023"},
    {45000, "yyyy-mm-dd", "2023-03-15"},
    {0.5, "h:mm AM/PM", "12:00 PM"},
    {0.75, "h:mm:ss", "18:00:00"},
    {1.5, "[h]:mm:ss", "36:00:00"},
    {0.000011574, "mm:ss.0", "00:01.0"},
    {0.99999999, "hh:mm:ss", "00:00:00"},
    {-1, "dd/mm/yyyy", "#######"},
    // The 1900 system's first days: its 29 February and its day 0.
    {0, "dd/mm/yyyy", "00/01/1900"},
    {1, "dd/mm/yyyy", "01/01/1900"},
    {59.5, "yyyy-mm-dd hh:mm", "1900-02-28 12:00"},
    {60, "dd/mm/yyyy", "29/02/1900"},
    {61, "dd/mm/yyyy", "01/03/1900"},
    {2958465, "dd/mm/yyyy", "31/12/9999"},
    {2958466, "dd/mm/yyyy", "#######"},
};

// The code stays empty because FormatGeneral takes only the value. The limit counts characters:
// 1/3 stops at 0.333333333, eleven with its zero and point, and the twelve digits of 123456789012
// don't fit, so it becomes 1.23457E+11, again eleven.
const NumberCase kGeneral[] = {
    {0, "", "0"},           {1234.5, "", "1234.5"},      {0.1 + 0.2, "", "0.3"},
    {-42, "", "-42"},       {1e12, "", "1E+12"},         {123456789012.0, "", "1.23457E+11"},
    {1.0 / 3, "", "0.333333333"}, {0.000000001234, "", "1.234E-09"}, {1234.56789012, "", "1234.56789"}, {0.0001234, "", "0.0001234"}, {45000, "", "45000"},
};

void ExpectShown() {
  for (const NumberCase& c : kShown) {
    // std::to_string keeps six decimals, so 0.99999999 is traced as 1.000000; the code beside it
    // tells such rows apart.
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    EXPECT_EQ(FormatNumber(c.value, c.code).text, c.shown);
  }
}

void ExpectGeneral() {
  for (const NumberCase& c : kGeneral) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(FormatGeneral(c.value), c.shown);
  }
}

TEST(NumberFormat, ShowsNumbersAsASpreadsheetDoes) { ExpectShown(); }

TEST(NumberFormat, GeneralKeepsElevenCharacters) { ExpectGeneral(); }

// The window's toolkit switches the C library to the user's locale; a
// Spanish one must neither show 123456789012 as "1,23457E+11" nor read the
// condition "[>=1000.5]" as 1000.
TEST(NumberFormat, ShowsTheSameUnderACommaLocale) {
  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  ExpectShown();
  ExpectGeneral();
}

TEST(NumberFormat, ColoursTextSectionsAndBuiltIns) {
  // The negative section supplies its own sign: -3 reaches it as a magnitude, and the minus shown
  // is the one written in the code.
  FormattedText red = FormatNumber(-3, "#,##0.00;[Red]-#,##0.00");
  EXPECT_EQ(red.text, "-3.00");
  EXPECT_TRUE(red.has_color);
  EXPECT_EQ(red.rgb, 0xFF0000u);
  EXPECT_FALSE(FormatNumber(3, "#,##0.00;[Red]-#,##0.00").has_color);

  // Text takes the fourth section, where @ stands for it; a code with number sections only returns
  // it unchanged.
  EXPECT_EQ(FormatText("abc", "0;-0;0;\"Texto: \"@").text, "Texto: abc");
  EXPECT_EQ(FormatText("abc", "@").text, "abc");
  EXPECT_EQ(FormatText("abc", "#,##0.00").text, "abc");
  EXPECT_EQ(FormatText("abc", "General").text, "abc");
  EXPECT_EQ(FormatText("abc", "").text, "abc");
  EXPECT_EQ(FormatText("abc", "General;General;General;\"T \"@").text, "T abc");

  EXPECT_EQ(BuiltInFormatCode(14), "dd/mm/yyyy");
  EXPECT_EQ(BuiltInFormatCode(4), "#,##0.00");
  EXPECT_EQ(BuiltInFormatCode(300), "General");
  EXPECT_TRUE(IsDateFormat("dd/mm/yyyy"));
  EXPECT_TRUE(IsDateFormat("[h]:mm"));
  EXPECT_FALSE(IsDateFormat("#,##0.00"));
  // The d in [Red] and the letters inside quotes must not count as date parts.
  EXPECT_FALSE(IsDateFormat("[Red]0"));
  EXPECT_FALSE(IsDateFormat("\"dias \"0"));

  // This check is narrower than IsDateFormat: [h]:mm passes there but not here. The mm of mm:ss
  // means minutes, and a weekday name alone is not enough.
  const std::pair<const char*, bool> calendar[] = {
      {"dd/mm/yyyy", true}, {"d-mmm", true},    {"mmm-yy", true},      {"dd/mm/yyyy hh:mm", true},
      {"mm:ss", false},     {"[h]:mm", false},  {"h:mm AM/PM", false}, {"dddd", false},
      {"#,##0.00", false},  {"General", false}, {"\"mm\"0", false},
  };
  for (const auto& [code, shows] : calendar) EXPECT_EQ(IsCalendarDateFormat(code), shows) << code;
}

}  // namespace
}  // namespace workbook
