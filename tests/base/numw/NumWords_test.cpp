/*
 * Checks numbers and money amounts spelled out in Spanish, English, German, Italian, French and
 * Turkish. SelectLocale takes a country, which decides the currency, and a language, which decides
 * the driver that Number, IMoney and EMoney then use; without that call the user's locale decides.
 * Failures arrive as EConvertError, and their exact texts are part of what is tested. Expected
 * strings are compared whole, including spaces and capitals.
 */
#include "base/numw/NumWords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/numw/NumW_Esp.h"

using numw::EConvertError;
using numw::TGender;
using numw::TNumWords;

namespace {

constexpr TGender kMale = TGender::genMale;
constexpr TGender kNeuter = TGender::genNeuter;

// Runs the call and returns the text of its EConvertError. A call that does not throw gives "no
// error", which shows up as an ordinary mismatch, while other exception types pass through and
// fail the test.
std::string Message(auto&& call) {
  try {
    call();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(NumWords, CurrencyNamesByCountry) {
  // The currency follows the country even though the driver is the Spanish one, so 49 still gives
  // "Mark" and 33 "Francs". An empty small_plural means that the driver names no smaller unit for
  // that currency.
  struct Case {
    int country;
    const char* big_sing;
    const char* big_plural;
    const char* small_plural;
    TGender gender;
  } cases[] = {
      {1, "dólar estadounidense", "dólares estadounidenses", "centavos", kMale},
      {61, "dólar estadounidense", "dólares estadounidenses", "centavos", kMale},
      {64, "dólar estadounidense", "dólares estadounidenses", "centavos", kMale},
      {2, "dólar canadiense", "dólares canadienses", "centavos", kMale},
      {33, "Franc", "Francs", "Centimes", kMale},
      {39, "Lira", "Lire", "", TGender::genFemale},
      {41, "Franken", "Franken", "Rappen", kMale},
      {43, "Schilling", "Schillinge", "Groschen", kMale},
      {44, "Pound", "Pounds", "Pence", kNeuter},
      {353, "Pound", "Pounds", "Pence", kNeuter},
      {49, "Mark", "Mark", "Pfennige", kMale},
      {52, "peso", "pesos", "centavos", kNeuter},
      {81, "yen japones", "yenes japoneses", "", kNeuter},
      {90, "Lira", "Lira", "Kuruþ", kMale},
      {900, "euro", "euros", "centavos", kNeuter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.country);
    numw::TNumWordsEspanol d(c.country);
    EXPECT_EQ(d.BigSing(), c.big_sing);
    EXPECT_EQ(d.BigPlural(), c.big_plural);
    EXPECT_EQ(d.SmallPlural(), c.small_plural);
    EXPECT_EQ(d.CurrencyGender(), c.gender);
  }
  // An unknown country is refused in the constructor, so no half-built driver exists.
  EXPECT_EQ(Message([] { numw::TNumWordsEspanol d(34); }), "NumWords - Country Not Supported");
}

TEST(NumWords, SpanishNumbersAndErrors) {
  TNumWords w;
  w.SelectLocale(52, 17);
  EXPECT_EQ(w.Number(0, kMale), "Cero");
  EXPECT_EQ(w.Number(21, kMale), "veintiuno");
  // The trailing space belongs to the result when nothing follows the hundreds or the millions;
  // callers that join text have to expect it.
  EXPECT_EQ(w.Number(200, kMale), "doscientos ");
  // The same 21 is shortened to "veintiun" before "mil" but stays "veintiuno" at the end of the
  // number.
  EXPECT_EQ(w.Number(21021, kMale), "veintiun mil veintiuno");
  EXPECT_EQ(w.Number(41000000, kMale), "cuarenta y un millones ");
  EXPECT_FALSE(w.HasGender(kNeuter));
  EXPECT_TRUE(w.HasGender(TGender::genFemale));
  // The minor part is written as two digits over 100, so 7 becomes 07/100. With this driver a true
  // last argument turns "pesos" into "Pesos"; for the languages tested below it asks for Euros.
  EXPECT_EQ(w.IMoney(3, 7, false), "tres pesos 07/100");
  EXPECT_EQ(w.IMoney(1, 0, true), "un Peso 00/100");
  // EMoney splits one amount into both parts: 2.5 gives 2 pesos and 50/100.
  EXPECT_EQ(w.EMoney(2.5, true), "dos Pesos 50/100");
  EXPECT_EQ(Message([&] { w.Number(-1, kMale); }), "NumWords - Debe Ser un Número Positivo!!");
  EXPECT_EQ(Message([&] { w.EMoney(-3, false); }), "NumWords - Debe Ser un Número Positivo!!");
  EXPECT_EQ(Message([&] { w.Number(1000000000, kMale); }), "NumWords - Lo siento, Esto es solo un entero ...");
}

TEST(NumWords, OtherLanguages) {
  // When number is set, the case calls Number and ignores major, minor and euro; otherwise it
  // calls IMoney with those three. Zero is worth watching because languages differ: English Number
  // gives an empty string while its money form says "no Pounds", and German says "null".
  struct Case {
    int country, language;
    std::optional<int> number;  // NumberInWords, else IMoneyInWords(major, minor, euro)
    int major, minor;
    bool euro;
    const char* want;
  } cases[] = {
      {44, 9, 0, 0, 0, false, ""},
      {44, 9, 1234567, 0, 0, false,
       "one million, two hundred and thirty four thousand, five hundred and sixty seven"},
      {44, 9, 1000005, 0, 0, false, "one million, five"},
      {44, 9, -15, 0, 0, false, "Minus fifteen"},
      {44, 9, std::nullopt, 205, 10, false, "two hundred and five Pounds and ten Pence"},
      {44, 9, std::nullopt, 1, 0, false, "one Pound only"},
      {44, 9, std::nullopt, 0, 1, false, "no Pounds and one Penny"},
      {44, 9, std::nullopt, 2, 50, true, "two Euros and fifty Cents"},
      {49, 7, 0, 0, 0, false, "null"},
      {49, 7, 1, 0, 0, false, "eins"},
      {49, 7, 21, 0, 0, false, "einundzwanzig"},
      {49, 7, 101, 0, 0, false, "einhunderteins"},
      {49, 7, 1000000, 0, 0, false, "einemillion"},
      {49, 7, 2000000, 0, 0, false, "zweimillionen"},
      {49, 7, -5, 0, 0, false, "minus fünf"},
      {49, 7, std::nullopt, 1, 0, false, "eine Mark"},
      {49, 7, std::nullopt, -1, 0, false, "minus eine Mark"},
      {49, 7, std::nullopt, 2, 50, false, "zwei Mark fünfzig"},
      {49, 7, std::nullopt, 0, 50, false, "fünfzig Pfennige"},
      {49, 7, std::nullopt, 0, 1, false, "ein Pfennig"},
      {49, 7, std::nullopt, 0, 0, false, "null Mark"},
      {49, 7, std::nullopt, 3, 0, true, "drei Euros"},
      {39, 16, 0, 0, 0, false, "Zero"},
      {39, 16, 19, 0, 0, false, "Diciannove"},
      {39, 16, 21, 0, 0, false, "Ventuno"},
      {39, 16, 1000, 0, 0, false, "Mille"},
      {39, 16, 2000, 0, 0, false, "Duemila"},
      {39, 16, 1000000, 0, 0, false, "Unmilione"},
      {39, 16, 2000000, 0, 0, false, "Duemilioni"},
      {39, 16, 1000000000, 0, 0, false, "Unmiliardo"},
      {39, 16, -3, 0, 0, false, "Meno Tre"},
      {39, 16, std::nullopt, 12, 50, false, "Dodici virgola Cinquanta"},
      {39, 16, std::nullopt, -12, 0, false, "Meno Dodici"},
      {39, 16, std::nullopt, 1, 0, true, "Euro currency support not yet included"},
      {33, 12, 0, 0, 0, false, "zéro"},
      {33, 12, 21, 0, 0, false, "vingt et un"},
      {33, 12, 71, 0, 0, false, "soixante et onze"},
      {33, 12, 80, 0, 0, false, "quatre-vingts"},
      {33, 12, 91, 0, 0, false, "quatre-vingt-onze"},
      {33, 12, 200, 0, 0, false, "deux cents"},
      {33, 12, 201, 0, 0, false, "deux cent un"},
      {33, 12, 1000, 0, 0, false, "mille"},
      {33, 12, 2000000, 0, 0, false, "deux millions"},
      {33, 12, 2000000000, 0, 0, false, "deux milliards"},
      {33, 12, std::nullopt, 2, 10, false, "deux Francs et dix Centimes"},
      {33, 12, std::nullopt, 1, 0, true, "un Euro"},
      {90, 31, 251, 0, 0, false, "iki yüz elli bir"},
      {90, 31, 1000, 0, 0, false, "bin"},
      {90, 31, 2000100, 0, 0, false, "iki milyon yüz"},
      {90, 31, -7, 0, 0, false, "Minus yedi"},
      {90, 31, std::nullopt, 5, 0, false, "beş Lira only"},
      {90, 31, std::nullopt, 0, 20, false, "no Lira yirmi Kuruþ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // A new object for each case keeps one language's driver from reaching the next.
    TNumWords w;
    w.SelectLocale(c.country, c.language);
    if (c.number) EXPECT_EQ(w.Number(*c.number, kMale), c.want);
    else EXPECT_EQ(w.IMoney(c.major, c.minor, c.euro), c.want);
  }
}

TEST(NumWords, LanguageFailuresAndLimits) {
  TNumWords w;
  std::string m = Message([&] { w.SelectLocale(52, 99); });
  EXPECT_EQ(m.rfind("Language not supported: ", 0), 0u) << m;
  // A failed selection leaves no driver at all, so a caller must not use the pointer without
  // checking it after an error.
  EXPECT_EQ(w.LanguageDriver(), nullptr);
  // Gives the object a working driver, so that the next failure has something to discard.
  w.SelectLocale(52, 10);
  EXPECT_EQ(Message([&] { w.SelectLocale(7777, 9); }), "NumWords - Country Not Supported");
  EXPECT_EQ(w.LanguageDriver(), nullptr);  // the old driver is gone too

  // The same object recovers from the failures above once a valid pair is selected.
  w.SelectLocale(44, 9);
  EXPECT_FALSE(w.HasGender(kMale));
  EXPECT_EQ(Message([&] { w.Number(1000000000, kMale); }), "Can't express more than 999,999,999 in words");
  w.SelectLocale(90, 31);
  // This driver throws on the question itself, unlike the English one, which answers false;
  // callers that query gender must be ready for both.
  EXPECT_EQ(Message([&] { w.HasGender(kMale); }), "Gender support not available in NumW_Trk.pas");
  EXPECT_EQ(Message([&] { w.Number(1000000000, kMale); }), "Can't express more than 999,999,999 in words");
  w.SelectLocale(49, 7);
  EXPECT_TRUE(w.HasGender(kNeuter));
  // 1e10 is above 2147483647, the largest 32-bit int, so the amount fails while being converted to
  // an integer and the message is not the limit text seen above.
  EXPECT_EQ(Message([&] { w.EMoney(1e10, false); }), "'10000000000' is not a valid integer value");
}

TEST(NumWords, UserLocaleWhenNoneChosen) {
  const char* saved = std::getenv("LC_ALL");
  // Copied because setenv may invalidate the string that getenv returned. Afterwards the pointer
  // serves only to tell whether the variable was set.
  std::string keep = saved ? saved : "";
  // LC_ALL overrides LANG and the other LC_ variables, so the result does not depend on the
  // machine's settings.
  setenv("LC_ALL", "es_MX.UTF-8", 1);
  {
    TNumWords w;
    EXPECT_EQ(w.EMoney(16, false), "dieciseis pesos 00/100");
  }
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  {
    // A new object is needed after each change, so that no driver chosen under the previous locale
    // is reused.
    TNumWords w;
    EXPECT_EQ(w.Number(21, kMale), "einundzwanzig");
  }
  setenv("LC_ALL", "pt_BR.UTF-8", 1);
  {
    TNumWords w;
    // The constructor accepts an unsupported locale; the error comes only with the first
    // conversion.
    EXPECT_EQ(Message([&] { w.Number(1, kMale); }), "Language not supported: português");
  }
  // Puts the environment back for later tests, keeping an unset variable distinct from an empty
  // one. The checks above are EXPECTs, so a failed comparison still reaches this line.
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}
