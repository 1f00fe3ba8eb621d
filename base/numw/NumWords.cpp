/*
 * Turns facade calls into calls on one language driver that is made on demand. The answering
 * methods all reach the driver through Driver(), which returns the driver already held or derives
 * language and country numbers from the locale environment variables and passes them to
 * SelectLocale. SelectLocale in turn gets its object from MakeLanguageDriver, the one place that
 * maps a language number to a class. The shared state is LanguageDriver_, so an explicit
 * SelectLocale must come before the first answer if the environment is not to decide.
 */
#include "base/numw/NumWords.h"

#include <cstdlib>
#include <string_view>

#include "base/numw/NumW_Deu.h"
#include "base/numw/NumW_Eng.h"
#include "base/numw/NumW_Esp.h"
#include "base/numw/NumW_Fra.h"
#include "base/numw/NumW_Ita.h"
#include "base/numw/NumW_Trk.h"

namespace numw {

namespace {

// The user's locale name as the C library sees it, without reading or
// changing the process locale (other threads may use it).
std::string UserLocale() {
  // The order is the precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. A variable
  // set to an empty text counts as unset, so the search goes on.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

struct LanguageEntry {
  const char* iso;
  int number;  // the driver table's language number; -1: no driver
  const char* native;
};
constexpr LanguageEntry kLanguages[] = {
    {"de", 7, "Deutsch"},  {"en", 9, "English"},     {"es", 10, "español"}, {"fr", 12, "français"},
    {"it", 16, "italiano"}, {"tr", 31, "Türkçe"},     {"pt", -1, "português"}, {"nl", -1, "Nederlands"},
    {"ja", -1, "日本語"},   {"zh", -1, "中文"},         {"ru", -1, "русский"},  {"pl", -1, "polski"},
};

struct CountryEntry {
  const char* iso;
  int code;
};
constexpr CountryEntry kCountryCodes[] = {
    {"US", 1}, {"CA", 2},  {"FR", 33}, {"IT", 39}, {"CH", 41},  {"AT", 43}, {"GB", 44},
    {"DE", 49}, {"MX", 52}, {"JP", 81}, {"TR", 90}, {"AU", 61}, {"NZ", 64}, {"IE", 353},
};

struct UserLanguage {
  std::string iso;      // "es"
  std::string country;  // "MX"
};

// "es_MX.UTF-8" is cut at the dot to "es_MX" and split into "es" and "MX". "es" alone leaves the
// country empty.
UserLanguage ParseLocale(const std::string& locale) {
  UserLanguage u;
  std::string_view s = locale;
  s = s.substr(0, s.find_first_of(".@"));
  size_t sep = s.find('_');
  u.iso = std::string(s.substr(0, sep));
  if (sep != std::string_view::npos) u.country = std::string(s.substr(sep + 1));
  if (u.iso == "C" || u.iso == "POSIX") u.iso.clear();
  return u;
}

std::string UserLanguageName() {
  UserLanguage u = ParseLocale(UserLocale());
  if (u.iso.empty()) return "English";
  for (const LanguageEntry& l : kLanguages)
    if (u.iso == l.iso) return l.native;
  return u.iso;
}

}  // namespace

std::unique_ptr<TNumWordsLangDriver> MakeLanguageDriver(int CountryCode, int LanguageCode) {
  switch (LanguageCode) {
    case 7: return std::make_unique<TNumWordsDeutch>(CountryCode);
    case 9: return std::make_unique<TNumWordsEnglish>(CountryCode);
    case 10: case 17: return std::make_unique<TNumWordsEspanol>(CountryCode);
    case 12: return std::make_unique<TNumWordsFrancais>(CountryCode);
    case 16: return std::make_unique<TNumWordsItaliano>(CountryCode);
    case 31: return std::make_unique<TNumWordsTurkce>(CountryCode);
    // The message names the language of the user's locale, not the LanguageCode that was refused.
    default: throw EConvertError("Language not supported: " + UserLanguageName());
  }
}

void TNumWords::SelectLocale(int CountryCode, int LanguageCode) {
  // Resetting first keeps a failed choice from leaving the old driver in place; the next answer
  // then falls back to the locale.
  LanguageDriver_.reset();
  LanguageDriver_ = MakeLanguageDriver(CountryCode, LanguageCode);
}

TNumWordsLangDriver& TNumWords::Driver() {
  if (!LanguageDriver_) {
    UserLanguage u = ParseLocale(UserLocale());
    int language = 9;
    int country = 1;
    if (!u.iso.empty()) {
      // From here -1 means "not found". A language outside kLanguages keeps it and makes
      // MakeLanguageDriver raise, rather than quietly giving English.
      language = -1;
      for (const LanguageEntry& l : kLanguages)
        if (u.iso == l.iso) language = l.number;
      country = -1;
      for (const CountryEntry& c : kCountryCodes)
        if (u.country == c.iso) country = c.code;
    }
    SelectLocale(country, language);
  }
  return *LanguageDriver_;
}

bool TNumWords::HasGender(TGender Gender) { return Driver().HasGender(Gender); }

std::string TNumWords::Number(int TheNumber, TGender Gender) { return Driver().NumberInWords(TheNumber, Gender); }

std::string TNumWords::EMoney(double TheAmount, bool EuroMode) { return Driver().EMoneyInWords(TheAmount, EuroMode); }

std::string TNumWords::IMoney(int Major, int Minor, bool EuroMode) {
  return Driver().IMoneyInWords(Major, Minor, EuroMode);
}

}  // namespace numw
