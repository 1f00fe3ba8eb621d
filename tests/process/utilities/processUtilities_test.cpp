// The utilities queue on the test MariaDB: the write-back rules and the
// joined answer, keywords matched exactly, a failure at every statement of a
// pass, the destructive commands (their refusals, their effects, their log),
// the copy of a year's journals between databases, the ledger auxiliaries
// sync, the status resets, the CFDI detail refreshes, the tax totals and
// fill, and the paid amounts' recomputation over several passes.
#include "process/utilities/processUtilities.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/treasury/processTreasury.h"
#include "support/DbFaultSweep.h"
#include "support/TestDatabase.h"
#include "support/TestSession.h"
#include "support/TreasuryFixture.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::utilities::TProcessUtilities;

// Stands in for the server's clock. Now() gives one fixed instant, so each time a pass writes can
// be compared as exact text, and Sleep() only records the milliseconds asked for, so a command
// that waits costs the suite no real time and a test can read how it waited.
struct HandClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 4, 2, 9, 0, 0); }
  void Sleep(int ms) override { sleeps.push_back(ms); }
  std::vector<int> sleeps;
};

// The instant of HandClock::Now() as the database gives it back as text. The two must be changed
// together, because most expected rows and log entries below end in this value.
constexpr const char* kNow = "2024-04-02 09:00:00";

// Base of the database tests here. SetUp leaves a small known entity, Utils() queues requests,
// Run() makes one pass over them, and Row(), Log() and LedgerState() read back what the pass wrote
// as one line of text. The later fixtures derive from it and add only the tables and records that
// their commands reach.
class UtilitiesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base SetUp leaves only that function, and this one would go
    // on without a usable database. Each derived SetUp repeats the check for the same reason
    // before it seeds anything.
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // The entity starts with empty parameters. CopyJournals reads its allowed databases from them,
    // so in this fixture information_schema is refused; CopyJournalsTest sets a list of its own.
    session.ParametersDatabaseSet("");
    // The expectations compare whole tables by count or by a joined list of Ids, so one row left
    // from elsewhere in these tables would change them.
    for (const char* table :
         {"process", "legal_entities", "database_config", "contacts_legal_entities", "gl_balances",
          "gl_journals_master", "gl_journals_detail", "gl_auxiliaries", "items", "projects", "taxes", "banks",
          "business_units", "cost_centers", "utilities_log", "purchases_sales_master", "treasury_master",
          "expenses_master", "payroll_paychecks_master"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    // These two are the companies of the entity. C01 is the one most requests name, C02 shows that
    // a command stays within its company, and C09 is used below as a company that does not exist.
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno'),('C02','Dos')");
    // E1 is the entity the session is opened for, and E0 is a neighbour whose text must not
    // change. E1's text holds the switch twice, once as its own line and once inside
    // "X=ProcessServer=off".
    Exec("INSERT INTO *database*.[database_config] ([Id],[Config_File]) VALUES ('E0','ProcessServer=off'),"
         "('E1'," + SQLLiteral("[Process]\r\nProcessServer=off\r\nX=ProcessServer=off") + ")");
  }
  // A sweep that stops halfway may leave a fault armed, and it would then strike the SetUp of
  // whichever test runs next.
  void TearDown() override { platform::DisarmAllFaults(); }

  // The assertion leaves only this helper: the test records a fatal failure with the statement's
  // text, but the caller goes on to its next line.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  // A "Utils" request; `keyword` "NULL" stores Null.
  void Utils(const std::string& id, const std::string& keyword, const std::string& company = "C01",
             const std::string& p1 = "", const std::string& p2 = "", const std::string& p3 = "", int status = 10) {
    // Requests are dated one minute apart in the order they are queued, from rows_: the first gets
    // 00:00:00, the third 00:02:00, the eleventh 00:10:00. The minute is padded to two digits. The
    // parameters go through SQLLiteral, so a test can pass quotes and other odd text as it stands.
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Parameters_3],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + ",'Utils'," + SQLLiteral(company) + "," + std::to_string(status) + "," +
         (keyword == "NULL" ? "NULL" : SQLLiteral(keyword)) + "," + SQLLiteral(p1) + "," + SQLLiteral(p2) + "," +
         SQLLiteral(p3) + ",'2024-04-01 00:" + (rows_ < 10 ? "0" : "") + std::to_string(rows_) + ":00')");
    ++rows_;
  }
  std::string Value(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() || q.Fields(0).IsNull() ? "<none>" : q.Fields(0).AsString();
  }
  // "Status|Last_Status_Info|Delivery_DateTime" of a request.
  std::string Row(const std::string& id) {
    // CONCAT_WS leaves out Null arguments together with their separator, so without COALESCE a row
    // that has no answer yet would shift its date into the second place. A request no pass has
    // touched reads "10|-|-".
    return Value("SELECT CONCAT_WS('|', [Status], COALESCE([Last_Status_Info],'-'), "
                 "COALESCE([Delivery_DateTime],'-')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // Each pass gets a new process object, as the only thing that may carry over from one pass to
  // the next is what stands in the database. The result is the joined answer of the pass.
  std::string Run() {
    TProcessUtilities p;
    p.SetKVXUserSession(&session);
    return p.Execute_Bulk();
  }
  // The ledger of C01 and C02: balances of 2024 and 2023, journals of every
  // status with their lines.
  void Ledger() {
    // Only B1 and B2 belong to both C01 and 2024. B3 differs by year and B4 by company, so a
    // delete that forgets either condition shows at once in LedgerState().
    Exec("INSERT INTO *database*.[gl_balances] ([Id],[Company],[Year],[Ledger],[Account],[Type],[Auxiliary]) "
         "VALUES ('B1','C01','2024','#','A1','CO','#'),('B2','C01','2024','#','A2','CO','#'),"
         "('B3','C01','2023','#','A1','CO','#'),('B4','C02','2024','#','A1','CO','#')");
    // The status of a journal and that of its lines are set apart on purpose: J09 is at 9 with
    // lines at 10, and J75 and K75 are at 75 with lines still at 70. A command that judged the
    // lines by their own status instead of their journal's would reach the wrong ones. The batch
    // "borrar" is shared by J75, K75 and J7B, which differ in company or status.
    const struct {
      const char *id, *company, *year, *status, *batch, *line_status;
    } journals[] = {
        {"J70", "C01", "2024", "70", "B", "70"}, {"J10", "C01", "2024", "10", "B", "10"},
        {"J11", "C01", "2024", "11", "B", "11"}, {"J09", "C01", "2024", "9", "B", "10"},
        {"J75", "C01", "2024", "75", "borrar", "70"}, {"K75", "C02", "2024", "75", "borrar", "70"},
        {"J23", "C01", "2023", "70", "B", "70"},     {"J7B", "C01", "2024", "70", "borrar", "70"},
    };
    // Each journal gets two lines, named after it with "-1" and "-2", so the count of lines
    // changed must be twice the count of journals reached.
    for (const auto& j : journals) {
      Exec(std::string("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Year],[Status],[Id_Batch]) "
                       "VALUES ('") +
           j.id + "','" + j.company + "','" + j.year + "'," + j.status + ",'" + j.batch + "')");
      for (int n = 1; n <= 2; ++n)
        Exec(std::string("INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Company],[Year],"
                         "[Status],[Debit]) VALUES ('") +
             j.id + "-" + std::to_string(n) + "','" + j.id + "'," + std::to_string(n) + ",'" + j.company + "','" +
             j.year + "'," + j.line_status + ",100)");
    }
  }
  std::string LedgerState() {
    return Value("SELECT GROUP_CONCAT([Id] ORDER BY [Id]) FROM *database*.[gl_balances]") + " / " +
           Value("SELECT GROUP_CONCAT(CONCAT([Id],' ',[Status]) ORDER BY [Id]) FROM *database*.[gl_journals_master]") +
           " / " +
           Value("SELECT GROUP_CONCAT(CONCAT([Id],' ',[Status]) ORDER BY [Id]) FROM *database*.[gl_journals_detail]");
  }
  std::string Log(const std::string& id) {
    return Value("SELECT CONCAT_WS('|', [Keyword], [Company], [Entity_Id], [Parameters], [Rows_Changed], [Answer], "
                 "[Request_DateTime], [Start_DateTime], [End_DateTime]) FROM *database*.[utilities_log] WHERE "
                 "[Process_Id]=" +
                 SQLLiteral(id));
  }

  // Declared before the controller and the session, so it is destroyed after them. The controller
  // works on this very object, which is how a test can read the sleeps afterwards.
  HandClock clock;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  // Reads go through q and writes through x, so a statement run by Exec() does not disturb the
  // query Value() uses.
  dac::TUniQuery q, x;
  // Counts the requests queued and gives each its minute. Seeds that set it back to 0 get the same
  // request times on every round.
  int rows_ = 0;
};

// --- the queue --------------------------------------------------------------

TEST_F(UtilitiesTest, EveryRowEndsByItsRuleAndErrorsAreJoinedInOrder) {
  // A Null keyword and an empty one must end alike, at 9 with "Param0=NULL", which differs from
  // the answer for a keyword that is present but unknown.
  Utils("R01", "NULL");
  Utils("R02", "");
  // Lower case here and a trailing blank in R04 are enough to make the keyword unknown, though R05
  // with the exact spelling runs.
  Utils("R03", "filltaxes");
  Utils("R04", "FILLTAXES ");
  Utils("R05", "FILLTAXES");  // a standing request: stays pending
  Utils("R06", "SYNCCONTACTS");
  // Status 12 is picked up as pending just as 10 is, while R12 at 9 below is left alone with no
  // answer and no date.
  Utils("R07", "Clean-TaxId", "C01", "", "", "", 12);
  Utils("R08", "Test-Runing");
  Utils("R09", "GLYearEnd", "C01", "2024", "");  // asked for a journal without the earning account
  Utils("R10", "Calc_Balance_Statement");        // the treasury's own refusal
  Utils("R11", "Clean-TaxId", "C01", "", "", "", 70);  // not pending
  Exec("UPDATE *database*.[process] SET [Process_Type]='Other' WHERE [Id]='R11'");
  Utils("R12", "Clean-TaxId", "C01", "", "", "", 9);
  Utils("R13", "TreasuryPayOffAdjustment", "C01", "SI", "1,5", "ACC");  // no amount
  Utils("R14", "TreasuryPayOffAdjustment", "", "SI", "1.5", "ACC");
  // Utils() can only store a company as text, so the Null is set afterwards. It must be refused
  // with the same words as the empty company of R15.
  Exec("UPDATE *database*.[process] SET [Company]=NULL WHERE [Id]='R14'");
  Utils("R15", "FILLTAXES", "");  // refused, though the command writes its own row

  const std::string joined = Run();

  struct Case {
    const char *id, *row;
  } cases[] = {
      {"R01", "9|Param0=NULL|"},
      {"R02", "9|Param0=NULL|"},
      {"R03", "9|Parameters_0 = null|"},
      {"R04", "9|Parameters_0 = null|"},
      {"R05", "10|OK|"},
      {"R06", "9|Error: SYNCCONTACTS no tiene operación en este servidor|"},
      {"R07", "70|OK|"},
      {"R08", "70|OK: Process Server Runing DB:"},
      {"R09", "9|Error: Falta la cuenta de utilidad (Parameters_2)|"},
      {"R10", "9|Error: "},
      {"R11", "70|-|-"},
      {"R12", "9|-|-"},
      {"R13", "9|Error: Parameters_2 no es un importe válido: '1,5'|"},
      {"R14", "9|Error: Falta la empresa (Company) del comando TreasuryPayOffAdjustment|"},
      {"R15", "9|Error: Falta la empresa (Company) del comando FILLTAXES|"},
  };
  // Only the start of each row is compared, as long as the expected text. That allows a row such
  // as R10, whose full message belongs to the treasury, to be checked for its status and the word
  // "Error" alone.
  for (const Case& c : cases) EXPECT_EQ(Row(c.id).substr(0, std::string(c.row).size()), c.row) << c.id;
  // The other end of the row: the delivery time must come from the host's clock and not from the
  // database server's.
  for (const char* id : {"R01", "R03", "R06", "R07", "R08", "R09", "R10"})
    EXPECT_EQ(Row(id).substr(Row(id).size() - std::string(kNow).size()), kNow) << id;
  EXPECT_EQ(Row("R08"), std::string("70|OK: Process Server Runing DB:") + Db().Entity() +
                            " Company: Entity Id:E1 MySQL Answer Id:E1|" + kNow);
  // The treasury's wording is read back from the row instead of being written here, so this test
  // holds only that the joined answer repeats what the row says.
  const std::string r10 = Value("SELECT [Last_Status_Info] FROM *database*.[process] WHERE [Id]='R10'");
  // Each joined error brings its own leading bar, and they stand in the order of the requests. R01
  // to R04, which name no known command, and R06 also end at 9, yet they add nothing to the answer
  // of the pass.
  EXPECT_EQ(joined, "|Error: Falta la cuenta de utilidad (Parameters_2)|" + r10 +
                        "|Error: Parameters_2 no es un importe válido: '1,5'|Error: Falta la empresa (Company) del "
                        "comando TreasuryPayOffAdjustment|Error: Falta la empresa (Company) del comando FILLTAXES");

  // Nothing pending: "OK", nothing written.
  EXPECT_EQ(Run(), "OK");
}

// WritesOutcome decides from the rule and the answer whether the queue itself writes the row's
// end. Under CloseOnOk two exact texts hold the row open; "pending" in lower case or "Pending "
// with a blank is an ordinary answer and closes it.
TEST(UtilitiesRules, OnlyTheProgressAnswersKeepARowPendingUnderCloseOnOk) {
  using kvx::process::utilities::TWriteBack;
  using kvx::process::utilities::WritesOutcome;
  // The rules that do not write here leave the row to others: the operation itself writes its
  // TimeOnly row, as the alias commands show further down.
  const struct {
    TWriteBack rule;
    const char* answer;
    bool writes;
  } cases[] = {
      {TWriteBack::CloseOnOk, "Pending", false},
      {TWriteBack::CloseOnOk, "PROCESANDO REGISTROS", false},
      {TWriteBack::CloseOnOk, "OK", true},
      {TWriteBack::CloseOnOk, "OK: 3 conceptos", true},
      {TWriteBack::CloseOnOk, "Error: sin conceptos", true},  // an error ends the row at 9
      {TWriteBack::CloseOnOk, "pending", true},
      {TWriteBack::CloseOnOk, "Pending ", true},
      {TWriteBack::Close, "Error: x", true},
      {TWriteBack::Judge, "Pending", true},
      {TWriteBack::TimeOnly, "OK", false},
      {TWriteBack::ByCommand, "Error: x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WritesOutcome(c.rule, c.answer), c.writes) << static_cast<int>(c.rule) << " " << c.answer;
}

TEST_F(UtilitiesTest, TheTestThreadWaitsThroughTheHostsClockAndShowsItsProgress) {
  Utils("T1", "Test-Thread");
  EXPECT_EQ(Run(), "OK");
  // Thirteen waits of 5000 ms are 65 seconds on a real clock. Comparing the whole list checks both
  // how many waits there were and how long each was.
  EXPECT_EQ(clock.sleeps, std::vector<int>(13, 5000));
  EXPECT_EQ(Row("T1"), std::string("70|OK|") + kNow);
}

TEST_F(UtilitiesTest, TimeOnlyRowsAreWrittenByTheirOperationAndNotJoined) {
  Utils("A1", "FILL_PURCHASES_SALES_ITEMS_ALIAS");  // no year or month
  Utils("A2", "ADD_XML_ALIAS_CODE");
  // Both rows end at 9 with an error and the pass still answers "OK". This is the difference from
  // the rows of the first test, where an error like R09's is also joined to the answer.
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("A1"), std::string("9|Error: Faltan parámetros|") + kNow);
  EXPECT_EQ(Row("A2"), std::string("9|Error: Faltan parámetros|") + kNow);
}

TEST_F(UtilitiesTest, AFailureAtEveryStatementEndsOnlyItsRowAndLosesNothing) {
  // Puts the ledger and the queue back completely before each round, because a round cut short by
  // a fault may leave them in either state. F2 follows F1 in the queue to show whether the pass
  // goes on after a failure.
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    for (const char* table : {"gl_balances", "gl_journals_master", "gl_journals_detail", "utilities_log"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Ledger();
    Utils("F1", "Clear-Balance", "C01", "2024");
    Utils("F2", "Test-Runing");
  };
  seed();
  const std::string before = LedgerState();
  ASSERT_EQ(Run(), "OK");
  const std::string after = LedgerState();
  // If the command changed nothing, "as before" and "as after" would be the same text and the
  // checks of the sweep would pass whatever happened.
  ASSERT_NE(before, after);
  // The seed needs database calls too. Setting the counters back after it leaves only the calls of
  // the pass in the counts, so the faults are aimed at the pass.
  const auto counts = zzz::test::CountDbCalls([&] {
    seed();
    platform::ResetFaultCounters();
    Run();
  });
  // The sweep takes the counts, the seed, the action and the check. The check cannot know which
  // call failed, so it tests what must hold for all of them: the row's status and the ledger must
  // tell the same story.
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        // Some faults leave the pass as an exception. It is swallowed because what matters is the
        // state left in the database, which the check reads next.
        try {
          Run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string f1 = Row("F1");
        const std::string state = LedgerState();
        // A row at 70 promises both the whole change and its log entry. With any other end the
        // ledger must be untouched, so the change, the log and the closing of the row have to
        // stand or fall together.
        if (f1.starts_with("70|OK|")) {
          EXPECT_EQ(state, after);
          EXPECT_NE(Log("F1"), "<none>");
        } else {
          EXPECT_EQ(state, before) << f1;
          // "10|-|-" is the row as it was queued: the failure came where not even an error could
          // be stored, and the request is still pending.
          EXPECT_TRUE(f1.starts_with("9|Error: ") || f1.starts_with("10|-|-")) << f1;
        }
        const std::string f2 = Row("F2");
        EXPECT_TRUE(f2.starts_with("70|OK: ") || f2.starts_with("9|Error:") || f2.starts_with("10|-|-")) << f2;
        // A command that failed never keeps the next row from running.
        if (f1.starts_with("9|")) {
          EXPECT_TRUE(f2.starts_with("70|OK: ")) << f2;
        }
      });
}

// --- destructive commands ---------------------------------------------------

TEST_F(UtilitiesTest, DestructiveCommandsRefuseWithoutTheirArgumentsAndLogIt) {
  Ledger();
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES ('K1','C01','a-b')");
  const std::string ledger = LedgerState();
  // The cases differ in what is asked first. D08's name is in no allowed list either, yet it gets
  // the answer about the name, so the form of a name is judged before the list; its backtick would
  // otherwise end the quoted name in the statement. The answers of D07 and D09 are left empty here
  // and filled in by the loop below.
  struct Case {
    const char *id, *keyword, *company, *p1, *p2, *p3, *answer;
  } cases[] = {
      {"D01", "Clear-Balance", "C01", "", "", "", "Error: Parameters_1 - Año Inválido"},
      {"D02", "Clear-Balance", "C01", "20x4", "", "", "Error: Parameters_1 - Año Inválido"},
      {"D03", "Clear-Balance", "C01", "0", "", "", "Error: Parameters_1 - Año Inválido"},
      {"D04", "Clear-Balance", "C09", "2024", "", "", "Error: Company no es una empresa de la entidad: 'C09'"},
      {"D05", "DeleteJETransactions", "C01", " ", "", "", "Error: Parameters_1 Batch Id"},
      {"D06", "DeleteJETransactions", "", "borrar", "", "", "Error: Company no es una empresa de la entidad: ''"},
      {"D07", "CopyJournals", "C01", "2024", "x", " ", ""},
      {"D08", "CopyJournals", "C01", "2024", "a`b", "c", "Error: Nombre de base de datos no válido: 'a`b'"},
      {"D09", "CopyJournals", "C01", "2024", "information_schema", "c", ""},
      {"D10", "Clean-TaxId", "C09", "", "", "", "Error: Company no es una empresa de la entidad: 'C09'"},
  };
  for (const Case& c : cases) Utils(c.id, c.keyword, c.company, c.p1, c.p2, c.p3);
  // The joined answer is not looked at, since each refusal is checked in its own row and in the
  // log.
  Run();
  for (const Case& c : cases) {
    std::string answer = c.answer;
    if (std::string(c.id) == "D07")
      answer =
          "Error: Faltan parámetros (Parameters_1=Año, Parameters_2=Base de datos origen, Parameters_3=Base de datos "
          "destino)";
    if (std::string(c.id) == "D09")
      answer =
          "Error: La base de datos information_schema no está permitida ([Utilities] CopyJournals_Databases de los "
          "parámetros de la entidad)";
    EXPECT_EQ(Row(c.id), "9|" + answer + "|" + kNow) << c.id;
    const std::string log = Log(c.id);
    EXPECT_NE(log.find(std::string(c.keyword) + "|"), std::string::npos) << c.id << " " << log;
    // The answer is looked for together with the bar and the start of the request's date. This
    // pins it to its own column of the log and shows that a refusal keeps the time it was asked
    // for.
    EXPECT_NE(log.find("|" + answer + "|2024-04-01 0"), std::string::npos) << c.id << " " << log;
  }
  // Ten refusals later the ledger and the tax id must read as seeded; "a-b" would have lost its
  // hyphen had Clean-TaxId run.
  EXPECT_EQ(LedgerState(), ledger);
  EXPECT_EQ(Value("SELECT [Tax_Id] FROM *database*.[contacts_legal_entities]"), "a-b");
}

// A log row the server refuses (here a trigger's, with its own message)
// undoes its command, and the request keeps the server's message, never the
// statement, which names the entity's database.
TEST_F(UtilitiesTest, ARefusedLogKeepsTheServersMessage) {
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES ('K1','C01','a-b')");
  // The trigger is made over a connection of its own, so creating and dropping it does not touch
  // the session under test.
  dac::TUniConnection sql;
  zzz::test::TestDatabases::Connect(sql);
  const std::string e = "`" + Db().Entity() + "`.";
  // SQLSTATE 45000 is the standard's state for an error raised by the user's own code. Raised
  // before the insert, it makes the server refuse each log row with this text.
  sql.ExecSQL("CREATE OR REPLACE TRIGGER " + e + "zzz_refused BEFORE INSERT ON " + e +
              "utilities_log FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin permiso de escritura'");
  Utils("T1", "Clean-TaxId");
  const std::string answer = Run();
  // Dropped straight after the pass, before the results are read, so that later commands can write
  // their log again.
  sql.ExecSQL("DROP TRIGGER " + e + "zzz_refused");
  EXPECT_EQ(Row("T1"), std::string("9|Error: Exception sin permiso de escritura|") + kNow);
  EXPECT_EQ(answer, "|Error: Exception sin permiso de escritura");
  // The log is written after the command's update, so only a rollback explains that the hyphen is
  // still there.
  EXPECT_EQ(Value("SELECT [Tax_Id] FROM *database*.[contacts_legal_entities]"), "a-b");
  EXPECT_EQ(Log("T1"), "<none>");
}

TEST_F(UtilitiesTest, ClearBalanceResetsOnlyTheYearsPostedJournalsOfItsCompany) {
  Ledger();
  // The blanks around the year are trimmed for the work, but the log below keeps the parameter
  // exactly as it was asked.
  Utils("C1", "Clear-Balance", "C01", " 2024 ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("C1"), std::string("70|OK|") + kNow);
  // J70 and J7B go from 70 to 11 with their two lines each, and B1 and B2 are gone. J75 is
  // cancelled, so its lines stay at 70 although that is the status of posted lines; J23 is of
  // another year and K75 of another company.
  EXPECT_EQ(LedgerState(),
            "B3,B4 / J09 9,J10 10,J11 11,J23 70,J70 11,J75 75,J7B 11,K75 75 / "
            "J09-1 10,J09-2 10,J10-1 10,J10-2 10,J11-1 11,J11-2 11,J23-1 70,J23-2 70,J70-1 11,J70-2 11,"
            "J75-1 70,J75-2 70,J7B-1 11,J7B-2 11,K75-1 70,K75-2 70");
  // The counts follow from the seed: two balances, two posted journals and their four lines. The
  // three dates are the request's own, then start and end, which are equal because the clock
  // stands still.
  EXPECT_EQ(Log("C1"), std::string("Clear-Balance|C01|E1|Parameters_1= 2024 |gl_balances=2; gl_journals_detail=4; "
                                   "gl_journals_master=2|OK|2024-04-01 00:00:00|") +
                           kNow + "|" + kNow);
}

TEST_F(UtilitiesTest, DeleteJETransactionsDeletesOnlyTheCancelledJournalsLinesOfItsBatchAndCompany) {
  Ledger();
  Utils("D1", "DeleteJETransactions", "C01", "borrar");
  EXPECT_EQ(Run(), "OK");
  // Only J75 has lost its lines. J7B is in the same batch but posted, and K75 is cancelled but
  // belongs to C02, so both must keep theirs.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT [Id_Journal] ORDER BY [Id_Journal]) FROM "
                  "*database*.[gl_journals_detail]"),
            "J09,J10,J11,J23,J70,J7B,K75");
  // The journal headers stay, all eight of them; the command removes lines only, and the log
  // counts the two of J75.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "8");
  EXPECT_NE(Log("D1").find("|gl_journals_detail=2|OK|"), std::string::npos) << Log("D1");
}

TEST_F(UtilitiesTest, CleanTaxIdKeepsTheLettersOfTheRfc) {
  // K1 mixes the signs that must go with an "&" that must stay, K2 has the letter "ñ" in lower
  // case, K3 is Null, K4 belongs to another company and K5 is clean already.
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES "
       "('K1','C01','aa&-b 010101/ab_1'),('K2','C01','ñañ|010101\\AB1'),('K3','C01',NULL),('K4','C02','a-b'),"
       "('K5','C01','XAXX010101000')");
  Utils("T1", "Clean-TaxId");
  EXPECT_EQ(Run(), "OK");
  // "aa&-b 010101/ab_1" loses the hyphen, the blank, the slash and the underscore and becomes
  // AA&B010101AB1. A filter that kept only A to Z and digits would also drop "&" and "Ñ", which
  // are lawful in an RFC.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],'=',COALESCE([Tax_Id],'-')) ORDER BY [Id]) FROM "
                  "*database*.[contacts_legal_entities]"),
            "K1=AA&B010101AB1,K2=ÑAÑ010101AB1,K3=-,K4=a-b,K5=XAXX010101000");
  // Two rows are counted and not four: K3 has nothing to clean and K5 comes out as it went in, so
  // neither counts as changed.
  EXPECT_NE(Log("T1").find("|contacts_legal_entities=2|OK|"), std::string::npos) << Log("T1");

  // What the cleaned ids must be: the RFC type of the tax authority's schema.
  ZZZ_REQUIRE_SAT();
  std::ifstream xsd(zzz::test::SatDir() + "/sitio_internet/cfd/tipoDatos/tdCFDI/tdCFDI.xsd");
  std::stringstream text;
  text << xsd.rdbuf();
  const std::string schema = text.str();
  const size_t type = schema.find("name=\"t_RFC\"");
  ASSERT_NE(type, std::string::npos);
  // The first pattern after the type's name is its own. The 15 added is the length of the text
  // searched for, pattern value=", so start points at the first character of the expression.
  const size_t start = schema.find("pattern value=\"", type) + 15;
  std::string pattern = schema.substr(start, schema.find('"', start) - start);
  // "&" and "Ñ" as one byte each for the byte-wise matcher.
  const auto bytewise = [](std::string s) {
    // "Ñ" takes two bytes in UTF-8, and a matcher over single bytes would count it as two
    // characters and break the lengths the pattern asks for. The same change is made to the
    // pattern and to the ids, so "#" stands for "Ñ" on both sides. The loop ends because no
    // replacement contains the text it replaces.
    for (auto [from, to] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"Ñ", "#"}})
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from)) s.replace(at, from.size(), to);
    return s;
  };
  pattern = bytewise(pattern);
  // Shows that the expression found is one that allows "&" and "Ñ" and that the exchange took
  // place; otherwise the matches below would prove little.
  ASSERT_NE(pattern.find("&"), std::string::npos);
  ASSERT_NE(pattern.find("#"), std::string::npos);
  for (const char* id : {"K1", "K2", "K5"}) {
    const std::string rfc =
        Value(std::string("SELECT [Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Id]='") + id + "'");
    // regex_match asks for the whole id to fit, as a pattern in an XML schema is meant, where a
    // search would accept an id with something left over.
    EXPECT_TRUE(std::regex_match(bytewise(rfc), std::regex(pattern))) << rfc;
  }
}

TEST_F(UtilitiesTest, TheProcessSwitchChangesTheEntitysOwnLineOnly) {
  Utils("P1", "Process-On");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("P1"), std::string("70|OK|") + kNow);
  // E0 keeps its text. In E1 both places turn to "on", including the one inside the X line, so the
  // command replaces the text wherever it stands in the entity's configuration.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[Config_File]) ORDER BY [Id]) FROM "
                  "*database*.[database_config]"),
            "E0:ProcessServer=off,E1:[Process]\r\nProcessServer=on\r\nX=ProcessServer=on");
  // Switching on what is already on is no error: the pass below answers "OK" for P2 and P3
  // together, and P3 then turns both places off.
  Utils("P2", "Process-On");  // already on
  Utils("P3", "Process-Off");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT [Config_File] FROM *database*.[database_config] WHERE [Id]='E1'"),
            "[Process]\r\nProcessServer=off\r\nX=ProcessServer=off");

  Exec("UPDATE *database*.[database_config] SET [Config_File]='processserver=off' WHERE [Id]='E1'");
  Utils("P4", "Process-On");
  Exec("DELETE FROM *database*.[database_config] WHERE [Id]='E0'");
  // The lower-case "processserver=off" does not count as the switch, so P4 is refused and the text
  // stays as it was. The command tells that it could not set the line instead of ending with "OK".
  EXPECT_EQ(Run(), "|Error: La configuración de la entidad no tiene la línea ProcessServer=on");
  EXPECT_EQ(Value("SELECT [Config_File] FROM *database*.[database_config] WHERE [Id]='E1'"), "processserver=off");
  // With no row at all the answer is a different one, which names the entity; an update that
  // touches no row must not pass for success.
  Exec("DELETE FROM *database*.[database_config]");
  Utils("P5", "Process-Off");
  EXPECT_EQ(Run(), "|Error: No existe el renglón de la entidad E1 en database_config");
}

// --- the copy of a year's journals -----------------------------------------

class CopyJournalsTest : public UtilitiesTest {
 protected:
  void SetUp() override {
    UtilitiesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A second set of databases serves as the target of the copy. It is made only after the base
    // SetUp has gone through, hence the pointer instead of a plain member.
    target = std::make_unique<zzz::test::TestDatabases>();
    T = "`" + target->Entity() + "`.";
    // The list has a name that does not exist, "other", and the target after a comma and a blank,
    // so the entries must be trimmed. The session's own entity is not listed, yet the copies below
    // read from it.
    session.ParametersDatabaseSet("[Utilities]\r\nCopyJournals_Databases=other, " + target->Entity() + "\r\n");
    Ledger();
    // OLD is of the year to be replaced and must go; KEEP is of 2023 and must survive each copy.
    // Their lines have no Debit, which Target() shows as "-".
    Exec("INSERT INTO " + T + "gl_journals_master (Id, Company, Year, Status) VALUES ('OLD','C01','2024',70),"
         "('KEEP','C01','2023',70)");
    Exec("INSERT INTO " + T + "gl_journals_detail (Id, Id_Journal, Company, Year, Status) VALUES "
         "('OLD-1','OLD','C01','2024',70),('KEEP-1','KEEP','C01','2023',70)");
  }
  // The counterpart of LedgerState() for the other database. It also shows each line's journal and
  // amount, so a copy that lost or mixed up columns is seen, not only one that lost rows.
  std::string Target() {
    return Value("SELECT GROUP_CONCAT(CONCAT(Id,' ',Status,' ',Year) ORDER BY Id) FROM " + T +
                 "gl_journals_master") +
           " / " +
           Value("SELECT GROUP_CONCAT(CONCAT(Id,' ',Id_Journal,' ',Status,' ',COALESCE(Debit,'-')) ORDER BY Id) FROM " +
                 T + "gl_journals_detail");
  }

  std::unique_ptr<zzz::test::TestDatabases> target;
  // The target's name in backticks with the dot behind it, ready to stand before a table name,
  // because *database* in a statement means the session's own entity.
  std::string T;
};

TEST_F(CopyJournalsTest, TheYearOfTheTargetIsReplacedByTheSourcesInOneGo) {
  // The target's name is given with blanks around it, which the command must trim before it
  // compares it with the list.
  Utils("Y1", "CopyJournals", "C01", "2024", Db().Entity(), " " + target->Entity() + " ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("Y1"), std::string("70|OK|") + kNow);
  // The seed has eight journals and J23 is of 2023, which leaves seven. K75 of C02 is among them:
  // the copy takes the year of every company, although the request names C01.
  EXPECT_EQ(Value("SELECT [Parameters_4] FROM *database*.[process] WHERE [Id]='Y1'"), "Total pólizas origen: 7");
  // OLD and OLD-1 are gone, KEEP and KEEP-1 remain, and the copied journals keep their statuses,
  // even where a line's status differs from its journal's, as in J09 and J75.
  EXPECT_EQ(Target(),
            "J09 9 2024,J10 10 2024,J11 11 2024,J70 70 2024,J75 75 2024,J7B 70 2024,K75 75 2024,KEEP 70 2023 / "
            "J09-1 J09 10 100.0000,J09-2 J09 10 100.0000,J10-1 J10 10 100.0000,J10-2 J10 10 100.0000,"
            "J11-1 J11 11 100.0000,J11-2 J11 11 100.0000,J70-1 J70 70 100.0000,J70-2 J70 70 100.0000,"
            "J75-1 J75 70 100.0000,J75-2 J75 70 100.0000,J7B-1 J7B 70 100.0000,J7B-2 J7B 70 100.0000,"
            "K75-1 K75 70 100.0000,K75-2 K75 70 100.0000,KEEP-1 KEEP 70 -");

  // A source without journals of the year still empties the target's year.
  Utils("Y2", "CopyJournals", "C01", "2019", Db().Entity(), target->Entity());
  // N19 is the only 2019 journal of the target and has no company. It must still go, so the delete
  // is by year alone, just as the copy is.
  Exec("INSERT INTO " + T + "gl_journals_master (Id, Year) VALUES ('N19','2019')");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT [Parameters_4] FROM *database*.[process] WHERE [Id]='Y2'"), "Total pólizas origen: 0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + T + "gl_journals_master WHERE Year='2019'"), "0");

  // Names in capitals are the same databases to the server.
  Utils("Y3", "CopyJournals", "C01", "2024", kvx::UpperAZ(Db().Entity()), kvx::UpperAZ(target->Entity()));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("Y3"), std::string("70|OK|") + kNow);
  // Again seven, not fourteen: the year was emptied before it was filled, so repeating a copy does
  // not double it.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + T + "gl_journals_master WHERE Year='2024'"), "7");
}

TEST_F(CopyJournalsTest, DatabasesNotAllowedOrTheSameAreRefusedAndAFailureLeavesTheTargetAsItWas) {
  const std::string before = Target();
  Utils("N1", "CopyJournals", "C01", "2024", Db().Global(), target->Entity());  // exists, not allowed
  Utils("N2", "CopyJournals", "C01", "2024", "other", target->Entity());       // allowed, missing
  Utils("N3", "CopyJournals", "C01", "2024", Db().Entity(), Db().Entity());
  // A year must have four digits; "24" is refused and not read as 2024.
  Utils("N4", "CopyJournals", "C01", "24", Db().Entity(), target->Entity());
  // The same database spelled in capitals. Comparing the names as plain text would let this
  // through, and the copy would then empty the very year it is about to read.
  Utils("N5", "CopyJournals", "C01", "2024", Db().Entity(), kvx::UpperAZ(Db().Entity()));
  Run();
  EXPECT_EQ(Row("N1"), "9|Error: La base de datos " + Db().Global() +
                           " no está permitida ([Utilities] CopyJournals_Databases de los parámetros de la "
                           "entidad)|" + kNow);
  EXPECT_EQ(Row("N2"), std::string("9|Error: La base de datos other no existe|") + kNow);
  EXPECT_EQ(Row("N3"),
            "9|Error: La base de datos origen y la de destino son la misma: " + Db().Entity() + "|" + kNow);
  EXPECT_EQ(Row("N4"), std::string("9|Error: Parameters_1 - Año Inválido|") + kNow);
  EXPECT_EQ(Row("N5"), "9|Error: La base de datos origen y la de destino son la misma: " + Db().Entity() + "|" +
                           kNow);
  EXPECT_EQ(Target(), before);

  // Brings the target back to exactly what SetUp left, because the check compares it with the text
  // taken at the top of the test.
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM " + T + "gl_journals_master");
    Exec("DELETE FROM " + T + "gl_journals_detail");
    Exec("INSERT INTO " + T + "gl_journals_master (Id, Company, Year, Status) VALUES ('OLD','C01','2024',70),"
         "('KEEP','C01','2023',70)");
    Exec("INSERT INTO " + T + "gl_journals_detail (Id, Id_Journal, Company, Year, Status) VALUES "
         "('OLD-1','OLD','C01','2024',70),('KEEP-1','KEEP','C01','2023',70)");
    Utils("S1", "CopyJournals", "C01", "2024", Db().Entity(), target->Entity());
  };
  seed();
  // Here the seed ran beforehand, outside the counted part, so the counts hold the calls of the
  // pass only.
  const auto counts = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  const std::string copied = Target();
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        try {
          Run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string row = Row("S1");
        // The delete of the old year and the insert of the new one must be one unit. A target with
        // neither OLD nor the copied journals would match neither text and fail here.
        if (row.starts_with("70|")) {
          EXPECT_EQ(Target(), copied);
        } else {
          EXPECT_EQ(Target(), before) << row;
        }
      });
}

// --- the ledger auxiliaries sync -------------------------------------------

TEST_F(UtilitiesTest, TheSyncMakesEveryMasterRecordAnAuxiliaryOfItsType) {
  Exec("INSERT INTO *database*.[items] ([Id],[Item_Number],[Description]) VALUES "
       "('I1','N-1','Tornillo'),('I2',NULL,NULL)");
  // K1 is the plain case. I1 has the Id of an item, and X9 that of an auxiliary of C02 which is
  // written "x9", so Ids that differ only in capitals count as the same.
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES ('K1','C01','Cliente'),"
       "('I1','C01','Choca con el artículo'),('X9','C01','Choca con otra empresa')");
  Exec("INSERT INTO *database*.[projects] ([Id],[Company],[Description]) VALUES ('P1','C01','Obra')");
  Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Description]) VALUES ('T1','C01','IVA 16')");
  Exec("INSERT INTO *database*.[banks] ([Id],[Company],[Description]) VALUES ('BK1','C01','Banco uno')");
  Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name]) VALUES ('U1','C01','Norte')");
  Exec("INSERT INTO *database*.[cost_centers] ([Id],[Company],[Description]) VALUES ('CC1','C01','Ventas')");
  // Three auxiliaries exist before the sync: x9 of another company, H1 of type 8, which comes from
  // none of the source tables and must stay, and p1, which is project P1's own under a lower-case
  // Id and must be brought up to date.
  Exec("INSERT INTO *database*.[gl_auxiliaries] ([Id],[Company],[Type],[Description],[Auxiliary]) VALUES "
       "('x9','C02','2','De otra empresa',NULL),('H1','C01','8','A mano','h'),('p1','C01','5','Vieja',NULL)");
  Utils("S1", "SYNCZLKGLAUX");
  // Two contacts were left without an auxiliary, but the request still ends at 70: a clash is
  // reported by table and Id and does not stop the rest.
  const std::string answer =
      "OK. Sin auxiliar, su Id es de un auxiliar de otro tipo o empresa: contacts_legal_entities I1; "
      "contacts_legal_entities X9";
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("S1"), "70|" + answer + "|" + kNow);
  const auto auxiliaries = [&] {
    return Value("SELECT GROUP_CONCAT(CONCAT_WS(' ',[Id],[Company],[Type],COALESCE([Description],'-'),"
                 "COALESCE([Auxiliary],'-'),COALESCE([Flag_1],'-')) ORDER BY [Id] SEPARATOR ', ') FROM "
                 "*database*.[gl_auxiliaries]");
  };
  // The third word is the type by source: 1 items, 2 contacts, 3 banks, 4 business units, 5
  // projects, 6 taxes, 7 cost centers. New rows get a 2 in Flag_1, while p1 kept its Id and only
  // changed "Vieja" to "Obra". I2, whose number and description were Null, has empty texts, hence
  // the three blanks in a row.
  const std::string first =
      "BK1 C01 3 Banco uno - 2, CC1 C01 7 Ventas - 2, H1 C01 8 A mano h -, I1 C01 1 Tornillo N-1 2, "
      "I2 C01 1   2, K1 C01 2 Cliente - 2, p1 C01 5 Obra - -, T1 C01 6 IVA 16 - 2, U1 C01 4 Norte - 2, "
      "x9 C02 2 De otra empresa - -";
  EXPECT_EQ(auxiliaries(), first);
  EXPECT_EQ(Value("SELECT [Long_Parameters_0] FROM *database*.[process] WHERE [Id]='S1'"), "");

  // Again: only what changed in between; a deleted auxiliary comes back.
  Exec("UPDATE *database*.[items] SET [Item_Number]='N-2' WHERE [Id]='I1'");
  Exec("DELETE FROM *database*.[gl_auxiliaries] WHERE [Id]='K1'");
  Utils("S2", "SYNCZLKGLAUX");
  EXPECT_EQ(Run(), "OK");
  std::string second = first;
  // Everything but the item's number must equal the first result, K1 included. The 12 is the
  // length of "Tornillo N-1".
  second.replace(second.find("Tornillo N-1"), 12, "Tornillo N-2");
  EXPECT_EQ(auxiliaries(), second);

  // A source that cannot be read ends the row at 9 and keeps nothing.
  Exec("ALTER TABLE *database*.[banks] CHANGE [Description] [Description_Old] VARCHAR(255) NULL");
  // With K1's auxiliary gone, a sync that kept part of its work could bring it back; the count of
  // 0 at the end shows that it did not.
  Exec("DELETE FROM *database*.[gl_auxiliaries] WHERE [Id]='K1'");
  Utils("S3", "SYNCZLKGLAUX");
  Run();
  // The column gets its name back before the results are checked, since the other tests use the
  // same table.
  Exec("ALTER TABLE *database*.[banks] CHANGE [Description_Old] [Description] VARCHAR(255) NULL");
  EXPECT_TRUE(Row("S3").starts_with("9|Error: ")) << Row("S3");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_auxiliaries] WHERE [Id]='K1'"), "0");
}

}  // namespace

// --- status resets ------------------------------------------------------------

class ResetsTest : public UtilitiesTest {
 protected:
  void SetUp() override {
    UtilitiesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Id, company, type, number, status of the records the commands reach.
    const struct {
      // The records are chosen by number. P2A and P2B share number 2 within one type and company;
      // number 5 exists only under another company or another type; 3 and 4 start at 10 and 12, so
      // the log must show two different former statuses.
      const char *table, *id, *company, *type, *number, *status;
    } records[] = {
        {"purchases_sales_master", "P1", "C01", "FA", "1", "70"},
        {"purchases_sales_master", "P2A", "C01", "FA", "2", "70"},
        {"purchases_sales_master", "P2B", "C01", "FA", "2", "11"},
        {"purchases_sales_master", "P3", "C01", "FA", "3", "10"},
        {"purchases_sales_master", "P4", "C01", "FA", "4", "12"},
        {"purchases_sales_master", "P5A", "C02", "FA", "5", "70"},
        {"purchases_sales_master", "P5B", "C01", "FC", "5", "70"},
        {"purchases_sales_master", "P6", "C01", "FA", "6", "70"},
        {"purchases_sales_master", "P7", "C01", "FA", "7", "70"},
        {"treasury_master", "T1", "C01", "TR", "1", "70"},
        {"expenses_master", "X1", "C01", "GX", "1", "70"},
        {"expenses_master", "X2", "C01", "GX", "2", "70"},
        {"payroll_paychecks_master", "Y1", "C01", "", "1", "70"},
        {"payroll_paychecks_master", "Y2", "C01", "", "2", "70"},
        {"gl_journals_master", "G7", "C01", "", "7", "70"},
    };
    for (const auto& r : records) {
      // Payroll and journal records are found by number alone, so their entries have no type and
      // the column is left out of the insert.
      const bool typed = *r.type != 0;
      Exec(std::string("INSERT INTO *database*.[") + r.table + "] ([Id],[Company]," + (typed ? "[Type_Code]," : "") +
           "[Number],[Status]) VALUES ('" + r.id + "','" + r.company + "'," +
           (typed ? "'" + std::string(r.type) + "'," : "") + r.number + "," + r.status + ")");
    }
    Exec(
        "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Company],[Status]) VALUES "
        "('G7-1','G7',1,'C01',70)");
  }
  // All six tables in a fixed order, each part followed by a blank. The failure test below relies
  // on that: what stands after the first blank is everything but the purchases and sales.
  std::string Statuses() {
    std::string all;
    for (const char* table : {"purchases_sales_master", "treasury_master", "expenses_master",
                              "payroll_paychecks_master", "gl_journals_master", "gl_journals_detail"})
      all += Value(std::string("SELECT GROUP_CONCAT(CONCAT([Id],':',[Status]) ORDER BY [Id]) FROM *database*.[") +
                   table + "]") +
             " ";
    return all;
  }
};

TEST_F(ResetsTest, EachResetChangesOnlyTheStatusOfTheRecordsItNamesOrRefusesChangingNothing) {
  struct Case {
    const char *id, *keyword, *p1, *p2, *p3, *row;
  } cases[] = {
      {"R01", "Open-PS", "FA", "x", "", "9|Error: Número de Documento Inválido"},
      {"R02", "Open-PS", "FA", "0", "", "9|Error: Número de Documento Inválido"},
      {"R03", "Open-PS", "FA", "5", "", "9|Error: Número de Documento Inexistente"},  // other type, other company
      {"R04", "Open-PS", "FA", "1", "", "70|OK"},                                     // posted: reopened
      {"R05", "Open-PS", "FA", "2", "", "9|Error: El número 2 corresponde a 2 registros; no se cambió ninguno"},
      {"R06", "Open-TPC", "TR", "1", "", "70|OK"},
      {"R07", "Open-EX", "GX", "1", "", "70|OK"},
      {"R08", "Open-EX", "GX", "3' OR '1'='1", "", "9|Error: Número de Documento Inválido"},
      {"R09", "Open-PY", "1", "99", "", "70|OK"},  // Parameters_2 is not read
      {"R10", "Open-GL", "7", "x", "", "70|OK"},
      {"R11", "Open-GL", "999", "", "", "9|Error: Número de Póliza Inexistente"},
      {"R12", "Open-GL", "a", "", "", "9|Error: Número de Póliza Inválido"},
      {"R13", "Change-PS", "FA", "3, 4,99", "71", "70|OK"},  // 99 does not exist
      {"R14", "Change-PS", "FA", "6", "", "70|OK"},          // no status: 0
      {"R15", "Change-EX", "GX", "", "", "9|Error: Indique el o los documentos a cambiar"},
      {"R16", "Change-PS", "FA", "7,8,x", "0", "9|Error: Lista de documentos inválida: '7,8,x'"},
      {"R17", "Change-PS", "FA", "7) OR (1=1", "0", "9|Error: Lista de documentos inválida: '7) OR (1=1'"},
      {"R18", "Change-PS", "FA", "7", "12345", "9|Error: Estatus inválido: '12345'"},
      {"R19", "Change-PS", "FA", "7", "x", "9|Error: Estatus inválido: 'x'"},
      {"R20", "Change-EX", "GX", "98,99", "10", "9|Error: Número de Documento(s) Inexistente(s)"},
      {"R21", "Change-EX", "FA", "2", "10", "9|Error: Número de Documento(s) Inexistente(s)"},  // other type
  };
  // All the requests run in one pass over the same records, so the final statuses show the sum of
  // their effects. The numbers are spread so that no two successful requests reach the same
  // record.
  for (const Case& c : cases) Utils(c.id, c.keyword, "C01", c.p1, c.p2, c.p3);
  const std::string joined = Run();
  for (const Case& c : cases) EXPECT_EQ(Row(c.id), std::string(c.row) + "|" + kNow) << c.id;
  // Open-PS and Change-PS without a status leave 0 in P1 and P6, and R13 sets 71 in P3 and P4
  // while it passes over the unknown 99. P7 stays at 70 because one bad entry, the x in "7,8,x",
  // refuses the whole list. G7 is reopened but its line G7-1 keeps 70.
  EXPECT_EQ(Statuses(),
            "P1:0,P2A:70,P2B:11,P3:71,P4:71,P5A:70,P5B:70,P6:0,P7:70 T1:0 X1:0,X2:70 Y1:0,Y2:70 G7:0 G7-1:70 ");
  EXPECT_NE(joined.find("|Error: Número de Póliza Inexistente|"), std::string::npos) << joined;

  // Every reset is logged; the records changed are listed with the status
  // they had, so the change can be undone.
  const struct {
    // An entry reads table=count, then the Id, the number and the former status of each record:
    // "P3 3:10, P4 4:12" says that document 3 was at 10 and document 4 at 12. For a refusal the
    // place is empty, which gives the two bars in a row.
    const char *id, *changed;
  } logs[] = {
      {"R04", "|purchases_sales_master=1: P1 1:70|OK|"},
      {"R13", "|purchases_sales_master=2: P3 3:10, P4 4:12|OK|"},
      {"R10", "|gl_journals_master=1: G7 7:70|OK|"},
      {"R09", "|payroll_paychecks_master=1: Y1 1:70|OK|"},
      {"R05", "||Error: El número 2"},
      {"R18", "||Error: Estatus inválido"},
  };
  for (const auto& l : logs) EXPECT_NE(Log(l.id).find(l.changed), std::string::npos) << l.id << " " << Log(l.id);
}

TEST_F(ResetsTest, AFailureAtAnyStatementChangesEveryListedDocumentOrNone) {
  const std::string before = Statuses();
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[utilities_log]");
    // Only P1 and P6 are put back to 70, as they are the two documents of the list "1,6" and
    // nothing else may have changed.
    Exec("UPDATE *database*.[purchases_sales_master] SET [Status]=70 WHERE [Id] IN ('P1','P6')");
    Utils("L1", "Change-PS", "C01", "FA", "1,6", "10");
  };
  const auto counts = zzz::test::CountDbCalls([&] {
    seed();
    platform::ResetFaultCounters();
    Run();
  });
  // Kept outside the action so that the check can compare what the pass answered with what the row
  // says.
  std::string answer;
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        try {
          answer = Run();
        } catch (const std::exception& e) {
          // The prefix makes an exception differ from "OK", so it counts as a failure that was
          // told.
          answer = std::string("raised: ") + e.what();
        }
      },
      [&] {
        const std::string row = Row("L1");
        if (row.starts_with("70|OK|")) {
          // On success both documents are at 10 and the rest is as before. One at 10 and the other
          // at 70 matches neither branch, which is how a half-done list would be found.
          EXPECT_EQ(Statuses(),
                    "P1:10,P2A:70,P2B:11,P3:10,P4:12,P5A:70,P5B:70,P6:10,P7:70 " + before.substr(before.find(' ') + 1));
          EXPECT_NE(Log("L1").find("purchases_sales_master=2: P1 1:70, P6 6:70|OK|"), std::string::npos);
        } else {
          EXPECT_EQ(Statuses(), before) << row;
          EXPECT_TRUE(row.starts_with("9|Error: ") || row.starts_with("10|-|-")) << row;
          // The pass tells the failure it stored (its log's included).
          EXPECT_NE(answer, "OK") << row;
        }
      });
}

// --- CFDI detail refreshes ------------------------------------------------------

class CfdiRefreshTest : public UtilitiesTest {
 protected:
  void SetUp() override {
    UtilitiesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* table : {"electronic_invoice", "electronic_invoice_detail", "electronic_invoice_nomina",
                              "electronic_invoice_nomina_detail", "electronic_invoice_valesdespensa_master",
                              "electronic_invoice_valesdespensa_detail"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }
  static std::string Doc(const std::string& path) {
    return zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/" + path);
  }
  // The mark goes into the statement without quotes, so a caller gives it as SQL: "60", or "NULL"
  // for a CFDI that no process has marked. The date decides the month a refresh finds it in,
  // whatever the date inside the XML.
  void Invoice(const std::string& id, const std::string& xml, const std::string& company = "C01",
               const std::string& type = "ECfdi33In", int status = 70, const std::string& when = "2021-03-04",
               const std::string& mark = "NULL") {
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[XML],[DateTime],"
         "[Status_Process]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(type) + "," + std::to_string(status) + "," +
         SQLLiteral(xml) + "," + SQLLiteral(when) + "," + mark + ")");
  }
  // "Id:Status_Process" of every CFDI, by Id.
  std::string Marks() {
    return Value("SELECT GROUP_CONCAT(CONCAT([Id],':',IFNULL([Status_Process],'-')) ORDER BY [Id]) FROM "
                 "*database*.[electronic_invoice]");
  }
};

TEST_F(CfdiRefreshTest, TaxesRefreshTheMonthsStampedCfdiOfTheCompanyAndNameTheFailedOnes) {
  const std::string taxes33 = Doc("process/cfdis/documents/taxes33.xml");
  std::string versionless = taxes33;
  // Takes out the 13 characters of Version="3.3" and leaves the rest of the document intact.
  versionless.replace(versionless.find("Version=\"3.3\""), 13, "");
  Invoice("A1", taxes33);
  Invoice("A2", Doc("cfdi/documents/cfdi32.xml"));
  Invoice("A3", versionless);                          // no version: the 3.3 reader, which finds nothing
  Invoice("A4", taxes33, "C01", "ECfdi33In", 75);      // cancelled
  Invoice("A5", taxes33, "C01", "ECfdi33In", 70, "2021-03-31 23:59:59", "60");  // waiting for the fuel re-run
  Invoice("A8", taxes33, "C01", "ECfdi33In", 70, "2021-03-15", "61");           // waiting for the Ekvo classification
  Invoice("A6", "<cfdi:Comprobante Version=\"3.3\"");  // broken
  Invoice("A7", taxes33, "C01", "ECfdi33In", 70, "2021-04-01");
  Invoice("B1", taxes33, "C02");
  Utils("T1", "CFDIsUpdateTaxes", "C01", "2021", "3");
  // Refused before anything runs: the period is two numbers.
  Utils("T2", "CFDIsUpdateTaxes", "C01", "2021", "13");
  Utils("T3", "CFDIsUpdateTaxes", "C01", "2021", "03' OR '1'='1");
  Utils("T4", "CFDIsUpdateValesDespensa", "C01", "21", "3");
  Utils("T5", "CFDIsUpdateTaxes", "C01", "2020", "3");  // nothing stamped that month

  Run();

  EXPECT_EQ(Row("T1"), std::string("9|Error: 2 de 4 CFDI no se actualizaron: A3, A6 (A3: sin contenido que leer)|") +
                           kNow);
  // The request worked on four: A1 and A2 end at 0, A3 and A6 at 9. The others keep their marks
  // because A4 is cancelled, A5 and A8 wait for another process, A7 is dated the first day of
  // April and B1 belongs to C02. The row above names both failures but gives the reason of the
  // first one only.
  EXPECT_EQ(Marks(), "A1:0,A2:0,A3:9,A4:-,A5:60,A6:9,A7:-,A8:61,B1:-");
  // A SubTotal shows whose content was really read. A3 must not be among them: a reader that finds
  // nothing has to count as a failure, not as an update with empty values.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([Id] ORDER BY [Id]) FROM *database*.[electronic_invoice] WHERE [SubTotal] IS "
                  "NOT NULL"),
            "A1,A2");
  EXPECT_NE(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]='A1'"),
            "0");
  EXPECT_EQ(Row("T2"), std::string("9|Error: Parameters_2 no es un mes (1 a 12): '13'|") + kNow);
  // The text that is no month is given back as it was asked and is not put into a statement.
  EXPECT_EQ(Row("T3"), std::string("9|Error: Parameters_2 no es un mes (1 a 12): '03' OR '1'='1'|") + kNow);
  EXPECT_EQ(Row("T4"), std::string("9|Error: Parameters_1 no es un año de cuatro dígitos: '21'|") + kNow);
  // A month with nothing to do is a success with a count of 0, unlike a month in which something
  // failed.
  EXPECT_EQ(Row("T5"), std::string("70|OK: 0 CFDI actualizados|") + kNow);
}

TEST_F(CfdiRefreshTest, PayrollAndMealVoucherRefreshesFillTheirComplementTables) {
  const std::string nomina = Doc("process/cfdis/documents/nomina33.xml");
  Invoice("N1", nomina, "C01", "ECfdi33No");
  Invoice("N2", nomina, "C01", "ECfdi33NoR");
  Invoice("N3", Doc("process/cfdis/documents/taxes33.xml"));                                   // no payroll CFDI
  Invoice("N4", Doc("cfdi/documents/cfdi32.xml"), "C01", "ECfdi33No", 70, "2021-04-04");  // no CFDI 3.3
  // The month is part of each case: the payroll request for March finds N1 and N2, the one for
  // April only N4, and the voucher request for May only V1.
  Invoice("V1", Doc("process/cfdis/documents/vales33.xml"), "C01", "ECfdi33In", 70, "2021-05-04");
  Utils("P1", "CFDIsUpdateNomina", "C01", "2021", "3");
  Utils("P2", "CFDIsUpdateNomina", "C01", "2021", "4");
  Utils("P3", "CFDIsUpdateValesDespensa", "C01", "2021", "5");

  const std::string joined = Run();

  EXPECT_EQ(Row("P1"), std::string("70|OK: 2 CFDI actualizados|") + kNow);
  EXPECT_TRUE(Row("P2").starts_with("9|Error: 1 de 1 CFDI no se actualizaron: N4 (N4: Error: ")) << Row("P2");
  EXPECT_EQ(Row("P3"), std::string("70|OK: 1 CFDI actualizados|") + kNow);
  // N3 lies in the payroll request's month but is of type ECfdi33In, so it was not taken up and
  // has no mark. The two payroll types, ECfdi33No and ECfdi33NoR, both were.
  EXPECT_EQ(Marks(), "N1:0,N2:0,N3:-,N4:9,V1:0");
  // Counts CFDI and not rows, as one CFDI may have more than one payroll record.
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT [Electronic_Invoice_Id]) FROM *database*.[electronic_invoice_nomina]"), "2");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_valesdespensa_master]"), "1");
  EXPECT_NE(joined.find("|Error: 1 de 1 CFDI"), std::string::npos) << joined;
}

// --- tax totals ------------------------------------------------------------------

class TaxTotalsTest : public UtilitiesTest {
 protected:
  void SetUp() override {
    UtilitiesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("DELETE FROM *database*.[purchases_sales_detail]");
    // One tax of each type the totals know, and OTRO, which belongs to none of them, so an amount
    // with that tax must be left out.
    Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type]) VALUES ('IVA16','C01','IVA'),"
         "('IEPS8','C01','IEPS'),('RIVA','C01','IVARET'),('RISR','C01','ISRRET'),('OTRO','C01','OTRO')");
    const struct {
      // The documents stand at the edges of January 2021: D2 at 23:59 on its last day must be
      // counted and D3, one minute later, must not. D4, D5 and D6 differ by status, company and
      // type.
      const char *id, *company, *type, *number, *when, *status;
    } documents[] = {
        {"D1", "C01", "FA", "1", "2021-01-10 08:00:00", "70"},
        {"D2", "C01", "FA", "2", "2021-01-31 23:59:00", "75"},  // the last day, cancelled: counted, no lines
        {"D3", "C01", "FA", "3", "2021-02-01 00:00:00", "70"},  // the day after
        {"D4", "C01", "FA", "4", "2021-01-15 00:00:00", "10"},  // not posted
        {"D5", "C02", "FA", "5", "2021-01-15 00:00:00", "70"},
        {"D6", "C01", "FC", "6", "2021-01-15 00:00:00", "70"},
    };
    for (const auto& d : documents)
      Exec(std::string("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],"
                       "[DateTime],[Status]) VALUES ('") +
           d.id + "','" + d.company + "','" + d.type + "'," + d.number + ",'" + d.when + "'," + d.status + ")");
    // Line, then per slot (sales 1, sales 2, retention 1, retention 2) the tax id and amount.
    const struct {
      // The values are pieces of SQL with their own quotes, so that a slot can hold Null. The
      // lines include a negative amount, an empty tax id, an id that is in no table, an amount
      // without an id and an id without an amount.
      const char *id, *document, *s1, *a1, *s2, *a2, *r1, *b1, *r2, *b2;
    } lines[] = {
        {"L1", "D1", "'IVA16'", "16.5", "'IEPS8'", "8.25", "'RISR'", "10", "'RIVA'", "10.6667"},
        {"L2", "D1", "'IVA16'", "-1.5", "'IVA16'", "2.0001", "NULL", "4", "'RISR'", "NULL"},
        {"L3", "D1", "''", "5", "'NOPE'", "7", "'OTRO'", "3", "'RIVA'", "0.3333"},
        {"L4", "D3", "'IVA16'", "1", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
        {"L5", "D4", "'IVA16'", "1", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
    };
    for (const auto& l : lines)
      Exec(std::string("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],"
                       "[Document_Tax_Sales1_Id],[Document_Tax_Sales1_Amount],[Document_Tax_Sales2_Id],"
                       "[Document_Tax_Sales2_Amount],[Document_Tax_Retention1_Id],[Document_Tax_Retention1_Amount],"
                       "[Document_Tax_Retention2_Id],[Document_Tax_Retention2_Amount]) VALUES ('") +
           l.id + "','" + l.document + "'," + l.s1 + "," + l.a1 + "," + l.s2 + "," + l.a2 + "," + l.r1 + "," + l.b1 +
           "," + l.r2 + "," + l.b2 + ")");
    Reset();
  }
  void Reset() {
    // 99 is a value no sum here gives, so a total that was never written differs from one that was
    // worked out as 0, as D2's must be.
    Exec("UPDATE *database*.[purchases_sales_master] SET [Total_Tax_Sales_IVA]=99,[Total_Tax_Sales_IEPS]=99,"
         "[Total_Tax_Retentions_IVA]=99,[Total_Tax_Retentions_ISR]=99");
  }
  std::string Totals() {
    return Value("SELECT GROUP_CONCAT(CONCAT_WS('/',[Id],[Total_Tax_Sales_IVA],[Total_Tax_Sales_IEPS],"
                 "[Total_Tax_Retentions_IVA],[Total_Tax_Retentions_ISR]) ORDER BY [Id] SEPARATOR ' ') FROM "
                 "*database*.[purchases_sales_master]");
  }
};

TEST_F(TaxTotalsTest, TotalsAreSummedBySlotTypeOverThePostedDocumentsOfTheRange) {
  Utils("X1", "PSI-CALC-IVA-IEPS-ISR", "C01", "FA", "20210101", "'2021-01-31'");
  Run();
  EXPECT_EQ(Row("X1"), std::string("70|OK|") + kNow);
  // D1's sales IVA is 16.5 - 1.5 + 2.0001 = 17.0001, drawn from both sales slots, and its retained
  // IVA is 10.6667 + 0.3333 = 11. The 8.25 of IEPS and the 10 of ISR stand alone. The amounts 5,
  // 7, 4 and 3 have no id, an unknown one or OTRO's and count nowhere.
  EXPECT_EQ(Totals(),
            "D1/17.0001/8.2500/11.0000/10.0000 D2/0.0000/0.0000/0.0000/0.0000 D3/99.0000/99.0000/99.0000/99.0000 "
            "D4/99.0000/99.0000/99.0000/99.0000 D5/99.0000/99.0000/99.0000/99.0000 "
            "D6/99.0000/99.0000/99.0000/99.0000");
}

TEST_F(TaxTotalsTest, DaysThatAreNotDatesAreRefusedBeforeAnythingRuns) {
  const std::string before = Totals();
  const struct {
    // Y1 and Y2 carry more text after a good day, Y3 has no last day and Y4 has the right form but
    // names 31 February's neighbour, the 31st of a shorter month written as 0231, which no
    // calendar has.
    const char *id, *begin, *end, *answer;
  } cases[] = {
      {"Y1", "20210101; DELETE", "20210131",
       "Error: Parameters_2 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '20210101; DELETE'"},
      {"Y2", "2021/01/01", "20210131 OR 1=1",
       "Error: Parameters_3 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '20210131 OR 1=1'"},
      {"Y3", "20210101", "", "Error: Parameters_3 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): ''"},
      {"Y4", "20210231", "20210301",
       "Error: Parameters_2 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '20210231'"},
  };
  for (const auto& c : cases) Utils(c.id, "PSI-CALC-IVA-IEPS-ISR", "C01", "FA", c.begin, c.end);
  Run();
  for (const auto& c : cases) EXPECT_EQ(Row(c.id), std::string("9|") + c.answer + "|" + kNow) << c.id;
  // The totals are still the 99 of the seed, so the refusal came before the first update.
  EXPECT_EQ(Totals(), before);
}

TEST_F(TaxTotalsTest, AFailureAtAnyStatementLeavesEveryTotalAsItWas) {
  const std::string before = Totals();
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    // Sets the totals back to 99, because the round before may have completed its work.
    Reset();
    Utils("Z1", "PSI-CALC-IVA-IEPS-ISR", "C01", "FA", "2021-01-01", "2021-01-31");
  };
  seed();
  Run();
  const std::string after = Totals();
  ASSERT_NE(after, before);
  const auto counts = zzz::test::CountDbCalls([&] {
    seed();
    platform::ResetFaultCounters();
    Run();
  });
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        try {
          Run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string row = Row("Z1");
        if (row.starts_with("70|OK|")) {
          // The totals of all documents in the range go together: either each one is worked out or
          // each one still holds its 99.
          EXPECT_EQ(Totals(), after);
        } else {
          EXPECT_EQ(Totals(), before) << row;
          EXPECT_TRUE(row.starts_with("9|Error: ") || row.starts_with("10|-|-")) << row;
        }
      });
}

// --- tax fill ----------------------------------------------------------------------

TEST_F(UtilitiesTest, TaxFillGivesTheLinesOfOneCfdiTheTaxIdsOfTheLineAboveOnEveryPass) {
  Exec("DELETE FROM *database*.[purchases_sales_detail]");
  // F1 at 0 and F2 with a Null status are open and get filled; F3 is posted and F4 belongs to C02,
  // so their lines must stay as they are.
  Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Number],[Status]) VALUES "
       "('F1','C01',1,0),('F2','C01',2,NULL),('F3','C01',3,70),('F4','C02',4,0)");
  const struct {
    // The last column is the result as sales 1/sales 2. Values run down the lines: F1-2 takes both
    // from F1-1, F1-3 has its own IVA0 and takes only IEPS8, and F1-4 then gets IVA0/IEPS8 from
    // F1-3 and not the first line's IVA16. The two slots are filled independently of each other.
    const char *id, *document, *uuid, *tax1, *tax2, *after;
  } lines[] = {
      {"F1-1", "F1", "'U1'", "'IVA16'", "'IEPS8'", "IVA16/IEPS8"},
      {"F1-2", "F1", "'U1'", "''", "NULL", "IVA16/IEPS8"},
      {"F1-3", "F1", "'U1'", "'IVA0'", "NULL", "IVA0/IEPS8"},  // keeps its own, passes it on
      {"F1-4", "F1", "'U1'", "NULL", "NULL", "IVA0/IEPS8"},
      {"F1-5", "F1", "'U2'", "NULL", "NULL", "-/-"},         // another CFDI
      {"F1-6", "F1", "NULL", "'IVA16'", "NULL", "IVA16/-"},
      {"F1-7", "F1", "NULL", "NULL", "NULL", "-/-"},  // no CFDI: takes no neighbour's taxes
      {"F1-8", "F1", "''", "NULL", "NULL", "-/-"},
      {"F2-1", "F2", "'U3'", "'IVA16'", "NULL", "IVA16/-"},
      {"F2-2", "F2", "'U3'", "NULL", "NULL", "IVA16/-"},
      {"F3-1", "F3", "'U1'", "'IVA16'", "NULL", "IVA16/-"},  // posted
      {"F3-2", "F3", "'U1'", "NULL", "NULL", "-/-"},
      {"F4-1", "F4", "'U1'", "'IVA16'", "NULL", "IVA16/-"},  // another company
      {"F4-2", "F4", "'U1'", "NULL", "NULL", "-/-"},
  };
  // The line numbers rise in the order of the table above, which matters because a line takes its
  // taxes from the one before it.
  int line = 0;
  for (const auto& l : lines)
    Exec(std::string("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Company],[Purchases_Sales_Id],[Line],"
                     "[SAT_Cfdi_UUID],[Document_Tax_Sales1_Id],[Document_Tax_Sales2_Id]) VALUES ('") +
         l.id + "'," + (l.document == std::string("F4") ? "'C02'" : "'C01'") + ",'" + l.document + "'," +
         std::to_string(++line) + "," + l.uuid + "," + l.tax1 + "," + l.tax2 + ")");
  Utils("FT", "FILLTAXES", "C01");

  EXPECT_EQ(Run(), "OK");
  for (const auto& l : lines)
    EXPECT_EQ(Value("SELECT CONCAT(IF(IFNULL([Document_Tax_Sales1_Id],'')='','-',[Document_Tax_Sales1_Id]),'/',"
                    "IF(IFNULL([Document_Tax_Sales2_Id],'')='','-',[Document_Tax_Sales2_Id])) FROM "
                    "*database*.[purchases_sales_detail] WHERE [Id]='" +
                    std::string(l.id) + "'"),
              l.after)
        << l.id;
  // A standing request: each pass answers in the row and leaves it pending.
  EXPECT_EQ(Row("FT"), std::string("10|OK|") + kNow);
  // The answer and the date of the first pass are wiped, so that finding them again proves the
  // second pass ran the request and wrote the row.
  Exec("UPDATE *database*.[process] SET [Last_Status_Info]=NULL, [Delivery_DateTime]=NULL WHERE [Id]='FT'");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("FT"), std::string("10|OK|") + kNow);
}

// --- paid amounts ----------------------------------------------------------------

TEST(UtilitiesRules, CreditNotesOfAPurchaseOrSaleTypeAreTheirKindsAnyOtherTypeIsItself) {
  // The comparison is by exact text: "pi" in lower case is not taken for a purchase invoice and
  // comes back unchanged, as does an empty type.
  const std::pair<const char*, const char*> cases[] = {{"PI", "PC"}, {"PR", "PC"}, {"SI", "SC"}, {"SS", "SC"},
                                                       {"PO", "PO"}, {"pi", "pi"}, {"", ""}};
  for (const auto& [type, credit] : cases) EXPECT_EQ(kvx::process::utilities::CreditNoteTypeOf(type), credit) << type;
}

class PaidAmountsTest : public UtilitiesTest {
 protected:
  // The treasury's own test records are used here, written over a second connection so that
  // seeding does not depend on the session under test.
  void SetUp() override {
    UtilitiesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    fixture_ = std::make_unique<zzz::test::treasury::Rows>(sql_, Db().Entity());
    fixture_->Seed();
  }
  zzz::test::treasury::Rows& R() { return *fixture_; }
  // A posted document of `total` dated `day`, 5.00 paid before the run.
  void Document(const std::string& id, const std::string& type, const std::string& total, const std::string& day,
                int status = 70, const std::string& currency = "MXN", int overwrite = 0) {
    // The fixture's call gives neither date nor status, so these are set afterwards. The 5.00
    // already paid is a marker: a document that still has it was not recomputed, or its change was
    // undone.
    R().Document(id, type, ++numbers_, total, currency, overwrite, "5");
    R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET DateTime=" + SQLLiteral(day) +
             ", Status=" + std::to_string(status) + " WHERE Id=" + SQLLiteral(id));
  }
  // "Id:paid/off/mark" of every document, by Id.
  std::string Paid() {
    // A document that no pass has marked reads like "A6:5.0000/0/-". The blank between documents
    // lets a test split the text again.
    return Value(
        "SELECT GROUP_CONCAT(CONCAT([Id],':',[Treasury_Paid_Payments],'/',[Treasury_Paid_Off],'/',"
        "IFNULL([Status_Process],'-')) ORDER BY [Id] SEPARATOR ' ') FROM *database*.[purchases_sales_master]");
  }
  // Passes of the queue until row `id` leaves it (at most `passes`); the
  // row after each pass.
  std::vector<std::string> Passes(const std::string& id, int passes = 6) {
    std::vector<std::string> rows;
    for (int n = 0; n < passes; ++n) {
      Run();
      rows.push_back(Row(id));
      // The statuses 10 to 13 all begin with 1 and mean that the request goes on; 70 and 9 end it.
      // If the limit is reached first, the last row is still pending and the caller's comparison
      // fails.
      if (!rows.back().starts_with("1")) break;
    }
    return rows;
  }

  // Declared before the fixture that is built on it, so that it is destroyed after it.
  dac::TUniConnection sql_;
  std::unique_ptr<zzz::test::treasury::Rows> fixture_;
  int numbers_ = 0;
};

TEST_F(PaidAmountsTest, EachRequestRecomputesItsDocumentsThenItsCreditNotesByTheTreasurysRule) {
  const auto seed = [&] {
    R().Seed();
    // Both counters start again so that each round creates the same document numbers and request
    // times.
    numbers_ = rows_ = 0;
    // A1 and A2 test what counts as paid off: of 1000, A1 gets 999.50 and is, A2 gets 998.90 and
    // is not. So a remainder of 0.50 is forgiven and one of 1.10 is not.
    Document("A1", "PI", "1000", "2024-03-01");
    Document("A2", "PI", "1000", "2024-03-01");
    Document("A3", "PI", "1000", "2024-03-01", 70, "MXN", 1);  // the user's mark
    Document("A4", "PI", "2000", "2024-03-02");
    Document("A5", "PI", "1000", "2024-03-02", 72);
    Document("A6", "PI", "1000", "2024-03-02", 10);       // not posted
    Document("A7", "PI", "1000", "2016-12-31 23:59:59");  // before 2017
    Document("A8", "PI", "1000", "2024-03-31 23:59:00");
    Document("A9", "PI", "1000", "2024-04-01 00:00:00");
    Document("N1", "PC", "100", "2024-03-05", 70, "USD");
    Document("N2", "PC", "50", "2010-01-01");  // credit notes whatever their date
    Document("O1", "PO", "80", "2024-03-05");
    Document("S1", "SI", "1000", "2024-03-05");
    Document("SC", "SC", "1000", "2024-03-05");
    // This credit note has the type that a sales request takes up, but it belongs to C02, so no
    // request of C01 may change it.
    R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Company='C02' WHERE Id='SC'");
    // The records, by status, and two in dollars.
    for (const auto& [id, status] : std::vector<std::pair<std::string, int>>{
             {"M70", 70}, {"M73", 73}, {"M15", 15}, {"M75", 75}, {"M11", 11}, {"M10", 10}})
      R().Record(id, "TrPa", status, status, "1");
    // 100 dollars of this record pay A4 with 100 x 17.5 = 1750 of its 2000, so the amount is
    // turned into the document's currency before it is added.
    R().Record("U175", "TrPa", 1, 70, "1", "USD", "17.5");
    R().Record("U17", "TrPa", 2, 70, "1", "USD", "17");
    R().Line("L1", "M70", "A1", "999.50");
    R().Line("L2", "M70", "A2", "998.90");
    R().Line("L3", "M70", "A3", "998.90");
    R().Line("L4", "U175", "A4", "100");
    int n = 0;
    // A5 gets six payments of 100 from records in six statuses, and 300 is expected: only three of
    // the statuses count. The one at 75 is not among them, as N2 also shows, which gets 20 and not
    // 50.
    for (const char* record : {"M70", "M73", "M15", "M75", "M11", "M10"})
      R().Line("L5" + std::to_string(++n), record, "A5", "100");
    // A6 and A7 have payments as well, so if a request took them up by mistake, their 5.00 would
    // change and be seen.
    R().Line("L6", "M70", "A6", "999.50");
    R().Line("L7", "M70", "A7", "10");
    R().Line("L8", "M70", "A8", "1000");
    R().Line("L9", "M70", "A9", "1000");
    R().Line("LN1", "U17", "", "100", "N1");  // dollars on a dollar credit note: rate 1
    R().Line("LN2", "M70", "", "20", "N2");
    R().Line("LN3", "M75", "", "30", "N2");
    R().Line("LO", "M70", "O1", "80");
    R().Line("LS", "M70", "S1", "1000");
  };
  // What each document holds when a request recomputed it.
  const std::map<std::string, std::string> recomputed = {
      {"A1", "999.5000/1/70"}, {"A2", "998.9000/0/70"},  {"A3", "998.9000/1/70"},  {"A4", "1750.0000/0/70"},
      {"A5", "300.0000/0/70"}, {"A8", "1000.0000/1/70"}, {"A9", "1000.0000/1/70"}, {"N1", "100.0000/1/70"},
      {"N2", "20.0000/0/70"},  {"O1", "80.0000/1/70"},   {"S1", "1000.0000/1/70"}};
  // Each case names the documents that its request must recompute; all others have to keep their
  // seeded text to the letter. The status is the one the request is created with, since a request
  // at 12 begins with the credit notes.
  const struct {
    const char *name, *type, *from, *to;
    int status;
    const char* row;        // the request at its end
    const char* documents;  // those recomputed
  } cases[] = {
      {"every posted PI from 2017, then every PC", "PI", "", "", 10, "70|OK|", "A1 A2 A3 A4 A5 A8 A9 N1 N2"},
      {"a range: its last day to 23:59, not the next", "PI", "'2024-03-02'", "20240331", 10, "70|OK|",
       "A4 A5 A8 N1 N2"},
      {"one day alone is no range", "PI", "2024/03/02", "", 10, "70|OK|", "A1 A2 A3 A4 A5 A8 A9 N1 N2"},
      {"created at 12: the credit notes alone", "PI", "", "", 12, "70|OK|", "N1 N2"},
      // Its credit-note steps take the type itself: each document is still
      // recomputed by its own kind, so a payment is never wiped.
      {"another type is its own credit type", "PO", "", "", 10, "70|OK|", "O1"},
      {"credit notes asked for themselves", "PC", "", "", 10, "70|OK|", "N1 N2"},
      {"sales invoices and their credit notes", "SI", "", "", 10, "70|OK|", "S1"},
      {"a day that is no date", "PI", "20240101; DELETE", "20240331", 10,
       "9|Error: Parameters_2 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '20240101; DELETE'|", ""},
      {"no type", "", "", "", 10, "9|Error: Falta el tipo de documento (Parameters_1)|", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded anew for each case, so that an amount recomputed by one case cannot hide that the
    // next one left it out.
    seed();
    const std::string before = Paid();
    Utils("AP", "APPLY-PP-PI", "C01", c.type, c.from, c.to, c.status);
    const std::vector<std::string> rows = Passes("AP");
    EXPECT_EQ(rows.back(), std::string(c.row) + kNow);
    std::string expected;
    std::istringstream all(before);
    for (std::string document; all >> document;) {
      const std::string id = document.substr(0, document.find(':'));
      // The blanks put around the list and the Id make this a search for a whole word. A document
      // worked on gets its text from the table of results, and the others keep the one taken
      // before the run.
      const bool worked = (" " + std::string(c.documents) + " ").find(" " + id + " ") != std::string::npos;
      expected += (expected.empty() ? "" : " ") + (worked ? id + ":" + recomputed.at(id) : document);
    }
    EXPECT_EQ(Paid(), expected);
  }
}

TEST_F(PaidAmountsTest, ThousandsOfDocumentsTakeAPassPerBatchAndOneThatAlwaysFailsIsNamedNotWaitedFor) {
  // 1,001 purchase invoices of 100.00, each paid 100.00; the 500th paid by
  // an amount whose value in its currency is beyond any amount: it raises on
  // every pass.
  R().Record("M70", "TrPa", 1, 70, "1");
  // At a rate of 1000 the 90,000,000,000,000 dollars of its line would come to 9 followed by 16
  // zeros, which makes the recomputation of this one document fail while its neighbours go
  // through.
  R().Record("HUGE", "TrPa", 2, 70, "1", "USD", "1000");
  R().Document("NC", "PC", 1, "40", "MXN", 0, "5");
  R().Line("LNC", "M70", "", "40", "NC");
  std::string documents, lines;
  for (int n = 1; n <= 1001; ++n) {
    char id[8];
    std::snprintf(id, sizeof id, "B%04d", n);
    // All the rows go in one statement, as a thousand single inserts would take far longer. The
    // number is n, so the document that fails is "PI 500 (B0500)" in the answers below.
    documents += std::string(n == 1 ? "" : ",") + "('" + id + "','C01',70,'PI'," + std::to_string(n) +
                 ",'2024-03-01','MXN',100,5,0,0)";
    lines += std::string(n == 1 ? "" : ",") + "('L" + id + "','C01'," + (n == 500 ? "'HUGE'" : "'M70'") + ",1,'" + id +
             "',''," + (n == 500 ? "90000000000000" : "100") + ")";
  }
  R().Exec("INSERT INTO " + R().E("purchases_sales_master") +
           " (Id, Company, Status, Type_Code, Number, DateTime, Currency_Id, Total_Amount, Treasury_Paid_Payments, "
           "Treasury_Paid_Off, Treasury_Paid_Off_User_Overwrite) VALUES " +
           documents);
  R().Exec("INSERT INTO " + R().E("treasury_detail") +
           " (Id, Company, Treasury_Id, Line, Purchases_Sales_Id, Credit_Note_Id, Amount) VALUES " + lines);
  R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET DateTime='2024-03-01' WHERE Id='NC'");
  Utils("AP", "APPLY-PP-PI", "C01", "PI");
  const auto marks = [&] {
    // Counts only documents whose amount fits their mark: the total at 70 and the untouched 5 at
    // anything else. One with a wrong amount would drop out and the counts would no longer add up
    // to 1,002.
    return Value(
        "SELECT GROUP_CONCAT(CONCAT(IFNULL([Status_Process],'-'),'x',n) ORDER BY [Status_Process] "
        "SEPARATOR ' ') FROM (SELECT [Status_Process], COUNT(*) n FROM *database*.[purchases_sales_master] "
        "WHERE [Treasury_Paid_Payments]=IF([Status_Process]=70,[Total_Amount],5) GROUP BY "
        "[Status_Process]) t");
  };
  const struct {
    // The first pass works through 1,000 of the 1,001 invoices, 999 well and B0500 badly, and
    // leaves one at 11. The second finishes that one. The third finds no invoice left and goes on
    // to the credit note. The fourth has nothing more to do and ends the request, at 9 because of
    // the failure it still names.
    const char* row;    // the request after the pass
    const char* marks;  // documents by mark, their paid amount as it should be
  } passes[] = {
      {"11|Error: importe pagado no recalculado: PI 500 (B0500): Error: ", "-x1 9x1 11x1 70x999"},
      {"11|Error: importe pagado no recalculado: PI 500 (B0500): Error: ", "-x1 9x1 70x1000"},
      {"13|Error: importe pagado no recalculado: PI 500 (B0500): Error: ", "9x1 70x1001"},
      {"9|Error: importe pagado no recalculado: PI 500 (B0500): Error: ", "9x1 70x1001"},
  };
  for (const auto& p : passes) {
    SCOPED_TRACE(p.row);
    // The pass answers "OK" even when the request ends at 9; the failure is told in the row alone.
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(Row("AP").substr(0, std::string(p.row).size()), p.row);
    EXPECT_EQ(marks(), p.marks);
  }
  EXPECT_EQ(Row("AP").substr(Row("AP").size() - std::string(kNow).size()), kNow);
  // The credit note was still recomputed, so a purchase invoice that fails does not keep the later
  // step from its work.
  EXPECT_EQ(Value("SELECT CONCAT([Treasury_Paid_Payments],'/',[Treasury_Paid_Off]) FROM "
                  "*database*.[purchases_sales_master] WHERE [Id]='NC'"),
            "40.0000/1");
  // The request has ended: a further pass leaves everything as it is.
  const std::string row = Row("AP");
  // This also shows that B0500, left with its mark 9, is not taken up again by itself.
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("AP"), row);
}

TEST_F(PaidAmountsTest, ThePaidAmountsAreTheTreasuryQueuesOwn) {
  R().Script("TreasuryPayments");
  Document("D1", "PI", "1000", "2024-03-01");
  Document("D2", "PI", "500", "2024-03-01");
  Document("NC1", "PC", "300", "2024-03-01");
  Document("NCUSD", "PC", "300", "2024-03-01", 70, "USD");
  // D1 is paid by 600, by 300 through NC1 and by 10 dollars through NCUSD at 17, which makes 600 +
  // 300 + 170 = 1070. Each credit note gets the same line's amount in its own currency: 300 for
  // NC1 and 10 for NCUSD.
  R().Record("REC1", "TrPa", 1, 10, "900");
  R().Line("L1", "REC1", "D1", "600");
  R().Line("L2", "REC1", "D1", "300", "NC1");
  R().Record("REC2", "TrPa", 2, 71, "10", "USD", "17");
  R().Line("L3", "REC2", "D2", "10");
  R().Line("L4", "REC2", "D1", "10", "NCUSD");
  R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Treasury_Paid_Payments=0");
  {
    // The treasury's own queue works first and sets the amounts; its object is gone before the
    // utilities run.
    kvx::process::treasury::TProcessTreasury t;
    t.SetKVXUserSession(&session);
    ASSERT_EQ(t.Execute_Bulk(), "OK");
  }
  const auto paid = [&] {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT([Id],':',[Treasury_Paid_Payments],'/',[Treasury_Paid_Off]) ORDER BY "
        "[Id] SEPARATOR ' ') FROM *database*.[purchases_sales_master]");
  };
  const std::string treasury = paid();
  // The amounts are also written out here, because otherwise two equal mistakes in both processes
  // would agree and pass.
  ASSERT_EQ(treasury, "D1:1070.0000/1 D2:170.0000/0 NC1:300.0000/1 NCUSD:10.0000/0");
  // Spoils each amount and mark, so that the equality at the end can only come from the
  // recomputation.
  R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Treasury_Paid_Payments=5, Treasury_Paid_Off=0");
  Utils("AP", "APPLY-PP-PI", "C01", "PI");
  EXPECT_EQ(Passes("AP").back(), std::string("70|OK|") + kNow);
  EXPECT_EQ(paid(), treasury);
}

TEST_F(PaidAmountsTest, AFailureAnywhereInABatchUndoesOneDocumentOrTheWholeBatch) {
  const auto seed = [&] {
    R().Seed();
    numbers_ = rows_ = 0;
    Document("F1", "PI", "1000", "2024-03-01");
    Document("F2", "PI", "2000", "2024-03-01");
    Document("F3", "PI", "100", "2024-03-01");
    R().Record("M70", "TrPa", 1, 70, "1");
    R().Record("U175", "TrPa", 2, 70, "1", "USD", "17.5");
    R().Line("L1", "M70", "F1", "999.50");
    R().Line("L2", "U175", "F2", "100");
    R().Line("L3", "M70", "F3", "100");
    // Documents and request are seeded as if an earlier pass had already marked them at 11, so the
    // single pass under test is exactly the step that works on a batch.
    R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Status_Process=11");
    Utils("AP", "APPLY-PP-PI", "C01", "PI", "", "", 11);
  };
  const std::map<std::string, std::string> done = {
      {"F1", "F1:999.5000/1/70"}, {"F2", "F2:1750.0000/0/70"}, {"F3", "F3:100.0000/1/70"}};
  seed();
  Run();
  ASSERT_EQ(Paid(), "F1:999.5000/1/70 F2:1750.0000/0/70 F3:100.0000/1/70");
  // After a good batch the row looks the same as before it, since only a later pass moves the
  // request on. The check below therefore has to look at the documents to tell success from
  // nothing done.
  ASSERT_EQ(Row("AP"), "11|-|-");
  const auto counts = zzz::test::CountDbCalls([&] {
    seed();
    platform::ResetFaultCounters();
    Run();
  });
  // Counts the rounds that ended with one failed document, so the test can prove that this case
  // came up at all.
  int one_failed = 0;
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        try {
          Run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string row = Row("AP"), paid = Paid();
        const std::string before = "F1:5.0000/0/11 F2:5.0000/0/11 F3:5.0000/0/11";
        if (row.starts_with("9|Error: ")) {  // the step failed: its batch is undone
          EXPECT_EQ(paid, before) << row;
          return;
        }
        // With the row unchanged, the documents must be all recomputed or all as seeded; a mixture
        // would mean that a failure went untold.
        if (row == "11|-|-") {  // all went through, or nothing was committed
          if (paid != "F1:999.5000/1/70 F2:1750.0000/0/70 F3:100.0000/1/70") {
            EXPECT_EQ(paid, before);
          }
          return;
        }
        // One document failed: it alone is undone, marked 9 and named.
        ASSERT_TRUE(row.starts_with("11|Error: importe pagado no recalculado: PI ")) << row;
        std::istringstream all(paid);
        int failed = 0;
        for (std::string document; all >> document;) {
          const std::string id = document.substr(0, 2);
          // The failed document has its old 5.00 and its old mark of not paid off, and only the
          // process mark changed to 9, which keeps it out of the next batch.
          if (document == id + ":5.0000/0/9") {
            ++failed;
            EXPECT_NE(row.find("(" + id + "): "), std::string::npos) << row;
          } else {
            EXPECT_EQ(document, done.at(id));
          }
        }
        // One fault may cost one document only; the two others must have their full results in the
        // same pass.
        EXPECT_EQ(failed, 1) << paid;
        ++one_failed;
      });
  // Without this the test would also pass if each fault undid the whole batch, and the undoing of
  // a single document would go untested.
  EXPECT_GT(one_failed, 0);
}

TEST_F(PaidAmountsTest, AFailureAtAnyStepEndsTheRequestAt9NamingItOrTheRequestStillFinishes) {
  const auto seed = [&] {
    R().Seed();
    numbers_ = rows_ = 0;
    Document("F1", "PI", "1000", "2024-03-01");
    Document("N1", "PC", "300", "2024-03-01");
    R().Record("M70", "TrPa", 1, 70, "1");
    R().Line("L1", "M70", "F1", "999.50");
    R().Line("L2", "M70", "", "300", "N1");
    Utils("AP", "APPLY-PP-PI", "C01", "PI");
  };
  const std::string done = "F1:999.5000/1/70 N1:300.0000/1/70";
  const auto passes = [&] {  // more than the request needs: the last find nothing pending
    // The number is fixed and does not stop when the row ends, so that each round makes the same
    // kind of calls as the counted run.
    for (int n = 0; n < 6; ++n) Run();
  };
  seed();
  passes();
  ASSERT_EQ(Row("AP"), std::string("70|OK|") + kNow);
  ASSERT_EQ(Paid(), done);
  const auto counts = zzz::test::CountDbCalls([&] {
    seed();
    platform::ResetFaultCounters();
    passes();
  });
  int ended_at_9 = 0;
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        try {
          passes();
        } catch (const std::exception&) {
        }
        // The fault is taken away and the queue runs again, as it would on a live server after a
        // lost connection. After this the request must have ended, at 70 or at 9, and may no
        // longer be pending.
        platform::DisarmAllFaults();
        passes();  // a pass that lost its link is worked again
      },
      [&] {
        const std::string row = Row("AP"), paid = Paid();
        if (row.starts_with("70|")) {
          EXPECT_EQ(row, std::string("70|OK|") + kNow);
          // A request that ends at 70 has made good whatever the fault cost it: both amounts are
          // those of a run without a fault.
          EXPECT_EQ(paid, done);
          return;
        }
        ASSERT_TRUE(row.starts_with("9|Error: ")) << row;
        ++ended_at_9;
        // What was recomputed is right; the rest is as it was, and a
        // document that failed is named.
        std::istringstream all(paid);
        for (std::string document; all >> document;) {
          const std::string id = document.substr(0, 2);
          // A document whose whole text occurs in the good result was recomputed correctly. Any
          // other must still have its 5.00 and no paid-off mark, whatever its process mark is.
          if (done.find(document) != std::string::npos) continue;
          EXPECT_TRUE(document.starts_with(id + ":5.0000/0/")) << document;
          if (document.ends_with("/9")) {
            EXPECT_NE(row.find("(" + id + "): "), std::string::npos) << row;
          }
        }
      });
  // Makes sure that some faults really ended the request at 9, so the checks of that branch were
  // put to use.
  EXPECT_GT(ended_at_9, 0);
}
