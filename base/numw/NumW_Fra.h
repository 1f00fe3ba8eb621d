// French words for numbers and money ("quatre-vingt-onze", "deux cents",
// "vingt et un Francs et dix Centimes"). The system prints no French
// amounts; the driver serves the facade (NumWords.h).
//
// Thread safety: see NumW.h.
#pragma once

#include "base/numw/NumW.h"

namespace numw {

class TNumWordsFrancais : public TNumWordsLangDriver {
 public:
  using TNumWordsLangDriver::TNumWordsLangDriver;

  // False for genNeuter, true otherwise.
  bool HasGender(TGender Gender) const override;
  // "zéro" for 0, "moins " + words for a negative number; hyphens and
  // " et " as French writes them; " cent", " mille", " million",
  // " milliard" with their plural "s".
  std::string NumberInWords(int TheNumber, TGender Gender) const override;
  // "<words> <currency>" then " et <words> <minor unit>" when there are
  // cents; `EuroMode` names Euro/Euros and Cent/Cents.
  std::string IMoneyInWords(int Major, int Minor, bool EuroMode) const override;
};

}  // namespace numw
