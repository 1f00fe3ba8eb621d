#include "base/KVX.Numbers.h"

#include <cmath>

#include "base/numw/NumW_Esp.h"
#include "core/KVX.Text.h"

namespace kvx {

std::string AmountToWords(Currency amount, std::string_view currency_code) {
  // The words never say that an amount is negative.
  Currency size = amount.Abs();
  const std::string code = UpperAZ(currency_code);

  int country = 52;
  std::string suffix;
  if (code == "MXN" || code == "MXP" || code == "MEX" || code.empty()) {
    suffix = " m.n.";  // moneda nacional
  } else if (code == "USD") {
    country = 1;
  } else if (code == "EUR" || code == "EURO") {
    country = 900;
  } else if (code == "CAD") {
    country = 2;
  } else if (code == "JPY") {
    country = 81;
  } else {
    suffix = "  " + code;
  }
  // A driver of its own for every call: nothing carries over between calls
  // or threads.
  numw::TNumWordsEspanol driver(country);
  return driver.EMoneyInWords(size.ToDouble(), false) + suffix;
}

double RoundHalfUp(double x) {
  double whole = std::trunc(x);
  return whole + std::trunc(2.0 * (x - whole));
}

}  // namespace kvx
