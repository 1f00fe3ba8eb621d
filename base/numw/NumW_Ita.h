// Italian words for numbers, written together as Italian does
// ("Duemilatrecentoventuno"). Money is written as a number with a decimal
// part ("Dodici virgola Cinquanta"), without currency names. The system
// prints no Italian amounts; the driver serves the facade (NumWords.h).
//
// Thread safety: see NumW.h.
#pragma once

#include "base/numw/NumW.h"

namespace numw {

class TNumWordsItaliano : public TNumWordsLangDriver {
 public:
  using TNumWordsLangDriver::TNumWordsLangDriver;

  // False for genNeuter, true otherwise.
  bool HasGender(TGender Gender) const override;
  // "Meno " + words for a negative number; "Zero" to "Diciannove"; above,
  // one word beginning with a capital ("Mille", "Duemila", "Unmilione",
  // "Duemilioni", "Unmiliardo").
  std::string NumberInWords(int TheNumber, TGender Gender) const override;
  // The words of Major, then " virgola " and the words of Minor when Minor is
  // not 0, with "Meno " in front when either is negative. `EuroMode` gives
  // the text "Euro currency support not yet included".
  std::string IMoneyInWords(int Major, int Minor, bool EuroMode) const override;
};

}  // namespace numw
