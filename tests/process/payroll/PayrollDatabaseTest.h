// The fixture of the payroll utility commands' tests: a worker's session on
// the test databases (entity "E1") with a temporary folder of its own, the
// tables a test names emptied, and readers of a statement's first column.
//
// Thread safety: one test at a time.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace zzz::test {

class PayrollDatabaseTest : public DatabaseSuite {
 public:
  // Connects and empties `tables` (entity database); false when skipped.
  bool Start(std::initializer_list<const char*> tables) {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return false;
    UseTestDatabases(session, Db(), &controller, "E1");
    temp = MakeTempDir("payroll") + "/";
    controller.TempDirectory = temp;
    for (const char* table : tables) Exec(std::string("DELETE FROM *database*.[") + table + "]");
    return true;
  }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  // The first column of every row ("" for Null).
  std::vector<std::string> Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "" : q.Fields(0).AsString());
    return out;
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
  std::string temp;
};

}  // namespace zzz::test
