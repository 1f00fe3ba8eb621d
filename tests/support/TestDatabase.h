// Test databases built from schema/ on the test MariaDB server.
//
// A TestDatabases object creates a fresh global database (schema/global.sql)
// and a fresh entity database (schema/entity.sql) with names unique to the
// process, makes the entity database's own report account as docs/Operating.md's
// report-account section says (schema/report-account.sql, when scripts/test
// names a report account), and drops all three when it goes. Database tests derive their fixture
// from DatabaseSuite, which makes one pair per test suite (ctest runs each
// suite in a process of its own, its tests one after another on the same
// pair) and skips (fails in CI) when no server is there:
//
//   class MyTest : public zzz::test::DatabaseSuite {};
//   TEST_F(MyTest, X) { auto& db = Db(); ... db.Global() ... }
//
// Rows a test needs go in through RunScript with statements of its own or
// through the dataset layer, never by editing the schema files.
#pragma once

#include <memory>
#include <string>

#include "support/TestEnv.h"

namespace dac {
class TUniConnection;
}

namespace zzz::test {

class TestDatabases {
 public:
  // Creates both databases; raises std::runtime_error when the server
  // refuses.
  TestDatabases();
  // As above, with the entity database named `name` (one a test needs to
  // compare with another's); the global database's name is still unique.
  struct EntityNamed {
    std::string name;
  };
  explicit TestDatabases(EntityNamed entity);
  // The databases another program made (a child process of a test): used,
  // never created or dropped here.
  TestDatabases(std::string global, std::string entity);
  ~TestDatabases();
  TestDatabases(const TestDatabases&) = delete;
  TestDatabases& operator=(const TestDatabases&) = delete;

  const std::string& Global() const { return global_; }
  const std::string& Entity() const { return entity_; }

  // Connects `c` to the test server (no default database).
  static void Connect(dac::TUniConnection& c);
  // Ends `link` from `killer` (a link of the test's own), as a server
  // restart or a dropped network would, and waits until the server has
  // ended it (given back its locks and transaction): the next statement on
  // `link` meets a lost link.
  static void EndLink(dac::TUniConnection& killer, dac::TUniConnection& link);
  // The text of a "db.ini" that reaches the test server with `global` as
  // the global database and, unless `report_account` is false, names the
  // report account in section ReportConnection.
  static std::string DbIniText(const std::string& global, bool report_account = true);

  // Runs the statements of an SQL script (separated by ";" at the end of a
  // line; "--" comment lines skipped) with `database` as default database
  // ("" none). Raises std::runtime_error naming the failing statement.
  static void RunScript(const std::string& sql, const std::string& database = "");

 private:
  std::string global_, entity_;
  bool owned_ = true;
};

class DatabaseSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;
  static TestDatabases& Db() { return *databases_; }

 private:
  static std::unique_ptr<TestDatabases> databases_;
  static std::string error_;
};

}  // namespace zzz::test
