// The inbox's INI texts turned into emission work: the posting and
// cancelling rules as a table on the test MariaDB, and the sales text's
// concept split, renumbering and totals.
#include "process/inbox/processInBox_SendToEInvoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/SessionValue.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::EValueConvertError;
using kvx::process::inbox::TProcessInBox_SendToEInvoice;
using P = TProcessInBox_SendToEInvoice;

std::string Read(const std::string& ini, const std::string& section, const std::string& key) {
  return kvx::ReadIniTextValue(ini, section, key, "<none>");
}

// ---- posting and cancelling ----------------------------------------------

class PostDraftTest : public zzz::test::DatabaseSuite {
 protected:
  // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
  // asked for here before the session is touched. Each derived suite repeats the question for the
  // same reason.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // The checks below count and list the table without a WHERE, so a row left by an earlier test
    // would change their answers.
    Exec("DELETE FROM *database*.[electronic_invoice]");
    process.SetKVXUserSession(&session);
  }
  // ASSERT_EQ leaves only this helper, not the test that called it: a failed statement is recorded
  // with its SQL and the caller goes on. The query object x is shared, so each call replaces what
  // the last one held.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }
  // Puts an invoice of company C01 in place without going through the post. An empty uuid is
  // stored as NULL, and Last_Status starts as 'before', a mark that shows later whether the
  // process wrote that column.
  void Stored(const std::string& id, const std::string& unique_id, int status, const std::string& uuid) {
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Status],[UUID],[Type_Code],"
        "[Last_Status]) VALUES (" +
        SQLLiteral(id) + ",'C01'," + SQLLiteral(unique_id) + "," + SQLLiteral(status) + "," +
        (uuid.empty() ? std::string("NULL") : SQLLiteral(uuid)) + ",'ECfdi33In','before')");
  }
  // Every row as "Id|Status|Last_Status|Source_Id", by Id.
  std::string Rows() {
    // CONCAT gives NULL as soon as one argument is NULL, and GROUP_CONCAT leaves NULLs out, so
    // without the IFNULLs a row with no Source_Id would vanish from the list instead of showing an
    // empty field.
    return Value(
        "SELECT GROUP_CONCAT(CONCAT([Id],'|',[Status],'|',IFNULL([Last_Status],''),'|',"
        "IFNULL([Source_Id],'')) ORDER BY [Id] SEPARATOR ' ; ') FROM *database*.[electronic_invoice]");
  }

  // Members are destroyed in reverse order: the process goes before the session it points to, and
  // the session before the controller it was given. Keep this order when adding members.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  TProcessInBox_SendToEInvoice process;
};

// Each case stores its earlier invoices under F-1 of C01, makes one call for the same F-1 and C01,
// and compares the answer and what the table then holds. The status decides: 10 is refused as in
// process, 15, 70 and 75 as already generated, and 9 is queued again only when it has no UUID. A
// cancellation is accepted from 70 alone and moves the row to 15.
TEST_F(PostDraftTest, PostingAndCancellingAsATable) {
  struct Before {
    std::string id;
    int status;
    std::string uuid;
  };
  // An empty rows field has two readings, told apart by the answer: with "OK" one new invoice is
  // expected, with an error no invoice at all.
  struct Case {
    const char* what;
    std::vector<Before> before;
    bool cancel;
    std::string answer;
    std::string rows;  // "" when a new row was added (checked apart)
  } cases[] = {
      {"new", {}, false, "OK", ""},
      {"queued: in process", {{"A", 10, ""}}, false, "Error: Ya existe previamente EnProceso", "A|10|before|"},
      {"stamped", {{"A", 70, "U1"}}, false, "Error: Ya existe previamente Generado", "A|70|before|"},
      {"cancellation asked", {{"A", 15, "U1"}}, false, "Error: Ya existe previamente Generado", "A|15|before|"},
      {"cancelled", {{"A", 75, "U1"}}, false, "Error: Ya existe previamente Generado", "A|75|before|"},
      {"failed without UUID: queued again on its Id", {{"A", 9, ""}}, false, "OK", "A|10|OK Reintentamos|IN1"},
      {"failed with a UUID", {{"A", 9, "U1"}}, false, "Error: Ya existe previamente", "A|9|before|"},
      {"cancel stamped", {{"A", 70, "U1"}}, true, "OK", "A|15|before|"},
      {"cancel cancelled", {{"A", 75, "U1"}}, true, "Error: Previamente cancelada", "A|75|before|"},
      {"cancel failed", {{"A", 9, ""}}, true, "Error: Status/Cancelación", "A|9|before|"},
      {"cancel asked already",
       {{"A", 15, "U1"}},
       true,
       "Error: Otro registro EnProceso de cancelación",
       "A|15|before|"},
      {"cancel nothing", {}, true, "Error: No se encuentra la factura a cancelar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM *database*.[electronic_invoice]");
    // The key and company are those of the call below, so the lookup meets exactly these rows.
    for (const Before& b : c.before) Stored(b.id, "F-1", b.status, b.uuid);
    EXPECT_EQ(process.ExecutePostCFDI_Draft("F-1", "[Comprobante]\r\nSerie=F\r\n", "C01", "IN1", "ECfdi33Eg", c.cancel),
              c.answer);
    if (!c.rows.empty()) {
      // A row still reading "before" with no Source_Id shows that a refusal left it alone. An
      // accepted cancellation changes the status but keeps both columns, while a retry overwrites
      // both: 9 becomes 10, with "OK Reintentamos" and IN1.
      EXPECT_EQ(Rows(), c.rows);
    } else if (c.answer == "OK") {
      // The query has no WHERE and reads one value, which is enough because the table was emptied
      // and this case stored nothing beforehand. The INI text must come back with its line breaks
      // unchanged.
      EXPECT_EQ(Value("SELECT CONCAT([Company],'|',[Unique_Id],'|',[Type_Code],'|',[Source_Type],'|',[Status],'|',"
                      "[Last_Status],'|',[Source_Id],'|',[Source_Text]) FROM *database*.[electronic_invoice]"),
                "C01|F-1|ECfdi33Eg|File|10|OK|IN1|[Comprobante]\r\nSerie=F\r\n");
    } else {
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "0");
    }
  }
}

// The apostrophe in the unique id has to survive both the lookup and the insert; if it were stored
// differently from how it is searched, the second call would not find the first one's row.
TEST_F(PostDraftTest, TheSameTextTwiceThenStampedAndNoUniqueId) {
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C01", "IN1", "ECfdi33In", false), "OK");
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C01", "IN2", "ECfdi33In", false),
            "Error: Ya existe previamente EnProceso");
  // No WHERE is needed: the second call was refused, so one row exists at this point.
  Exec("UPDATE *database*.[electronic_invoice] SET [Status]=70");
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C01", "IN3", "ECfdi33In", false),
            "Error: Ya existe previamente Generado");
  // Another company's document of the same unique id is its own.
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C02", "IN4", "ECfdi33In", false), "OK");
  // Without a unique id every text is a new document.
  EXPECT_EQ(process.ExecutePostCFDI_Draft("", "ini", "C01", "IN5", "ECfdi33In", false), "OK");
  EXPECT_EQ(process.ExecutePostCFDI_Draft("", "ini", "C01", "IN6", "ECfdi33In", false), "OK");
  // One row for O'Brien-1 in C01, one in C02 and two without a unique id make 4; the two refused
  // calls added none.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "4");
}

// A statement of the post that fails: the lookup's refusal answers the
// database's own text, a write's the post's fixed text, and a lost link is
// no answer at all: it is raised, for the pass to end with its row queued.
TEST_F(PostDraftTest, AFailedStatementOfThePost) {
  // The statement text picks where the failure falls and lost picks its kind: a refused statement,
  // or a connection killed under it.
  struct Case {
    const char* what;
    const char* statement;  // a text of the statement that fails
    bool lost;
    std::string answer;  // the answer's opening; "" for raised
  } cases[] = {
      {"the lookup refused", "SELECT", false, "Error:  "},
      {"the write refused", "INSERT", false, "Error: Except ExecutePostCFDI_Draft"},
      {"the link lost at the lookup", "SELECT", true, ""},
      {"the link lost at the write", "INSERT", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM *database*.[electronic_invoice]");
    // Asked before the hook is set, and again in each case, because after a killed link the
    // session works on another connection with another id.
    const std::string link = Value("SELECT CONNECTION_ID()");
    // The hook sees the text of each statement on the session's connection, so the failure can be
    // placed on the post's own lookup or insert. Both words must be in the text; statements on
    // other tables pass untouched.
    session.KVXDatabase().DBConnection()->Monitor = [&](std::string_view sql) {
      if (sql.find("electronic_invoice") == std::string_view::npos || sql.find(c.statement) == std::string_view::npos)
        return;
      if (c.lost) {
        // The kill comes from a second connection, which does not carry this hook, so the KILL
        // statement does not call it again.
        dac::TUniConnection killer;
        zzz::test::TestDatabases::Connect(killer);
        killer.ExecSQL("KILL CONNECTION " + link);
      } else {
        // A count of 1 makes the next execution fail, which is the statement the hook has just
        // been told about.
        platform::ArmFault(platform::FaultPoint::DbExecute, 1);
      }
    };
    // A raised connection error is turned into an empty answer, so the table can use "" for
    // "raised". Any other exception is not caught here and fails the test.
    std::string answer;
    try {
      answer = process.ExecutePostCFDI_Draft("F-1", "ini", "C01", "IN1", "ECfdi33Eg", false);
    } catch (const dac::EDBConnectionError&) {
      answer = "";
    }
    // The hook must go before the count below: that SELECT also names electronic_invoice and would
    // set off the same failure again. The lambda also holds references to c and link, which end
    // with this turn of the loop.
    session.KVXDatabase().DBConnection()->Monitor = nullptr;
    platform::DisarmAllFaults();
    // Only the opening is compared, since what follows in a refusal is the database's wording.
    // With an expected "" this check passes for any answer, so the next one is what proves that
    // the call raised.
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << answer;
    EXPECT_EQ(answer.empty(), c.answer.empty()) << answer;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "0");
  }
}

// ---- the queues -------------------------------------------------------------

class InboxQueueTest : public PostDraftTest {
 protected:
  // Adds an empty inbox and one series to the posting fixture. Next_Number holds the last folio
  // given: starting at 41, the next automatic folio is 42 and the counter then reads 42.
  void SetUp() override {
    PostDraftTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* table : {"files_inbox", "series"}) Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('S1','C01','F',41)");
    // Both parameter texts start empty, so a switch is on only in the test that sets it.
    session.ParametersGlobalSet("");
    session.ParametersDatabaseSet("");
  }
  // A fault that was armed but never reached would otherwise strike a statement of a later test.
  void TearDown() override { platform::DisarmAllFaults(); }
  // The defaults make a plain create row waiting at 10. All rows get the same upload time, so that
  // column cannot tell one from another in a test that adds several.
  void Inbox(const std::string& id, const std::string& text, const std::string& action = "CFDCreate",
             const std::string& layout = "Ini1", int status = 10) {
    Exec(
        "INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[File_Text],[Status],"
        "[Upload_DateTime]) VALUES (" +
        SQLLiteral(id) + ",'C01'," + SQLLiteral(action) + "," + SQLLiteral(layout) + "," + SQLLiteral(text) + "," +
        SQLLiteral(status) + ",'2026-01-02 03:04:05')");
  }
  // A row never answered has a NULL Last_Status, shown as an empty last field, as in
  // "CFDCreate|10|".
  std::string Outcome(const std::string& id) {
    return Value(
        "SELECT CONCAT([Action],'|',[Status],'|',IFNULL([Last_Status],'')) FROM *database*.[files_inbox] "
        "WHERE [Id]=" +
        SQLLiteral(id));
  }
  // The argument is pasted into CONCAT as SQL, so it is a list of columns and quoted separators.
  // There is no WHERE: use it only while the table holds a single invoice.
  std::string Invoice(const std::string& columns) {
    return Value("SELECT CONCAT(" + columns + ") FROM *database*.[electronic_invoice]");
  }
};

// The lines passed in land inside [Comprobante], before [Emisor] opens, and each must end in its
// own line break. Text added after the result falls under [Emisor] unless it opens a section of
// its own.
std::string Ini33(const std::string& comprobante) {
  return "[Comprobante]\r\nVersion=3.3\r\nSerie=F\r\nFecha=2026/01/02T10:11:12\r\nTipoDeComprobante=I\r\n" +
         comprobante + "[Emisor]\r\nCodigopostal=99999\r\n";
}

TEST_F(InboxQueueTest, AnAutoFolioIsTakenWithItsPostingAndNotWithoutIt) {
  Inbox("IN1", Ini33("Folio=*AUTO*\r\n"));
  EXPECT_EQ(process.Execute_Bulk(), "");
  EXPECT_EQ(Outcome("IN1"), "CFDCreate|70|OK");
  EXPECT_EQ(Value("SELECT [Next_Number] FROM *database*.[series]"), "42");
  // The unique id is the series and folio joined, F and 42, because the text gives no IdUnico. The
  // folio is also written into the stored text in place of *AUTO*.
  EXPECT_EQ(Invoice("[Unique_Id],'|',[Type_Code],'|',[Status],'|',[Source_Type],'|',[Source_Id]"),
            "F42|ECfdi33In|10|File|IN1");
  EXPECT_NE(Invoice("[Source_Text]").find("Folio=42\r\n"), std::string::npos);

  // The same document again: refused, and its folio is not spent.
  Inbox("IN2", Ini33("Folio=*AUTO*\r\nIdUnico=F42\r\n"));
  // IN1 is already at 70, so this pass has only IN2 to take. Its IdUnico names the invoice posted
  // above, which still stands at 10.
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("IN2"), "CFDCreate|9|Error: Ya existe previamente EnProceso");
  EXPECT_EQ(Value("SELECT [Next_Number] FROM *database*.[series]"), "42");

  // A commit that fails keeps nothing: the series, no invoice, the row
  // waiting at 10.
  Exec("DELETE FROM *database*.[electronic_invoice]");
  // Back to 41, so that a folio kept by mistake would show as 42 after the failed commit.
  Exec("UPDATE *database*.[series] SET [Next_Number]=41");
  Inbox("IN3", Ini33("Folio=*AUTO*\r\n"));
  // The next commit fails, so the folio, the invoice and the row's outcome, if they share that
  // transaction, must all be gone together. The row stays at 10 with no Last_Status, ready for
  // another pass.
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  process.Execute_Bulk();
  EXPECT_EQ(Value("SELECT [Next_Number] FROM *database*.[series]"), "41");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "0");
  EXPECT_EQ(Outcome("IN3"), "CFDCreate|10|");
}

TEST_F(InboxQueueTest, RowsOfTheCreateQueueAsATable) {
  // A conversion reports failure through the text it returns, not by raising: a text with "bad32"
  // gives an error message, which becomes the row's Last_Status at 9. Other texts only have their
  // version number changed.
  process.Converters.Ini32To33 = [](const std::string& t) {
    return t.find("bad32") != std::string::npos ? std::string("Error al crear archivo In133")
                                                : kvx::ReplaceAll(t, "Version=3.2", "Version=3.3");
  };
  process.Converters.FillSatIni33 = [](const std::string& t) { return t; };
  // The session was set up as E1, the second name in this list, so the case of the mailbox credit
  // note also covers the blank after the semicolon.
  session.ParametersGlobalSet("[processInBox_SendToEInvoice]\r\nNCBuzonEntities=X9; E1\r\n");
  process.Converters.Ext3ToIni32 = nullptr;  // a road whose conversion is missing waits for it
  // Most texts are made from Ini33 by replacing a few characters. The first case looks up the type
  // letter's position in Ini33(""), which is also right for the longer text because the added
  // lines come after TipoDeComprobante.
  struct Case {
    const char* what;
    std::string text, layout;
    int status;
    std::string outcome, code;  // code: the invoice's Type_Code, "" for none
  } cases[] = {
      {"lower-case i", Ini33("Folio=1\r\n").replace(Ini33("").find("=I\r\n") + 1, 1, "i"), "Ini1", 10,
       "CFDCreate|70|OK", "ECfdi33In"},
      {"X", kvx::ReplaceAll(Ini33("Folio=1\r\n"), "=I\r\n", "=X\r\n"), "Ini1", 10, "CFDCreate|70|OK", "ECfdi33*"},
      {"a 2.2 egreso", kvx::ReplaceAll(kvx::ReplaceAll(Ini33("Folio=1\r\n"), "3.3", "2.2"), "=I\r\n", "=x\r\n"), "Ini1",
       10, "CFDCreate|70|OK", "Ecfdi22*"},
      {"a retention", Ini33("Folio=1\r\n") + "[Retenciones]\r\nVersion=1.0\r\n", "Ini1", 10, "CFDCreate|70|OK",
       "ECfdiRet"},
      {"a 3.2 converted", kvx::ReplaceAll(Ini33("Folio=1\r\n"), "3.3", "3.2"), "INI1", 10, "CFDCreate|70|OK",
       "ECfdi33In"},
      {"a 3.2 whose conversion fails", kvx::ReplaceAll(Ini33("Folio=bad32\r\n"), "3.3", "3.2"), "Ini1", 10,
       "CFDCreate|9|Error al crear archivo In133", ""},
      {"no Fecha", "[Comprobante]\r\nVersion=3.3\r\n", "Ini1", 10, "CFDCreate|9|Error: Archivo In1 mal formado", ""},
      {"30 February", kvx::ReplaceAll(Ini33("Folio=1\r\n"), "01/02", "02/30"), "Ini1", 10,
       "CFDCreate|9|Error: EConvertError '2026/02/30T10:11:12' is not a valid date and time", ""},
      {"an unknown layout", Ini33("Folio=1\r\n"), "Xml", 10, "CFDCreate|9|Error: Archivo In1 mal formado", ""},
      {"ext3 waits for its converter", "x", "ext3", 10, "CFDCreate|10|Pendiente: Ext3ToIni32 no disponible", ""},
      {"a mailbox credit note",
       kvx::ReplaceAll(Ini33("Folio=1\r\n"), "=I\r\n", "=E\r\n") + "[Extras]\r\nExtrasTexto1=nc buzon\r\n", "Ini1", 10,
       "CFDCreate|75|OK NC BUZON", ""},
      {"another credit note becomes a document INI row at 10",
       kvx::ReplaceAll(Ini33("Folio=1\r\n"), "=I\r\n", "=E\r\n"), "Ini1", 11, "PSCreate|10|OK PSCreate", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both tables are emptied so that the id IN1 can be used again and the type code read below
    // can only come from this case.
    Exec("DELETE FROM *database*.[files_inbox]");
    Exec("DELETE FROM *database*.[electronic_invoice]");
    Inbox("IN1", c.text, "CFDCreate", c.layout, c.status);
    process.Execute_Bulk();
    EXPECT_EQ(Outcome("IN1"), c.outcome);
    // MAX over no rows is NULL, which IFNULL turns into the "" that stands for no invoice.
    EXPECT_EQ(Value("SELECT IFNULL(MAX([Type_Code]),'') FROM *database*.[electronic_invoice]"), c.code);
  }
  // Reads the row left by the last case, the credit note turned into a PSCreate row, whose text
  // must have been rewritten as well. A case added after it would break this check.
  EXPECT_NE(Value("SELECT [File_Text] FROM *database*.[files_inbox]").find("TipoDocumento=SC"), std::string::npos);
}

TEST_F(InboxQueueTest, ACancellationWaitsForItsInvoice) {
  // Status 12 with status=0 in the text makes this row a cancellation. Serie F and Folio 7 give
  // the unique id F7, which no invoice has yet.
  Inbox("IN1", Ini33("Folio=7\r\nstatus=0\r\n"), "CFDCreate", "Ini1", 12);
  process.Execute_Bulk();
  // TIMESTAMPDIFF counts whole minutes, so a retry set 30 minutes ahead reads 29 as soon as a
  // second has passed; hence the range. The expected "12|1|1" is the status, one retry and a true
  // BETWEEN.
  EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Retries],'|',TIMESTAMPDIFF(MINUTE,NOW(),[Next_Retry]) BETWEEN 29 AND "
                  "30) FROM *database*.[files_inbox]"),
            "12|1|1");
  const std::string last = Value("SELECT [Last_Status] FROM *database*.[files_inbox]");
  // The search starts with a blank because the stored text has something in front of the error, so
  // only the message itself is compared.
  EXPECT_NE(last.find(" Error: No se encuentra la factura a cancelar"), std::string::npos) << last;
  // Not yet due: left alone.
  process.Execute_Bulk();
  EXPECT_EQ(Value("SELECT [Retries] FROM *database*.[files_inbox]"), "1");
  // Its invoice stamped and the time come: cancelled.
  Stored("A", "F7", 70, "U1");
  // Moving Next_Retry into the past makes the row due without waiting half an hour.
  Exec("UPDATE *database*.[files_inbox] SET [Next_Retry]=NOW() - INTERVAL 1 MINUTE");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("IN1"), "CFDCreate|70|OK");
  EXPECT_EQ(Rows(), "A|15|before|");
}

// Cancellations that wait for their invoice hold back no row queued after
// them, however many there are.
TEST_F(InboxQueueTest, WaitingCancellationsHoldNoLaterRowBack) {
  std::string values;
  // Ids run from W1000 to W1299, all four digits, so their text order is their numeric order and
  // every one sorts before X1. With Next_Retry half an hour ahead none of them is due.
  for (int i = 0; i < 300; ++i) {
    values += std::string(values.empty() ? "" : ",") + "(" + SQLLiteral("W" + std::to_string(1000 + i)) +
              ",'C01','CFDCreate','Ini1',12,'2026-01-02 03:04:05',1,NOW() + INTERVAL 30 MINUTE)";
  }
  Exec("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[Status],[Upload_DateTime],"
       "[Retries],[Next_Retry]) VALUES " +
       values);
  Inbox("X1", Ini33("Folio=8\r\n"));
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("X1"), "CFDCreate|70|OK");
  // Retries still at 1 on all 300 rows shows that the pass did not try them, besides having
  // reached X1.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[files_inbox] WHERE [Status]=12 AND [Retries]=1"), "300");
}

// These rows ask for a conversion alone. Success replaces File_Text with the converted text and
// sets 70, an error text sets 9, and a missing converter leaves the row at 10 with a note saying
// which one it waits for.
TEST_F(InboxQueueTest, ServiceQueues) {
  Inbox("A1", "ok", "Ini32To33");
  Inbox("A2", "bad", "Ini32To33");
  Inbox("B1", "text", "FillSatIni33");
  process.Converters.Ini32To33 = [](const std::string& t) {
    return t == "bad" ? std::string("Error al crear archivo In133") : t + "33";
  };
  process.Converters.FillSatIni33 = nullptr;  // not installed: the row waits
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("A1"), "Ini32To33|70|OK");
  EXPECT_EQ(Value("SELECT [File_Text] FROM *database*.[files_inbox] WHERE [Id]='A1'"), "ok33");
  EXPECT_EQ(Outcome("A2"), "Ini32To33|9|Error al crear archivo In133");
  EXPECT_EQ(Outcome("B1"), "FillSatIni33|10|Pendiente: FillSatIni33 no disponible");

  // A sales text that cannot be split ends at 9 naming the value; the next
  // row goes on.
  session.ParametersDatabaseSet("[processInBox_SendToEInvoice]\r\nSeparateNegative=TRUE\r\n");
  Inbox("C1", "[Concepto1]\r\nImporte=1\r\nDescuento=\r\n", "CreateSI33");
  Inbox("C2", "[Concepto1]\r\nImporte=1\r\n", "CreateSI33");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("C1"),
            "CreateSI33|9|Error: EConvertError '' is not a valid floating point value ([Concepto1] Descuento)");
  EXPECT_EQ(Outcome("C2"), "CreateSI33|70|OK");
}

// The built-in INI conversions read the entity's parameters when they run.
TEST_F(InboxQueueTest, TheInstalledConversionsUseTheEntitysParameters) {
  // The issuer of A1 has this same RFC and its concept names an Aduana but no pedimento, so the
  // fixed pedimento is used. The other settings fill gaps in B2 and C1.
  session.ParametersDatabaseSet(
      "[processInBox_SendToEInvoice]\r\nFixedIssuerRFC=EKU9003173C9\r\nFixedIssuerPedimento=163920016001234\r\n"
      "LugarExpedicion=64000\r\nUsoCFDI=G03\r\nCFDI33_Autofill_values=TRUE\r\n");
  Inbox("A1", "[Emisor]\r\nRfc=EKU9003173C9\r\n[Concepto1]\r\nCantidad=1\r\nAduana=Nuevo Laredo\r\n", "Ini32To33");
  Inbox("B1", "[Comprobante]\r\nFecha=\r\n", "FillSatIni33");
  Inbox("B2", "[Comprobante]\r\nFecha=2021-05-31T14:30:00\r\n", "FillSatIni33");
  Inbox("C1", Ini33("Folio=5\r\n"));
  // A 3.2 text whose IEPS has an amount: no document whose taxes no longer
  // add up is posted.
  Inbox("C2",
        "[Comprobante]\r\nVersion=3.2\r\nFecha=2026-01-02T10:11:12\r\n[ImpuestoTraslado1]\r\nImpuesto=IEPS\r\n"
        "Importe=5\r\n");
  process.Execute_Bulk();
  auto text = [&](const std::string& id) {
    return Value("SELECT [File_Text] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(id));
  };
  EXPECT_EQ(Outcome("A1"), "Ini32To33|70|OK");
  // The fixed pedimento 163920016001234 is cut into 2, 2, 4 and 7 digits, 16, 39, 2001 and
  // 6001234, joined by two blanks.
  EXPECT_EQ(Read(text("A1"), "Concepto1", "InformacionAduaneraNumeroPedimento"), "16  39  2001  6001234");
  EXPECT_EQ(Outcome("B1"), "FillSatIni33|9|ERROR");
  EXPECT_EQ(Outcome("B2"), "FillSatIni33|70|OK");
  EXPECT_EQ(Read(text("B2"), "Comprobante", "LugarExpedicion"), "64000");
  EXPECT_NE(Read(text("B2"), "Comprobante", "Fecha"), "2021/05/31T14:30:00");  // too old to stamp: now
  // A 3.3 text taken with the autofill switch on.
  EXPECT_EQ(Outcome("C1"), "CFDCreate|70|OK");
  // Invoice has no WHERE, so this relies on C2 being refused: the table then holds the invoice of
  // C1 alone.
  const std::string posted = Invoice("[Source_Text]");
  EXPECT_EQ(Read(posted, "Receptor", "UsoCFDI"), "G03");
  EXPECT_EQ(Read(posted, "Comprobante", "LugarExpedicion"), "64000");
  EXPECT_EQ(Outcome("C2"),
            "CFDCreate|9|Error al crear archivo In133: impuesto trasladado IEPS de 5.00 sin lugar en CFDI 3.3");
}

// ---- sales documents from the "CreateSI33" rows -------------------------------

std::string SalesIni(const std::string& tipo, const std::string& folio, const std::string& concepts) {
  // SubTotal and Total are fixed whatever the concepts add up to. The receiver's RFC is the
  // generic one for foreigners, shared by many customers, so the name has to tell them apart; its
  // apostrophe and accent also exercise quoting and encoding.
  return "[Comprobante]\r\nVersion=3.3\r\nSerie=A\r\nFolio=" + folio +
         "\r\nFecha=2026-02-30T10:00:00\r\n"
         "TipoDeComprobante=" +
         tipo +
         "\r\nSubTotal=100\r\nTotal=116\r\nMoneda=\r\nTipoCambio=\r\n"
         "[Emisor]\r\nRFC=EKU9003173C9\r\n"
         "[Receptor]\r\nRFC=XEXX010101000\r\nNombre=O'Brien & Cía\r\n"
         "[Extras]\r\nExtrasTexto01=CLI7\r\n" +
         concepts;
}
std::string Concept(int n, const std::string& importe) {
  // Quantity 1 keeps ValorUnitario equal to Importe, also when negative. The description c1, c2
  // and so on keeps the original number, so a line can be traced back after renumbering.
  return "[Concepto" + std::to_string(n) + "]\r\nCantidad=1\r\nValorUnitario=" + importe + "\r\nImporte=" + importe +
         "\r\nDescripcion=c" + std::to_string(n) + "\r\n";
}

class InboxSalesTest : public InboxQueueTest {
 protected:
  void SetUp() override {
    InboxQueueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Emptying next_numbers makes both document counters start afresh, so the first invoice and
    // the first credit note are each number 1.
    for (const char* table : {"purchases_sales_master", "purchases_sales_detail", "next_numbers",
                              "contacts_legal_entities", "attachments", "xx_contacts_external", "currencies"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR1','C01','MXN')");
  }
  // Each document as "Type|Number|Our_Reference|Currency|Exchange|lines".
  std::string Documents() {
    // The inner query lists the lines of each document as description=subtotal. Its IFNULL
    // matters: a document with no lines would otherwise make the whole CONCAT NULL and drop out of
    // the list.
    return Value(
        "SELECT GROUP_CONCAT(CONCAT([Type_Code],'|',[Number],'|',[Our_Reference],'|',[Currency_Id],'|',"
        "[Currency_Exchange],'|',IFNULL((SELECT GROUP_CONCAT(d.[Description],'=',d.[Document_Subtotal] ORDER BY "
        "d.[Line]) FROM *database*.[purchases_sales_detail] d WHERE d.[Purchases_Sales_Id]=m.[Id]),'')) "
        "ORDER BY [Type_Code],[Number] SEPARATOR ' ; ') FROM *database*.[purchases_sales_master] m");
  }
};

TEST_F(InboxSalesTest, InvoicesAndCreditNotes) {
  // A gap in the concepts ends the lines; the date that does not exist
  // takes now; empty Moneda and TipoCambio give MXN at 1.
  Inbox("R1", SalesIni("I", "1024", Concept(1, "60") + Concept(2, "40") + Concept(4, "9")), "CreateSI33");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("R1"), "CreateSI33|70|OK A-1024");
  // Concepts 1, 2 and 4 were sent: reading stops at the missing 3, so the 9 of concept 4 is not a
  // line. The internal number is 1, while the reference A-1024 comes from Serie and Folio.
  EXPECT_EQ(Documents(), "SI|1|A-1024|CUR1|1.0000|c1=60.0000,c2=40.0000");
  EXPECT_EQ(Value("SELECT CONCAT(IFNULL([Sales_Invoice],''),'|',IFNULL([Sales_CreditNote],'')) FROM "
                  "*database*.[next_numbers]"),
            "1|");
  EXPECT_EQ(Value("SELECT [Name] FROM *database*.[contacts_legal_entities]"), "O'Brien & Cía");
  EXPECT_EQ(Value("SELECT CONCAT([Description],'|',LEFT([File_Name],5),'|',LEFT([File],15)) FROM "
                  "*database*.[attachments]"),
            "In133|In133|[Comprobante]\r\n");

  // Again: refused, nothing more written.
  Inbox("R2", SalesIni("I", "1024", Concept(1, "60")), "CreateSI33");
  // A lower-case e is a credit note numbered by its own counter; P is no
  // sales document.
  Exec("UPDATE *database*.[next_numbers] SET [Sales_CreditNote]=7");
  Inbox("R3", SalesIni("e", "1025", Concept(1, "5")), "CreateSI33");
  Inbox("R4", SalesIni("P", "1026", Concept(1, "5")), "CreateSI33");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("R2"), "CreateSI33|9|Error: El documento ya existe");
  EXPECT_EQ(Outcome("R3"), "CreateSI33|70|OK A-1025");
  // Only the first 25 characters are compared, up to "(SYS"; the wording after that is left open.
  EXPECT_EQ(Outcome("R4").substr(0, 25), "CreateSI33|9|Error:  (SYS");
  EXPECT_EQ(Documents(), "SC|8|A-1025|CUR1|1.0000|c1=5.0000 ; SI|1|A-1024|CUR1|1.0000|c1=60.0000,c2=40.0000");
  // The foreign receiver with a known name is found again.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[contacts_legal_entities]"), "1");
}

TEST_F(InboxSalesTest, MixedSignsMakeACreditNoteAndAnInvoice) {
  session.ParametersDatabaseSet("[processInBox_SendToEInvoice]\r\nSeparateNegative=true\r\n");
  // With the switch on, 100 and 0 go to the invoice and -30 to the credit note, where it becomes
  // 30. Both documents keep the reference A-1, and the row's answer is a plain OK without a
  // number.
  Inbox("R1", SalesIni("I", "1", Concept(1, "100") + Concept(2, "-30") + Concept(3, "0")), "CreateSI33");
  Inbox("R2", SalesIni("I", "2", Concept(1, "-5")), "CreateSI33");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("R1"), "CreateSI33|70|OK");
  // All negative: the credit note, and still an invoice of no concept.
  EXPECT_EQ(Outcome("R2"), "CreateSI33|70|OK");
  // The concept priced at zero shows as 0.0100 because the totals step gives it a price of one
  // cent. Credit notes and invoices each count 1 and 2 on their own.
  EXPECT_EQ(Documents(),
            "SC|1|A-1|CUR1|1.0000|c2=30.0000 ; SC|2|A-2|CUR1|1.0000|c1=5.0000 ; "
            "SI|1|A-1|CUR1|1.0000|c1=100.0000,c3=0.0100 ; SI|2|A-2|CUR1|1.0000|");
}

TEST_F(InboxSalesTest, TheFixedIssuersCustomerIsFoundByCodeAndAFailureLeavesNothing) {
  session.ParametersDatabaseSet("[processInBox_SendToEInvoice]\r\nFixedIssuerRFC=EKU9003173C9\r\n");
  // Neither the tax id nor the name matches the text, so only the code CLI7, sent as
  // ExtrasTexto01, can lead to K1.
  Exec(
      "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Code],[Tax_Id],[Name]) VALUES "
      "('K1','C01','CLI7','OTRO','Old')");
  Exec("INSERT INTO *database*.[xx_contacts_external] ([Id],[Code],[email]) VALUES ('X1','CLI7','c@example.com')");
  Inbox("R1", SalesIni("I", "1", Concept(1, "1")), "CreateSI33");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("R1"), "CreateSI33|70|OK A-1");
  // The contact keeps its Id but takes the name and tax id from the text, and the email from the
  // external contact with the same code.
  EXPECT_EQ(Value("SELECT CONCAT([Id],'|',[Name],'|',[Tax_Id],'|',[email]) FROM "
                  "*database*.[contacts_legal_entities]"),
            "K1|O'Brien & Cía|XEXX010101000|c@example.com");
  EXPECT_EQ(Value("SELECT [Customer_Supplier_Contact_Legal_Entity_Id] FROM *database*.[purchases_sales_master]"), "K1");

  // A statement that fails half-way keeps nothing of the document.
  Inbox("R2", SalesIni("I", "2", Concept(1, "1") + Concept(2, "2")), "CreateSI33");
  // The eighth execution from here fails, counting whatever the pass runs before the document. A
  // statement added to or removed from that path moves the point of failure, so check that it
  // still falls inside the document's writes.
  platform::ArmFault(platform::FaultPoint::DbExecute, 8);
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("R2").substr(0, 26), "CreateSI33|9|Error:  (DBs)");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master]"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_detail]"), "1");
  // The number taken for the failed document is given back too: the counter stays at 1, and the
  // master and detail rows are those of R1.
  EXPECT_EQ(Value("SELECT [Sales_Invoice] FROM *database*.[next_numbers]"), "1");
}

// ---- the value cleaner and the sales text's concepts ------------------------

TEST(InboxIniText, StripSeparators) {
  // Quotes, commas and blanks are removed, but a tab is kept. A decimal comma would be lost in the
  // same way as a thousands comma.
  EXPECT_EQ(P::StripSeparators("\"1, 234.50\""), "1234.50");
  EXPECT_EQ(P::StripSeparators("a\tb"), "a\tb");
}

// One concept of each sign and one at zero. Concept 2 is negative in every field that is filled,
// so each of them must be turned positive, and its retention slot has an empty base next to an
// amount that is no number.
const std::string kMixed =
    "[Comprobante]\r\nTipoDeComprobante=I\r\nSubTotal=70\r\nTotal=70\r\n"
    "[Concepto1]\r\nCantidad=1\r\nValorUnitario=100\r\nImporte=100\r\nImpuestosTraslado1Base=100\r\n"
    "ImpuestosTraslado1Importe=16\r\n"
    "[Concepto2]\r\nCantidad=-2\r\nValorUnitario=-15\r\nImporte=-30\r\nDescuento=-1.5\r\n"
    "ImpuestosTraslado1Base=-30\r\nImpuestosTraslado1Importe=-4.8\r\nImpuestosRetencion1Base=\r\n"
    "ImpuestosRetencion1Importe=oops\r\n"
    "[Concepto3]\r\nCantidad=1\r\nValorUnitario=0\r\nImporte=0\r\n";

TEST(InboxIniText, SplitByTheSignOfTheAmount) {
  // The flag picks the side: false keeps the negative concepts and turns the type into E, true
  // keeps the others and leaves the type I.
  const std::string negative = P::SplitConceptsBySign(kMixed, false);
  EXPECT_EQ(kvx::ReadIniTextValue(negative, "Comprobante", "TipoDeComprobante", ""), "E");
  EXPECT_FALSE(negative.find("[Concepto1]") != std::string::npos || negative.find("[Concepto3]") != std::string::npos);
  // Made positive; the retention slot is not in use (no base), so its
  // amount is not read.
  inifiles::TMemIniFile store;
  kvx::IniSetText(store, negative);
  // The whole section is compared, so a field that lost its order, kept its sign or was added
  // without need would show.
  EXPECT_EQ(kvx::IniReadSectionValues(store, "Concepto2"),
            "Cantidad=2\r\nValorUnitario=15\r\nImporte=30\r\nDescuento=1.5\r\nImpuestosTraslado1Base=30\r\n"
            "ImpuestosTraslado1Importe=4.8\r\nImpuestosRetencion1Base=\r\nImpuestosRetencion1Importe=oops\r\n");

  const std::string positive = P::SplitConceptsBySign(kMixed, true);
  EXPECT_EQ(Read(positive, "Comprobante", "TipoDeComprobante"), "I");
  EXPECT_EQ(Read(positive, "Concepto1", "Importe"), "100");
  EXPECT_EQ(Read(positive, "Concepto1", "Descuento"), "0");  // added
  EXPECT_EQ(Read(positive, "Concepto3", "Importe"), "0");    // zero counts as positive
  EXPECT_EQ(Read(positive, "Concepto2", "Importe"), "<none>");

  // Renumbered: concepts 1 and 3 become 1 and 2, in order.
  const std::string renumbered = P::RenumberConcepts(positive);
  // The split keeps the old numbers, leaving a gap at 2. Since reading a sales text stops at the
  // first missing concept, renumbering is what keeps concept 3 from being lost.
  EXPECT_EQ(Read(renumbered, "Concepto1", "ValorUnitario"), "100");
  EXPECT_EQ(Read(renumbered, "Concepto2", "ValorUnitario"), "0");
  EXPECT_EQ(Read(renumbered, "Concepto3", "Importe"), "<none>");

  const std::string none_negative = "[Concepto1]\r\nImporte=5\r\n";
  // The two sides differ when nothing is left: the negative side returns an empty text, so no
  // credit note is made, while the positive side below returns a text with just the type. That is
  // how an all-negative sale still yields an invoice without lines.
  EXPECT_EQ(P::SplitConceptsBySign(none_negative, false), "");
  const std::string all_negative = P::SplitConceptsBySign("[Concepto1]\r\nImporte=-5\r\n", true);
  EXPECT_EQ(all_negative, "[Comprobante]\r\nTipoDeComprobante=I\r\n\r\n");
}

TEST(InboxIniText, AnAmountThatIsNoNumberStopsTheText) {
  // The three texts fail on an empty discount, a decimal comma and a tax amount. The last is read
  // because its slot has a base of 1, unlike a slot whose base is empty.
  for (const char* text :
       {"[Concepto1]\r\nValorUnitario=1\r\nImporte=1\r\nDescuento=\r\n",
        "[Concepto1]\r\nValorUnitario=1\r\nImporte=1,5\r\n",
        "[Concepto1]\r\nValorUnitario=1\r\nImporte=1\r\nImpuestosTraslado2Base=1\r\nImpuestosTraslado2Importe=x\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(P::SplitConceptsBySign(text, true), EValueConvertError);
    EXPECT_THROW(P::RecalcIniTotals(text), EValueConvertError);
  }
  try {
    P::RecalcIniTotals("[Concepto1]\r\nValorUnitario=12,50\r\n");
    ADD_FAILURE();
  } catch (const EValueConvertError& e) {
    // The message must quote the offending value as written, since it ends up in the inbox row for
    // whoever corrects the text.
    EXPECT_NE(std::string(e.what()).find("'12,50'"), std::string::npos) << e.what();
  }
}

TEST(InboxIniText, RenumberingTouchesOnlyConceptHeaders) {
  // A header counts only when its bracket opens the line, so " [Concepto9]" stays as it is, while
  // [ConceptoX] is renumbered although no digit follows. LF and a lone CR both come out as CRLF, a
  // line of blanks becomes empty, and the last line gains an ending.
  EXPECT_EQ(P::RenumberConcepts("[Comprobante]\nA=1\n   \n[Concepto7]\n [Concepto9]\r[ConceptoX]\r\nB=2"),
            "[Comprobante]\r\nA=1\r\n\r\n[Concepto1]\r\n [Concepto9]\r\n[Concepto2]\r\nB=2\r\n");
}

TEST(InboxIniText, TotalsFromTheConcepts) {
  // Old totals are wrong on purpose, so that reading them back shows which were replaced. SubTotal
  // is 12.50 + 7.25 = 19.75 and the transferred tax 2 + 1.16 + 0 = 3.16. Transfer slot 1 has the
  // code 002, so its 9 is overwritten; the retention slot has none, so its 7 stays.
  const std::string ini = P::RecalcIniTotals(
      "[Comprobante]\r\nSubTotal=1\r\n"
      "[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1Importe=9\r\n"
      "ImpuestosRetencion1Importe=7\r\n"
      "[Concepto1]\r\nCantidad=1\r\nValorUnitario=12.50\r\nImporte=12.50\r\nImpuestosTraslado1Base=12.5\r\n"
      "ImpuestosTraslado1Importe=2\r\nImpuestosRetencion1Base=12.5\r\nImpuestosRetencion1Importe=0.25\r\n"
      "[Concepto2]\r\nCantidad=1\r\nValorUnitario=7.25\r\nImporte=7.25\r\nImpuestosTraslado1Base=7.25\r\n"
      "ImpuestosTraslado1Importe=1.16\r\n"
      "ImpuestosTraslado2Base=7.25\r\nImpuestosTraslado2Importe=0\r\n");
  EXPECT_EQ(Read(ini, "Comprobante", "SubTotal"), "19.75");
  EXPECT_NE(ini.find("SubTotal=19.75"), std::string::npos);  // the key keeps its spelling
  EXPECT_EQ(Read(ini, "Comprobante", "Descuento"), "0");
  EXPECT_EQ(Read(ini, "Comprobante", "Total"), "22.66");  // 19.75 + 3.16 - 0.25
  EXPECT_EQ(Read(ini, "Impuestos", "ImpuestosTraslado1Importe"), "3.16");
  // A retained slot without a tax code keeps its amount, but counts.
  EXPECT_EQ(Read(ini, "Impuestos", "ImpuestosRetencion1Importe"), "7");
  EXPECT_EQ(Read(ini, "Impuestos", "TotalImpuestosRetenidos"), "0.25");
  EXPECT_EQ(Read(ini, "Impuestos", "TotalImpuestosTrasladados"), "3.16");
  // A zero-rate slot of a priced concept keeps its base.
  EXPECT_EQ(Read(ini, "Concepto2", "ImpuestosTraslado2Base"), "7.25");

  // The text has neither [Comprobante] nor [Impuestos]: the totals section is created, but no tax
  // slot is made up for an unknown code. The tax still counts in the total, 19.75 + 3.16 = 22.91.
  const std::string plain = P::RecalcIniTotals(
      "[Concepto1]\r\nValorUnitario=12.5\r\nImporte=12.50\r\nImpuestosTraslado1Base=12.5\r\n"
      "ImpuestosTraslado1Importe=2\r\n"
      "[Concepto2]\r\nValorUnitario=7.25\r\nImporte=7.25\r\nImpuestosTraslado1Base=7.25\r\nImpuestosTraslado1Importe=1."
      "16\r\n");
  EXPECT_EQ(Read(plain, "Comprobante", "Subtotal"), "19.75");
  EXPECT_EQ(Read(plain, "Comprobante", "Total"), "22.91");
  EXPECT_EQ(Read(plain, "Impuestos", "ImpuestosTraslado1Importe"), "<none>");  // no tax code
}

TEST(InboxIniText, AConceptGivenAwayIsPricedAtOneCent) {
  // A price of 0 becomes 0.01 and the amount follows from the quantity: 3 x 0.01 = 0.03, which
  // also replaces the zero tax base. Concepts 2 and 3 have no Importe at all and receive one.
  const std::string ini = P::RecalcIniTotals(
      "[Concepto1]\r\nCantidad=3\r\nValorUnitario=0\r\nImporte=0\r\nImpuestosTraslado1Base=0\r\n"
      "ImpuestosTraslado1Importe=0\r\n"
      "[Concepto2]\r\nCantidad=0.005\r\nValorUnitario=0\r\n"
      "[Concepto3]\r\nCantidad=0.015\r\nValorUnitario=0\r\n");
  EXPECT_EQ(Read(ini, "Concepto1", "ValorUnitario"), "0.01");
  EXPECT_EQ(Read(ini, "Concepto1", "Importe"), "0.03");
  EXPECT_EQ(Read(ini, "Concepto1", "ImpuestosTraslado1Base"), "0.03");
  // Four decimals, halves to even: 0.00005 gives 0, 0.00015 gives 0.0002.
  EXPECT_EQ(Read(ini, "Concepto2", "Importe"), "0");
  EXPECT_EQ(Read(ini, "Concepto3", "Importe"), "0.0002");
  // The subtotal adds the rounded amounts: 0.03 + 0 + 0.0002 = 0.0302.
  EXPECT_EQ(Read(ini, "Comprobante", "Subtotal"), "0.0302");
}

}  // namespace
