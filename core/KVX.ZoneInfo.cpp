/*
 * Answers how far a named zone stands from UTC at a given moment. The name is checked first, then
 * looked up in a cache shared by the process; on a miss the zone file is parsed into a transition
 * table plus the yearly rule from its footer, and stored as a constant object. The lookup picks
 * between the two: moments inside the table use a binary search, and moments from the last
 * transition on use the footer rule when one was read. Unknown names raise std::invalid_argument,
 * while a file that starts correctly but is inconsistent raises kvx::EKVXError.
 */
#include "core/KVX.ZoneInfo.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "core/KVX.Error.h"

namespace kvx {
namespace {

// The rule a zone file ends with (its POSIX TZ footer), for moments after
// its last transition: a standard offset and, when the zone keeps summer
// time, the summer offset and the two yearly changes.
struct TRuleDate {
  char kind = 0;  // 'M' month.week.day, 'J' Julian 1-365 without 29 Feb, 'n' 0-365
  int month = 0, week = 0, weekday = 0, day = 0;
  long time = 7200;  // seconds after local midnight
};

struct TRule {
  // While this is false, the last transition's type stays in force for later moments.
  bool present = false;
  long stdOffset = 0;  // seconds east
  bool hasDst = false;
  long dstOffset = 0;
  TRuleDate start, end;
};

struct TZone {
  std::vector<int64_t> times;     // transitions, ascending
  // Parallel to times: entry i is the index into typeOffset and typeIsDst that applies from
  // times[i] on.
  std::vector<uint8_t> typeOfTime;
  std::vector<long> typeOffset;   // seconds east
  std::vector<bool> typeIsDst;
  TRule rule;
};

[[noreturn]] void Damaged(const std::string& zone) {
  throw kvx::EKVXError("damaged time zone file: " + zone);
}

int64_t BigEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  // Going through int32_t extends the sign, so the bytes FF FF AB A0 give -21600 and not
  // 4294945696.
  if (bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts 29 February at the end of the year and keeps it out
  // of the month arithmetic. For 1970-01-01, y becomes 1969, era 4 and doe 135080, and 584388 +
  // 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, keeping just the year. Day -1 gives a March-based year of 1969 and
// month 12, hence 1969; January and February add one to return to the civil year.
int64_t YearOfDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// --- The POSIX TZ footer ------------------------------------------------

class TRuleReader {
 public:
  // `text` must outlive the reader.
  explicit TRuleReader(std::string_view text) : s_(text) {}

  // May return false with the rule partly filled and present already set, so a caller must discard
  // the rule on failure.
  bool Read(TRule& rule) {
    if (s_.empty()) return false;
    if (!Name()) return false;
    long off;
    if (!Offset(off)) return false;
    // "CST6" reads as 21600 and is stored as -21600.
    rule.stdOffset = -off;  // the footer counts hours west
    rule.present = true;
    if (i_ == s_.size()) return true;
    if (!Name()) return false;
    rule.hasDst = true;
    rule.dstOffset = rule.stdOffset + 3600;
    if (i_ < s_.size() && s_[i_] != ',') {
      if (!Offset(off)) return false;
      rule.dstOffset = -off;
    }
    if (i_ == s_.size()) {
      // Summer time without dates: the usual US rule, as POSIX defaults it.
      rule.start = {'M', 3, 2, 0, 0, 7200};
      rule.end = {'M', 11, 1, 0, 0, 7200};
      return true;
    }
    // Text left over after the second date rejects the whole footer.
    return Eat(',') && Date(rule.start) && Eat(',') && Date(rule.end) && i_ == s_.size();
  }

 private:
  bool Eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Name() {
    if (Eat('<')) {
      while (i_ < s_.size() && s_[i_] != '>') ++i_;
      return Eat('>');
    }
    size_t start = i_;
    while (i_ < s_.size() && ((s_[i_] >= 'A' && s_[i_] <= 'Z') || (s_[i_] >= 'a' && s_[i_] <= 'z'))) ++i_;
    // An unquoted name needs at least three letters; the form in angle brackets may also hold
    // digits and signs, as in "<-03>3".
    return i_ - start >= 3;
  }
  bool Number(long& value, int maxDigits) {
    size_t start = i_;
    value = 0;
    // Stopping at maxDigits keeps the value small, and further digits are left for the caller,
    // which then fails on them.
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9' && i_ - start < static_cast<size_t>(maxDigits))
      value = value * 10 + (s_[i_++] - '0');
    return i_ > start;
  }
  // [+-]hh[:mm[:ss]] in seconds.
  bool Offset(long& seconds) {
    long sign = 1;
    if (Eat('-')) sign = -1;
    else Eat('+');
    long h, m = 0, sec = 0;
    if (!Number(h, 3)) return false;
    if (Eat(':')) {
      if (!Number(m, 2)) return false;
      if (Eat(':') && !Number(sec, 2)) return false;
    }
    seconds = sign * (h * 3600 + m * 60 + sec);
    return true;
  }
  bool Date(TRuleDate& d) {
    long a, b, c;
    if (Eat('M')) {
      if (!Number(a, 2) || !Eat('.') || !Number(b, 1) || !Eat('.') || !Number(c, 1)) return false;
      if (a < 1 || a > 12 || b < 1 || b > 5 || c > 6) return false;
      d = {'M', static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), 0, 7200};
    } else if (Eat('J')) {
      if (!Number(a, 3) || a < 1 || a > 365) return false;
      d = {'J', 0, 0, 0, static_cast<int>(a), 7200};
    } else {
      if (!Number(a, 3) || a > 365) return false;
      d = {'n', 0, 0, 0, static_cast<int>(a), 7200};
    }
    // The time shares the offset syntax but keeps its sign: "/-1" means 3600 seconds before
    // midnight of that day, and hours may pass 24.
    if (Eat('/')) return Offset(d.time);
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// Seconds since 1970 of local midnight starting the rule's day in year y,
// counted as if local time were UTC.
int64_t RuleDay(const TRuleDate& d, int64_t y) {
  switch (d.kind) {
    case 'M': {
      const int64_t first = DaysFromCivil(y, d.month, 1);
      const int firstWeekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
      // Takes the first matching weekday, then adds whole weeks; the loop below steps back so that
      // week 5 means the last one. M3.2.0 in 2024: 1 March is a Friday (5), so 1 + 2 + 7 gives the
      // 10th. M10.5.0 in 2024 gives 34, then 27.
      int day = 1 + (d.weekday - firstWeekday + 7) % 7 + (d.week - 1) * 7;
      while (day > DaysInMonth(y, d.month)) day -= 7;
      return (first + day - 1) * 86400;
    }
    case 'J':
      // Julian day 60 is 1 March in every year, so leap years need one more day from there on.
      return (DaysFromCivil(y, 1, 1) + d.day - 1 + (IsLeap(y) && d.day >= 60 ? 1 : 0)) * 86400;
    default:
      return (DaysFromCivil(y, 1, 1) + d.day) * 86400;
  }
}

long OffsetByRule(const TRule& r, int64_t t) {
  if (!r.hasDst) return r.stdOffset;
  const int64_t local = t + r.stdOffset;
  // Division rounds down for negative values, so one second before 1970 falls on day -1 and in
  // 1969, not on day 0.
  const int64_t year = YearOfDays(local >= 0 ? local / 86400 : -((-local + 86399) / 86400));
  // The change to summer time happens at a local standard-time clock
  // reading; the change back at a summer-time reading.
  const int64_t start = RuleDay(r.start, year) + r.start.time - r.stdOffset;
  const int64_t end = RuleDay(r.end, year) + r.end.time - r.dstOffset;
  // When the start comes later in the year than the end, as in southern zones, summer spans the
  // new year and covers both ends of the calendar year.
  const bool summer = start < end ? (t >= start && t < end) : (t < end || t >= start);
  return summer ? r.dstOffset : r.stdOffset;
}

// --- Zone files -----------------------------------------------------------

TZone ReadZone(const std::string& zone, const std::string& path) {
  std::error_code ec;
  // The error_code overload keeps filesystem exceptions from escaping, and a directory such as
  // "America" is refused like an unknown name.
  if (!std::filesystem::is_regular_file(path, ec)) throw std::invalid_argument("unknown time zone: " + zone);
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::invalid_argument("unknown time zone: " + zone);
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();

  if (n < 4 || data.compare(0, 4, "TZif") != 0) throw std::invalid_argument("unknown time zone: " + zone);
  auto header = [&](size_t at, int64_t counts[6]) {
    // Runs before any count is used: the 44 header bytes must be inside the data, and capped
    // counts keep the block size sums below about three million.
    if (at + 44 > n || data.compare(at, 4, "TZif") != 0) Damaged(zone);
    for (int i = 0; i < 6; ++i) counts[i] = BigEndian(p + at + 20 + 4 * i, 4);
    for (int i = 0; i < 6; ++i)
      if (counts[i] < 0 || counts[i] > 100000) Damaged(zone);
  };
  // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  auto blockSize = [](const int64_t c[6], int timeBytes) {
    return static_cast<size_t>(c[3] * timeBytes + c[3] + c[4] * 6 + c[5] + c[2] * (timeBytes + 4) + c[1] + c[0]);
  };

  int64_t c[6];
  header(0, c);
  size_t at = 44;
  int timeBytes = 4;
  if (p[4] >= '2') {
    // Skip the 32-bit block: the 64-bit one after it is complete.
    at += blockSize(c, 4);
    header(at, c);
    at += 44;
    timeBytes = 8;
  }
  // The one bounds check for all the reads of the block below. At least one type must exist
  // because OffsetInZone falls back to the first.
  if (at + blockSize(c, timeBytes) > n || c[4] == 0) Damaged(zone);

  TZone z;
  for (int64_t i = 0; i < c[3]; ++i) z.times.push_back(BigEndian(p + at + i * timeBytes, timeBytes));
  at += c[3] * timeBytes;
  for (int64_t i = 0; i < c[3]; ++i) {
    // Checked here so that OffsetInZone can index the types without a test of its own.
    if (p[at + i] >= c[4]) Damaged(zone);
    z.typeOfTime.push_back(p[at + i]);
  }
  at += c[3];
  for (int64_t i = 0; i < c[4]; ++i) {
    z.typeOffset.push_back(static_cast<long>(BigEndian(p + at + i * 6, 4)));
    z.typeIsDst.push_back(p[at + i * 6 + 4] != 0);
  }
  // Moves past the types, names, leap seconds and indicators. With 2 transitions, 1 type and 4
  // name bytes the block is 28 bytes, 18 are already passed, and 10 remain.
  at += blockSize(c, timeBytes) - c[3] * timeBytes - c[3];
  if (timeBytes == 8 && at < n && p[at] == '\n') {
    const size_t close = data.find('\n', at + 1);
    if (close != std::string::npos) {
      const std::string footer = data.substr(at + 1, close - at - 1);
      TRuleReader reader(footer);
      TRule rule;
      // An unreadable footer is not an error: the zone keeps its table and has no rule.
      if (reader.Read(rule)) z.rule = rule;
    }
  }
  return z;
}

long OffsetInZone(const TZone& z, int64_t t) {
  if (z.times.empty() || t < z.times.front()) {
    // A zone without transitions, such as a fixed offset, is governed by its footer alone.
    if (z.times.empty() && z.rule.present) return OffsetByRule(z.rule, t);
    // Before the first transition: the first standard-time type.
    for (size_t i = 0; i < z.typeOffset.size(); ++i)
      if (!z.typeIsDst[i]) return z.typeOffset[i];
    return z.typeOffset.front();
  }
  if (t >= z.times.back() && z.rule.present) return OffsetByRule(z.rule, t);
  // t is not before the first transition here, so the subtraction cannot go below zero. A
  // transition applies from its own second: with times 100 and 200, t = 200 gives index 1.
  const size_t i = static_cast<size_t>(std::upper_bound(z.times.begin(), z.times.end(), t) - z.times.begin()) - 1;
  return z.typeOffset[z.typeOfTime[i]];
}

// The name is appended to a folder path, so this must pass before any file access. Names such as
// "Etc/GMT+6" are accepted; a dot or a space is not.
bool ValidZoneName(const std::string& zone) {
  if (zone.empty() || zone.size() > 255 || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char ch : zone) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '/' ||
                    ch == '_' || ch == '-' || ch == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

long UtcOffsetInZone(long long unix_seconds, const std::string& zone) {
  if (!ValidZoneName(zone)) throw std::invalid_argument("unknown time zone: " + zone);
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const TZone>> cache;
  std::shared_ptr<const TZone> z;
  {
    std::lock_guard<std::mutex> lock(m);
    auto it = cache.find(zone);
    if (it != cache.end()) z = it->second;
  }
  if (!z) {
    // The file is read without holding the lock, so a slow read does not block other zones. Two
    // threads may read the same file at once; emplace keeps the first result and both use it. If
    // reading throws, nothing is cached and the next call tries again.
    auto read = std::make_shared<const TZone>(ReadZone(zone, "/usr/share/zoneinfo/" + zone));
    std::lock_guard<std::mutex> lock(m);
    z = cache.emplace(zone, read).first->second;
  }
  return OffsetInZone(*z, unix_seconds);
}

}  // namespace kvx
