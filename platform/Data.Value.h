// A field value of the dataset model: null, or a text, an integer, a decimal
// (kvx::Currency), a floating-point number, a date-time, a Boolean or bytes.
// "Unassigned" is the value of nothing read yet (a variable never set); it is
// distinct from null, which is what the database answers for an empty column.
//
// Conversions (As...) never depend on the machine's locale: numbers use ".",
// date-times the fixed patterns "yyyy-mm-dd", "hh:nn:ss" and
// "yyyy-mm-dd hh:nn:ss". A conversion that makes no sense (a text that is no
// number read as a number) raises dac::EConvertError.
//
// Thread safety: a value type.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"

namespace dac {

// A value that cannot be turned into the type asked for.
class EConvertError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
  const char* ClassName() const override { return "EConvertError"; }
};

enum class TValueKind { Unassigned, Null, Text, Integer, Decimal, Float, DateTime, Boolean, Bytes };

struct TUnassigned {
  bool operator==(const TUnassigned&) const = default;
};
struct TNull {
  bool operator==(const TNull&) const = default;
};
// A date-time kept apart from a plain double so the kind survives.
struct TDateTimeValue {
  kvx::TDateTime value = 0;
  bool operator==(const TDateTimeValue&) const = default;
};
// Raw bytes (blob columns, stored files); kept in a std::string buffer.
struct TBytes {
  std::string data;
  bool operator==(const TBytes&) const = default;
};

class TValue {
 public:
  TValue() = default;  // unassigned
  static TValue Null() { return TValue(TNull{}); }
  TValue(TNull) : v_(TNull{}) {}
  TValue(std::string s) : v_(std::move(s)) {}
  TValue(std::string_view s) : v_(std::string(s)) {}
  TValue(const char* s) : v_(std::string(s)) {}
  TValue(int v) : v_(int64_t{v}) {}
  TValue(long v) : v_(int64_t{v}) {}
  TValue(long long v) : v_(int64_t{v}) {}
  TValue(kvx::Currency v) : v_(v) {}
  TValue(double v) : v_(v) {}
  TValue(TDateTimeValue v) : v_(v) {}
  TValue(bool v) : v_(v) {}
  TValue(TBytes v) : v_(std::move(v)) {}
  static TValue DateTime(kvx::TDateTime t) { return TValue(TDateTimeValue{t}); }
  static TValue Bytes(std::string data) { return TValue(TBytes{std::move(data)}); }

  TValueKind Kind() const { return static_cast<TValueKind>(v_.index()); }
  bool IsNull() const { return Kind() == TValueKind::Null; }
  bool IsUnassigned() const { return Kind() == TValueKind::Unassigned; }
  // Null or unassigned.
  bool IsEmpty() const { return IsNull() || IsUnassigned(); }

  // Null and unassigned read as "", 0, false; see the header comment for texts.
  std::string AsString() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  kvx::Currency AsCurrency() const;
  kvx::TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // Text and bytes give their bytes; other kinds their text.
  std::string AsBytes() const;

  // Sets a text (or bytes) value, reusing the buffer the value already has.
  void AssignText(std::string_view text) {
    if (auto* p = std::get_if<std::string>(&v_)) p->assign(text.data(), text.size());
    else v_ = std::string(text);
  }
  void AssignBytes(std::string_view bytes) {
    if (auto* p = std::get_if<TBytes>(&v_)) p->data.assign(bytes.data(), bytes.size());
    else v_ = TBytes{std::string(bytes)};
  }

  // Direct access for callers that know the kind.
  template <class T>
  const T* Get() const { return std::get_if<T>(&v_); }

  bool operator==(const TValue& o) const = default;

 private:
  using Storage = std::variant<TUnassigned, TNull, std::string, int64_t, kvx::Currency, double,
                               TDateTimeValue, bool, TBytes>;
  Storage v_;
};

// The plain decimal text of a double (kvx::FormatDoublePlain: 15
// significant digits, "." as the point, no exponent: "12.5", "3",
// "100000000000000000000").
std::string FloatToText(double v);

// Compares two values for filters, locates and master/detail links: numbers
// by value whatever their kind, texts byte-wise or, with `case_insensitive`,
// without regard to case (ASCII and the Latin-1 letters); null sorts first.
// Answers <0, 0, >0.
int CompareValues(const TValue& a, const TValue& b, bool case_insensitive);

// The text lower-cased for comparisons: A-Z and the Latin-1 capitals
// (À-Þ except ×) of UTF-8 text.
using kvx::FoldCase;

// Field names to their index in a row, names equal as FoldCase makes them
// (found by a std::string_view with no folded copy).
using TFieldIndex = std::unordered_map<std::string, int, kvx::TFoldedHash, kvx::TFoldedEqual>;

}  // namespace dac
