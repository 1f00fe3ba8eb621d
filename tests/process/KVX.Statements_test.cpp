// The statement runner and the row guard on the test MariaDB: rows read,
// a failed statement raised in the form the caller stores or read as "no
// rows", a lost link raised as such and ending the pass, any other failure
// ending only the row; a unit of work rolled back and a batch of rows
// committed every so many.
#include "process/KVX.Statements.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.UnitOfWork.h"
#include "support/TestSession.h"

namespace kvx::process {
namespace {

class StatementsTest : public zzz::test::DatabaseSuite {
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
    ASSERT_EQ(session.OpenDataset(&q, "SELECT CONNECTION_ID() AS C", "", "", "id"), "OK");
    dac::TUniConnection killer;
    zzz::test::TestDatabases::Connect(killer);
    killer.ExecSQL("KILL " + q.FieldByName("C").AsString());
  }

  TKVXServerController controller;
  TKVXUserSession session;
};

TEST_F(StatementsTest, RowsAndFailuresInTheCallersForm) {
  const TStatements db(session, "statements_test");
  db.Execute("DELETE FROM *database*.[process]");
  db.Execute("INSERT INTO *database*.[process] ([Id],[Status]) VALUES ('P2',10),('P1',70)");
  EXPECT_EQ(db.SelectIds("SELECT [Id] FROM *database*.[process] ORDER BY [Id]"), (std::vector<std::string>{"P1", "P2"}));
  dac::TUniQuery q;
  db.Select(q, "SELECT [Status] FROM *database*.[process] WHERE [Id]='P1'");
  EXPECT_EQ(q.FieldByName("Status").AsInteger(), 70);

  const std::string bad = "SELECT [Nope] FROM *database*.[process]";
  try {
    db.Select(q, bad);
    ADD_FAILURE() << "no exception";
  } catch (const EStatementFailed& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("(DBs)Error:  ", 0), 0u) << what;
    // The server's reason, never the statement nor the database's name.
    EXPECT_NE(what.find("Nope"), std::string::npos) << what;
    EXPECT_EQ(what.find("SQL:"), std::string::npos) << what;
    EXPECT_EQ(what.find(Db().Entity()), std::string::npos) << what;
  }
  try {
    TStatements(session, "plain", TAnswerForm::Plain).Execute("UPDATE *database*.[nowhere] SET [a]=1 WHERE 1=1");
    ADD_FAILURE() << "no exception";
  } catch (const EStatementFailed& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error:  ", 0), 0u) << e.what();
  }
  // A read that may fail counts as no rows, and leaves the dataset closed.
  db.Select(q, "SELECT [Id] FROM *database*.[process]");
  EXPECT_FALSE(db.TrySelect(q, bad));
  EXPECT_FALSE(q.Active());
  EXPECT_TRUE(db.TrySelect(q, "SELECT [Id] FROM *database*.[process] WHERE [Id]='P2'"));
  EXPECT_EQ(q.RecordCount(), 1);

  // The same outcomes as the texts a caller stores.
  EXPECT_EQ(StatementsAnswer([&] { db.Execute("UPDATE *database*.[process] SET [Status]=11 WHERE [Id]='P2'"); }), "OK");
  const std::string answer = StatementsAnswer([&] {
    db.Execute("UPDATE *database*.[process] SET [Status]=12 WHERE [Id]='P2'");
    db.Select(q, bad);
    db.Execute("UPDATE *database*.[process] SET [Status]=13 WHERE [Id]='P2'");
  });
  EXPECT_EQ(answer.rfind("(DBs)Error:  ", 0), 0u) << answer;
  EXPECT_EQ(db.SelectIds("SELECT [Status] FROM *database*.[process] WHERE [Id]='P2'"), std::vector<std::string>{"12"})
      << "the statements after the failed one did not run";
}

// What a failure carries, by the runner's form: a refused statement its
// stored answer and, apart, the server's own message (what outcome columns
// that keep "the exception's message" store, without the statement and the
// entity's database it names); a lost link its answer in the same form, as
// the pass's reason.
TEST_F(StatementsTest, WhatAFailureCarriesByTheForm) {
  const struct Case {
    TAnswerForm form;
    bool lost;
    const char* opening;
  } cases[] = {
      {TAnswerForm::Db, false, "(DBs)Error:  "},
      {TAnswerForm::Plain, false, "Error:  "},
      {TAnswerForm::Db, true, "(DBs)Error:  "},
      {TAnswerForm::Plain, true, "Error:  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.opening) + (c.lost ? " lost link" : " refused"));
    const TStatements db(session, "statements_test", c.form);
    if (c.lost) KillLink();
    try {
      db.Execute("UPDATE *database*.[nowhere] SET [a]=1 WHERE 1=1");
      ADD_FAILURE() << "no exception";
    } catch (const dac::EDBConnectionError& e) {
      EXPECT_TRUE(c.lost);
      EXPECT_EQ(std::string(e.what()).rfind(std::string(c.opening) + " EDBConnectionError,", 0), 0u) << e.what();
    } catch (const EStatementFailed& e) {
      EXPECT_FALSE(c.lost);
      EXPECT_EQ(std::string(e.what()).rfind(c.opening, 0), 0u) << e.what();
      EXPECT_EQ(e.ServerMessage(), "Table '" + Db().Entity() + ".nowhere' doesn't exist");
      EXPECT_EQ(FailureMessage(e), e.ServerMessage());
    }
  }
  EXPECT_EQ(FailureMessage(ERefusal("sin archivo")), "sin archivo");
}

// A runner on the database object a service routine is handed runs with the
// parameters set on it (here by the session's statements before it); a
// script's query names its record by "*currentid*", which reads back as
// given, quotes and all.
TEST_F(StatementsTest, OnTheDatabaseObjectAndForAScriptsRecord) {
  TStatements(session, "session").Execute("DELETE FROM *database*.[process]");
  const TStatements db(session.KVXDatabase(), "database_object", TAnswerForm::Plain);
  db.Execute("INSERT INTO *database*.[process] ([Id],[Status]) VALUES ('P''1',10),('P2',70)");
  EXPECT_EQ(db.SelectIds("SELECT [Id] FROM *database*.[process] ORDER BY [Id]"),
            (std::vector<std::string>{"P'1", "P2"}));
  try {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Nope] FROM *database*.[process]");
    ADD_FAILURE() << "no exception";
  } catch (const EStatementFailed& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error:  ", 0), 0u) << e.what();
  }
  EXPECT_THROW(db.Session(), std::logic_error);

  dac::TUniQuery q;
  const std::string script = "SELECT [Status] FROM *database*.[process] WHERE [Id]='*currentid*'";
  ASSERT_TRUE(TStatements(session, "script").TrySelectFor(q, script, "P'1"));
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("Status").AsInteger(), 10);
  EXPECT_TRUE(db.TrySelectFor(q, script, "P2' OR '1'='1"));
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_FALSE(db.TrySelectFor(q, "SELECT [Nope] FROM *database*.[process] WHERE [Id]='*currentid*'", "P2"));
  EXPECT_FALSE(q.Active());
}

// The statement's marks are expanded, the bound bytes never: a file holding
// "*database*" or a quote is stored as it is.
TEST_F(StatementsTest, BoundBytesKeepTheirMarks) {
  const TStatements db(session, "statements_test");
  db.Execute("DELETE FROM *database*.[process]");
  db.Execute("INSERT INTO *database*.[process] ([Id],[Status]) VALUES ('B1',10)");
  const std::string file = "<x a='*database*'>[*currentid*]\\</x>\r\n\xEF\xBB";
  EXPECT_EQ(db.ExecuteWithBytes("UPDATE *database*.[process] SET [Delivery_File]=? WHERE [Id]='B1'", {file}), 1u);
  dac::TUniQuery q;
  db.Select(q, "SELECT [Delivery_File] FROM *database*.[process] WHERE [Id]='B1'");
  EXPECT_EQ(q.FieldByName("Delivery_File").AsBytes(), file);
  EXPECT_THROW(db.ExecuteWithBytes("UPDATE *database*.[process] SET [Nope]=?", {file}), EStatementFailed);
  KillLink();
  EXPECT_THROW(db.ExecuteWithBytes("UPDATE *database*.[process] SET [Delivery_File]=?", {file}),
               dac::EDBConnectionError);
}

// A lost link is no row's fault: the runner raises it as such, also where a
// failed read would count as no rows, and the row guard lets it end the
// pass; the next statement connects again.
TEST_F(StatementsTest, ALostLinkEndsThePassAnyOtherFailureTheRow) {
  const TStatements db(session, "statements_test");
  dac::TUniQuery q;
  KillLink();
  EXPECT_THROW(db.TrySelect(q, "SELECT 1 AS One"), dac::EDBConnectionError);
  KillLink();
  EXPECT_THROW(GuardRow([&] {
                 db.Execute("DELETE FROM *database*.[process] WHERE [Id]='none'");
                 return std::string("OK");
               }),
               dac::EDBConnectionError);
  EXPECT_EQ(db.SelectIds("SELECT 'again' AS A"), std::vector<std::string>{"again"});
  KillLink();
  EXPECT_THROW(GuardRow(
                   [&] {
                     db.Execute("DELETE FROM *database*.[process] WHERE [Id]='none'");
                     return std::string("OK");
                   },
                   kMessageOnly),
               dac::EDBConnectionError)
      << "a queue that keeps its own answer text still ends the pass on a lost link";
  EXPECT_EQ(db.SelectIds("SELECT 'again' AS A"), std::vector<std::string>{"again"});
  KillLink();
  EXPECT_THROW(StatementsAnswer([&] { db.Execute("DELETE FROM *database*.[process] WHERE [Id]='none'"); }),
               dac::EDBConnectionError)
      << "a caller that stores the answer as a text still ends the pass on a lost link";
  EXPECT_EQ(db.SelectIds("SELECT 'again' AS A"), std::vector<std::string>{"again"});

  struct Case {
    const char* what;
    std::function<std::string()> work;
    std::string answer;
  } cases[] = {
      {"an answer", [] { return std::string("OK Send"); }, "OK Send"},
      {"a failed statement",
       [&]() -> std::string {
         TStatements(session, "guard", TAnswerForm::Plain).Execute("DELETE FROM *database*.[nowhere] WHERE 1=1");
         return "OK";
       },
       "Error: Exception Error:  "},
      {"a dataset misuse",
       [&]() -> std::string {
         db.Select(q, "SELECT [Id] FROM *database*.[process]");
         q.FieldByName("Nope");
         return "OK";
       },
       "Error: EDatabaseError "},
      {"a standard error", []() -> std::string { throw std::out_of_range("index 3"); }, "Error: EListError index 3"},
      {"a process's refusal", []() -> std::string { throw ERowRefused("renglón 4"); }, "Error: Exception renglón 4"},
      {"a value that does not convert", []() -> std::string { throw EValueConvertError("'x' no es un número"); },
       "Error: EConvertError 'x' no es un número"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GuardRow(c.work).rfind(c.answer, 0), 0u) << GuardRow(c.work);
  }

  // A queue whose stored answers never named the class keeps its text.
  const auto refused = []() -> std::string { throw ERowRefused("renglón 4"); };
  EXPECT_EQ(GuardRow(refused, kMessageOnly), "Error: renglón 4");
  const std::string refused_statement = GuardRow(cases[1].work, kMessageOnly);
  EXPECT_EQ(refused_statement.rfind("Error:  ", 0), 0u) << "one opening: " << refused_statement;
  EXPECT_EQ(GuardRow(refused, TRowFailureText{"Error: except ", false}), "Error: except renglón 4");
  EXPECT_EQ(GuardRow([] { return std::string("OK Send"); }, kMessageOnly), "OK Send");

  // A caller that tells the failure itself: the row the work had reached,
  // an error of its own raised in its place, the failure raised on as it
  // is; never a lost link.
  int row = 0;
  const auto at_row = [&](const std::exception& e) {
    return "Error en renglón " + std::to_string(row) + ": " + e.what();
  };
  EXPECT_EQ(GuardRow(
                [&]() -> std::string {
                  row = 7;
                  throw ERowRefused("sin cuenta");
                },
                at_row),
            "Error en renglón 7: sin cuenta");
  EXPECT_EQ(GuardRow([] { return 3; }, [](const std::exception&) { return 0; }), 3);
  EXPECT_THROW(
      GuardRow([]() -> std::string { throw ERowRefused("x"); },
               [](const std::exception& e) -> std::string { throw EKVXError(std::string("(4) ") + e.what()); }),
      EKVXError);
  EXPECT_THROW(GuardRow([]() -> std::string { throw EValueConvertError("x"); },
                        [](const std::exception&) -> std::string { throw; }),
               EValueConvertError);
  KillLink();
  EXPECT_THROW(GuardRow(
                   [&] {
                     db.Execute("DELETE FROM *database*.[process] WHERE [Id]='none'");
                     return std::string("OK");
                   },
                   at_row),
               dac::EDBConnectionError);
}

// A rollback that fails on a live link must not leave the server inside the
// transaction (the next unit could not start) nor a savepoint's changes
// inside the outer transaction (its commit would keep them): the link is
// closed, the server drops everything, the next unit connects again.
TEST_F(StatementsTest, AFailedRollbackLeavesNothingOfTheWork) {
  const TStatements db(session, "unit_of_work_test");
  db.Execute("DELETE FROM *database*.[process]");
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "a savepoint inside an outer unit" : "a unit of its own");
    {
      std::optional<TUnitOfWork> outer;
      if (nested) {
        outer.emplace(session, "outer");
        db.Execute("INSERT INTO *database*.[process] ([Id],[Status]) VALUES ('OUTER',10)");
      }
      {
        TUnitOfWork unit(session, "unit");
        db.Execute("INSERT INTO *database*.[process] ([Id],[Status]) VALUES ('INNER',10)");
        platform::ArmFault(platform::FaultPoint::DbExecute, 1);
        unit.Rollback();
        platform::DisarmAllFaults();
      }
      EXPECT_FALSE(session.KVXDatabase().DBConnection()->Connected());
      if (outer) {
        EXPECT_ANY_THROW(outer->Commit());
      }
    }
    TUnitOfWork next(session, "next");
    EXPECT_TRUE(db.SelectIds("SELECT [Id] FROM *database*.[process]").empty());
    next.Commit();
  }
}

// A batch commits every so many rows: what it committed stays when a later
// row's work is dropped or left open, the rest is gone.
TEST_F(StatementsTest, ABatchCommitsEverySoManyRows) {
  const TStatements db(session, "batch_test");
  db.Execute("DELETE FROM *database*.[process]");
  auto insert = [&](const std::string& id) {
    db.Execute("INSERT INTO *database*.[process] ([Id],[Status]) VALUES (" + SQLLiteral(id) + ",10)");
  };
  const std::string ids = "SELECT [Id] FROM *database*.[process] ORDER BY [Id]";
  {
    TBatchedWork batch(session, "batch", 2);
    EXPECT_FALSE(batch.IsOpen());
    std::vector<bool> committed;
    for (const char* id : {"B1", "B2", "B3", "B4", "B5"}) {
      batch.Unit();
      insert(id);
      committed.push_back(batch.RowDone());
    }
    EXPECT_EQ(committed, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_TRUE(batch.IsOpen());
    batch.Drop();  // B5's work
    EXPECT_FALSE(batch.IsOpen());
    batch.Unit();
    insert("B6");
    batch.Commit();
    batch.Commit();  // nothing open: nothing to do
    batch.Unit();
    insert("B7");  // left open: the batch rolls it back as it goes
  }
  EXPECT_EQ(db.SelectIds(ids), (std::vector<std::string>{"B1", "B2", "B3", "B4", "B6"}));

  // Inside a caller's unit the batch's commits are savepoints: the caller's
  // rollback takes them too.
  {
    TUnitOfWork outer(session, "outer");
    TBatchedWork batch(session, "batch", 1);
    batch.Unit();
    insert("N1");
    EXPECT_TRUE(batch.RowDone());
    outer.Rollback();
  }
  EXPECT_EQ(db.SelectIds(ids).size(), 5u);
}

}  // namespace
}  // namespace kvx::process
