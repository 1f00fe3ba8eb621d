// A process locale whose decimal point is ",", for the tests that show a
// number text does not follow the host's locale (the window's toolkit
// switches the C library to the user's locale). Debian's locales-all gives
// es_ES.UTF-8 and de_DE.UTF-8; es_MX writes "." and proves nothing.
//
// Not thread-safe (setlocale): use it where the test runs alone.
#pragma once

#include <clocale>
#include <string>

#include "support/TestEnv.h"

namespace zzz::test {

// Switches every category to a comma locale for the scope and then back to
// the locale that was in force.
class CommaLocale {
 public:
  CommaLocale() {
    const char* now = std::setlocale(LC_ALL, nullptr);
    saved_ = now ? now : "C";
    for (const char* name : {"es_ES.UTF-8", "de_DE.UTF-8"}) {
      if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
        active_ = true;
        return;
      }
    }
    std::setlocale(LC_ALL, saved_.c_str());
  }
  ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // Whether a comma locale is in force (false: none is installed).
  bool Active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace zzz::test

// Skips the test (fails it in CI) when no comma locale could be set.
#define ZZZ_REQUIRE_COMMA_LOCALE(locale) \
  ZZZ_REQUIRE((locale).Active(), "a locale with a decimal comma (es_ES.UTF-8 or de_DE.UTF-8, package locales-all)")
