#include "base/EditExp.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <algorithm>

#include "core/KVX.Text.h"
#include "platform/TStringGrid.h"

namespace editexp {

namespace {

// Results beyond this size are refused ("too large").
constexpr double kLimit = 1e37;
constexpr double kPi = 3.141592653589793;
constexpr char kEnd = '\r';  // the end of the text reads as a carriage return
// At most this many brackets and function arguments enclose an operand.
// Formulas come from users' scripts and rows: each level is a few frames of
// the reader, and a text of thousands of "(" must end as an error, not
// exhaust a worker thread's stack.
constexpr int kMaxNesting = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsOpening(char c) { return c == '(' || c == '[' || c == '{'; }
bool IsClosing(char c) { return c == ')' || c == ']' || c == '}'; }

bool InAlphabet(char c) {
  if (IsDigit(c) || IsLetter(c) || IsOpening(c) || IsClosing(c)) return true;
  switch (c) {
    case '+': case '-': case '*': case '/': case '^': case '!': case '.': case ' ': case kEnd:
      return true;
    default:
      return false;
  }
}

// The names in the order they are tried: the first that matches wins, so
// SQRT comes before SQR and SINH before SIN.
enum class Fn {
  PI, ABS, SQRT, SQR, LNG, LOG, EXP, FACT, SINH, COSH, TANH, SECH, CSCH, COTH,
  SIN, COS, TAN, SEC, CSC, COT, ASIN, ACOS, ATAN
};
struct FnName {
  std::string_view name;
  Fn fn;
};
constexpr FnName kFunctions[] = {
    {"PI", Fn::PI},     {"ABS", Fn::ABS},   {"SQRT", Fn::SQRT}, {"SQR", Fn::SQR},   {"LNG", Fn::LNG},
    {"LOG", Fn::LOG},   {"EXP", Fn::EXP},   {"FACT", Fn::FACT}, {"SINH", Fn::SINH}, {"COSH", Fn::COSH},
    {"TANH", Fn::TANH}, {"SECH", Fn::SECH}, {"CSCH", Fn::CSCH}, {"COTH", Fn::COTH}, {"SIN", Fn::SIN},
    {"COS", Fn::COS},   {"TAN", Fn::TAN},   {"SEC", Fn::SEC},   {"CSC", Fn::CSC},   {"COT", Fn::COT},
    {"ASIN", Fn::ASIN}, {"ACOS", Fn::ACOS}, {"ATAN", Fn::ATAN},
};

// One evaluation: the text, the reading position and the status. Lives on
// the caller's stack for one call.
class Evaluation {
 public:
  explicit Evaluation(std::string text) : s_(std::move(text)), len_(s_.size()) {}

  double Run(int& error_code, int& error_pos) {
    NextCh();
    double r = Expression();
    if (code_ == 0 && ch_ != kEnd) Fail(2);
    int code = code_;
    if (!defined_) code = 6;
    if (too_large_) code = 7;
    if (complex_) code = 8;
    if (div_by_zero_) code = 9;
    error_code = code;
    if (code == 0) {
      error_pos = 0;
      return r == 0 ? 0.0 : r;  // no negative zero in results
    }
    error_pos = static_cast<int>(pos_);
    if (code == 4 || code >= 6) error_pos -= 1;
    return 0;
  }

 private:
  bool Failed() const { return code_ != 0; }

  // The first fault of the text stops the reading where it was noticed.
  void Fail(int code) {
    if (code_ == 0) code_ = code;
  }

  // The next character that is not a blank. A carriage return (or the end of
  // the text) ends the reading for good.
  void NextCh() {
    if (Failed() || ch_ == kEnd) return;
    do {
      ++pos_;
      ch_ = pos_ <= len_ ? s_[pos_ - 1] : kEnd;
    } while (ch_ == ' ');
    if (pos_ > len_) pos_ = len_ + 1;
    if (!InAlphabet(ch_)) Fail(1);
  }

  // --- arithmetic: every step checks its limits; a flag, once set, stays
  // set, and the step's value is then 0.

  double Large() {
    too_large_ = true;
    return 0;
  }
  // A step that still came out infinite (a division by a tiny number, which
  // the size rules let through) is too large as well, never a value.
  double Finite(double v) { return std::isfinite(v) ? v : Large(); }

  bool MulOverflows(double a, double b) const {
    return std::fabs(a) > 1 && std::fabs(b) > kLimit / std::fabs(a);
  }
  double Mul(double a, double b) { return MulOverflows(a, b) ? Large() : Finite(a * b); }

  double Div(double a, double b) {
    if (b == 0) {
      div_by_zero_ = true;
      return 0;
    }
    if (std::fabs(a) > 1 && std::fabs(1 / b) > kLimit / std::fabs(a)) return Large();
    return Finite(a / b);
  }

  double Add(double a, double b) {
    if (b > 0 ? a > kLimit - b : a < -kLimit - b) return Large();
    return a + b;
  }

  double Sub(double a, double b) {
    if (b < 0 ? a > b + kLimit : a < b - kLimit) return Large();
    return a - b;
  }

  double Pow(double a, double b) {
    if (a == 0) {
      // Zero to a positive power is zero; other powers of zero have no value.
      if (b > 0) return 0;
      complex_ = true;
      return 0;
    }
    if (a < 0 && b != std::trunc(b)) {
      complex_ = true;
      return 0;
    }
    double l = std::log(std::fabs(a));
    if (MulOverflows(l, b)) return Large();
    double lb = l * b;
    if (lb > 85) return Large();
    double r = std::exp(lb);
    if (a < 0 && std::fmod(std::trunc(std::fabs(b)), 2.0) == 1.0) r = -r;
    return r;
  }

  double Fact(double x) {
    if (x < 0 || x != std::trunc(x)) {
      defined_ = false;
      return 0;
    }
    if (x > 32) return Large();
    double r = 1;
    for (int i = 2; i <= static_cast<int>(x); ++i) r *= i;
    return r;
  }

  double Apply(Fn fn, double x) {
    switch (fn) {
      case Fn::PI: return kPi;
      case Fn::ABS: return std::fabs(x);
      case Fn::SQRT:
        if (x < 0) {
          complex_ = true;
          return 0;
        }
        return std::sqrt(x);
      case Fn::SQR:
        // Judged on the size: the square of -1E19 is as large as that of 1E19.
        if (std::fabs(x) >= 1e19) return Large();
        return x * x;
      case Fn::LNG:
      case Fn::LOG:
        if (x < 0) {
          complex_ = true;
          return 0;
        }
        if (x == 0) return Large();
        return fn == Fn::LNG ? std::log(x) : std::log10(x);
      case Fn::EXP:
        if (x >= 85) return Large();
        if (x <= -85) return 0;
        return std::exp(x);
      case Fn::FACT: return Fact(x);
      case Fn::SINH:
      case Fn::COSH:
        if (x < -85 || x > 85) return Large();
        return fn == Fn::SINH ? std::sinh(x) : std::cosh(x);
      case Fn::TANH:
      case Fn::SECH:
      case Fn::CSCH:
      case Fn::COTH: {
        double sh = std::sinh(x), ch = std::cosh(x);
        if (!std::isfinite(ch)) {  // |x| beyond ~710: the limits of the ratios
          if (fn == Fn::TANH || fn == Fn::COTH) return x < 0 ? -1.0 : 1.0;
          return 0;
        }
        if (fn == Fn::TANH) return Div(sh, ch);
        if (fn == Fn::SECH) return Div(1, ch);
        if (fn == Fn::CSCH) return Div(1, sh);
        return Div(ch, sh);
      }
      case Fn::SIN: return std::sin(x);
      case Fn::COS: return std::cos(x);
      case Fn::ATAN: return std::atan(x);
      case Fn::TAN: return Div(std::sin(x), std::cos(x));
      case Fn::SEC: return Div(1, std::cos(x));
      case Fn::CSC: return Div(1, std::sin(x));
      case Fn::COT: return Div(std::cos(x), std::sin(x));
      case Fn::ASIN:
      case Fn::ACOS:
        if (x < -1 || x > 1) {
          complex_ = true;
          return 0;
        }
        return fn == Fn::ASIN ? std::asin(x) : std::acos(x);
    }
    return 0;
  }

  // --- grammar: each level returns 0 once the text has failed.

  double Expression() {
    char sign = 0;
    if (ch_ == '+' || ch_ == '-') {
      sign = ch_;
      NextCh();
    }
    double r = Term();
    if (Failed()) return 0;
    if (sign == '-') r = -r;  // the leading sign belongs to the first term only
    while (ch_ == '+' || ch_ == '-') {
      char op = ch_;
      NextCh();
      double t = Term();
      if (Failed()) return 0;
      r = op == '+' ? Add(r, t) : Sub(r, t);
    }
    return r;
  }

  double Term() {
    double r = Power();
    if (Failed()) return 0;
    for (;;) {
      if (ch_ == '*' || ch_ == '/') {
        char op = ch_;
        NextCh();
        double p = Power();
        if (Failed()) return 0;
        r = op == '*' ? Mul(r, p) : Div(r, p);
      } else if (IsDigit(ch_) || ch_ == '.' || IsLetter(ch_) || IsOpening(ch_)) {
        double p = Power();  // neighbours multiply: 2(3+4), 2PI
        if (Failed()) return 0;
        r = Mul(r, p);
      } else {
        return r;
      }
    }
  }

  double Power() {
    double r = SignedFactor();
    if (Failed()) return 0;
    while (ch_ == '^') {
      NextCh();
      double e = SignedFactor();
      if (Failed()) return 0;
      r = Pow(r, e);
    }
    return r;
  }

  double SignedFactor() {
    if (ch_ == '-') {
      NextCh();
      double f = Factor(false);
      return Failed() ? 0 : -f;
    }
    return Factor(false);
  }

  // `in_argument`: the factor is a function's argument, and a "!" after it is
  // left for the function's result.
  double Factor(bool in_argument) {
    if (nesting_ > kMaxNesting) {
      Fail(2);  // within brackets this becomes their code, 3
      return 0;
    }
    ++nesting_;
    double r = NestedFactor(in_argument);
    --nesting_;
    return r;
  }

  double NestedFactor(bool in_argument) {
    double r;
    if (IsDigit(ch_) || ch_ == '.') {
      r = Number();
    } else if (IsOpening(ch_)) {
      NextCh();
      r = Expression();
      if (Failed()) {
        if (code_ <= 5) code_ = 3;
        return 0;
      }
      if (!IsClosing(ch_)) {
        Fail(3);
        return 0;
      }
      NextCh();
    } else {
      return Function(in_argument);
    }
    if (Failed()) return 0;
    if (!in_argument && ch_ == '!') {
      r = Fact(r);
      NextCh();
    }
    return Failed() ? 0 : r;
  }

  double Function(bool in_argument) {
    std::string_view rest = std::string_view(s_).substr(pos_ <= len_ ? pos_ - 1 : len_);
    const FnName* found = nullptr;
    for (const FnName& f : kFunctions) {
      if (rest.substr(0, f.name.size()) == f.name) {
        found = &f;
        break;
      }
    }
    if (found == nullptr || ch_ == kEnd) {
      Fail(IsLetter(ch_) ? 5 : 2);
      return 0;
    }
    pos_ += found->name.size() - 1;
    NextCh();
    double x = 0;
    if (found->fn != Fn::PI) {
      x = Factor(true);
      if (Failed()) return 0;
    }
    double r = Apply(found->fn, x);
    if (!in_argument && ch_ == '!') {  // up to two factorials of the result
      r = Fact(r);
      NextCh();
      if (ch_ == '!') {
        r = Fact(r);
        NextCh();
      }
    }
    return Failed() ? 0 : r;
  }

  double Number() {
    std::string text;
    auto take = [&] {
      text += ch_;
      NextCh();
    };
    while (!Failed() && IsDigit(ch_)) take();
    if (!Failed() && ch_ == '.') {
      take();
      while (!Failed() && IsDigit(ch_)) take();
    }
    if (!Failed() && ch_ == 'E' && !ExponentIsExp()) {
      take();
      if (!Failed() && (ch_ == '+' || ch_ == '-')) take();
      while (!Failed() && IsDigit(ch_)) take();
    }
    if (Failed()) return 0;
    double v = 0;
    if (!ToDouble(text, v)) {
      Fail(4);
      return 0;
    }
    return v;
  }

  // "2EXP(1)" is 2 times e: an "E" before an "X" begins the function.
  bool ExponentIsExp() const {
    for (size_t i = pos_; i < len_; ++i) {
      if (s_[i] == ' ') continue;
      return s_[i] == 'X';
    }
    return false;
  }

  // The number's text (blanks already left out) with "." as decimal point,
  // whatever the locale. A value too small for a double is 0; one too large
  // is not a number.
  static bool ToDouble(const std::string& text, double& v) {
    const char* b = text.data();
    const char* e = b + text.size();
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    if (res.ptr != e) return false;
    if (res.ec == std::errc()) return true;
    if (res.ec != std::errc::result_out_of_range) return false;
    // Out of range: decide by the decimal magnitude. The exponent's digits
    // may be any number of them, so every step saturates instead of wrapping
    // ("1E99999999999999999999" is too large, never 0).
    size_t epos = text.find('E');
    std::string mant = text.substr(0, epos);
    int64_t exp10 = epos == std::string::npos ? 0 : ExponentOf(std::string_view(text).substr(epos + 1));
    size_t point = mant.find('.');
    std::string whole = mant.substr(0, point);
    size_t nz = whole.find_first_not_of('0');
    if (nz != std::string::npos) {
      exp10 = SaturatingAdd(exp10, Clamped(whole.size() - nz));
    } else {
      std::string frac = point == std::string::npos ? "" : mant.substr(point + 1);
      exp10 = SaturatingAdd(exp10, -Clamped(frac.find_first_not_of('0')));
    }
    if (exp10 > 0) return false;
    v = 0;
    return true;
  }

  // Magnitudes far beyond any double's, so that sums of them never wrap.
  static constexpr int64_t kExponentCap = int64_t{1} << 52;

  static int64_t Clamped(size_t n) { return n > static_cast<size_t>(kExponentCap) ? kExponentCap : static_cast<int64_t>(n); }

  static int64_t SaturatingAdd(int64_t a, int64_t b) { return std::clamp(a + b, -kExponentCap, kExponentCap); }

  // The exponent's text ("+12", "-3", "400") as a number held within the cap.
  static int64_t ExponentOf(std::string_view t) {
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    int64_t n = 0;
    for (char c : t) {
      if (!IsDigit(c)) break;
      n = std::min(n * 10 + (c - '0'), kExponentCap);
    }
    return negative ? -n : n;
  }

  std::string s_;
  size_t len_;
  size_t pos_ = 0;  // 1-based index of ch_; len_ + 1 at the end
  char ch_ = 0;
  int code_ = 0;
  int nesting_ = 0;  // brackets and function arguments now open
  bool defined_ = true;
  bool too_large_ = false;
  bool complex_ = false;
  bool div_by_zero_ = false;
};

// Whether `value` (blanks around allowed) is one negative number, such as
// "-3" or "- 1.5E2".
bool IsNegativeNumber(std::string_view value) {
  size_t b = value.find_first_not_of(' ');
  size_t e = value.find_last_not_of(' ');
  if (b == std::string_view::npos || value[b] != '-') return false;
  std::string digits;
  for (char c : value.substr(b + 1, e - b)) {
    if (c != ' ') digits += c;
  }
  if (digits.empty() || !(IsDigit(digits[0]) || digits[0] == '.')) return false;
  for (char& c : digits)
    if (c == 'e') c = 'E';
  double v;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
  return res.ptr == digits.data() + digits.size() &&
         (res.ec == std::errc() || res.ec == std::errc::result_out_of_range);
}

// The section of a number-format pattern, read once.
struct MaskSection {
  std::string_view text;
  int int_ph = 0;        // digit placeholders before the decimal point
  int min_int = 0;       // digits always written before the point
  int frac_ph = 0;       // placeholders after the point
  int min_frac = 0;      // decimals always written
  bool thousands = false;
  bool scientific = false;
  int exp_digits = 0;    // at least this many exponent digits
};

MaskSection ReadSection(std::string_view text) {
  MaskSection m;
  m.text = text;
  char quote = 0;
  bool point = false;
  int first_zero = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!point) {
        if (c == '0' && first_zero < 0) first_zero = m.int_ph;
        ++m.int_ph;
      } else {
        ++m.frac_ph;
        if (c == '0') m.min_frac = m.frac_ph;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == ',') {
      m.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
      m.scientific = true;
      size_t j = i + 2;
      while (j < text.size() && text[j] == '0') ++j;
      m.exp_digits = static_cast<int>(std::min<size_t>(j - (i + 2), 4));
      break;  // what follows the exponent is literal text
    }
  }
  m.min_int = first_zero < 0 ? 0 : m.int_ph - first_zero;
  return m;
}

std::string FormatSection(const MaskSection& m, double size, bool& all_zero) {
  std::string int_str, frac_str, exp_digits;
  int exp10 = 0;
  char buf[400];
  if (!m.scientific) {
    // More decimals than a double holds would only write noise.
    auto res = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::fixed, std::min(m.frac_ph, 30));
    std::string t(buf, res.ptr);
    size_t point = t.find('.');
    int_str = t.substr(0, point);
    if (point != std::string::npos) frac_str = t.substr(point + 1);
  } else {
    int lead = std::clamp(m.int_ph, 1, 20);
    auto res = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::scientific,
                             std::min(lead - 1 + m.frac_ph, 30));
    std::string t(buf, res.ptr);
    size_t e = t.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
      if (t[i] != '.') digits += t[i];
    exp10 = size == 0 ? 0 : std::atoi(t.c_str() + e + 1) - (lead - 1);
    int_str = digits.substr(0, lead);
    frac_str = digits.substr(lead);
    exp_digits = std::to_string(std::abs(exp10));
    if (static_cast<int>(exp_digits.size()) < m.exp_digits)
      exp_digits.insert(0, m.exp_digits - exp_digits.size(), '0');
  }
  all_zero = int_str.find_first_not_of('0') == std::string::npos &&
             frac_str.find_first_not_of('0') == std::string::npos;
  while (static_cast<int>(frac_str.size()) > m.min_frac && frac_str.back() == '0') frac_str.pop_back();
  if (static_cast<int>(frac_str.size()) < m.min_frac) frac_str.append(m.min_frac - frac_str.size(), '0');
  size_t nz = int_str.find_first_not_of('0');
  int_str = nz == std::string::npos ? "" : int_str.substr(nz);
  if (static_cast<int>(int_str.size()) < m.min_int) int_str.insert(0, m.min_int - int_str.size(), '0');

  const int n = static_cast<int>(int_str.size());
  std::string out;
  auto put_int_digit = [&](int idx) {
    out += int_str[idx];
    int left = n - 1 - idx;
    if (m.thousands && left > 0 && left % 3 == 0) out += ',';
  };
  int int_idx = 0, frac_idx = 0;
  bool point = false, after_exp = false;
  char quote = 0;
  const std::string_view t = m.text;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (after_exp) {
      out += c;
    } else if ((c == '0' || c == '#') && !point) {
      int k = int_idx++;
      if (k == 0)
        for (int idx = 0; idx < n - m.int_ph; ++idx) put_int_digit(idx);
      int idx = n - m.int_ph + k;
      if (idx >= 0) put_int_digit(idx);
    } else if (c == '.' && !point) {
      point = true;
      if (m.int_ph == 0)
        for (int idx = 0; idx < n; ++idx) put_int_digit(idx);
      if (!frac_str.empty()) out += '.';
    } else if (c == '0' || c == '#') {
      if (frac_idx < static_cast<int>(frac_str.size())) out += frac_str[frac_idx];
      ++frac_idx;
    } else if (c == ',') {
      // a flag for the whole number, not a character of the result
    } else if (m.scientific && !after_exp && (c == 'E' || c == 'e') && i + 1 < t.size() &&
               (t[i + 1] == '+' || t[i + 1] == '-')) {
      out += c;
      if (exp10 < 0) out += '-';
      else if (t[i + 1] == '+') out += '+';
      out += exp_digits;
      ++i;
      while (i + 1 < t.size() && t[i + 1] == '0') ++i;
      after_exp = true;  // the rest is literal text
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

double EvaluateExpression(std::string_view text, int& error_code, int& error_pos) {
  Evaluation e(kvx::UpperAZ(text));
  return e.Run(error_code, error_pos);
}

std::string ErrorText(int error_code) {
  switch (error_code) {
    case 0: return " No error ";
    case 1: return " Illegal character";
    case 2: return " Incorrect syntax";
    case 3: return " Illegal or missing parenthese";
    case 4: return " Incorrect real format";
    case 5: return " Illegal function";
    case 6: return " Result is undefined";
    case 7: return " Result is too large";
    case 8: return " Result is complex";
    case 9: return " Division by zero";
    default: return "";
  }
}

std::string FormatGeneral15(double value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string t(buf, res.ptr);
  bool negative = t[0] == '-';
  size_t e = t.find('e');
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i)
    if (t[i] != '.') digits += t[i];
  int exp10 = std::atoi(t.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exp10 >= -5 && exp10 < 15) {
    if (exp10 >= 0) {
      std::string whole = digits.substr(0, std::min(n, exp10 + 1));
      whole.append(std::max(0, exp10 + 1 - n), '0');
      out += whole;
      if (n > exp10 + 1) out += "." + digits.substr(exp10 + 1);
    } else {
      out += "0." + std::string(-exp10 - 1, '0') + digits;
    }
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp10);
  }
  return out;
}

std::string FormatFloatMask(std::string_view mask, double value) {
  if (mask.empty()) return FormatGeneral15(value);
  std::vector<std::string_view> sections;
  char quote = 0;
  size_t from = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(mask.substr(from, i - from));
      from = i + 1;
    }
  }
  sections.push_back(mask.substr(from));
  // Negative values take the second section, written without a sign; zero
  // takes the third. An empty section falls back to the first.
  size_t pick = 0;
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) pick = 1;
  if (value == 0 && sections.size() > 2 && !sections[2].empty()) pick = 2;
  if (sections[pick].empty()) return FormatGeneral15(value);
  bool all_zero = false;
  std::string out = FormatSection(ReadSection(sections[pick]), std::fabs(value), all_zero);
  if (value < 0 && pick == 0 && !all_zero) out.insert(0, "-");
  return out;
}

void TEditExp::Evaluate() {
  exp_ = kvx::UpperAZ(text_);
  if (use_var_ && var_grid_ != nullptr && var_grid_->ColCount() > 2 && var_grid_->RowCount() > 1) {
    for (int row = 1; row < var_grid_->RowCount(); ++row) {
      const std::string& name = var_grid_->Cells(1, row);
      if (name.empty()) break;
      std::string token = "[" + kvx::UpperAZ(name) + "]";
      std::string value = var_grid_->Cells(2, row);
      if (IsNegativeNumber(value)) value = "(" + value + ")";
      // Left to right; what was put in is not searched again for this token.
      std::string out;
      size_t from = 0;
      for (size_t at; (at = exp_.find(token, from)) != std::string::npos; from = at + token.size()) {
        out.append(exp_, from, at - from);
        out += value;
      }
      out.append(exp_, from, std::string::npos);
      exp_ = std::move(out);
    }
  }
  int pos = 0;
  double v = EvaluateExpression(exp_, error_, pos);
  value_ = error_ == 0 ? v : 0;
}

double TEditExp::Value() {
  Evaluate();
  return value_;
}

std::string TEditExp::SValue() {
  Evaluate();
  return FormatFloatMask(mask_, value_);
}

std::string TEditExp::Exp() {
  Evaluate();
  return exp_;
}

}  // namespace editexp
