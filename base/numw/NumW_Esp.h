// Spanish words for numbers and money, in the form Mexican invoices print.
//
// House style of the printed documents, kept on purpose: no accents ("millon",
// "dieciseis", "veintiun mil"), "un mil" for one thousand, "Cero" for nothing,
// the cents as "NN/100", and the blanks exactly as each piece carries them
// (nothing trimmed, runs not joined): 200 is "doscientos " and 200,000 is
// "doscientos  mil ". Readers of the printed total compare these texts as
// they stand.
//
// Where the plain pieces would print a wrong word, the correct form is used:
// one unit of a masculine currency reads "un dólar estadounidense", and a
// count of millions ending in one reads "un": "veintiún millones",
// "treinta y un millones", "ciento un millones".
//
// Thread safety: see NumW.h.
#pragma once

#include "base/numw/NumW.h"

namespace numw {

class TNumWordsEspanol : public TNumWordsLangDriver {
 public:
  using TNumWordsLangDriver::TNumWordsLangDriver;

  // False for genNeuter, true for the other two.
  bool HasGender(TGender Gender) const override;
  // 0 to 999,999,999; `Gender` does not change the words. A negative number
  // raises EConvertError("NumWords - Debe Ser un Número Positivo!!"), a larger
  // one EConvertError("NumWords - Lo siento, Esto es solo un entero ...").
  std::string NumberInWords(int TheNumber, TGender Gender) const override;
  // "<words> <currency> NN/100": the words of Major ("Cero" for 0), one
  // blank, the currency's name (singular for 1; "Peso"/"Pesos" in euro mode),
  // one blank and the cents. Raises as NumberInWords.
  std::string IMoneyInWords(int Major, int Minor, bool EuroMode) const override;
};

}  // namespace numw
