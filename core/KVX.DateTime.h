// Date-times as the system keeps them: a double counting days since
// 1899-12-30 00:00 in local time, the time of day as its fraction (the
// spreadsheet serial). 1.5 is 1899-12-31 12:00; -1.25 is 1899-12-29 06:00
// (before the epoch the fraction still counts forward from midnight).
//
// All texts are written and read with fixed patterns, never the machine's
// locale. Pattern letters (case-insensitive, as the system writes them):
//   yyyy four-digit year   yy two-digit year
//   mm / m   month (minutes right after an hour letter, like "hh:mm")
//   dd / d   day           hh / h   hour (24-hour clock)
//   nn / n   minute        ss / s   second       zzz  milliseconds
//   "text" or 'text'  literal; any other character stands for itself.
//
// Thread safety: pure functions; Now() reads the local clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

using TDateTime = double;

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Whether the date exists (years 1 to 9999) and the time is within a day.
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);

// The serial of a date or time; nullopt for a date or time that does not exist.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond = 0);
std::optional<TDateTime> TryEncodeDateTime(const DateParts& parts);

// As above; a date or time that does not exist raises std::invalid_argument.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int millisecond = 0);

// The parts of a serial, the time rounded to the nearest millisecond.
DateParts DecodeDateTime(TDateTime value);

// The whole days of a serial (its date at midnight) and its time of day.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The local date and time now, to the millisecond; the local date today.
TDateTime Now();
TDateTime Today();

// The serial of a moment given as seconds since 1970-01-01 UTC, in the
// machine's local time or in the named IANA time zone ("America/Mexico_City").
// An unknown zone name raises std::invalid_argument.
TDateTime FromUnixTimeLocal(long long unix_seconds);
TDateTime FromUnixTimeInZone(long long unix_seconds, const std::string& zone);
// The seconds since 1970-01-01 UTC of a local serial (the machine's zone).
long long ToUnixTimeLocal(TDateTime value);

// The value written with `pattern` (see above).
std::string FormatDateTime(std::string_view pattern, TDateTime value);

// Reads `text` written with `pattern`: each number field takes as many
// digits as the pattern letter has (one-letter fields take one or two
// digits); literals must match. nullopt when the text does not fit or the
// date does not exist.
std::optional<TDateTime> ParseDateTime(std::string_view pattern, std::string_view text);

// A pattern read once, for the many texts of one form (a sheet's date
// column, a file's dates): Parse and Format answer exactly what
// ParseDateTime and FormatDateTime answer with the pattern's text.
// Immutable once built: one may serve several threads.
class TDateTimePattern {
 public:
  explicit TDateTimePattern(std::string_view pattern);

  std::optional<TDateTime> Parse(std::string_view text) const;
  std::string Format(TDateTime value) const;

 private:
  struct Token {
    char letter;       // 'y','m','d','h','n','s','z', or 0 for a literal
    int count;         // how many times the letter stands
    std::string text;  // the literal
  };
  std::vector<Token> tokens_;
};

}  // namespace kvx
