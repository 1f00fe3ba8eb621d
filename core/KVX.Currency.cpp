/*
 * Does decimal arithmetic on scaled 64-bit integers: parsing, formatting, rounding, multiplying
 * and dividing without going through binary fractions. Intermediate values are held in 128 bits
 * and brought back by DivRound, which applies the rounding mode and checks the range. Currency is
 * the four-decimal case: its Parse relies on ParseFixedPoint, and FromDouble prints the number and
 * parses that text. Results out of range raise std::overflow_error in the arithmetic but become
 * nullopt in the parsers.
 */
#include "core/KVX.Currency.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kvx {

namespace {

constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000};

bool FitsInt64(__int128 v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

}  // namespace

// Works on the magnitude and puts the sign back at the end, so both signs round alike: -25 / 10
// has q = 2 and r = 5, giving -3 half away from zero and -2 half even. d must be positive, since
// the comparisons with 2 * r rely on it.
int64_t DivRound(__int128 n, __int128 d, RoundingMode mode) {
  bool negative = n < 0;
  __int128 a = negative ? -n : n;
  __int128 q = a / d;
  __int128 r = a % d;
  switch (mode) {
    case RoundingMode::Truncate:
      break;
    case RoundingMode::HalfAwayFromZero:
      if (2 * r >= d) ++q;
      break;
    case RoundingMode::HalfEven:
      if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
      break;
  }
  __int128 result = negative ? -q : q;
  // The quotient can still be too wide for 64 bits, so it is checked before the cast, which would
  // otherwise drop the high bits.
  if (!FitsInt64(result)) throw std::overflow_error("amount out of range");
  return static_cast<int64_t>(result);
}

std::optional<int64_t> ParseFixedPoint(std::string_view text, int decimals, RoundingMode mode) {
  if (decimals < 0 || decimals > 9) throw std::invalid_argument("decimals must be 0 to 9");
  __int128 scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The whole part may not pass the count's range (checked before anything
  // is multiplied); of the decimals only those that rounding to `decimals`
  // places needs are kept: one beyond them, and whether any non-zero digit
  // follows (so half-even and half-away-from-zero decide right on a long
  // text). `n` is then the value in hundredths of the count's unit.
  const __int128 max_whole = std::numeric_limits<int64_t>::max() / scale + 1;
  // One decimal more than asked for is the digit that decides the rounding.
  const int kept_decimals = decimals + 1;
  __int128 whole = 0;
  size_t i = 0;
  int int_digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    whole = whole * 10 + (s[i] - '0');
    // Testing after every digit keeps whole small enough that the next multiplication by ten can't
    // overflow, however long the text. The limit is slightly generous; DivRound makes the exact
    // decision at the ends of the range.
    if (whole > max_whole) return std::nullopt;
    ++int_digits;
  }
  __int128 frac = 0;
  int frac_digits = 0;
  bool more = false;  // a non-zero digit beyond the kept ones
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (frac_digits < kept_decimals) {
        frac = frac * 10 + (s[i] - '0');
      } else if (s[i] != '0') {
        more = true;
      }
      ++frac_digits;
    }
  }
  // Refuses leftovers such as a comma, an exponent or a blank after the sign, and also a lone "."
  // or sign. "5." passes, as one digit on either side is enough.
  if (i != s.size() || (int_digits == 0 && frac_digits == 0)) return std::nullopt;
  // Brings short fractions to the full width: ".5" read to four decimals becomes 50000, five
  // digits.
  for (int d = std::min(frac_digits, kept_decimals); d < kept_decimals; ++d) frac *= 10;
  // The last digit only records that something non-zero follows. "2.50001" to no decimals gives
  // 251, and 251 / 100 rounds to 3 even with half even, where a plain 250 would give 2.
  __int128 n = (whole * 10 * scale + frac) * 10 + (more ? 1 : 0);
  if (negative) n = -n;
  try {
    // Dividing by 100 removes the extra decimal and the marker digit, so the rounding happens
    // once, on the whole value.
    return DivRound(n, 100, mode);
  } catch (const std::overflow_error&) {
    return std::nullopt;
  }
}

std::string FormatFixedPoint(int64_t value, int decimals) {
  if (decimals < 0 || decimals > 9) throw std::invalid_argument("decimals must be 0 to 9");
  unsigned long long scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // signed counterpart.
  const unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
  std::string out = negative ? "-" : "";
  out += std::to_string(a / scale);
  if (decimals > 0) {
    const std::string f = std::to_string(a % scale);
    out += '.';
    // Restores the leading zeros that to_string drops: 50000 with six decimals is "0.050000", not
    // "0.50000".
    out.append(static_cast<size_t>(decimals) - f.size(), '0');
    out += f;
  }
  return out;
}

std::optional<Currency> Currency::Parse(std::string_view text, RoundingMode mode) {
  const std::optional<int64_t> raw = ParseFixedPoint(text, kDecimals, mode);
  if (!raw) return std::nullopt;
  return FromRaw(*raw);
}

Currency Currency::FromDouble(double value, RoundingMode mode) {
  if (!std::isfinite(value)) throw std::domain_error("amount is not a finite number");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) throw std::overflow_error("amount out of range");
  auto parsed = Parse(std::string_view(buf, end - buf), mode);
  if (!parsed) throw std::overflow_error("amount out of range");
  return *parsed;
}

// Not constexpr, so an overflow inside a constant expression fails to compile instead of throwing
// at run time.
void Currency::OutOfRange() { throw std::overflow_error("amount out of range"); }

Currency Currency::Round(int digits, RoundingMode mode) const {
  if (digits < 0 || digits > kDecimals) throw std::invalid_argument("decimals must be 0 to 4");
  const int64_t unit = kPow10[kDecimals - digits];
  // Rounds to a count of units, then scales back: 1.25 to one decimal is 12500 / 1000, giving 13
  // or 12 by mode, then 13000 or 12000. The multiplication is checked too, as rounding up can pass
  // the range.
  return FromRaw(DivRound(raw_, unit, mode)) * unit;
}

std::string Currency::ToString(int decimals) const {
  if (decimals < 0 || decimals > kDecimals) throw std::invalid_argument("decimals must be 0 to 4");
  // Rounded as Round does, on the magnitude, which has room for the amounts
  // at the range's ends that round past it (922337203685477.5807 to no
  // decimals is 922337203685478).
  const unsigned long long unit = kPow10[kDecimals - decimals];
  const unsigned long long exact = raw_ < 0 ? 0ULL - static_cast<unsigned long long>(raw_) : raw_;
  // Rounds half up on the magnitude, which is half away from zero once signed: 12.5 to no decimals
  // has 12 units and remainder 5000, so it becomes 13.
  const unsigned long long a = (exact / unit + (exact % unit * 2 >= unit ? 1 : 0)) * unit;
  const bool negative = raw_ < 0 && a != 0;  // no negative zero
  unsigned long long units = a / kScale;
  unsigned long long frac = (a % kScale) / kPow10[kDecimals - decimals];
  std::string out = negative ? "-" : "";
  out += std::to_string(units);
  if (decimals > 0) {
    std::string f = std::to_string(frac);
    out += '.';
    out.append(decimals - f.size(), '0');
    out += f;
  }
  return out;
}

std::string Currency::ToString() const {
  std::string s;
  AppendTo(s);
  return s;
}

void Currency::AppendTo(std::string& out) const {
  const bool negative = raw_ < 0;
  const unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(raw_) : raw_;
  char text[32];  // "-" and 20 digits, "." and four
  char* end = text;
  if (negative) *end++ = '-';
  end = std::to_chars(end, text + sizeof(text), a / kScale).ptr;
  // A whole amount gets no decimal point. Otherwise digits are written from the highest place
  // until nothing remains: 5000 gives "5", while 1 gives "0001".
  if (unsigned long long frac = a % kScale; frac != 0) {
    *end++ = '.';
    for (int64_t unit = kScale / 10; frac != 0; unit /= 10) {  // trailing zeros left out
      *end++ = static_cast<char>('0' + frac / unit);
      frac %= unit;
    }
  }
  out.append(text, end);
}

Currency Currency::Mul(Currency a, Currency b, RoundingMode mode) {
  // The product of two raw counts carries the scale twice, so one is divided out: 15000 * 25000 /
  // 10000 = 37500, that is 1.5 * 2.5 = 3.75. The cast comes first so the multiplication itself
  // runs in 128 bits.
  return FromRaw(DivRound(static_cast<__int128>(a.raw_) * b.raw_, kScale, mode));
}

Currency Currency::Div(Currency a, Currency b, RoundingMode mode) {
  if (b.raw_ == 0) throw std::domain_error("division by zero");
  // Scaling the dividend first keeps four decimals in the quotient: 1 / 3 is 100000000 / 30000,
  // which rounds to 3333, or 0.3333.
  __int128 n = static_cast<__int128>(a.raw_) * kScale;
  __int128 d = b.raw_;
  // DivRound needs a positive divisor, so the sign moves to the dividend; in 128 bits neither
  // negation can overflow.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  return FromRaw(DivRound(n, d, mode));
}

}  // namespace kvx
