#include "platform/Data.UniQuery.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FaultPoints.h"
#include "support/SmallPacketServer.h"
#include "support/TestDatabase.h"

namespace {

using dac::TUniConnection;
using dac::TUniQuery;
using dac::TValue;
using zzz::test::TestDatabases;

class UniQueryTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TestDatabases::Connect(conn);
    e = "`" + Db().Entity() + "`";
    conn.ExecSQL("DELETE FROM " + e + ".process");
    conn.ExecSQL("DELETE FROM " + e + ".legal_entities");
  }
  std::unique_ptr<TUniQuery> Query(const std::string& sql) {
    auto q = std::make_unique<TUniQuery>();
    q->SetConnection(&conn);
    q->SetSQL(sql);
    return q;
  }
  TUniConnection conn;
  std::string e;
};

TEST_F(UniQueryTest, ReadsTypedNullableValues) {
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status, Parameters_0, Long_Parameters_0, Request_DateTime,"
               " Delivery_File, Process_Time) VALUES ('p1', 10, 'Año', '¡ERROR!', '2024-02-29 13:45:07',"
               " X'00FF0A', 0.25), ('p2', NULL, NULL, NULL, NULL, NULL, NULL)");
  conn.ExecSQL("INSERT INTO " + e + ".security_groups (Id, Group_Name, Administrator) VALUES ('g1','G',1)");
  auto q_owner = (Query("SELECT p.*, 12.3450 AS Amount, 1.123456 AS Rate, 100000.000000 AS Total, "
                       "0.000100 AS Tiny, CAST(100000 AS DOUBLE) AS Dbl FROM " + e + ".process p ORDER BY Id"));
  TUniQuery& q = *q_owner;
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName("status").AsInteger(), 10);
  EXPECT_EQ(q.FieldByName("Parameters_0").AsString(), "Año");
  EXPECT_EQ(q.FieldByName("Long_Parameters_0").AsString(), "¡ERROR!");
  EXPECT_EQ(q.FieldByName("Request_DateTime").AsDateTime(), kvx::EncodeDateTime(2024, 2, 29, 13, 45, 7));
  EXPECT_EQ(q.FieldByName("Request_DateTime").AsString(), "2024-02-29 13:45:07");
  EXPECT_EQ(q.FieldByName("Delivery_File").AsBytes(), std::string("\x00\xff\n", 3));
  EXPECT_EQ(q.FieldByName("Process_Time").AsFloat(), 0.25);
  EXPECT_EQ(q.FieldByName("Amount").DataType(), dac::TFieldType::Decimal);
  EXPECT_EQ(q.FieldByName("Amount").AsCurrency(), *kvx::Currency::Parse("12.345"));
  EXPECT_EQ(q.FieldByName("Amount").AsString(), "12.345");
  EXPECT_EQ(q.FieldByName("Rate").AsFloat(), 1.123456) << "more than four decimals are kept";
  // Plain decimal text, never an exponent: other code reads these texts as amounts.
  EXPECT_EQ(q.FieldByName("Total").AsString(), "100000");
  EXPECT_EQ(q.FieldByName("Tiny").AsString(), "0.0001");
  EXPECT_EQ(q.FieldByName("Dbl").AsString(), "100000");
  EXPECT_EQ(q.FieldByName("Parameters_0").Size(), 255);
  q.Next();
  for (const char* f : {"Status", "Parameters_0", "Request_DateTime", "Delivery_File", "Process_Time"}) {
    SCOPED_TRACE(f);
    EXPECT_TRUE(q.FieldByName(f).IsNull());
    EXPECT_EQ(q.FieldByName(f).AsString(), "");
  }
  auto g_owner = (Query("SELECT Administrator FROM " + e + ".security_groups"));
  TUniQuery& g = *g_owner;
  g.Open();
  EXPECT_EQ(g.FieldByName("Administrator").DataType(), dac::TFieldType::Boolean);
  EXPECT_TRUE(g.FieldByName("Administrator").AsBoolean());
  EXPECT_EQ(g.FieldByName("Administrator").AsInteger(), 1);
}

TEST_F(UniQueryTest, EditPostAndInsertPostWriteBackByKey) {
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status, Parameters_0, Parameters_1) VALUES ('a1', 10, 'x', 'keep')");
  {
    // An alias and an expression column: the alias writes to its column, the
    // expression is not written.
    auto q_owner = (Query("SELECT Id, Status AS St, Parameters_0, Parameters_1, CONCAT(Id,'!') AS Calc FROM " + e +
                      ".process WHERE Id='a1'"));
    TUniQuery& q = *q_owner;
    q.Open();
    q.Edit();
    q.FieldByName("St").SetAsInteger(70);
    q.FieldByName("Parameters_0").SetAsString("Año ¡ERROR! 'q' \\ \"d\"");
    q.FieldByName("Parameters_1").Clear();
    q.FieldByName("Calc").SetAsString("ignored");
    q.Post();
    EXPECT_EQ(q.FieldByName("St").AsInteger(), 70);

    q.Append();
    q.FieldByName("Id").SetAsString("a2");
    q.FieldByName("St").SetAsInteger(9);
    q.FieldByName("Parameters_0").SetAsString("nuevo");
    q.Post();
  }
  auto r_owner = (Query("SELECT Id, Status, Parameters_0, Parameters_1, Parameters_2 FROM " + e + ".process ORDER BY Id"));
  TUniQuery& r = *r_owner;
  r.Open();
  ASSERT_EQ(r.RecordCount(), 2);
  EXPECT_EQ(r.FieldByName("Status").AsInteger(), 70);
  EXPECT_EQ(r.FieldByName("Parameters_0").AsString(), "Año ¡ERROR! 'q' \\ \"d\"");
  EXPECT_TRUE(r.FieldByName("Parameters_1").IsNull());
  r.Next();
  EXPECT_EQ(r.FieldByName("Id").AsString(), "a2");
  EXPECT_EQ(r.FieldByName("Status").AsInteger(), 9);
  EXPECT_TRUE(r.FieldByName("Parameters_2").IsNull()) << "unset columns take the server's default";

  r.Delete();
  EXPECT_EQ(r.RecordCount(), 1);
  auto n_owner = (Query("SELECT COUNT(*) AS N FROM " + e + ".process"));
  TUniQuery& n = *n_owner;
  n.Open();
  EXPECT_EQ(n.FieldByName("N").AsInteger(), 1);
}

// A conditional post writes only while its condition holds in the table; a
// row changed under the dataset is left as the other writer left it.
TEST_F(UniQueryTest, PostIfWritesOnlyWhileTheConditionHolds) {
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status, Parameters_0) VALUES ('c1', 10, 'x')");
  auto q_owner = Query("SELECT Id, Status, Parameters_0 FROM " + e + ".process WHERE Id='c1'");
  TUniQuery& q = *q_owner;
  q.Open();
  q.Edit();
  q.FieldByName("Status").SetAsInteger(12);
  EXPECT_TRUE(q.PostIf("`Status` IN (10, 11)"));
  EXPECT_EQ(q.State(), dac::TDataSetState::Browse);
  EXPECT_EQ(q.FieldByName("Status").AsInteger(), 12);

  conn.ExecSQL("UPDATE " + e + ".process SET Status=15 WHERE Id='c1'");  // another writer
  q.Edit();
  q.FieldByName("Status").SetAsInteger(70);
  q.FieldByName("Parameters_0").SetAsString("mine");
  EXPECT_FALSE(q.PostIf("`Status` = 12"));
  EXPECT_EQ(q.State(), dac::TDataSetState::Browse) << "the edit is dropped";
  auto r = Query("SELECT CONCAT(Status, Parameters_0) FROM " + e + ".process WHERE Id='c1'");
  r->Open();
  EXPECT_EQ(r->Fields(0).AsString(), "15x");

  // Any other failure raises and keeps the edit, as Post does.
  q.Edit();
  q.FieldByName("Status").SetAsInteger(9);
  EXPECT_THROW(q.PostIf("no_such_column = 1"), dac::EDBStatementError);
  EXPECT_EQ(q.State(), dac::TDataSetState::Edit);
  q.Cancel();
}

TEST_F(UniQueryTest, WritesToTheKeyTableOfAJoin) {
  conn.ExecSQL("INSERT INTO " + e + ".security_user_groups (Id, User_Id, Group_Id) VALUES ('ug1', 'u1', 'g9')");
  conn.ExecSQL("INSERT INTO " + e + ".security_groups (Id, Group_Name, Administrator) VALUES ('g9', 'Ventas', 0)");
  auto q_owner = (Query("SELECT SUG.Id, SUG.User_Id, SG.Group_Name FROM " + e + ".security_user_groups SUG LEFT JOIN " +
                    e + ".security_groups SG ON SUG.Group_Id = SG.Id"));
  TUniQuery& q = *q_owner;
  q.Open();
  q.Edit();
  q.FieldByName("User_Id").SetAsString("u2");
  q.FieldByName("Group_Name").SetAsString("not written");
  q.Post();
  auto r_owner = (Query("SELECT SUG.User_Id, SG.Group_Name FROM " + e + ".security_user_groups SUG, " + e +
                    ".security_groups SG WHERE SG.Id = SUG.Group_Id"));
  TUniQuery& r = *r_owner;
  r.Open();
  EXPECT_EQ(r.FieldByName("User_Id").AsString(), "u2");
  EXPECT_EQ(r.FieldByName("Group_Name").AsString(), "Ventas");

  // Both tables' columns: the second Id is reached as Id_1.
  auto all_owner = Query("SELECT * FROM " + e + ".security_user_groups SUG JOIN " + e +
                         ".security_groups SG ON SUG.Group_Id = SG.Id");
  TUniQuery& all = *all_owner;
  all.Open();
  EXPECT_EQ(all.FieldByName("Id").AsString(), "ug1");
  EXPECT_EQ(all.FieldByName("Id_1").AsString(), "g9");
}

TEST_F(UniQueryTest, RefusesToWriteWhatItCannotPinDown) {
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('k1', 10)");
  auto nokey_owner = (Query("SELECT Status FROM " + e + ".process"));
  TUniQuery& nokey = *nokey_owner;
  nokey.Open();
  nokey.Edit();
  nokey.FieldByName("Status").SetAsInteger(1);
  EXPECT_THROW(nokey.Post(), dac::EDBUpdateError);
  EXPECT_EQ(nokey.State(), dac::TDataSetState::Edit) << "the edit buffer is kept";
  nokey.Cancel();

  auto gone_owner = (Query("SELECT Id, Status FROM " + e + ".process"));
  TUniQuery& gone = *gone_owner;
  gone.Open();
  conn.ExecSQL("DELETE FROM " + e + ".process");
  gone.Edit();
  gone.FieldByName("Status").SetAsInteger(70);
  try {
    gone.Post();
    FAIL() << "posted a row that is gone";
  } catch (const dac::EDBUpdateError& x) {
    EXPECT_STREQ(x.ClassName(), "EDBUpdateError");
  }
}

TEST_F(UniQueryTest, StatementErrorsRaiseAndLeaveTheQueryClosed) {
  auto q_owner = (Query("SELECT * FROM " + e + ".no_such_table"));
  TUniQuery& q = *q_owner;
  try {
    q.Open();
    FAIL();
  } catch (const dac::EDBStatementError& x) {
    EXPECT_EQ(x.ErrorCode(), 1146u);
    EXPECT_NE(std::string(x.what()).find("no_such_table"), std::string::npos);
  }
  EXPECT_FALSE(q.Active());
  EXPECT_THROW(q.FieldByName("Id"), dac::EDatabaseError);
  // Two statements in one text are refused: a value cannot smuggle a second.
  EXPECT_THROW(conn.ExecSQL("SELECT 1; DELETE FROM " + e + ".process"), dac::EDBStatementError);
  // Execute opens a statement that returns rows and runs one that does not.
  auto x_owner = (Query("UPDATE " + e + ".process SET Status=1"));
  TUniQuery& x = *x_owner;
  x.Execute();
  EXPECT_FALSE(x.Active());
  x.SetSQL("SELECT 5 AS Five");
  x.Execute();
  ASSERT_TRUE(x.Active());
  EXPECT_EQ(x.FieldByName("Five").AsInteger(), 5);
}

TEST_F(UniQueryTest, InjectedFailureAtTheNthStatement) {
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('f1', 10)");
  auto q_owner = (Query("SELECT Id, Status FROM " + e + ".process"));
  TUniQuery& q = *q_owner;
  {
    platform::ArmFault(platform::FaultPoint::DbExecute, 2);
    q.Open();  // first statement
    q.Edit();
    q.FieldByName("Status").SetAsInteger(70);
    // The key look-up is the second statement here.
    EXPECT_THROW(q.Post(), dac::EDBStatementError);
    platform::DisarmAllFaults();
  }
  q.Post();  // without the failure it goes through
  auto r_owner = (Query("SELECT Status FROM " + e + ".process"));
  TUniQuery& r = *r_owner;
  r.Open();
  EXPECT_EQ(r.FieldByName("Status").AsInteger(), 70);
}

TEST_F(UniQueryTest, FailedCommitLeavesNothingWritten) {
  conn.StartTransaction();
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('t1', 10)");
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  EXPECT_THROW(conn.Commit(), dac::EDBStatementError);
  platform::DisarmAllFaults();
  EXPECT_TRUE(conn.InTransaction());
  conn.Rollback();
  auto n_owner = Query("SELECT COUNT(*) AS N FROM " + e + ".process");
  n_owner->Open();
  EXPECT_EQ(n_owner->FieldByName("N").AsInteger(), 0);
}

// The server commits an open transaction when a second one starts: the link
// refuses that start, whoever opened the first, and the open work stays
// undecided for its owner.
TEST_F(UniQueryTest, ASecondStartIsRefusedAndCommitsNothing) {
  auto count = [&] {
    auto n = Query("SELECT COUNT(*) AS N FROM " + e + ".process");
    n->Open();
    return n->FieldByName("N").AsInteger();
  };
  for (const bool by_text : {false, true}) {
    SCOPED_TRACE(by_text ? "opened by a statement text" : "opened by StartTransaction");
    if (by_text)
      conn.ExecSQL("START TRANSACTION");
    else
      conn.StartTransaction();
    conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('n1', 10)");
    EXPECT_THROW(conn.StartTransaction(), dac::EDatabaseError);
    EXPECT_THROW(conn.StartTransaction(dac::TTransactionAccess::ReadOnly), dac::EDatabaseError);
    conn.Rollback();
    EXPECT_EQ(count(), 0);
  }
  // A read-only transaction refuses writes.
  conn.StartTransaction(dac::TTransactionAccess::ReadOnly);
  EXPECT_THROW(conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('n2', 10)"), dac::EDBStatementError);
  conn.Rollback();
  EXPECT_EQ(count(), 0);
}

// Bound values travel as they are: every byte kept, none read as SQL; the
// placeholders must match the values, and the fault point still counts the
// statement.
TEST_F(UniQueryTest, BoundBytesAreStoredExactly) {
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('b1', 10)");
  std::string bytes("a\0b'c\\d\r\n\xFF\xFE*database*[x]/*", 26);
  bytes += std::string(300000, 'z');
  auto q = Query("UPDATE " + e + ".process SET Delivery_File=? WHERE Id='b1'");
  q->ExecuteWithBytes({bytes});
  EXPECT_EQ(q->RowsAffected(), 1u);
  auto read = Query("SELECT Delivery_File FROM " + e + ".process WHERE Id='b1'");
  read->Open();
  EXPECT_EQ(read->FieldByName("Delivery_File").AsBytes(), bytes);

  EXPECT_THROW(conn.ExecSQLWithBytes("UPDATE " + e + ".process SET Delivery_File=? WHERE Id=?", {bytes}),
               dac::EDatabaseError);
  EXPECT_THROW(conn.ExecSQLWithBytes("UPDATE " + e + ".no_such_table SET F=?", {bytes}), dac::EDBStatementError);
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
  EXPECT_THROW(conn.ExecSQLWithBytes("UPDATE " + e + ".process SET Delivery_File=?", {std::string_view("x")}),
               dac::EDBStatementError);
  platform::DisarmAllFaults();
  read->Close();
  read->Open();
  EXPECT_EQ(read->FieldByName("Delivery_File").AsBytes(), bytes) << "a refused statement wrote nothing";
}

TEST_F(UniQueryTest, ABrokenLinkIsReportedAndCanBeReopened) {
  TUniConnection victim;
  TestDatabases::Connect(victim);
  auto id_owner = (Query("SELECT CONNECTION_ID() AS C"));
  TUniQuery& id = *id_owner;
  id.SetConnection(&victim);
  id.Open();
  conn.ExecSQL("KILL " + id.FieldByName("C").AsString());
  EXPECT_THROW(victim.ExecSQL("SELECT 1"), dac::EDBConnectionError);
  EXPECT_FALSE(victim.Connected());
  victim.Connect();
  EXPECT_EQ(victim.ExecSQL("DO 1"), 0u);
}

// A link lost, or closed, inside a transaction is not connected again until
// the transaction's owner ends it: a statement on a new link would land
// outside the transaction as if its lost work had been done.
TEST_F(UniQueryTest, ALinkLostInsideATransactionWaitsForItsRollback) {
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    TUniConnection victim;
    TestDatabases::Connect(victim);
    victim.StartTransaction();
    victim.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('LOST', 10)");
    if (killed) {
      auto id = Query("SELECT CONNECTION_ID() AS C");
      id->SetConnection(&victim);
      id->Open();
      conn.ExecSQL("KILL " + id->FieldByName("C").AsString());
      EXPECT_THROW(victim.ExecSQL("SELECT 1"), dac::EDBConnectionError);
    } else {
      victim.Disconnect();
    }
    EXPECT_TRUE(victim.LostTransaction());
    EXPECT_THROW(victim.Connect(), dac::EDBConnectionError);
    EXPECT_FALSE(victim.Connected());
    EXPECT_THROW(victim.Rollback(), dac::EDBConnectionError) << "nothing left to roll back on a closed link";
    EXPECT_FALSE(victim.LostTransaction());
    victim.Connect();
    EXPECT_EQ(victim.ExecSQL("DELETE FROM " + e + ".process WHERE Id='LOST'"), 0u) << "the lost work is gone";
  }
}

// A statement on a limited link is stopped at the limit, with the server's
// own error, whether it keeps the session's limit or lifts it (for itself,
// or for the link by an earlier statement); the link serves the next one.
TEST_F(UniQueryTest, TheStatementTimeLimitHoldsWhateverTheStatementSays) {
  struct Case {
    const char* before;
    const char* statement;
  };
  const Case cases[] = {
      {"", "SELECT SLEEP(3) AS S"},
      {"", "SET STATEMENT max_statement_time=0 FOR SELECT SLEEP(3) AS S"},
      {"SET SESSION max_statement_time=0", "SELECT SLEEP(3) AS S"},
      {"SET SESSION max_statement_time=0", "DO SLEEP(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " / " + c.statement);
    TUniConnection limited;
    limited.StatementTimeLimit = 1;
    TestDatabases::Connect(limited);
    if (*c.before) limited.ExecSQL(c.before);
    try {
      limited.ExecSQL(c.statement);
      ADD_FAILURE() << "ran to its end";
    } catch (const dac::EDBStatementError& x) {
      EXPECT_EQ(x.ErrorCode(), dac::kStatementTimeoutCode);
      EXPECT_STREQ(x.what(), "Query execution was interrupted (max_statement_time exceeded)");
    }
    auto next = Query("SELECT 7 AS N");
    next->SetConnection(&limited);
    next->Open();
    EXPECT_EQ(next->FieldByName("N").AsInteger(), 7);
  }
}

// The same on a server whose statements take at most 1 MiB.
class UniQuerySmallPacketTest : public zzz::test::OnSmallPacketServer<UniQueryTest> {};

// A statement as long as the server's max_allowed_packet, or longer, is
// refused unsent as a failed statement naming its size and the limit (sent,
// the server would drop the link); one byte shorter it runs. The link and
// its transaction stay as they were, and so does the table: a text, bound
// bytes and a dataset's posted row alike.
TEST_F(UniQuerySmallPacketTest, AStatementPastTheServersPacketIsRefusedUnsent) {
  const uint64_t limit = zzz::test::kSmallPacketBytes;
  ASSERT_EQ(conn.MaxAllowedPacket(), limit);
  std::vector<std::string> sent;
  conn.Monitor = [&](std::string_view sql) { sent.emplace_back(sql.substr(0, 40)); };
  conn.StartTransaction();
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('k1', 10)");

  // A command is its type's byte and its body: the text, or a run of the
  // prepared statement (18 bytes around one bound value of 64 KiB or more).
  const auto text = [&](uint64_t command) {
    const std::string head = "DO LENGTH('", tail = "')";
    return head + std::string(command - 1 - head.size() - tail.size(), 'x') + tail;
  };
  const std::string bound = "UPDATE " + e + ".process SET Delivery_File=? WHERE Id='k1'";
  struct Case {
    const char* name;
    std::function<void(uint64_t command)> run;
  };
  const Case cases[] = {
      {"a text", [&](uint64_t command) { conn.ExecSQL(text(command)); }},
      {"bound bytes",
       [&](uint64_t command) {
         const std::string bytes(command - 18, 'y');
         EXPECT_EQ(conn.ExecSQLWithBytes(bound, {bytes}), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW(c.run(limit - 1));
    sent.clear();
    try {
      c.run(limit);
      ADD_FAILURE() << "sent";
    } catch (const dac::EDBStatementError& x) {
      EXPECT_EQ(x.ErrorCode(), dac::kPacketTooLargeCode);
      EXPECT_STREQ(x.what(),
                   "La instrucción mide 1048576 bytes y no cabe en un paquete de la base de datos "
                   "(max_allowed_packet de 1048576 bytes)");
    }
    EXPECT_TRUE(sent.empty()) << sent.front();
    EXPECT_TRUE(conn.Connected());
  }

  // A dataset's row whose INSERT (a byte value as a hexadecimal literal)
  // passes the limit.
  auto q = Query("SELECT Id, Delivery_File FROM " + e + ".process WHERE Id='k2'");
  q->Open();
  q->Append();
  q->FieldByName("Id").SetAsString("k2");
  q->FieldByName("Delivery_File").SetAsBytes(std::string(limit / 2, 'z'));
  try {
    q->Post();
    ADD_FAILURE() << "posted";
  } catch (const dac::EDBStatementError& x) {
    EXPECT_EQ(x.ErrorCode(), dac::kPacketTooLargeCode);
    EXPECT_NE(std::string(x.what()).find(" bytes y no cabe en un paquete de la base de datos (max_allowed_packet de "
                                         "1048576 bytes)"),
              std::string::npos)
        << x.what();
  }

  ASSERT_TRUE(conn.InTransaction());
  conn.ExecSQL("INSERT INTO " + e + ".process (Id, Status) VALUES ('k3', 10)");
  conn.Commit();
  auto rows =
      Query("SELECT GROUP_CONCAT(Id ORDER BY Id) AS Ids, MAX(LENGTH(Delivery_File)) AS Bytes FROM " + e + ".process");
  rows->Open();
  EXPECT_EQ(rows->FieldByName("Ids").AsString(), "k1,k3");
  EXPECT_EQ(rows->FieldByName("Bytes").AsInteger(), static_cast<int64_t>(limit - 19)) << "the bytes just under";
}

TEST_F(UniQueryTest, BadLoginNamesTheServerMessageNotThePassword) {
  auto ep = zzz::test::DatabaseEndpoint();
  TUniConnection c;
  c.Server = ep->host;
  c.Port = ep->port;
  c.Username = ep->user;
  c.Password = "s3cret-Wrong";
  try {
    c.Connect();
    FAIL();
  } catch (const dac::EDBConnectionError& x) {
    EXPECT_EQ(std::string(x.what()).find("s3cret"), std::string::npos);
    EXPECT_NE(std::string(x.what()).find("Access denied"), std::string::npos);
  }
}

}  // namespace
