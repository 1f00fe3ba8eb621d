// Hand-written behaviour of the CFD 2.2 / CFDI 3.2 binding
// (cfdi.Standard.cfdv22_32_DataBinding): the text its amount writers put into
// subTotal, descuento, total, MontoFolioFiscalOrig, the concept's importe and
// the two tax totals.
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::Standard::cfdv22_32_DataBinding {

// The amount with exactly two decimals and "." as decimal point whatever the
// locale (the schemas' decimal form): the text read as a number (blanks
// around it allowed, "." decimals, an exponent allowed), rounded to 15
// significant digits, then to hundredths, half away from zero ("2.675"
// gives "2.68", as written, not as the nearest binary value lies). A text that is no number
// gives "0.00"; no thousands separators; "-" for a negative value that does
// not round to zero. More than 15 digits before the point give the exponent
// form "1.23456789012346E17".
std::string FormatImporte(std::string_view value);

}  // namespace cfdi::Standard::cfdv22_32_DataBinding
