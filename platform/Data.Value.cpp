/*
 * Converts a dynamically typed value to the type the caller asks for, and orders two values of
 * possibly different kinds. Apart from AsBytes, the conversions switch on Kind(), the index of the
 * stored variant alternative, and dereference the matching Get without a null test; this holds
 * only while TValueKind and Storage list their alternatives in the same order. Where text has to
 * be parsed, Text and Bytes share one branch that raises EConvertError on a misfit. CompareValues
 * builds on these conversions and takes that exception as its signal to compare as text.
 */
#include "platform/Data.Value.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/KVX.NumberText.h"

namespace dac {

namespace {

// Leaves out the part that carries nothing: a whole day gives the date alone, a value between 0
// and 1 the time alone, so 0.5 reads "12:00:00". Zero meets the first test and is written as a
// date.
std::string DateTimeText(kvx::TDateTime t) {
  if (t == kvx::DateOf(t)) return kvx::FormatDateTime("yyyy-mm-dd", t);
  if (t >= 0 && t < 1) return kvx::FormatDateTime("hh:nn:ss", t);
  return kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", t);
}

// The first pattern that accepts the text wins. When none does the answer is nullopt, which
// AsDateTime turns into EConvertError.
std::optional<kvx::TDateTime> ParseDateTimeText(std::string_view text) {
  std::string t(kvx::TrimControls(text));
  static const char* kPatterns[] = {"yyyy-mm-dd hh:nn:ss.zzz", "yyyy-mm-dd hh:nn:ss",
                                    "yyyy-mm-dd\"T\"hh:nn:ss", "yyyy-mm-dd", "hh:nn:ss"};
  for (const char* p : kPatterns) {
    if (auto v = kvx::ParseDateTime(p, t)) return v;
  }
  return std::nullopt;
}

}  // namespace

std::string FloatToText(double v) { return kvx::FormatDoublePlain(v); }

std::string TValue::AsString() const {
  switch (Kind()) {
    case TValueKind::Unassigned:
    case TValueKind::Null: return "";
    case TValueKind::Text: return *Get<std::string>();
    case TValueKind::Integer: return std::to_string(*Get<int64_t>());
    case TValueKind::Decimal: return Get<kvx::Currency>()->ToString();
    case TValueKind::Float: return FloatToText(*Get<double>());
    case TValueKind::DateTime: return DateTimeText(Get<TDateTimeValue>()->value);
    case TValueKind::Boolean: return *Get<bool>() ? "True" : "False";
    case TValueKind::Bytes: return Get<TBytes>()->data;
  }
  return "";
}

int64_t TValue::AsInteger() const {
  switch (Kind()) {
    case TValueKind::Unassigned:
    case TValueKind::Null: return 0;
    case TValueKind::Integer: return *Get<int64_t>();
    // Ties go to the even number here but away from zero in llround below, so 2.5 gives 2 as a
    // Decimal and 3 as a Float. A DateTime just loses its fraction.
    case TValueKind::Decimal: return Get<kvx::Currency>()->Round(0, kvx::RoundingMode::HalfEven).Units();
    case TValueKind::Float: return static_cast<int64_t>(std::llround(*Get<double>()));
    case TValueKind::DateTime: return static_cast<int64_t>(Get<TDateTimeValue>()->value);
    case TValueKind::Boolean: return *Get<bool>() ? 1 : 0;
    case TValueKind::Text:
    case TValueKind::Bytes: {
      std::string t(kvx::TrimControls(AsString()));
      if (std::optional<int64_t> v = kvx::ParseWholeNumber<int64_t>(t)) return *v;
      throw EConvertError("'" + t + "' is not a valid integer value");
    }
  }
  return 0;
}

double TValue::AsFloat() const {
  switch (Kind()) {
    case TValueKind::Unassigned:
    case TValueKind::Null: return 0;
    case TValueKind::Integer: return static_cast<double>(*Get<int64_t>());
    case TValueKind::Decimal: return Get<kvx::Currency>()->ToDouble();
    case TValueKind::Float: return *Get<double>();
    case TValueKind::DateTime: return Get<TDateTimeValue>()->value;
    case TValueKind::Boolean: return *Get<bool>() ? 1 : 0;
    case TValueKind::Text:
    case TValueKind::Bytes: {
      std::string t(kvx::TrimControls(AsString()));
      double v = 0;
      auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      // The parse must reach the end of the text, so "12abc" is refused rather than read as 12.
      // from_chars also takes no leading plus sign, and reports a number outside the range of
      // double through r.ec.
      if (!t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size()) return v;
      throw EConvertError("'" + t + "' is not a valid floating point value");
    }
  }
  return 0;
}

kvx::Currency TValue::AsCurrency() const {
  switch (Kind()) {
    case TValueKind::Unassigned:
    case TValueKind::Null: return kvx::Currency();
    case TValueKind::Integer: return kvx::Currency::FromInt(*Get<int64_t>());
    case TValueKind::Decimal: return *Get<kvx::Currency>();
    case TValueKind::Float:
      return kvx::Currency::FromDouble(*Get<double>(), kvx::RoundingMode::HalfAwayFromZero);
    case TValueKind::DateTime:
      return kvx::Currency::FromDouble(Get<TDateTimeValue>()->value, kvx::RoundingMode::HalfAwayFromZero);
    case TValueKind::Boolean: return kvx::Currency::FromInt(*Get<bool>() ? 1 : 0);
    case TValueKind::Text:
    case TValueKind::Bytes: {
      std::string t = AsString();
      if (auto c = kvx::Currency::Parse(t)) return *c;
      throw EConvertError("'" + std::string(kvx::TrimControls(t)) + "' is not a valid decimal value");
    }
  }
  return kvx::Currency();
}

kvx::TDateTime TValue::AsDateTime() const {
  switch (Kind()) {
    case TValueKind::Unassigned:
    case TValueKind::Null: return 0;
    case TValueKind::DateTime: return Get<TDateTimeValue>()->value;
    case TValueKind::Integer:
    case TValueKind::Decimal:
    // A number is taken as a day count with the time of day as its fraction: 1.5 is noon of day 1.
    case TValueKind::Float: return AsFloat();
    case TValueKind::Boolean: throw EConvertError("a Boolean value is not a date-time");
    case TValueKind::Text:
    case TValueKind::Bytes: {
      if (auto v = ParseDateTimeText(AsString())) return *v;
      throw EConvertError("'" + std::string(kvx::TrimControls(AsString())) + "' is not a valid date and time");
    }
  }
  return 0;
}

bool TValue::AsBoolean() const {
  switch (Kind()) {
    case TValueKind::Unassigned:
    case TValueKind::Null: return false;
    case TValueKind::Boolean: return *Get<bool>();
    case TValueKind::Integer: return *Get<int64_t>() != 0;
    case TValueKind::Decimal: return !Get<kvx::Currency>()->IsZero();
    case TValueKind::Float: return *Get<double>() != 0;
    case TValueKind::DateTime: return Get<TDateTimeValue>()->value != 0;
    case TValueKind::Text:
    case TValueKind::Bytes: {
      std::string t = FoldCase(kvx::TrimControls(AsString()));
      // Only these four spellings count, in any case, so the text "2" raises while the Integer 2
      // is true. An empty text raises too, unlike null, which is false.
      if (t == "true" || t == "1") return true;
      if (t == "false" || t == "0") return false;
      throw EConvertError("'" + std::string(kvx::TrimControls(AsString())) + "' is not a valid Boolean value");
    }
  }
  return false;
}

std::string TValue::AsBytes() const { return AsString(); }

namespace {

bool IsNumberKind(TValueKind k) {
  return k == TValueKind::Integer || k == TValueKind::Decimal || k == TValueKind::Float ||
         k == TValueKind::Boolean || k == TValueKind::DateTime;
}

template <class T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int CompareValues(const TValue& a, const TValue& b, bool case_insensitive) {
  bool an = a.IsEmpty(), bn = b.IsEmpty();
  if (an || bn) return an && bn ? 0 : (an ? -1 : 1);
  TValueKind ka = a.Kind(), kb = b.Kind();
  bool anum = IsNumberKind(ka), bnum = IsNumberKind(kb);
  if (anum || bnum) {
    // A number against a text: compare as numbers when the text reads as
    // one, otherwise as texts.
    try {
      // Comparing these kinds as Currency spares them the rounding of a double. A text on the
      // other side joins in: Integer 5 against "5.00" gives 0. Boolean true against "True" fails
      // to parse, and the exception leads to the text comparison, where both read "True".
      if ((ka == TValueKind::Integer || ka == TValueKind::Decimal || ka == TValueKind::Boolean) &&
          (kb == TValueKind::Integer || kb == TValueKind::Decimal || kb == TValueKind::Boolean ||
           !bnum)) {
        auto ca = a.AsCurrency(), cb = b.AsCurrency();
        return Cmp(ca, cb);
      }
      if (!anum && (kb == TValueKind::Integer || kb == TValueKind::Decimal || kb == TValueKind::Boolean)) {
        auto ca = a.AsCurrency(), cb = b.AsCurrency();
        return Cmp(ca, cb);
      }
      // Only a text facing a date-time is parsed as a date; a date-time against another number
      // kind goes on to AsFloat.
      if (ka == TValueKind::DateTime && !bnum) return Cmp(a.AsDateTime(), b.AsDateTime());
      if (kb == TValueKind::DateTime && !anum) return Cmp(a.AsDateTime(), b.AsDateTime());
      return Cmp(a.AsFloat(), b.AsFloat());
    } catch (const EConvertError&) {
      // fall through to text comparison
    } catch (const std::exception&) {
    }
  }
  // Reached by two values that are not numbers, or after a failed conversion. The text "10" sorts
  // before the text "9" here, since only bytes are compared.
  std::string sa = a.AsString(), sb = b.AsString();
  if (case_insensitive) {
    sa = FoldCase(sa);
    sb = FoldCase(sb);
  }
  int c = sa.compare(sb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace dac
