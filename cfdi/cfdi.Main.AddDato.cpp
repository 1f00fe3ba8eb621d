#include "cfdi/cfdi.Main.AddDato.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/KVX.Answer.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"

namespace cfdi {

namespace {

bool ToDouble(const std::string& s, double& out) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return false;
  const char* first = s.data() + b;
  if (*first == '+') ++first;
  auto [p, ec] = std::from_chars(first, s.data() + e, out);
  return ec == std::errc() && p == s.data() + e && std::isfinite(out);
}

// A part of a date or time: its number when it reads as a whole number an
// int holds; none when it is no number, a fraction or a number beyond that
// range ("2E30"), which no date or time can hold.
std::optional<int> Part(const std::string& s, size_t pos, size_t len) {
  if (pos >= s.size()) return std::nullopt;
  double v;
  if (!ToDouble(s.substr(pos, len), v) || v != std::floor(v)) return std::nullopt;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

// Characters 1-4, 6-7 and 9-10 as year, month and day of a calendar date.
bool IsDatePart(const std::string& s) {
  const std::optional<int> year = Part(s, 0, 4), month = Part(s, 5, 2), day = Part(s, 8, 2);
  return year && month && day && kvx::IsValidDate(*year, *month, *day);
}

// Characters 1-2, 4-5 and 7-8 as hour, minute and second of a time of day.
bool IsTimePart(const std::string& s) {
  const std::optional<int> hour = Part(s, 0, 2), minute = Part(s, 3, 2), second = Part(s, 6, 2);
  return hour && minute && second && kvx::IsValidTime(*hour, *minute, *second, 0);
}

std::string Replace(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

}  // namespace

void TKVXAddDato::AddError(const std::string& vValor) {
  messages_ = messages_.empty() ? vValor : messages_ + "|" + vValor;
}

std::string TKVXAddDato::LastStatus() const {
  return messages_.empty() ? "OK" : messages_;
}

bool TKVXAddDato::HasErrors() const { return !messages_.empty() && !kvx::IsExactlyOk(messages_); }

void TKVXAddDato::Fail(const std::string& message, const std::string& value) {
  // A failure must never read as "OK": without a message of the caller's,
  // say which value was refused.
  AddError(message.empty() ? "Valor no valido: \"" + value + "\"" : message);
}

TAddValue TKVXAddDato::AddValues(const std::string& vValor, const std::string& vErrorMsg,
                                 AddOpcReq tOpcReq, AddIntStrDat tIntStrDat) {
  const bool required = tOpcReq == AddOpcReq::AddReq;
  const bool empty = vValor.empty();
  switch (tIntStrDat) {
    case AddIntStrDat::AddTString:
      if (required && empty) {
        Fail(vErrorMsg, vValor);
        return std::string(kErrorMark);
      }
      return vValor;
    case AddIntStrDat::AddTInteger: {
      if (empty && !required) return int32_t{0};
      std::optional<int32_t> v = kvx::ParseWholeNumber<int32_t>(vValor);
      if (empty || !v) {
        Fail(vErrorMsg, vValor);
        return kIntegerSentinel;
      }
      return *v;
    }
    case AddIntStrDat::AddTInteger64: {
      if (empty && !required) return int64_t{0};
      std::optional<int64_t> v = kvx::ParseWholeNumber<int64_t>(vValor);
      if (empty || !v) {
        Fail(vErrorMsg, vValor);
        return kIntegerSentinel;
      }
      return *v;
    }
    case AddIntStrDat::AddTInteger64String: {
      if (empty && !required) return std::string();
      if (empty || !kvx::ParseWholeNumber<int64_t>(vValor)) {
        Fail(vErrorMsg, vValor);
        return std::string("2147483647");
      }
      return vValor;
    }
    case AddIntStrDat::AddTDate:
    case AddIntStrDat::AddTDateTime: {
      // Dates of optional attributes are passed only when present, so an
      // empty one is an error either way.
      bool ok = !empty;
      std::string date = Replace(vValor.substr(0, 10), '/', '-');
      if (ok) ok = IsDatePart(vValor);
      if (tIntStrDat == AddIntStrDat::AddTDate) {
        if (!ok) {
          Fail(vErrorMsg, vValor);
          return std::string(kDateSentinel);
        }
        return date;
      }
      std::string time = vValor.size() > 11 ? Replace(vValor.substr(11, 8), '.', ':') : "";
      // A date-time with no time part would come out as "yyyy-mm-ddT":
      // that is no date-time, so it fails like a malformed time.
      bool time_ok = time.size() == 8 && IsTimePart(time);
      if (!ok || !time_ok) {
        Fail(vErrorMsg, vValor);
        return std::string(kDateSentinel);
      }
      return date + "T" + time;
    }
    case AddIntStrDat::AddTDecimal: {
      double v;
      if (empty || !ToDouble(vValor, v)) {
        Fail(vErrorMsg, vValor);
        return kIntegerSentinel;
      }
      return v;
    }
  }
  return std::string();
}

std::string TKVXAddDato::ToText(const TAddValue& value) {
  if (auto s = std::get_if<std::string>(&value)) return *s;
  if (auto i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (auto l = std::get_if<int64_t>(&value)) return std::to_string(*l);
  return kvx::FormatDoublePlain(std::get<double>(value));
}

}  // namespace cfdi
