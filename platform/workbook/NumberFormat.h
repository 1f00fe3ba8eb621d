// Number format codes of spreadsheet cells: the text a cell shows for its
// value, as a spreadsheet application shows it.
//
// Codes follow the workbook file format: up to four sections split by ";"
// (positive; negative; zero; text), conditions ("[>=1000]"), colours
// ("[Red]", "[Color10]"), currency and locale tags ("[$$-80A]", "[$-409]"),
// literals ("\"MXN\"", "\\-"), padding ("_)") and fill ("*-") marks,
// digit placeholders "0 # ?", thousands separator and scaling ",", "%",
// scientific "E+00", fractions "# ?/?", text "@", and the date and time
// letters y m d h s, "AM/PM", "[h]" elapsed hours and "ss.00".
//
// The output never depends on the machine's locale: the decimal point is
// "." and the thousands separator "," (the usage of Mexican businesses); the
// built-in date formats are day-first ("dd/mm/yyyy"); month and day names
// are Spanish unless the code carries an English locale tag ("[$-409]").
// Serials count days from 1899-12-30 (the 1900 date system; the 1904 system
// is converted by the readers before values reach here). Its first days are
// shown as a spreadsheet shows them: 1 to 59 are 1900-01-01 to 1900-02-28
// (one day past TDateTime's count), 60 is "29/02/1900", a day that never
// was, and below 1 is day 0 ("00/01/1900").
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace workbook {

// The code of a built-in format id (0 to 49); "General" for an id that has
// none.
std::string BuiltInFormatCode(int id);

// Whether a format code shows numbers as dates or times (its number
// section holds date or time letters outside literals).
bool IsDateFormat(std::string_view code);
// Whether a format code shows numbers as calendar dates: its number section
// holds a year, a month or a day of the month. A time alone ("mm:ss",
// "h:mm AM/PM", "[h]:mm") or a weekday's name alone ("dddd") is none.
bool IsCalendarDateFormat(std::string_view code);

// What a formatted value looks like: the text, and the colour the code asks
// for (0 when none; else 0xRRGGBB with `has_color`).
struct FormattedText {
  std::string text;
  bool has_color = false;
  uint32_t rgb = 0;
};

// The text of a number shown with `code`. A date or time format given a
// serial outside years 1 to 9999 (or a negative one) shows "#######" as a
// spreadsheet application does.
FormattedText FormatNumber(double value, std::string_view code);

// The text of a text value shown with `code`: its fourth section, or a first
// section holding "@"; the text itself otherwise.
FormattedText FormatText(std::string_view text, std::string_view code);

// The "General" display of a number: up to 11 significant characters, no
// thousands separator, scientific form for very large or small magnitudes.
std::string FormatGeneral(double value);

}  // namespace workbook
