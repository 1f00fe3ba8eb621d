// A dataset field's value as the processes read a row: by its column name,
// which must be one the statement selected (a misspelt or missing column
// raises dac::EDatabaseError "Field 'X' not found", as FieldByName does),
// with a Null reading as the value model reads it (platform/Data.Value.h):
// the empty text, the zero amount or number.
//
// `TextIfSelected` is for the few rows whose statement may leave a column
// out (a statement the company writes itself): a column not selected reads
// as a Null. Each use says why the column may be absent.
//
// Numbers keep the decimals their column stores: `Amount` the money type's
// four, `Millionths` six (exchange rates, tax rates, quantities and unit
// prices of the DECIMAL(19,6) columns). None reads a fractional value
// through a whole number: a rate of 0.1234 is not 0.
//
// Thread safety: functions of the dataset they are given only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.Value.h"

namespace kvx::process::fields {

// The decimals of the six-decimal columns.
inline constexpr int kSixDecimals = 6;

inline bool IsNull(dac::TDataSet& q, std::string_view field) { return q.FieldByName(field).IsNull(); }

inline std::string Text(dac::TDataSet& q, std::string_view field) { return q.FieldByName(field).AsString(); }

inline int64_t Whole(dac::TDataSet& q, std::string_view field) { return q.FieldByName(field).AsInteger(); }

inline kvx::Currency Amount(dac::TDataSet& q, std::string_view field) { return q.FieldByName(field).AsCurrency(); }

// The value to six decimals as a count of millionths (17.5 is 17,500,000),
// rounded half away from zero when the column holds more; Null is 0. A
// six-decimal column arrives as a double: its plain fifteen-digit text is the
// stored decimal. Raises dac::EConvertError for a value that is no number or
// lies beyond the count's range (about ±9.2 × 10^12).
inline int64_t Millionths(dac::TDataSet& q, std::string_view field) {
  dac::TField& f = q.FieldByName(field);
  if (f.IsNull()) return 0;
  const std::string text = f.AsString();
  const std::optional<int64_t> v = kvx::ParseFixedPoint(text, kSixDecimals, kvx::RoundingMode::HalfAwayFromZero);
  if (!v) throw dac::EConvertError("'" + std::string(kvx::TrimControls(text)) + "' is not a valid decimal value");
  return *v;
}

// The lenient reader: a column the statement did not select reads as a Null.
inline std::string TextIfSelected(dac::TDataSet& q, std::string_view field) {
  dac::TField* f = q.FindField(field);
  return f == nullptr ? std::string() : f->AsString();
}

}  // namespace kvx::process::fields
