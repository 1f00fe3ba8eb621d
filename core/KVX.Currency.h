// Money: a fixed-point amount with four decimals.
//
// The value is a 64-bit count of ten-thousandths, so sums and differences are
// exact. Every operation that can lose digits (rounding to fewer decimals,
// multiplying or dividing two amounts, converting from floating point) takes
// the rounding mode as an argument: the business rules differ (the tax
// authority rounds half away from zero, some reports round half to even) and
// each caller has to say which one it follows.
//
// Text is always written and read with "." as the decimal point and no
// thousands separator, whatever the machine's locale.
//
// Thread safety: a value type; any thread may use its own copies.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvx {

enum class RoundingMode {
  HalfAwayFromZero,  // 2.5 -> 3, -2.5 -> -3
  HalfEven,          // 2.5 -> 2, 3.5 -> 4
  Truncate,          // toward zero
};

class Currency {
 public:
  static constexpr int64_t kScale = 10000;
  static constexpr int kDecimals = 4;

  constexpr Currency() = default;

  // The amount whose count of ten-thousandths is `raw`.
  static constexpr Currency FromRaw(int64_t raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  // `units` whole units; beyond the range std::overflow_error.
  static constexpr Currency FromInt(int64_t units) { return FromRaw(kScale) * units; }

  // Reads "123", "-0.5", "+7.25", ".5", "1234.56789" (more than four decimals
  // are rounded with `mode`). Blanks around the number are allowed; anything
  // else (a comma, a thousands separator, an exponent, an empty text, an
  // amount beyond the 64-bit range) gives nullopt.
  static std::optional<Currency> Parse(std::string_view text,
                                       RoundingMode mode = RoundingMode::HalfAwayFromZero);

  // For the places where a rule computes in floating point: the nearest
  // amount, rounded to four decimals with `mode`. The double's shortest decimal
  // form is used, so 0.1 becomes exactly 0.1000.
  static Currency FromDouble(double value, RoundingMode mode);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  // The integer part, toward zero.
  constexpr int64_t Units() const { return raw_ / kScale; }

  // Rounded to `digits` decimals (0 to 4); std::overflow_error when that
  // passes the range (922337203685477.5807 to no decimals).
  Currency Round(int digits, RoundingMode mode) const;

  // The amount with exactly `decimals` digits after "." (0 to 4; an amount
  // with more digits is rounded half away from zero first): 12.5 with 2
  // gives "12.50", with 0 gives "13".
  std::string ToString(int decimals) const;
  // The shortest exact form: "12.5", "12", "-0.0001".
  std::string ToString() const;
  // The same text appended to `out` (no string made for it).
  void AppendTo(std::string& out) const;

  // a * b and a / b rounded to four decimals with `mode`. Division by zero
  // raises std::domain_error; a result beyond the range raises
  // std::overflow_error.
  static Currency Mul(Currency a, Currency b, RoundingMode mode);
  static Currency Div(Currency a, Currency b, RoundingMode mode);

  // Sums, differences, negation and whole multiples are exact; a result
  // beyond the range raises std::overflow_error ("amount out of range"),
  // never a wrapped amount.
  constexpr Currency operator-() const { return Currency() - *this; }
  constexpr Currency operator+(Currency o) const {
    int64_t r = 0;
    if (__builtin_add_overflow(raw_, o.raw_, &r)) OutOfRange();
    return FromRaw(r);
  }
  constexpr Currency operator-(Currency o) const {
    int64_t r = 0;
    if (__builtin_sub_overflow(raw_, o.raw_, &r)) OutOfRange();
    return FromRaw(r);
  }
  constexpr Currency operator*(int64_t n) const {
    int64_t r = 0;
    if (__builtin_mul_overflow(raw_, n, &r)) OutOfRange();
    return FromRaw(r);
  }
  Currency& operator+=(Currency o) { return *this = *this + o; }
  Currency& operator-=(Currency o) { return *this = *this - o; }
  constexpr auto operator<=>(const Currency&) const = default;
  constexpr bool IsZero() const { return raw_ == 0; }
  constexpr Currency Abs() const { return raw_ < 0 ? -*this : *this; }

 private:
  // Raises std::overflow_error("amount out of range").
  [[noreturn]] static void OutOfRange();

  int64_t raw_ = 0;
};

// Divides n by d (d > 0) rounding with `mode`. Shared by the amount and
// number helpers that round scaled integers.
int64_t DivRound(__int128 n, __int128 d, RoundingMode mode);

// Fixed-point values with another count of decimals than money's four (an
// exchange rate or a quantity kept to six, say), held as a count of
// 10^-decimals units. `decimals` is 0 to 9; another count raises
// std::invalid_argument.
//
// ParseFixedPoint reads a text by Currency::Parse's rules ("12", "-0.5",
// "+7.25", ".5"; blanks around; more decimals rounded with `mode`; a comma,
// an exponent, "inf", "nan" or an empty text refused) into that count;
// nullopt as well for a value beyond the 64-bit count (refused before any
// digit is multiplied, so a text of any length is safe).
std::optional<int64_t> ParseFixedPoint(std::string_view text, int decimals, RoundingMode mode);
// The count `value` written with exactly `decimals` digits after "."
// (none and no point for 0): FormatFixedPoint(17500000, 6) is "17.500000".
std::string FormatFixedPoint(int64_t value, int decimals);

}  // namespace kvx
