// The first column of the first row a statement gives through a session, as
// the tests compare it: "<none>" for no row, "<null>" for Null.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"

namespace zzz::test {

inline std::string SessionValue(kvx::TKVXUserSession& session, const std::string& sql) {
  dac::TUniQuery q;
  EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
  if (q.IsEmpty()) return "<none>";
  return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
}

}  // namespace zzz::test
