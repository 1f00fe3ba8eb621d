// English words for numbers and money ("two hundred and five Pounds and ten
// Pence"). The system prints no English amounts; the driver is there for the
// number-to-words facade (NumWords.h).
//
// Thread safety: see NumW.h.
#pragma once

#include "base/numw/NumW.h"

namespace numw {

class TNumWordsEnglish : public TNumWordsLangDriver {
 public:
  using TNumWordsLangDriver::TNumWordsLangDriver;

  // Always false: English numbers have no gender.
  bool HasGender(TGender Gender) const override;
  // "Minus " + the words of the size for a negative number; 0 gives an empty
  // text; groups of three digits with " million" and " thousand" joined by
  // ", ". Beyond 999,999,999 in size raises
  // EConvertError("Can't express more than 999,999,999 in words").
  std::string NumberInWords(int TheNumber, TGender Gender) const override;
  // "<words or no> <currency>" then " and <words> <minor unit>", or " only"
  // when there are no cents. `EuroMode` names Euro/Euros and Cent/Cents.
  std::string IMoneyInWords(int Major, int Minor, bool EuroMode) const override;
};

}  // namespace numw
