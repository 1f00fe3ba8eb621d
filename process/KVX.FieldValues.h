// A dataset field's value for the processes that read rows leniently: a
// field the statement did not select, or a Null, reads as the empty text or
// the zero amount (or number).
//
// Thread safety: functions of the dataset they are given only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/KVX.Currency.h"
#include "platform/Data.DataSet.h"

namespace kvx::process::fields {

inline std::string Text(dac::TDataSet& q, std::string_view field) {
  dac::TField* f = q.FindField(field);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

inline int64_t Whole(dac::TDataSet& q, std::string_view field) {
  dac::TField* f = q.FindField(field);
  return f == nullptr || f->IsNull() ? 0 : f->AsInteger();
}

inline kvx::Currency Amount(dac::TDataSet& q, std::string_view field) {
  dac::TField* f = q.FindField(field);
  return f == nullptr || f->IsNull() ? kvx::Currency() : f->AsCurrency();
}

}  // namespace kvx::process::fields
