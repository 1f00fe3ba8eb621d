#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.Writers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cfdi::Standard::cfdv22_32_DataBinding {

namespace {

// The text as a number: optional blanks, sign, digits with an optional "."
// part, optional exponent. Nothing else (no "inf", "nan", separators).
bool ParseNumber(std::string_view text, double& out) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return false;
  size_t e = text.find_last_not_of(" \t");
  text = text.substr(b, e - b + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace

std::string FormatImporte(std::string_view value) {
  double v = 0;
  if (!ParseNumber(value, v)) v = 0;
  // The 15 significant decimal digits of the value and its exponent.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string sci(buf, r.ptr);
  const bool negative = sci.front() == '-';
  if (negative) sci.erase(0, 1);
  const size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp = std::atoi(sci.c_str() + epos + 1);
  std::string digits = mant.substr(0, 1) + mant.substr(2);
  if (exp >= 15) {
    // Too many digits before the point: mantissa without trailing zeros, "E", exponent.
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
    return (negative ? "-" : "") + mant + "E" + std::to_string(exp);
  }
  // Those digits, rounded half away from zero to hundredths.
  std::string int_part, frac;
  if (exp >= 0) {
    int_part = digits.substr(0, exp + 1);
    frac = digits.substr(exp + 1);
  } else {
    int_part = "0";
    frac = std::string(-exp - 1, '0') + digits;
  }
  frac.resize(std::max<size_t>(frac.size(), 3), '0');
  std::string kept = int_part + frac.substr(0, 2);
  if (frac[2] >= '5') {
    size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[i - 1];
  }
  std::string whole = kept.substr(0, kept.size() - 2);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string out = whole + "." + kept.substr(kept.size() - 2);
  if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

}  // namespace cfdi::Standard::cfdv22_32_DataBinding
