// The number-to-words facade: one current language driver and the calls
// that go to it.
//
// Ownership: the object owns its driver; SelectLocale replaces it.
//
// Thread safety: none inside. A TNumWords belongs to one thread at a time;
// threads that need words each make their own object (or driver), so no
// driver choice of one caller reaches another.
#pragma once

#include <memory>
#include <string>

#include "base/numw/NumW.h"

namespace numw {

class TNumWords {
 public:
  TNumWords() = default;

  // Frees the current driver, then makes the driver of `LanguageCode`
  // (7 German, 9 English, 10 or 17 Spanish, 12 French, 16 Italian,
  // 31 Turkish) for `CountryCode`. Any other language raises
  // EConvertError("Language not supported: " + the user's language name);
  // an unknown country raises as TNumWordsLangDriver's constructor. After a
  // failure no driver is chosen.
  void SelectLocale(int CountryCode, int LanguageCode);

  // The driver's answers. When no driver has been chosen yet, the one of the
  // user's locale (LC_ALL, LC_MESSAGES or LANG, such as "es_MX.UTF-8") is
  // chosen first; a locale without a language ("C", "POSIX", unset) counts
  // as English in the United States.
  bool HasGender(TGender Gender);
  std::string Number(int TheNumber, TGender Gender);
  std::string EMoney(double TheAmount, bool EuroMode);
  std::string IMoney(int Major, int Minor, bool EuroMode);

  // The current driver; none before the first choice.
  const TNumWordsLangDriver* LanguageDriver() const { return LanguageDriver_.get(); }

 private:
  TNumWordsLangDriver& Driver();

  std::unique_ptr<TNumWordsLangDriver> LanguageDriver_;
};

// The driver of `LanguageCode` for `CountryCode`, as SelectLocale makes it.
std::unique_ptr<TNumWordsLangDriver> MakeLanguageDriver(int CountryCode, int LanguageCode);

}  // namespace numw
