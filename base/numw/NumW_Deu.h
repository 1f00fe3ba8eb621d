// German words for numbers and money, written together as German does
// ("zweihundertfünfundzwanzig", "einemillion", "zweimillionen").
// The system prints no German amounts; the driver serves the facade
// (NumWords.h).
//
// Thread safety: see NumW.h.
#pragma once

#include "base/numw/NumW.h"

namespace numw {

class TNumWordsDeutch : public TNumWordsLangDriver {
 public:
  using TNumWordsLangDriver::TNumWordsLangDriver;

  // Always true.
  bool HasGender(TGender Gender) const override;
  // "minus " + words for a negative number, "null" for 0, "eins" for 1;
  // the whole 32-bit range is written (millions counted in words).
  std::string NumberInWords(int TheNumber, TGender Gender) const override;
  // "eine Mark", "zwei Mark fünfzig", "fünfzig Pfennige", "ein Pfennig",
  // "null Mark"; `EuroMode` names Euro/Euros and Cent/Cents.
  std::string IMoneyInWords(int Major, int Minor, bool EuroMode) const override;
};

}  // namespace numw
