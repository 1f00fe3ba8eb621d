#include "platform/workbook/NumberFormat.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/workbook/Palette.h"

namespace workbook {

uint32_t IndexedColorRgb(int index) {
  static const uint32_t kPalette[64] = {
      0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
      0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
      0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
      0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
      0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
      0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
      0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
      0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
  if (index >= 0 && index < 64) return kPalette[index];
  if (index == 65) return 0xFFFFFF;
  return 0x000000;
}

std::string BuiltInFormatCode(int id) {
  switch (id) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"$\"#,##0_);\\(\"$\"#,##0\\)";
    case 6: return "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
    case 7: return "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
    case 8: return "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/?\?";
    // The built-in dates are shown day first, as a Mexican installation shows them.
    case 14: return "dd/mm/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "dd/mm/yyyy h:mm";
    case 37: return "#,##0_);\\(#,##0\\)";
    case 38: return "#,##0_);[Red]\\(#,##0\\)";
    case 39: return "#,##0.00_);\\(#,##0.00\\)";
    case 40: return "#,##0.00_);[Red]\\(#,##0.00\\)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "General";
  }
}

namespace {

enum class Tk {
  Literal, Zero, Hash, Question, Point, Comma, Percent, Exp, Text, General, Slash,
  Year, Month, Day, Hour, Minute, Second, AmPm, ElapsedH, ElapsedM, ElapsedS, SubSec
};

struct Token {
  Tk kind;
  std::string text;  // the literal; "AM/PM" or "A/P" for AmPm; "+"/"-" for Exp
  int count = 1;     // letters of a date field
};

struct Section {
  std::vector<Token> tokens;
  bool has_cond = false;
  std::string cond_op;
  double cond_value = 0;
  bool has_color = false;
  uint32_t rgb = 0;
  bool english = false;
  bool is_date = false;
  bool has_text = false;
  bool has_digits = false;
  bool is_general = false;
};

using kvx::SameTextAZ;

bool IStartsWith(std::string_view s, size_t pos, std::string_view prefix) {
  return s.size() - pos >= prefix.size() && SameTextAZ(s.substr(pos, prefix.size()), prefix);
}

std::vector<std::string> SplitSections(std::string_view code) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      size_t j = code.find('"', i + 1);
      if (j == std::string_view::npos) j = code.size() - 1;
      out.back().append(code.substr(i, j - i + 1));
      i = j;
    } else if (c == '\\' || c == '_' || c == '*') {
      out.back() += c;
      if (i + 1 < code.size()) out.back() += code[++i];
    } else if (c == '[') {
      size_t j = code.find(']', i);
      if (j == std::string_view::npos) j = code.size() - 1;
      out.back().append(code.substr(i, j - i + 1));
      i = j;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

void AddLiteral(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().kind == Tk::Literal) {
    s.tokens.back().text.append(text);
  } else {
    s.tokens.push_back({Tk::Literal, std::string(text)});
  }
}

bool IsDateToken(Tk k) {
  return k == Tk::Year || k == Tk::Month || k == Tk::Day || k == Tk::Hour || k == Tk::Minute ||
         k == Tk::Second || k == Tk::AmPm || k == Tk::ElapsedH || k == Tk::ElapsedM ||
         k == Tk::ElapsedS;
}

void ParseBracket(Section& s, std::string_view inner) {
  static const struct { const char* name; uint32_t rgb; } kColors[] = {
      {"black", 0x000000}, {"blue", 0x0000FF}, {"cyan", 0x00FFFF}, {"green", 0x00FF00},
      {"magenta", 0xFF00FF}, {"red", 0xFF0000}, {"white", 0xFFFFFF}, {"yellow", 0xFFFF00}};
  if (inner.empty()) return;
  if (inner[0] == '$') {
    std::string_view rest = inner.substr(1);
    size_t dash = rest.find('-');
    std::string_view symbol = rest.substr(0, dash);
    if (!symbol.empty()) AddLiteral(s, symbol);
    if (dash != std::string_view::npos) {
      unsigned long lcid = std::strtoul(std::string(rest.substr(dash + 1)).c_str(), nullptr, 16);
      if ((lcid & 0x3FF) == 0x09) s.english = true;
    }
    return;
  }
  if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
    size_t n = 1;
    if (inner.size() > 1 && (inner[1] == '=' || inner[1] == '>')) n = 2;
    s.has_cond = true;
    s.cond_op = std::string(inner.substr(0, n));
    s.cond_value = kvx::ParseLeadingDouble(inner.substr(n)).value_or(0);
    return;
  }
  char c0 = kvx::LowerAZ(inner[0]);
  bool all_same = inner.find_first_not_of(inner[0]) == std::string_view::npos;
  if (all_same && (c0 == 'h' || c0 == 'm' || c0 == 's')) {
    Tk k = c0 == 'h' ? Tk::ElapsedH : c0 == 'm' ? Tk::ElapsedM : Tk::ElapsedS;
    s.tokens.push_back({k, "", static_cast<int>(inner.size())});
    return;
  }
  for (const auto& col : kColors) {
    if (SameTextAZ(inner, col.name)) {
      s.has_color = true;
      s.rgb = col.rgb;
      return;
    }
  }
  if (IStartsWith(inner, 0, "color")) {
    int n = kvx::ParseWholeNumber<int>(inner.substr(5)).value_or(0);
    if (n >= 1 && n <= 56) {
      s.has_color = true;
      s.rgb = IndexedColorRgb(n + 7);
    }
  }
  // Other tags (calendars, number systems) change nothing here.
}

Section ParseSection(std::string_view code) {
  Section s;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    char lc = kvx::LowerAZ(c);
    if (c == '"') {
      size_t j = code.find('"', i + 1);
      if (j == std::string_view::npos) j = code.size();
      AddLiteral(s, code.substr(i + 1, j - i - 1));
      i = j;
    } else if (c == '\\') {
      if (i + 1 < code.size()) {
        size_t len = 1;
        unsigned char b = static_cast<unsigned char>(code[i + 1]);
        if (b >= 0xC0) len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        AddLiteral(s, code.substr(i + 1, len));
        i += len;
      }
    } else if (c == '_') {
      if (i + 1 < code.size()) ++i;
      AddLiteral(s, " ");
    } else if (c == '*') {
      if (i + 1 < code.size()) ++i;  // a fill to the cell's width: nothing in plain text
    } else if (c == '[') {
      size_t j = code.find(']', i);
      if (j == std::string_view::npos) j = code.size();
      ParseBracket(s, code.substr(i + 1, j - i - 1));
      i = j;
    } else if (c == '0') {
      s.tokens.push_back({Tk::Zero, "0"});
    } else if (c == '#') {
      s.tokens.push_back({Tk::Hash, "#"});
    } else if (c == '?') {
      s.tokens.push_back({Tk::Question, "?"});
    } else if (c == '.') {
      s.tokens.push_back({Tk::Point, "."});
    } else if (c == ',') {
      s.tokens.push_back({Tk::Comma, ","});
    } else if (c == '%') {
      s.tokens.push_back({Tk::Percent, "%"});
    } else if (c == '@') {
      s.tokens.push_back({Tk::Text, "@"});
    } else if (c == '/') {
      s.tokens.push_back({Tk::Slash, "/"});
    } else if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      s.tokens.push_back({Tk::Exp, std::string(1, code[i + 1])});
      ++i;
    } else if (IStartsWith(code, i, "general")) {
      s.tokens.push_back({Tk::General, ""});
      i += 6;
    } else if (IStartsWith(code, i, "am/pm")) {
      s.tokens.push_back({Tk::AmPm, "AM/PM"});
      i += 4;
    } else if (IStartsWith(code, i, "a/p")) {
      s.tokens.push_back({Tk::AmPm, "A/P"});
      i += 2;
    } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's') {
      size_t j = i;
      while (j < code.size() && kvx::LowerAZ(code[j]) == lc) ++j;
      Tk k = lc == 'y' ? Tk::Year : lc == 'm' ? Tk::Month : lc == 'd' ? Tk::Day
           : lc == 'h' ? Tk::Hour : Tk::Second;
      s.tokens.push_back({k, "", static_cast<int>(j - i)});
      i = j - 1;
    } else {
      size_t len = 1;
      unsigned char b = static_cast<unsigned char>(c);
      if (b >= 0xC0) len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      AddLiteral(s, code.substr(i, len));
      i += len - 1;
    }
  }
  for (const Token& t : s.tokens) {
    if (IsDateToken(t.kind)) s.is_date = true;
    if (t.kind == Tk::Text) s.has_text = true;
    if (t.kind == Tk::Zero || t.kind == Tk::Hash || t.kind == Tk::Question) s.has_digits = true;
    if (t.kind == Tk::General) s.is_general = true;
  }
  if (s.is_date) {
    // "m" is minutes right after an hour or right before a second; ".0" after
    // seconds is a fraction of a second; other number marks are literals.
    std::vector<Token> out;
    for (size_t i = 0; i < s.tokens.size(); ++i) {
      Token t = s.tokens[i];
      if (t.kind == Tk::Month) {
        bool minute = false;
        for (size_t j = out.size(); j-- > 0;) {
          if (IsDateToken(out[j].kind)) {
            minute = out[j].kind == Tk::Hour || out[j].kind == Tk::ElapsedH;
            break;
          }
        }
        if (!minute) {
          for (size_t j = i + 1; j < s.tokens.size(); ++j) {
            if (IsDateToken(s.tokens[j].kind)) {
              minute = s.tokens[j].kind == Tk::Second || s.tokens[j].kind == Tk::ElapsedS;
              break;
            }
          }
        }
        if (minute) t.kind = Tk::Minute;
        out.push_back(t);
      } else if (t.kind == Tk::Point && i + 1 < s.tokens.size() && s.tokens[i + 1].kind == Tk::Zero &&
                 !out.empty() && (out.back().kind == Tk::Second || out.back().kind == Tk::ElapsedS)) {
        int n = 0;
        while (i + 1 < s.tokens.size() && s.tokens[i + 1].kind == Tk::Zero) {
          ++n;
          ++i;
        }
        out.push_back({Tk::SubSec, "", n});
      } else if (t.kind == Tk::Zero || t.kind == Tk::Hash || t.kind == Tk::Question ||
                 t.kind == Tk::Point || t.kind == Tk::Comma || t.kind == Tk::Percent ||
                 t.kind == Tk::Slash || t.kind == Tk::Exp) {
        Token lit{Tk::Literal, t.kind == Tk::Exp ? "E" + t.text : t.text};
        if (!out.empty() && out.back().kind == Tk::Literal) {
          out.back().text += lit.text;
        } else {
          out.push_back(lit);
        }
      } else {
        out.push_back(t);
      }
    }
    s.tokens = std::move(out);
  }
  return s;
}

std::vector<Section> ParseCode(std::string_view code) {
  std::vector<Section> out;
  for (const std::string& part : SplitSections(code)) out.push_back(ParseSection(part));
  return out;
}

// The decimal digits of x >= 0 rounded half away from zero at `decimals`
// places, taken from its 15 significant digits (what a spreadsheet keeps),
// so 0.125 with two places gives 0.13.
void RoundDecimal(double x, int decimals, std::string& int_digits, std::string& frac_digits) {
  int_digits.clear();
  frac_digits.clear();
  if (!(x > 0) || !std::isfinite(x)) {
    int_digits = "0";
    frac_digits.assign(static_cast<size_t>(std::max(decimals, 0)), '0');
    return;
  }
  // "d.dddddddddddddde+XX": the first digit, 14 more, then the exponent.
  std::string sci = kvx::FormatDouble(x, std::chars_format::scientific, 14);
  std::string digits;
  digits += sci[0];
  digits.append(sci, 2, 14);
  int exp10 = std::atoi(sci.c_str() + 17);
  // digits[0] stands at 10^exp10; keep (exp10 + 1 + decimals) digits.
  int keep = exp10 + 1 + decimals;
  if (keep < 0) {
    int_digits = "0";
    frac_digits.assign(static_cast<size_t>(decimals), '0');
    return;
  }
  std::string kept;
  if (keep >= static_cast<int>(digits.size())) {
    kept = digits + std::string(static_cast<size_t>(keep) - digits.size(), '0');
  } else {
    kept = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
      int i = keep - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == '9') {
        kept[static_cast<size_t>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++kept[static_cast<size_t>(i)];
      } else {
        kept.insert(kept.begin(), '1');
        ++exp10;
      }
    }
  }
  int int_len = static_cast<int>(kept.size()) - decimals;
  if (int_len <= 0) {
    int_digits = "0";
    frac_digits = std::string(static_cast<size_t>(-int_len), '0') + kept;
  } else {
    int_digits = kept.substr(0, static_cast<size_t>(int_len));
    frac_digits = kept.substr(static_cast<size_t>(int_len));
  }
  size_t nz = int_digits.find_first_not_of('0');
  int_digits = nz == std::string::npos ? "0" : int_digits.substr(nz);
}

std::string TrimZeros(std::string s) {
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

bool CondMatches(const Section& s, double v) {
  const std::string& op = s.cond_op;
  double c = s.cond_value;
  if (op == "<") return v < c;
  if (op == "<=") return v <= c;
  if (op == ">") return v > c;
  if (op == ">=") return v >= c;
  if (op == "<>") return v != c;
  return v == c;
}

std::string FormatFraction(double x, const Section& s) {
  // Whole part when the code has digits, a blank and then the numerator.
  size_t slash = 0;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    if (s.tokens[i].kind == Tk::Slash) slash = i;
  }
  int den_digits = 0;
  std::string fixed_den;
  for (size_t i = slash + 1; i < s.tokens.size(); ++i) {
    Tk k = s.tokens[i].kind;
    if (k == Tk::Zero || k == Tk::Hash || k == Tk::Question) {
      ++den_digits;
    } else if (k == Tk::Literal && den_digits == 0 && fixed_den.empty()) {
      for (char c : s.tokens[i].text) {
        if (kvx::IsAsciiDigit(c)) fixed_den += c;
      }
    }
  }
  bool has_whole = false;
  bool seen_gap = false;
  for (size_t i = slash; i-- > 0;) {
    Tk k = s.tokens[i].kind;
    if (k == Tk::Literal) seen_gap = true;
    if ((k == Tk::Zero || k == Tk::Hash || k == Tk::Question) && seen_gap) has_whole = true;
  }
  double whole = has_whole ? std::floor(x) : 0;
  double frac = x - whole;
  long best_n = 0, best_d = 1;
  if (!fixed_den.empty()) {
    best_d = std::max(1L, kvx::ParseWholeNumber<long>(fixed_den).value_or(1));
    best_n = std::lround(frac * static_cast<double>(best_d));
  } else {
    long max_d = 1;
    for (int i = 0; i < std::max(den_digits, 1); ++i) max_d *= 10;
    --max_d;
    double best_err = 2;
    for (long d = 1; d <= max_d; ++d) {
      long n = std::lround(frac * static_cast<double>(d));
      double err = std::fabs(frac - static_cast<double>(n) / static_cast<double>(d));
      if (err < best_err - 1e-12) {
        best_err = err;
        best_n = n;
        best_d = d;
      }
    }
  }
  if (has_whole && best_n == best_d) {
    whole += 1;
    best_n = 0;
  }
  std::string out;
  if (has_whole && whole > 0) out = std::to_string(static_cast<long long>(whole));
  if (best_n != 0) {
    if (!out.empty()) out += ' ';
    out += std::to_string(best_n) + "/" + std::to_string(best_d);
  }
  if (out.empty()) out = "0";
  return out;
}

bool IsDigitMark(Tk k) { return k == Tk::Zero || k == Tk::Hash || k == Tk::Question; }

// A fraction code ("# ?/?"): the literals before the first placeholder, the
// fraction, and the literals after the denominator.
std::string FormatFractionSection(double x, const Section& s) {
  const auto& tk = s.tokens;
  std::string out;
  bool done = false;
  for (const Token& t : tk) {
    if (t.kind == Tk::Literal && !done) out += t.text;
    if (IsDigitMark(t.kind)) {
      if (!done) out += FormatFraction(x, s);
      done = true;
    }
  }
  // Trailing literals after the denominator.
  size_t last_digit = 0;
  for (size_t i = 0; i < tk.size(); ++i) {
    if (IsDigitMark(tk[i].kind)) last_digit = i;
  }
  for (size_t i = last_digit + 1; i < tk.size(); ++i) {
    if (tk[i].kind == Tk::Literal) out += tk[i].text;
  }
  return out;
}

// Where a number section's placeholders stand and what its marks ask for.
struct NumberLayout {
  int point = -1;      // the token of the decimal point, before any exponent
  int exp = -1;        // the token of the exponent
  int int_end = 0;     // integer placeholders stand before this token
  int frac_end = 0;    // decimal placeholders stand between the point and this token
  int first_int = -1;  // the first and last integer placeholders
  int last_int = -1;
  int int_count = 0;
  int frac_count = 0;
  int percent = 0;     // each "%" multiplies by 100
  bool int_has_hash = false;
  bool grouping = false;  // a "," between integer placeholders
  int scaling = 0;        // each "," after them divides by 1000
};

NumberLayout LayOut(const std::vector<Token>& tk) {
  NumberLayout l;
  for (size_t i = 0; i < tk.size(); ++i) {
    if (tk[i].kind == Tk::Point && l.point < 0 && l.exp < 0) l.point = static_cast<int>(i);
    if (tk[i].kind == Tk::Exp && l.exp < 0) l.exp = static_cast<int>(i);
  }
  l.int_end = l.point >= 0 ? l.point : l.exp >= 0 ? l.exp : static_cast<int>(tk.size());
  l.frac_end = l.exp >= 0 ? l.exp : static_cast<int>(tk.size());
  for (int i = 0; i < l.int_end; ++i) {
    if (IsDigitMark(tk[i].kind)) {
      if (l.first_int < 0) l.first_int = i;
      l.last_int = i;
      ++l.int_count;
      if (tk[i].kind == Tk::Hash) l.int_has_hash = true;
    }
  }
  if (l.point >= 0) {
    for (int i = l.point + 1; i < l.frac_end; ++i) {
      if (IsDigitMark(tk[i].kind)) ++l.frac_count;
    }
  }
  for (int i = 0; i < static_cast<int>(tk.size()); ++i) {
    if (tk[i].kind == Tk::Percent) ++l.percent;
    if (tk[i].kind != Tk::Comma || i >= l.int_end) continue;
    if (l.first_int >= 0 && i > l.first_int && i < l.last_int) {
      l.grouping = true;
    } else if (l.last_int >= 0 && i > l.last_int) {
      ++l.scaling;
    }
  }
  return l;
}

// The mantissa's digits of a scientific code and the exponent's text
// ("E+03"): the exponent is a multiple of the integer placeholders' count
// when they hold a "#" (engineering form), else leaves that many integer
// digits.
std::string ScientificDigits(double x, const NumberLayout& l, const std::vector<Token>& tk, std::string& int_digits,
                             std::string& frac_digits) {
  int exp_count = 0;
  for (size_t i = static_cast<size_t>(l.exp) + 1; i < tk.size(); ++i) {
    if (IsDigitMark(tk[i].kind)) ++exp_count;
  }
  int exp_value = 0;
  if (x > 0) {
    int mag = static_cast<int>(std::floor(std::log10(x)));
    int ic = std::max(l.int_count, 1);
    if (l.int_has_hash && ic > 1) {
      exp_value = static_cast<int>(std::floor(static_cast<double>(mag) / ic)) * ic;
    } else {
      exp_value = mag - (ic - 1);
    }
    double mant = x / std::pow(10.0, exp_value);
    RoundDecimal(mant, l.frac_count, int_digits, frac_digits);
    if (!l.int_has_hash && static_cast<int>(int_digits.size()) > ic) {
      ++exp_value;
      RoundDecimal(x / std::pow(10.0, exp_value), l.frac_count, int_digits, frac_digits);
    }
  } else {
    RoundDecimal(0, l.frac_count, int_digits, frac_digits);
  }
  std::string e = std::to_string(std::abs(exp_value));
  while (static_cast<int>(e.size()) < exp_count) e.insert(e.begin(), '0');
  std::string exp_text = "E";
  if (exp_value < 0) {
    exp_text += '-';
  } else if (tk[static_cast<size_t>(l.exp)].text == "+") {
    exp_text += '+';
  }
  return exp_text + e;
}

// How many digit characters the integer part will show, for grouping: its
// digits, or more where "0" placeholders pad it.
int ShownIntegerDigits(const NumberLayout& l, const std::vector<Token>& tk, const std::string& digits) {
  int shown = std::max(static_cast<int>(digits.size()), 0);
  int zeros_needed = 0;
  int r = l.int_count;
  for (int i = 0; i < l.int_end; ++i) {
    if (!IsDigitMark(tk[i].kind)) continue;
    --r;
    if (tk[i].kind == Tk::Zero && r + 1 > zeros_needed) zeros_needed = r + 1;
  }
  return std::max(shown, zeros_needed);
}

// The point and the decimals with the literals and "%" among them. Trailing
// zeros under "#" vanish, under "?" become blanks.
void WriteDecimals(std::string& out, const NumberLayout& l, const std::vector<Token>& tk,
                   const std::string& frac_digits) {
  std::vector<char> frac_marks;
  for (int j = l.point + 1; j < l.frac_end; ++j) {
    if (IsDigitMark(tk[j].kind)) frac_marks.push_back(tk[j].kind == Tk::Zero ? '0' : tk[j].kind == Tk::Hash ? '#' : '?');
  }
  std::string shown_frac(frac_digits);
  for (size_t j = frac_digits.size(); j-- > 0;) {
    if (frac_digits[j] != '0' || frac_marks[j] == '0') break;
    shown_frac[j] = frac_marks[j] == '?' ? ' ' : '\0';
  }
  out += '.';
  size_t fi = 0;
  for (int j = l.point + 1; j < l.frac_end; ++j) {
    const Token& ft = tk[j];
    if (IsDigitMark(ft.kind)) {
      if (shown_frac[fi] != '\0') out += shown_frac[fi];
      ++fi;
    } else if (ft.kind == Tk::Literal) {
      out += ft.text;
    } else if (ft.kind == Tk::Percent) {
      out += '%';
    }
  }
}

// Integer digits written one by one, with "," every three from the right
// when the code groups them.
struct IntegerWriter {
  std::string& out;
  bool grouping;
  int shown;
  int emitted = 0;

  void Digit(char d) {
    out += d;
    ++emitted;
    if (grouping && emitted < shown && (shown - emitted) % 3 == 0) out += ',';
  }
};

// The section's tokens filled with the digits: integer placeholders from the
// right (the digits that do not fit go before the first), then the
// decimals, the exponent and the literals in their places.
std::string WriteNumber(double x, const Section& s, const NumberLayout& l, const std::string& digits,
                        const std::string& frac_digits, const std::string& exp_text) {
  const auto& tk = s.tokens;
  std::string out;
  IntegerWriter w{out, l.grouping, ShownIntegerDigits(l, tk, digits)};
  int r = l.int_count;
  bool int_started = false;
  for (int i = 0; i < static_cast<int>(tk.size()); ++i) {
    const Token& t = tk[i];
    if (i < l.int_end) {
      if (IsDigitMark(t.kind)) {
        --r;  // r: this placeholder's place from the right
        if (!int_started) {
          int_started = true;
          for (int j = 0; j + r + 1 < static_cast<int>(digits.size()); ++j) w.Digit(digits[static_cast<size_t>(j)]);
        }
        if (r < static_cast<int>(digits.size())) {
          w.Digit(digits[digits.size() - 1 - static_cast<size_t>(r)]);
        } else if (t.kind == Tk::Zero) {
          w.Digit('0');
        } else if (t.kind == Tk::Question) {
          out += ' ';
        }
      } else if (t.kind == Tk::Literal) {
        out += t.text;
      } else if (t.kind == Tk::Percent) {
        out += '%';
      } else if (t.kind == Tk::General) {
        out += FormatGeneral(x);
      } else if (t.kind == Tk::Text) {
        // "@" in a number section stands for nothing.
      }
    } else if (i == l.point) {
      if (!int_started && !digits.empty()) {
        for (char d : digits) w.Digit(d);
      }
      int_started = true;
      WriteDecimals(out, l, tk, frac_digits);
      i = l.frac_end - 1;
    } else if (i == l.exp) {
      if (!int_started && !digits.empty()) {
        for (char d : digits) w.Digit(d);
      }
      int_started = true;
      out += exp_text;
      // The exponent's placeholders are spent.
      while (i + 1 < static_cast<int>(tk.size()) && IsDigitMark(tk[i + 1].kind)) ++i;
    } else if (t.kind == Tk::Literal) {
      out += t.text;
    } else if (t.kind == Tk::Percent) {
      out += '%';
    }
  }
  if (!int_started && !digits.empty() && s.has_digits) {
    // A code with no integer placeholder still shows the integer digits.
    out = digits + out;
  }
  return out;
}

std::string FormatNumberSection(double x, const Section& s) {
  // x >= 0 here; the caller places the sign.
  bool has_slash = false;
  for (const Token& t : s.tokens) has_slash = has_slash || t.kind == Tk::Slash;
  if (has_slash && s.has_digits) return FormatFractionSection(x, s);
  NumberLayout l = LayOut(s.tokens);
  for (int p = 0; p < l.percent; ++p) x *= 100;
  for (int p = 0; p < l.scaling; ++p) x /= 1000;
  std::string int_digits, frac_digits, exp_text;
  if (l.exp >= 0) {
    exp_text = ScientificDigits(x, l, s.tokens, int_digits, frac_digits);
  } else {
    RoundDecimal(x, l.frac_count, int_digits, frac_digits);
  }
  std::string digits = int_digits == "0" ? "" : int_digits;
  return WriteNumber(x, s, l, digits, frac_digits, exp_text);
}

const char* const kMonthsEs[] = {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio",
                                 "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
const char* const kMonthsEsShort[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                      "jul", "ago", "sep", "oct", "nov", "dic"};
const char* const kMonthsEn[] = {"January", "February", "March", "April", "May", "June", "July",
                                 "August", "September", "October", "November", "December"};
const char* const kDaysEs[] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
const char* const kDaysEsShort[] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
const char* const kDaysEn[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string Pad2(long long v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

std::string FirstLetter(const char* name) {
  std::string s(name);
  return s.substr(0, 1);
}

std::string FormatDateSection(double v, const Section& s) {
  if (v < 0 || v >= 2958466.0) return "#######";
  int sub_digits = 0;
  bool has_ampm = false;
  for (const Token& t : s.tokens) {
    if (t.kind == Tk::SubSec) sub_digits = std::max(sub_digits, t.count);
    if (t.kind == Tk::AmPm) has_ampm = true;
  }
  // Rounded to what the code shows, so 23:59:59.6 shows as the next second.
  double unit = 86400.0 * std::pow(10.0, sub_digits);
  double rounded = std::round(v * unit) / unit;
  long long total_units = std::llround(v * unit);
  kvx::DateParts p = kvx::DecodeDateTime(rounded);
  // The 1900 system counts a 29 February 1900 (serial 60) that never was,
  // and shows serials below 1 as day 0 of January 1900: its first days are
  // not TDateTime's.
  if (rounded < 1) {
    p.year = 1900, p.month = 1, p.day = 0;
  } else if (rounded < 60) {
    p = kvx::DecodeDateTime(rounded + 1);
  } else if (rounded < 61) {
    p.month = 2, p.day = 29;
  }
  int weekday = static_cast<int>((static_cast<long long>(std::floor(rounded)) + 6) % 7);
  std::string out;
  for (size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& t = s.tokens[i];
    switch (t.kind) {
      case Tk::Literal: out += t.text; break;
      case Tk::Year: out += t.count <= 2 ? Pad2(p.year % 100, 2) : Pad2(p.year, 4); break;
      case Tk::Month:
        if (t.count == 1) out += std::to_string(p.month);
        else if (t.count == 2) out += Pad2(p.month, 2);
        else if (t.count == 3) out += s.english ? std::string(kMonthsEn[p.month - 1]).substr(0, 3) : kMonthsEsShort[p.month - 1];
        else if (t.count == 5) out += FirstLetter(s.english ? kMonthsEn[p.month - 1] : kMonthsEs[p.month - 1]);
        else out += s.english ? kMonthsEn[p.month - 1] : kMonthsEs[p.month - 1];
        break;
      case Tk::Day:
        if (t.count == 1) out += std::to_string(p.day);
        else if (t.count == 2) out += Pad2(p.day, 2);
        else if (t.count == 3) out += s.english ? std::string(kDaysEn[weekday]).substr(0, 3) : kDaysEsShort[weekday];
        else out += s.english ? kDaysEn[weekday] : kDaysEs[weekday];
        break;
      case Tk::Hour: {
        int h = p.hour;
        if (has_ampm) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += t.count >= 2 ? Pad2(h, 2) : std::to_string(h);
        break;
      }
      case Tk::Minute: out += t.count >= 2 ? Pad2(p.minute, 2) : std::to_string(p.minute); break;
      case Tk::Second: out += t.count >= 2 ? Pad2(p.second, 2) : std::to_string(p.second); break;
      case Tk::SubSec: {
        long long frac = total_units % static_cast<long long>(std::pow(10.0, sub_digits));
        std::string f = Pad2(frac, sub_digits).substr(0, static_cast<size_t>(t.count));
        out += "." + f;
        break;
      }
      case Tk::AmPm:
        if (t.text == "A/P") out += p.hour < 12 ? "A" : "P";
        else out += p.hour < 12 ? "AM" : "PM";
        break;
      case Tk::ElapsedH: out += Pad2(static_cast<long long>(std::floor(rounded * 24 + 1e-9)), t.count); break;
      case Tk::ElapsedM: out += Pad2(static_cast<long long>(std::floor(rounded * 1440 + 1e-9)), t.count); break;
      case Tk::ElapsedS: out += Pad2(static_cast<long long>(std::floor(rounded * 86400 + 1e-6)), t.count); break;
      case Tk::General: out += FormatGeneral(v); break;
      default: break;
    }
  }
  return out;
}

// An empty code and "General" show a value as it is (a text) or in its
// general form (a number).
bool IsGeneralCode(std::string_view code) { return code.empty() || SameTextAZ(code, "general"); }

}  // namespace

std::string FormatGeneral(double value) {
  if (!std::isfinite(value)) return "#NUM!";
  if (value == 0) return "0";
  double a = std::fabs(value);
  std::string sign = value < 0 ? "-" : "";
  if (a >= 99999999999.5 || a < 1e-4) {
    std::string s = kvx::FormatDouble(a, std::chars_format::scientific, 5);
    size_t e = s.find('e');
    std::string mant = TrimZeros(s.substr(0, e));
    int ex = std::atoi(s.c_str() + e + 1);
    std::string es = std::to_string(std::abs(ex));
    if (es.size() < 2) es.insert(es.begin(), '0');
    return sign + mant + "E" + (ex < 0 ? "-" : "+") + es;
  }
  // Eleven characters at most, as a default-width column shows.
  int mag = static_cast<int>(std::floor(std::log10(a)));
  int int_len = std::max(mag + 1, 1);
  int decimals = std::max(0, 11 - int_len - 1);
  std::string ip, fp;
  RoundDecimal(a, decimals, ip, fp);
  std::string s = fp.empty() ? ip : TrimZeros(ip + "." + fp);
  return sign + s;
}

bool IsDateFormat(std::string_view code) {
  std::vector<Section> sections = ParseCode(code);
  return !sections.empty() && sections[0].is_date;
}

bool IsCalendarDateFormat(std::string_view code) {
  std::vector<Section> sections = ParseCode(code);
  if (sections.empty() || !sections[0].is_date) return false;
  for (const Token& t : sections[0].tokens)
    if (t.kind == Tk::Year || t.kind == Tk::Month || (t.kind == Tk::Day && t.count <= 2)) return true;
  return false;
}

FormattedText FormatNumber(double value, std::string_view code) {
  FormattedText r;
  if (IsGeneralCode(code)) {
    r.text = FormatGeneral(value);
    return r;
  }
  std::vector<Section> sections = ParseCode(code);
  // A trailing text-only section does not count among the number sections.
  size_t n = sections.size();
  if (n == 4 || (n > 1 && sections[n - 1].has_text && !sections[n - 1].has_digits)) n = std::min<size_t>(n, 3);
  size_t idx = 0;
  bool show_sign = true;
  bool any_cond = sections[0].has_cond || (n > 1 && sections[1].has_cond);
  if (any_cond) {
    if (sections[0].has_cond && CondMatches(sections[0], value)) {
      idx = 0;
    } else if (n > 1 && sections[1].has_cond) {
      idx = CondMatches(sections[1], value) ? 1 : (n > 2 ? 2 : 1);
    } else if (n > 1) {
      idx = 1;
    } else {
      idx = 0;
    }
    if (!sections[0].has_cond && idx == 1 && value < 0) show_sign = false;
  } else if (n == 1) {
    idx = 0;
  } else if (n == 2) {
    idx = value < 0 ? 1 : 0;
    show_sign = idx == 0;
  } else {
    idx = value > 0 ? 0 : value < 0 ? 1 : 2;
    show_sign = idx == 0;
  }
  const Section& s = sections[idx];
  r.has_color = s.has_color;
  r.rgb = s.rgb;
  if (s.is_date) {
    r.text = FormatDateSection(value, s);
    return r;
  }
  double x = std::fabs(value);
  if (!s.has_digits && !s.is_general && s.has_text) {
    r.text = FormatGeneral(value);  // a text format shows numbers as they are
    return r;
  }
  if (s.is_general && !s.has_digits) {
    std::string out;
    for (const Token& t : s.tokens) {
      if (t.kind == Tk::Literal) out += t.text;
      else if (t.kind == Tk::General) out += FormatGeneral(x);
      else if (t.kind == Tk::Percent) out += '%';
    }
    r.text = (value < 0 && show_sign ? "-" : "") + out;
    return r;
  }
  std::string body = FormatNumberSection(x, s);
  bool nonzero = body.find_first_of("123456789") != std::string::npos;
  if (value < 0 && show_sign && nonzero && s.has_digits) body.insert(0, "-");
  r.text = std::move(body);
  return r;
}

FormattedText FormatText(std::string_view text, std::string_view code) {
  FormattedText r;
  // Most cells of a sheet are shown "General", which shows a text as it is.
  if (IsGeneralCode(code)) {
    r.text = std::string(text);
    return r;
  }
  std::vector<Section> sections = ParseCode(code);
  const Section* s = nullptr;
  if (sections.size() >= 4) {
    s = &sections[3];
  } else {
    for (const Section& sec : sections) {
      if (sec.has_text) {
        s = &sec;
        break;
      }
    }
  }
  if (!s) {
    r.text = std::string(text);
    return r;
  }
  r.has_color = s->has_color;
  r.rgb = s->rgb;
  for (const Token& t : s->tokens) {
    if (t.kind == Tk::Text) r.text += text;
    else if (t.kind == Tk::Literal) r.text += t.text;
  }
  return r;
}

}  // namespace workbook
