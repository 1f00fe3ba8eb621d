// Amounts in words for printed documents, and whole-number rounding.
//
// Thread safety: both functions keep no state; any number of threads may
// call them at once (each AmountToWords call makes its own words driver).
#pragma once

#include <string>
#include <string_view>

#include "core/KVX.Currency.h"

namespace kvx {

// The amount in Spanish words the way Mexican invoices print their total:
// the words of the whole amount, the currency's name, the cents as "NN/100"
// and, for pesos, " m.n.":
//   1234.56, "MXN"  -> "un mil doscientos treinta y cuatro pesos 56/100 m.n."
//   1, "USD"        -> "un dólar estadounidense 00/100"
//   15, "GBP"       -> "quince pesos 00/100  GBP"
// A negative amount is worded as its size. The code is compared upper-cased:
// "MXN", "MXP", "MEX" or empty: pesos + " m.n."; "USD" US dollars; "EUR" or
// "EURO" euros; "CAD" Canadian dollars; "JPY" yen; any other code: pesos
// followed by two blanks and the upper-cased code. The cents are rounded
// half away from zero.
//
// Failure: an amount of 1,000,000,000 or more raises numw::EConvertError:
// up to 2,147,483,647 with "NumWords - Lo siento, Esto es solo un entero ...",
// beyond with "'<whole part>' is not a valid integer value". Nothing is
// caught here. The blanks are part of the printed form (see NumW_Esp.h).
std::string AmountToWords(Currency amount, std::string_view currency_code);

// x rounded to a whole number, halves away from zero: the whole part of x
// plus the whole part of twice its fraction (2.5 -> 3, -2.5 -> -3,
// 2.49 -> 2).
double RoundHalfUp(double x);

}  // namespace kvx
