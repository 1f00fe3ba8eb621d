// Turkish words for numbers and money ("iki yüz elli bir"). The system
// prints no Turkish amounts; the driver serves the facade (NumWords.h).
//
// Thread safety: see NumW.h.
#pragma once

#include "base/numw/NumW.h"

namespace numw {

class TNumWordsTurkce : public TNumWordsLangDriver {
 public:
  using TNumWordsLangDriver::TNumWordsLangDriver;

  // Turkish has no grammatical gender: always raises
  // EConvertError("Gender support not available in NumW_Trk.pas").
  bool HasGender(TGender Gender) const override;
  // "Minus " + words for a negative number, "sıfır" for 0; groups with
  // " yüz ", " bin", " milyon". Beyond 999,999,999 in size raises
  // EConvertError("Can't express more than 999,999,999 in words").
  std::string NumberInWords(int TheNumber, TGender Gender) const override;
  // "<words or no> <currency>" then " only" without cents, else
  // " <words> <minor unit>".
  std::string IMoneyInWords(int Major, int Minor, bool EuroMode) const override;
};

}  // namespace numw
