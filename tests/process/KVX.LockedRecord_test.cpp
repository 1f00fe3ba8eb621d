// The locked-record frame on the test MariaDB: a step's success committed,
// its failure rolled back and written alone with the caller's status, a
// failure of the frame logged with the record left as it was, and a lost
// link raised on with the record left as it was.
#include "process/KVX.LockedRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "support/EventLogLines.h"
#include "support/TestSession.h"

namespace kvx::process {
namespace {

class LockedRecordTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
  }
  // Drops the session's link from another connection, as a server restart
  // or a network cut would.
  void KillLink() {
    dac::TUniQuery q;
    db.Select(q, "SELECT CONNECTION_ID() AS C");
    dac::TUniConnection killer;
    zzz::test::TestDatabases::Connect(killer);
    killer.ExecSQL("KILL CONNECTION " + q.FieldByName("C").AsString());
  }
  void Reset() {
    db.Execute("DELETE FROM *database*.[purchases_sales_master] WHERE [Id]='R1'");
    db.Execute("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Status],[Last_Status]) VALUES "
               "('R1','C01',10,'')");
  }
  std::string Stored() {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Status],[Last_Status] FROM *database*.[purchases_sales_master] WHERE [Id]='R1'");
    return q.FieldByName("Status").AsString() + " " + q.FieldByName("Last_Status").AsString();
  }

  TKVXServerController controller;
  TKVXUserSession session;
  TStatements db{session, "locked_record_test"};
  // 19: any code of the caller's table; the frame knows none of its own.
  const TLockedRecordFrame frame{"purchases_sales_master", "locked_record_test", "LockedRecordTest", "locked_record_test",
                                 "document",               false,                19};
};

TEST_F(LockedRecordTest, StepOutcomesAndWhatALostLinkLeaves) {
  using Step = std::function<std::optional<std::string>(dac::TUniQuery&)>;
  const auto mark = [&](dac::TUniQuery& record) {
    db.Execute("UPDATE *database*.[purchases_sales_master] SET [Status]=70,[Last_Status]='OK' WHERE [Id]=" +
               SQLLiteral(record.FieldByName("Id").AsString()));
  };
  struct Case {
    const char* what;
    Step step;
    std::string stored;
    bool raises_lost_link;
    const char* logged;
  } cases[] = {
      {"a success is committed", [&](dac::TUniQuery& r) -> std::optional<std::string> { mark(r); return std::nullopt; },
       "70 OK", false, ""},
      {"a failure is rolled back and written with the caller's status",
       [&](dac::TUniQuery& r) -> std::optional<std::string> {
         mark(r);
         return "(DAT)Sin cliente";
       },
       "19 (DAT)Sin cliente", false, ""},
      {"a step that raises leaves the record and is logged",
       [&](dac::TUniQuery& r) -> std::optional<std::string> {
         mark(r);
         throw EStepFailed("(DBs)paso");
       },
       "10 ", false, "outcome not written, the document waits: (DBs)paso"},
      {"a lost link ends the pass and leaves the record",
       [&](dac::TUniQuery& r) -> std::optional<std::string> {
         mark(r);
         KillLink();
         mark(r);
         return std::nullopt;
       },
       "10 ", true, ""},
      {"a lost link a step answers as its failure leaves the record too",
       [&](dac::TUniQuery& r) -> std::optional<std::string> {
         try {
           mark(r);
           KillLink();
           mark(r);
           return std::nullopt;
         } catch (const std::exception& e) {
           return std::string("Error: ") + e.what();
         }
       },
       "10 ", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    zzz::test::EventLogLines log;
    if (c.raises_lost_link) {
      EXPECT_THROW(RunLockedRecord(session, frame, "R1", c.step), dac::EDBConnectionError);
    } else {
      EXPECT_NO_THROW(RunLockedRecord(session, frame, "R1", c.step));
    }
    EXPECT_EQ(Stored(), c.stored);
    if (*c.logged) {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
  }
  // A record that is not there is no step's.
  bool ran = false;
  RunLockedRecord(session, frame, "none", [&](dac::TUniQuery&) -> std::optional<std::string> {
    ran = true;
    return std::nullopt;
  });
  EXPECT_FALSE(ran);
  // A read that fails is logged; the record waits.
  zzz::test::EventLogLines log;
  const TLockedRecordFrame no_table{"nowhere", "locked_record_test", "LockedRecordTest", "locked_record_test",
                                    "document", false, 19};
  RunLockedRecord(session, no_table, "R1", [&](dac::TUniQuery&) -> std::optional<std::string> {
    ran = true;
    return std::nullopt;
  });
  EXPECT_FALSE(ran);
  EXPECT_NE(log.Text().find("LockedRecordTest R1: outcome not written"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace kvx::process
