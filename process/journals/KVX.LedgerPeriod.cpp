/*
 * Checks a request's year and month as text, by length and digits.
 */
#include "process/journals/KVX.LedgerPeriod.h"

#include <algorithm>

#include "core/KVX.Text.h"

namespace kvx::process::journals {

bool IsFourDigitYear(std::string_view year) {
  return year.size() == 4 && std::all_of(year.begin(), year.end(), IsAsciiDigit);
}

std::optional<int> LedgerMonth(std::string_view month) {
  if (month.empty() || month.size() > 2 || !std::all_of(month.begin(), month.end(), IsAsciiDigit))
    return std::nullopt;
  const std::optional<int> value = ParseWholeNumber<int>(month);
  // "07" gives 7 and "00" gives 0, while "14" passes the digit check and is refused here.
  if (!value || *value > 13) return std::nullopt;
  return value;
}

}  // namespace kvx::process::journals
