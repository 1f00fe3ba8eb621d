/*
 * Converts between calendar dates, clock times and the day-count serial, and reads and writes
 * serials by text patterns. Calendar work goes through day numbers relative to 1970, shifted by
 * kEpochDays to the serial's own epoch. Encoding validates its parts first, while decoding rounds
 * the fraction to whole milliseconds before splitting it. System times pass through a std::tm and
 * FromTm, so they meet the same checks. A TDateTimePattern splits its pattern into tokens once,
 * and both Format and Parse then walk that list.
 */
#include "core/KVX.DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/KVX.Text.h"
#include "core/KVX.ZoneInfo.h"

namespace kvx {

namespace {

constexpr double kMsPerDay = 86400000.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-day algorithms).
constexpr long DaysFromCivil(int y, int m, int d) {
  // Counts years from March, so that a leap day falls at the end of the year and the month lengths
  // before it follow one formula.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps yoe within 0 to 399.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // The day of the March-based year: with March as 0, April gives (153 + 2) / 5 = 31 days before
  // it and May 308 / 5 = 61.
  long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// A constant expression, so dates built by other files' start-up code see it.
constexpr long kEpochDays = DaysFromCivil(1899, 12, 30);
// Proves the formula at compile time: 1899-12-30 is era 4, year 299, day 304, so 584388 + 109511 -
// 719468 = -25569.
static_assert(kEpochDays == -25569);

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365, so that the last day of a leap
  // year is not counted into the next one.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long yy = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March, so 10 and 11 are January and February, which belong to the next calendar
  // year; the line below adds it.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(m <= 2 ? yy + 1 : yy);
}

// Pads the digits only and puts a minus sign in front of them, outside the width.
std::string Pad(int v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

}  // namespace

// The month is tested before DaysInMonth is called, since && stops at the first failure and an
// invalid month must not reach the table.
bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, month, day) - kEpochDays);
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int millisecond) {
  if (!IsValidTime(hour, minute, second, millisecond)) return std::nullopt;
  return ((hour * 60.0 + minute) * 60.0 + second + millisecond / 1000.0) / 86400.0;
}

std::optional<TDateTime> TryEncodeDateTime(const DateParts& p) {
  auto d = TryEncodeDate(p.year, p.month, p.day);
  auto t = TryEncodeTime(p.hour, p.minute, p.second, p.millisecond);
  if (!d || !t) return std::nullopt;
  // Before the epoch the time is subtracted, so the fraction still means time since midnight:
  // 1899-12-29 06:00 is -1 - 0.25 = -1.25.
  return *d >= 0 ? *d + *t : *d - *t;
}

TDateTime EncodeDate(int year, int month, int day) {
  auto v = TryEncodeDate(year, month, day);
  if (!v) throw std::invalid_argument("invalid date");
  return *v;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  auto v = TryEncodeTime(hour, minute, second, millisecond);
  if (!v) throw std::invalid_argument("invalid time");
  return *v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  auto v = TryEncodeDateTime({year, month, day, hour, minute, second, millisecond});
  if (!v) throw std::invalid_argument("invalid date or time");
  return *v;
}

DateParts DecodeDateTime(TDateTime value) {
  // Before the epoch the integer part counts days back and the fraction
  // still counts forward from that day's midnight.
  double whole = std::trunc(value);
  // The sign is dropped because the fraction counts forward on both sides of the epoch: -1.25 is
  // day -1 at 0.25, 06:00. Hence -0.25 and 0.25 both decode to 06:00 on 1899-12-30.
  double frac = std::fabs(value - whole);
  long long ms = std::llround(frac * kMsPerDay);
  long days = static_cast<long>(whole);
  if (ms >= static_cast<long long>(kMsPerDay)) {  // rounding reached midnight
    ms = 0;
    days += value >= 0 ? 1 : -1;
  }
  DateParts p;
  CivilFromDays(days + kEpochDays, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  long long secs = ms / 1000;
  p.second = static_cast<int>(secs % 60);
  p.minute = static_cast<int>((secs / 60) % 60);
  p.hour = static_cast<int>(secs / 3600);
  return p;
}

// Goes through the rounded parts instead of truncating, so it agrees with DecodeDateTime:
// 1.9999999999 rounds to midnight and gives 2. A year outside 1 to 9999 raises
// std::invalid_argument in EncodeDate.
TDateTime DateOf(TDateTime value) {
  DateParts p = DecodeDateTime(value);
  return EncodeDate(p.year, p.month, p.day);
}

TDateTime TimeOf(TDateTime value) {
  DateParts p = DecodeDateTime(value);
  return EncodeTime(p.hour, p.minute, p.second, p.millisecond);
}

namespace {

// tm counts years from 1900 and months from 0. A leap second, reported as 60, is held at 59
// because IsValidTime would refuse it and the encoding would throw.
TDateTime FromTm(const std::tm& tm, int ms) {
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec == 60 ? 59 : tm.tm_sec, ms);
}

}  // namespace

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds come from this one reading of the clock, so they can't fall on
  // different sides of a second.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return FromTm(tm, static_cast<int>(ms % 1000));
}

TDateTime Today() { return DateOf(Now()); }

TDateTime FromUnixTimeLocal(long long unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm, 0);
}

TDateTime FromUnixTimeInZone(long long unix_seconds, const std::string& zone) {
  // The zone's offset comes from its zone file: the process's own zone (what
  // every other thread's local time depends on) is never switched.
  const long long shifted = unix_seconds + UtcOffsetInZone(unix_seconds, zone);
  std::time_t t = static_cast<std::time_t>(shifted);
  std::tm tm{};
  // The offset is already added, so reading the shifted count as UTC yields the zone's wall-clock
  // time.
  gmtime_r(&t, &tm);
  return FromTm(tm, 0);
}

long long ToUnixTimeLocal(TDateTime value) {
  DateParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // A negative value makes mktime work out whether daylight saving time applies on that date. Left
  // at 0, summer times would be read as standard time.
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

// The pattern split into tokens: runs of one pattern letter, quoted
// literals, and single characters.
TDateTimePattern::TDateTimePattern(std::string_view p) {
  size_t i = 0;
  while (i < p.size()) {
    char c = LowerAZ(p[i]);
    if (p[i] == '"' || p[i] == '\'') {
      char q = p[i];
      size_t j = p.find(q, i + 1);
      // An unclosed quote takes the rest of the pattern as its literal; i then lies past the end
      // and the loop stops.
      if (j == std::string_view::npos) j = p.size();
      tokens_.push_back({0, 0, std::string(p.substr(i + 1, j - i - 1))});
      i = j + 1;
      continue;
    }
    if (std::string_view("ymdhnsz").find(c) != std::string_view::npos) {
      size_t j = i;
      while (j < p.size() && LowerAZ(p[j]) == c) ++j;
      tokens_.push_back({c, static_cast<int>(j - i), {}});
      i = j;
      continue;
    }
    // Keeps the character as written, not lowercased, since literals are compared exactly when
    // parsing.
    tokens_.push_back({0, 0, std::string(1, p[i])});
    ++i;
  }
  // "mm" right after an hour field (literals between allowed) means minutes.
  bool after_hour = false;
  // Literals leave the flag alone, any other field clears it, and one month field uses it up: in
  // "dd/mm hh:mm" the first mm stays the month and the second becomes minutes, while in "mm:ss" it
  // is the month.
  for (auto& t : tokens_) {
    if (t.letter == 'h') after_hour = true;
    else if (t.letter == 'm' && after_hour) { t.letter = 'n'; after_hour = false; }
    else if (t.letter != 0) after_hour = false;
  }
}

std::string TDateTimePattern::Format(TDateTime value) const {
  DateParts p = DecodeDateTime(value);
  std::string out;
  for (const Token& t : tokens_) {
    switch (t.letter) {
      case 0: out += t.text; break;
      // One or two letters give the last two digits, 1999 as "99"; three or more give at least
      // four digits.
      case 'y': out += t.count <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4); break;
      case 'm': out += Pad(p.month, t.count >= 2 ? 2 : 1); break;
      case 'd': out += Pad(p.day, t.count >= 2 ? 2 : 1); break;
      case 'h': out += Pad(p.hour, t.count >= 2 ? 2 : 1); break;
      case 'n': out += Pad(p.minute, t.count >= 2 ? 2 : 1); break;
      case 's': out += Pad(p.second, t.count >= 2 ? 2 : 1); break;
      // Only three or more letters pad: 7 ms is "007" with zzz but "7" with z or zz.
      case 'z': out += Pad(p.millisecond, t.count >= 3 ? 3 : 1); break;
    }
  }
  return out;
}

std::optional<TDateTime> TDateTimePattern::Parse(std::string_view text) const {
  DateParts p;
  // Fields the pattern lacks keep the epoch date and midnight, so a time-only pattern gives a bare
  // fraction: "06:00" read with "hh:nn" is 0.25.
  p.year = 1899; p.month = 12; p.day = 30;
  size_t pos = 0;
  for (const Token& t : tokens_) {
    if (t.letter == 0) {
      // pos moves only over matched text and so never passes the end, where substr would throw; a
      // text that is too short simply compares unequal.
      if (text.substr(pos, t.text.size()) != t.text) return std::nullopt;
      pos += t.text.size();
      continue;
    }
    int want = t.letter == 'y' ? (t.count <= 2 ? 2 : 4) : t.letter == 'z' ? 3 : 2;
    // A single letter accepts fewer digits, so "d/m" reads "5/12". Longer runs need the full
    // width, and "zz" needs three digits like "zzz".
    int min_digits = t.count == 1 ? 1 : want;
    int v = 0, n = 0;
    // Stopping at the field's width is what splits patterns without separators: "20240315" with
    // "yyyymmdd" gives 2024, 3 and 15. It also keeps v to four digits at most.
    while (n < want && pos < text.size() && IsAsciiDigit(text[pos])) {
      v = v * 10 + (text[pos] - '0');
      ++pos;
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    switch (t.letter) {
      // Two-digit years are placed in 2000 to 2099, so "99" is 2099.
      case 'y': p.year = t.count <= 2 ? 2000 + v : v; break;
      case 'm': p.month = v; break;
      case 'd': p.day = v; break;
      case 'h': p.hour = v; break;
      case 'n': p.minute = v; break;
      case 's': p.second = v; break;
      case 'z': p.millisecond = v; break;
    }
  }
  // Text left over after the last token is refused, so "2024-03-15x" does not pass as a date.
  if (pos != text.size()) return std::nullopt;
  // Ranges are checked only here, on all fields together, because whether a day exists depends on
  // the month and year that may follow it in the text.
  return TryEncodeDateTime(p);
}

// Splits the pattern anew on each call; a caller with many values can keep a TDateTimePattern
// instead.
std::string FormatDateTime(std::string_view pattern, TDateTime value) {
  return TDateTimePattern(pattern).Format(value);
}

std::optional<TDateTime> ParseDateTime(std::string_view pattern, std::string_view text) {
  return TDateTimePattern(pattern).Parse(text);
}

}  // namespace kvx
