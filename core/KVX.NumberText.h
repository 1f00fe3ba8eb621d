// Binary floating-point numbers as text, in the one form that files and the
// system's texts use: ASCII digits, "." as the decimal point, no grouping.
// Nothing here reads the host's locale (neither the C library's, which the
// window's toolkit switches to the user's, nor the C++ global one): a
// Spanish or German host writes and reads the same texts as a Mexican one.
//
// Money is kvx::Currency and has texts of its own; these are for the values
// that files keep as doubles (spreadsheet cells, sizes, widths, margins).
//
// Thread safety: pure functions.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace kvx {

// The text printf writes for `value` in the "C" locale with "%.<precision>g"
// (std::chars_format::general), "%.<precision>f" (fixed) or
// "%.<precision>e" (scientific); "inf", "-inf", "nan" for those values.
std::string FormatDouble(double value, std::chars_format format, int precision);

// The shortest of "%.15g", "%.16g" and "%.17g" that reads back as exactly
// `value` (15 significant digits where they suffice, as spreadsheet
// applications write their values).
std::string FormatDoubleRoundTrip(double value);

// The plain decimal text of `value` as amounts and values are written into
// documents and printed cells: rounded to 15 significant digits, "." as the
// point, never an exponent, no trailing zeros after the point and no point
// without decimals ("100000", "0.0001", "1234.5", "-0.3"; 0 and -0 give "0").
// "inf", "-inf", "nan" for those values.
std::string FormatDoublePlain(double value);

// The number at the start of `text`, read as strtod reads it in the "C"
// locale: leading blanks (space, tab, line breaks, vertical tab, form feed)
// and one "+" or "-" are allowed, then decimal digits with an optional "."
// and exponent, or "inf", "infinity", "nan"; whatever follows the number is
// ignored. A magnitude too large gives an infinity, one too small zero.
// nullopt when no number starts the text. Hexadecimal numbers are not read.
std::optional<double> ParseLeadingDouble(std::string_view text);

// Whether the text is a plain decimal number as CFDI attributes and INI
// values write it: an optional sign, digits and at most one "." ("12",
// "0.160000", "-3.5", ".5"); no blanks, exponent or thousands separator.
bool IsPlainDecimal(std::string_view text);

}  // namespace kvx
