// The inventory tests' fixture: a worker's session on the test databases
// (entity "E1", no parameters), the tables a test names emptied, and small
// readers of a statement's first column.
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
#include "platform/FaultPoints.h"
#include "support/TestSession.h"

namespace zzz::test {

class InventoryDatabaseTest : public DatabaseSuite {
 public:
  // Connects and empties `tables` (entity database); false when skipped.
  bool Start(std::initializer_list<const char*> tables) {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return false;
    UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    session.ParametersEntitySet("");
    for (const char* table : tables) Exec(std::string("DELETE FROM *database*.[") + table + "]");
    return true;
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  // The first column of every row ("<null>" for Null).
  std::vector<std::string> Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  // The first column of the first row, "<none>" without rows.
  std::string Value(const std::string& sql) {
    auto c = Column(sql);
    return c.empty() ? "<none>" : c[0];
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

}  // namespace zzz::test
