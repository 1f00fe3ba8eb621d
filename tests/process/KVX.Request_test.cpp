// A `process` row as the processes work it, on the test MariaDB: the queued
// rows of one queue in request order, the row under its lock, its
// parameters read (a table of texts per reader), its outcome written once.
#include "process/KVX.Request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.Statements.h"
#include "support/TestSession.h"

namespace kvx::process {
namespace {

struct FixedClock : TKVXClock {
  TDateTime Now() override { return EncodeDateTime(2024, 3, 5, 9, 30, 0); }
  void Sleep(int) override {}
};

class RequestTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    db.Execute("DELETE FROM *database*.[process]");
  }
  // A row of `type` with Parameters_0 = `p0`.
  void Row(const std::string& id, const std::string& type, int status, const std::string& requested,
           const std::string& p0 = "") {
    db.Execute(SQLInsertStatement("process", {{"Id", SQLLiteral(id)},
                                              {"Process_Type", SQLLiteral(type)},
                                              {"Company", SQLLiteral("C01")},
                                              {"Status", SQLLiteral(status)},
                                              {"Parameters_0", SQLLiteral(p0)},
                                              {"Request_DateTime", SQLLiteral(requested)}}));
  }
  std::optional<TRequest> WithText(const std::string& p0) {
    db.Execute("DELETE FROM *database*.[process] WHERE [Id]='T'");
    Row("T", "Q", 10, "2024-01-01", p0);
    return TRequest::Read(db, "T");
  }

  FixedClock clock;
  TKVXServerController controller;
  TKVXUserSession session;
  TStatements db{session, "request_test"};
};

TEST_F(RequestTest, QueuedRowsOfOneQueueOldestFirstAndTakenOnce) {
  Row("B", "TrsyBalv01", 10, "2024-01-02 08:00:00");
  Row("A", "TrsyBalv01", 10, "2024-01-02 08:00:00");
  Row("C", "TrsyBalv01", 10, "2024-01-01 23:00:00");
  Row("D", "TrsyBalv01", 70, "2023-01-01");
  Row("E", "ImpPayment", 10, "2023-01-01");
  EXPECT_EQ(TRequest::QueuedIds(db, "TrsyBalv01"), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(TRequest::QueuedIds(db, "TrsyBalv01", "[Id]<>" + SQLLiteral("A")), (std::vector<std::string>{"C", "B"}));

  std::optional<TRequest> r = TRequest::LockQueued(db, "A", "TrsyBalv01");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Type(), "TrsyBalv01");
  EXPECT_EQ(r->Company(), "C01");
  EXPECT_FALSE(TRequest::LockQueued(db, "D", "TrsyBalv01")) << "done already";
  EXPECT_FALSE(TRequest::LockQueued(db, "Z", "TrsyBalv01")) << "gone";
  ASSERT_TRUE(TRequest::Read(db, "D"));
  EXPECT_EQ(TRequest::Read(db, "D")->Status(), 70);
  // For an operation that answers: the row, or what to answer instead.
  std::string answer;
  EXPECT_TRUE(TRequest::ReadOrAnswer(db, "D", "Error: No recs", answer));
  EXPECT_FALSE(TRequest::ReadOrAnswer(db, "Z", "Error: No recs", answer));
  EXPECT_EQ(answer, "Error: No recs");
}

// A lost link is no answer of the row: the read raises it and the row stays
// queued for the next pass (an answer here would be written as its outcome).
TEST_F(RequestTest, ALostLinkIsRaisedNotAnswered) {
  Row("L", "Q", 10, "2024-01-01");
  dac::TUniQuery q;
  db.Select(q, "SELECT CONNECTION_ID() AS C");
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  killer.ExecSQL("KILL CONNECTION " + q.FieldByName("C").AsString());
  std::string answer;
  EXPECT_THROW(TRequest::ReadOrAnswer(db, "L", "Error: No recs", answer), dac::EDBConnectionError);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(TRequest::Read(db, "L")->Status(), 10);
}

TEST_F(RequestTest, ParametersReadAsAsked) {
  const TDayForms iso_or_digits{{"yyyy-mm-dd", "yyyymmdd"}, true};
  const TDayForms digits_only{{"yyyymmdd"}, false};
  struct Case {
    std::string text;
    std::optional<int64_t> whole;
    std::optional<int> year, month;
    std::optional<TDateTime> day, day_digits;
    std::optional<Currency> amount;
  };
  const TDateTime mar5 = EncodeDate(2024, 3, 5);
  const Case cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {" 12 ", 12, 12, 12, std::nullopt, std::nullopt, Currency::FromInt(12)},
      {"0", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Currency()},
      {"13", 13, 13, std::nullopt, std::nullopt, std::nullopt, Currency::FromInt(13)},
      {"2024", 2024, 2024, std::nullopt, std::nullopt, std::nullopt, Currency::FromInt(2024)},
      {"20240305", 20240305, std::nullopt, std::nullopt, mar5, mar5, Currency::FromInt(20240305)},
      {"'2024-03-05'", std::nullopt, std::nullopt, std::nullopt, mar5, std::nullopt, std::nullopt},
      {"\"20240305\"", std::nullopt, std::nullopt, std::nullopt, mar5, std::nullopt, std::nullopt},
      {"20240230", 20240230, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Currency::FromInt(20240230)},
      {"2024/03/05", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"-1.5", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Currency::Parse("-1.5")},
      {"1e5", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"1,234.5", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"3000000000", 3000000000, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       Currency::FromInt(3000000000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    std::optional<TRequest> r = WithText(c.text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Text(0), c.text);
    EXPECT_EQ(r->Text(10), "") << "no such parameter";
    EXPECT_EQ(r->Whole(0), c.whole);
    const bool fits_int = c.whole && *c.whole >= INT32_MIN && *c.whole <= INT32_MAX;
    EXPECT_EQ(r->WholeInt(0), fits_int ? std::optional<int>(static_cast<int>(*c.whole)) : std::nullopt);
    EXPECT_EQ(r->Year(0), c.year);
    EXPECT_EQ(r->Month(0), c.month);
    EXPECT_EQ(r->Day(0, iso_or_digits), c.day);
    EXPECT_EQ(r->Day(0, digits_only), c.day_digits);
    EXPECT_EQ(r->Amount(0), c.amount);
  }
}

// The outcome: status by the answer, the whole answer where it fits and cut
// between characters where it does not, the session's now (or no time for
// a process that never wrote it, or wrote it for a done request only).
TEST_F(RequestTest, FinishWritesTheOutcomeOnce) {
  const std::string long_answer = "Error: " + std::string(65527, 'x') + "ñ" + "tail";  // "ñ" on the limit
  struct Case {
    std::string answer;
    TFinishFields fields;
    int status;
    std::string info;
    bool delivered;
  } cases[] = {
      {"OK", TFinishFields::All, 70, "OK", true},
      {"OK Send", TFinishFields::All, 70, "OK Send", true},
      {"Error: Sin archivo", TFinishFields::All, 9, "Error: Sin archivo", true},
      {"Nota", TFinishFields::WithoutDeliveryTime, 9, "Nota", false},
      {"OK", TFinishFields::DeliveryTimeWhenDone, 70, "OK", true},
      {"Error: Año y Mes", TFinishFields::DeliveryTimeWhenDone, 9, "Error: Año y Mes", false},
      {long_answer, TFinishFields::All, 9, long_answer.substr(0, 65534), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 20));
    db.Execute("DELETE FROM *database*.[process]");
    Row("F", "Q", 10, "2024-01-01");
    TRequest::LockQueued(db, "F", "Q")->Finish(db, c.answer, c.fields);
    dac::TUniQuery q;
    db.Select(q, "SELECT * FROM *database*.[process] WHERE [Id]='F'");
    EXPECT_EQ(q.FieldByName("Status").AsInteger(), c.status);
    EXPECT_EQ(q.FieldByName("Last_Status_Info").AsString(), c.info);
    EXPECT_EQ(q.FieldByName("Delivery_DateTime").IsNull(), !c.delivered);
    if (c.delivered) {
      EXPECT_EQ(q.FieldByName("Delivery_DateTime").AsDateTime(), clock.Now());
    }
  }
}

// A process that stores more of its outcome: the status follows the answer,
// never the longer telling stored beside it (a summary that opens with a
// file named "OK..." is still a failure), and its own columns land in the
// same write.
TEST_F(RequestTest, FinishWithItsOwnInfoAndColumns) {
  struct Case {
    std::string answer, info;
    int status;
  } cases[] = {
      {"Error:", "OK1.xml: Error: no es CFDI 3.2 ni 3.3, ", 9},
      {"OK", "OK", 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    db.Execute("DELETE FROM *database*.[process]");
    Row("F", "Q", 10, "2024-01-01 06:00:00");
    const std::optional<TRequest> r = TRequest::LockQueued(db, "F", "Q");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->RequestDateTime(), EncodeDateTime(2024, 1, 1, 6, 0, 0));
    r->Finish(db, c.answer, c.info, {{"Process_Time", "0.25"}, {"Delivery_File", SQLBytesLiteral("PK\x03")}});
    dac::TUniQuery q;
    db.Select(q, "SELECT * FROM *database*.[process] WHERE [Id]='F'");
    EXPECT_EQ(q.FieldByName("Status").AsInteger(), c.status);
    EXPECT_EQ(q.FieldByName("Last_Status_Info").AsString(), c.info);
    EXPECT_EQ(q.FieldByName("Process_Time").AsFloat(), 0.25);
    EXPECT_EQ(q.FieldByName("Delivery_File").AsBytes(), "PK\x03");
    EXPECT_EQ(q.FieldByName("Delivery_DateTime").AsDateTime(), clock.Now());
  }
}

// A day is only ever one of the forms asked for, whole: one separator
// throughout, digits only (no sign), blanks and control characters around
// forgiven, quotes only where allowed.
TEST(ReadRequestDay, OnlyTheFormsAskedFor) {
  const TDayForms dashes_slashes_digits{{"yyyy-mm-dd", "yyyy/mm/dd", "yyyymmdd"}, true};
  const TDayForms dashes_or_digits{{"yyyymmdd", "yyyy-mm-dd"}, false};
  const TDateTime mar5 = EncodeDate(2024, 3, 5);
  struct Case {
    std::string text;
    std::optional<TDateTime> quoted, bare;
  } cases[] = {
      {"2024/03/05", mar5, std::nullopt},
      {"'2024/03/05'", mar5, std::nullopt},
      {"\t2024-03-05\r\n", mar5, mar5},
      {"'2024-03-05'", mar5, std::nullopt},
      {"'2024-03-05\"", std::nullopt, std::nullopt},
      {"2024-03/05", std::nullopt, std::nullopt},
      {"2024-3-5", std::nullopt, std::nullopt},
      {"+0240305", std::nullopt, std::nullopt},
      {"-0240305", std::nullopt, std::nullopt},
      {"00000305", std::nullopt, std::nullopt},
      {"2024030", std::nullopt, std::nullopt},
      {"202403051", std::nullopt, std::nullopt},
      {"2024-03-05 00:00", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(ReadRequestDay(c.text, dashes_slashes_digits), c.quoted);
    EXPECT_EQ(ReadRequestDay(c.text, dashes_or_digits), c.bare);
  }
}

}  // namespace
}  // namespace kvx::process
