// The frame around a queued request on the test MariaDB: what one row's
// work leaves by the frame's description (a table of cases), which rows a
// selection works and in what order, a lost link that ends the pass with
// the rows still queued, and the writes of a request that goes on.
#include "process/KVX.RequestFrame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "support/TestSession.h"

namespace kvx::process {
namespace {

struct FixedClock : TKVXClock {
  TDateTime Now() override { return EncodeDateTime(2024, 3, 5, 9, 30, 0); }
  void Sleep(int) override {}
};

class RequestFrameTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    db.Execute("DELETE FROM *database*.[process]");
  }
  void Row(const std::string& id, const std::string& type, int status, const std::string& requested,
           const std::string& p0 = "") {
    db.Execute(SQLInsertStatement("process", {{"Id", SQLLiteral(id)},
                                              {"Process_Type", SQLLiteral(type)},
                                              {"Company", SQLLiteral("C01")},
                                              {"Status", SQLLiteral(status)},
                                              {"Parameters_0", SQLLiteral(p0)},
                                              {"Request_DateTime", SQLLiteral(requested)}}));
  }
  // What the work writes: its row's Parameters_5.
  void Mark(const TRequest& r) {
    db.Execute("UPDATE *database*.[process] SET [Parameters_5]='worked' WHERE [Id]=" + SQLLiteral(r.Id()));
  }
  // Status, Last_Status_Info, whether the work's mark stayed, and whether a
  // delivery time was written, of row `id`.
  std::string Stored(const std::string& id) {
    dac::TUniQuery q;
    db.Select(q, "SELECT * FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
    if (q.IsEmpty()) return "gone";
    return q.FieldByName("Status").AsString() + " [" + q.FieldByName("Last_Status_Info").AsString() + "]" +
           (q.FieldByName("Parameters_5").AsString() == "worked" ? " worked" : "") +
           (q.FieldByName("Delivery_DateTime").IsNull() ? "" : " delivered");
  }
  void KillLink() {
    dac::TUniQuery q;
    db.Select(q, "SELECT CONNECTION_ID() AS C");
    dac::TUniConnection killer;
    zzz::test::TestDatabases::Connect(killer);
    killer.ExecSQL("KILL CONNECTION " + q.FieldByName("C").AsString());
  }

  FixedClock clock;
  TKVXServerController controller;
  TKVXUserSession session;
  TStatements db{session, "request_frame_test", TAnswerForm::Plain};
};

TEST_F(RequestFrameTest, WhatARowLeavesByTheFrame) {
  const TRequestSelection queue{"Q"};
  const TRequestFrame with{"frame_test"};
  const TRequestFrame alone{"frame_test", TFinishFields::All, {}, TOutcomeLanding::AloneAfterRollback};
  const TRequestFrame message_only{"frame_test", TFinishFields::All, kMessageOnly};
  const TRequestFrame no_time{"frame_test", TFinishFields::WithoutDeliveryTime};
  const auto answers = [&](std::string answer) {
    return [this, answer](const TRequest& r) -> std::optional<std::string> {
      Mark(r);
      return answer;
    };
  };
  const auto raises = [&](const TRequest& r) -> std::optional<std::string> {
    Mark(r);
    throw ERefusal("sin archivo");
  };
  struct Case {
    const char* what;
    TRequestFrame frame;
    TRequestWork work;
    std::optional<std::string> answer;
    std::string stored;
  } cases[] = {
      {"done, with the work", with, answers("OK Send"), "OK Send", "70 [OK Send] worked delivered"},
      {"failed, with the work", with, answers("Error: Sin datos"), "Error: Sin datos",
       "9 [Error: Sin datos] worked delivered"},
      {"raised: the work undone, the kit's text", with, raises, "Error: Exception sin archivo",
       "9 [Error: Exception sin archivo] delivered"},
      {"raised, the queue's own text", message_only, raises, "Error: sin archivo",
       "9 [Error: sin archivo] delivered"},
      {"done, alone", alone, answers("OK"), "OK", "70 [OK] worked delivered"},
      {"failed, alone after the rollback", alone, answers("Error: Sin datos"), "Error: Sin datos",
       "9 [Error: Sin datos] delivered"},
      {"raised, alone after the rollback", alone, raises, "Error: Exception sin archivo",
       "9 [Error: Exception sin archivo] delivered"},
      {"no delivery time", no_time, answers("OK"), "OK", "70 [OK] worked"},
      {"the work wrote its outcome itself", with,
       [&](const TRequest& r) -> std::optional<std::string> {
         Mark(r);
         r.Touch(db, "pasada 1");
         return std::nullopt;
       },
       "", "10 [pasada 1] worked delivered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.Execute("DELETE FROM *database*.[process]");
    Row("R", "Q", 10, "2024-01-01");
    EXPECT_EQ(RunRequest(session, db, "R", queue, c.frame, c.work), c.answer);
    EXPECT_EQ(Stored("R"), c.stored);
  }
  // A row gone or no longer in the selection is not taken.
  EXPECT_EQ(RunRequest(session, db, "none", queue, with, answers("OK")), std::nullopt);
  EXPECT_EQ(RunRequest(session, db, "R", queue, with, answers("OK")), "OK") << "a standing request is taken again";
  EXPECT_EQ(RunRequest(session, db, "R", queue, with, answers("OK")), std::nullopt) << "done already";
  EXPECT_EQ(RunRequest(session, db, "R", TRequestSelection{"", {}}, with, answers("OK")), "OK")
      << "a row its caller names, at any status";
}

// Oldest first, at the selection's statuses, meeting its condition, up to
// its limit; a row the work of an earlier one took or removed is skipped;
// the failed rows' answers are joined.
TEST_F(RequestFrameTest, TheRowsASelectionWorks) {
  Row("C", "Q", 11, "2024-01-03", "x");
  Row("B", "Q", 10, "2024-01-02", "x");
  Row("A", "Q", 10, "2024-01-01", "x");
  Row("D", "Q", 10, "2024-01-04", "y");
  Row("E", "Q", 9, "2024-01-01", "x");
  Row("F", "P", 10, "2024-01-01", "x");
  Row("G", "Q", 10, "2024-01-05", "x");
  Row("H", "Q", 10, "2024-01-06", "x");
  Row("I", "Q", 10, "2024-01-07", "x");
  const TRequestSelection rows{"Q", {TProcessStatus::Queued, TProcessStatus::StepOne}, "[Parameters_0]='x'", 5};
  EXPECT_EQ(TRequest::Selected(db, rows), (std::vector<std::string>{"A", "B", "C", "G", "H"}));
  std::vector<std::string> worked;
  const std::string answer =
      RunRequests(session, db, rows, TRequestFrame{"frame_test"}, [&](const TRequest& r) -> std::optional<std::string> {
        worked.push_back(r.Id());
        if (r.Id() == "A") db.Execute("DELETE FROM *database*.[process] WHERE [Id]='B'");
        if (r.Id() == "C") db.Execute("UPDATE *database*.[process] SET [Status]=70 WHERE [Id]='G'");
        if (r.Id() == "H") throw ERefusal("no");
        return r.Id() == "C" ? "Error: C" : "OK";
      });
  EXPECT_EQ(worked, (std::vector<std::string>{"A", "C", "H"}));
  EXPECT_EQ(answer, "|Error: C|Error: Exception no");
  EXPECT_EQ(Stored("I"), "10 []") << "beyond the limit";
  EXPECT_EQ(RunRequests(session, db, TRequestSelection{"P"}, TRequestFrame{"frame_test"},
                        [](const TRequest&) -> std::optional<std::string> { return "OK"; }),
            "OK");
}

// A lost link is no row's fault: the pass ends, the work is undone and
// every row stays queued for the next pass, whatever the landing.
TEST_F(RequestFrameTest, ALostLinkEndsThePassWithTheRowsQueued) {
  for (const TOutcomeLanding landing : {TOutcomeLanding::WithTheWork, TOutcomeLanding::AloneAfterRollback}) {
    db.Execute("DELETE FROM *database*.[process]");
    Row("A", "Q", 10, "2024-01-01");
    Row("B", "Q", 10, "2024-01-02");
    const TRequestFrame frame{"frame_test", TFinishFields::All, {}, landing};
    EXPECT_THROW(RunRequests(session, db, TRequestSelection{"Q"}, frame,
                             [&](const TRequest& r) -> std::optional<std::string> {
                               Mark(r);
                               KillLink();
                               Mark(r);
                               return "OK";
                             }),
                 dac::EDBConnectionError);
    EXPECT_EQ(Stored("A"), "10 []");
    EXPECT_EQ(Stored("B"), "10 []");
  }
}

// A work that takes a lost link for an ordinary failure, answering it or
// writing the row's failure itself, leaves no outcome either: the link
// connects again only once the row's unit has ended.
TEST_F(RequestFrameTest, ALostLinkAnsweredByTheWorkLeavesTheRowQueued) {
  const auto answered = [&](const TRequest& r) -> std::optional<std::string> {
    try {
      Mark(r);
      KillLink();
      Mark(r);
      return "OK";
    } catch (const std::exception& e) {
      return std::string("Error: ") + e.what();
    }
  };
  const auto written = [&](const TRequest& r) -> std::optional<std::string> {
    try {
      KillLink();
      Mark(r);
    } catch (const std::exception&) {
      db.Execute("UPDATE *database*.[process] SET [Status]=9 WHERE [Id]=" + SQLLiteral(r.Id()));
    }
    return std::nullopt;
  };
  for (const TOutcomeLanding landing : {TOutcomeLanding::WithTheWork, TOutcomeLanding::AloneAfterRollback}) {
    for (const TRequestWork& work : {TRequestWork(answered), TRequestWork(written)}) {
      db.Execute("DELETE FROM *database*.[process]");
      Row("A", "Q", 10, "2024-01-01");
      const TRequestFrame frame{"frame_test", TFinishFields::All, {}, landing};
      EXPECT_THROW(RunRequests(session, db, TRequestSelection{"Q"}, frame, work), dac::EDBConnectionError);
      EXPECT_EQ(Stored("A"), "10 []");
    }
  }
}

// The writes of a request that goes on: none ends it but the step.
TEST_F(RequestFrameTest, ProgressTouchAndStep) {
  Row("R", "Q", 10, "2024-01-01");
  const TRequest r = *TRequest::Read(db, "R");
  r.Progress(db, "Empleado 1 de 3");
  EXPECT_EQ(Stored("R"), "10 [Empleado 1 de 3]");
  r.Touch(db);
  EXPECT_EQ(Stored("R"), "10 [Empleado 1 de 3] delivered");
  r.Step(db, TProcessStatus::StepTwo);
  EXPECT_EQ(Stored("R"), "12 [Empleado 1 de 3] delivered");
  r.Step(db, TProcessStatus::StepThree, true);
  EXPECT_EQ(Stored("R"), "13 [] delivered");
  r.Progress(db, std::string(TRequest::kInfoBytes, 'x') + "y");
  dac::TUniQuery q;
  db.Select(q, "SELECT [Last_Status_Info] FROM *database*.[process] WHERE [Id]='R'");
  EXPECT_EQ(q.FieldByName("Last_Status_Info").AsString(), std::string(TRequest::kInfoBytes, 'x'));
  r.Progress(db, "");
  db.Select(q, "SELECT [Last_Status_Info] FROM *database*.[process] WHERE [Id]='R'");
  EXPECT_TRUE(q.FieldByName("Last_Status_Info").IsNull());
  r.Progress(db, "|Cortado", true);
  EXPECT_EQ(Stored("R"), "13 [|Cortado]");
}

}  // namespace
}  // namespace kvx::process
