// What the fills of TCfdi2Pdf_Flexcel share when they write a document into
// the tables: amounts read from the document's decimal text, the "0.##" form
// of the printed tax lists, the "**CR**" line breaks of INI texts.
#pragma once

#include <string>

#include "base/KVX.Strings.h"
#include "core/KVX.Currency.h"
#include "platform/Data.DataSet.h"

namespace cfdi::pdf::fill {

inline std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// An amount of the document, written with "." whatever the locale: 0 when
// the text is no number.
inline kvx::Currency Amount(const std::string& text) {
  return kvx::Currency::Parse(text, kvx::RoundingMode::HalfEven).value_or(kvx::Currency());
}

// "0.##": at most two decimals, no trailing zeros.
inline std::string Short2(kvx::Currency v) { return v.Round(2, kvx::RoundingMode::HalfAwayFromZero).ToString(); }

inline void Set(dac::TDataSet& t, const std::string& field, const std::string& text) {
  t.FieldByName(field).SetAsString(text);
}
inline void SetAmount(dac::TDataSet& t, const std::string& field, const std::string& text) {
  t.FieldByName(field).SetAsCurrency(Amount(text));
}

inline std::string WithBreaks(const std::string& text) { return kvx::ReplaceAll(text, "**CR**", "\r\n"); }

}  // namespace cfdi::pdf::fill
