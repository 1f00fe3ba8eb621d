// The journal checks and the posting into the balances on the test MariaDB:
// a table of journals with their expected status and reasons; balances made
// and added to; a failure at every statement of a run never counting a line
// twice nor leaving a journal half-marked; the auxiliaries mirror; row 16 of
// the process table.
#include "process/journals/processGLEntryJournals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.ProcessRegistry.h"
#include "support/EventLogLines.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::journals::TprocessGLEntryJournals;
using Columns = std::map<std::string, std::string>;  // column -> SQL literal

// Each test starts from emptied tables and the small set of master data written by SetUp, then
// drives the journal process through one session. Statements go through x and reads through q.
// Only C03 has a reporting currency from the start, so journals of C01 and C02 need no exchange
// rate unless a test changes that.
class EntryJournalsTest : public zzz::test::DatabaseSuite {
 protected:
  // Tests that loop over cases call this again by hand, so it has to bring the database back to
  // the same state however often it runs. It returns early when the base class skipped or failed,
  // because the later statements need its database.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // Clears the parameters too, so a second SetUp within a test does not inherit a row limit or a
    // switch set earlier.
    session.ParametersDatabaseSet("");
    // Only these tables are emptied. A test that uses another one, such as process or
    // gr_next_numbers, deletes its rows itself.
    for (const char* table : {"gl_journals_master", "gl_journals_detail", "gl_batches", "gl_accounts", "gl_ledgers",
                              "gl_auxiliaries", "business_units", "projects", "cost_centers", "taxes",
                              "currencies_exchanges", "gl_balances", "legal_entities", "contacts_legal_entities"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    Exec(
        "INSERT INTO *database*.[legal_entities] ([Id],[GL_Reporting_Currency_Id]) VALUES ('C01',NULL),"
        "('C02',NULL),('C03','USD')");
    // The batch number is what the refusal messages quote: 4 for the batch with month 14, 3 for
    // the one without a year. Id 202403SI exists for three companies, so a batch is identified by
    // Id and Company together. Month is stored both as '5' and as '05', and '00' is a valid
    // period.
    Exec(
        "INSERT INTO *database*.[gl_batches] ([Id],[Company],[Batch],[Month],[Year]) VALUES "
        "('202403SI','C01',7,'03','2024'),('202403SI','C02',8,'03','2024'),('202403SI','C03',9,'03','2024'),"
        "('202405SI','C01',5,'5','2024'),('202505SI','C01',6,'05','2025'),('BAD','C01',4,'14','2024'),"
        "('NOYEAR','C01',3,'03',''),('202400ST','C01',2,'00','2024')");
    // L2 belongs to C02 so that a journal of C01 naming it can be refused although the ledger
    // exists.
    Exec("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C01'),('L2','C02')");
    Exec(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('A1','C01','1100'),"
        "('A2','C01','4000'),('B1','C02','1100'),('B2','C02','4000')");
    // X1 is the one auxiliary known beforehand. The mirror tests later count on it being there,
    // with no company and type 1.
    Exec("INSERT INTO *database*.[gl_auxiliaries] ([Id],[Type]) VALUES ('X1','1')");
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name]) VALUES ('U1','C01','Norte')");
    Exec("INSERT INTO *database*.[projects] ([Id],[Company]) VALUES ('P1','C01')");
    Exec("INSERT INTO *database*.[cost_centers] ([Id],[Company],[Description]) VALUES ('K1','C01','Ventas')");
  }
  // Faults are armed through free functions and not on the fixture, so one left behind by a test
  // that stopped early could strike the next test.
  void TearDown() override { platform::DisarmAllFaults(); }

  // A failed ASSERT leaves only this function, not the test that called it; the SQL text in the
  // message tells which statement it was.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  // Values are pasted in as SQL, so a text must bring its own quotes. The map is walked once for
  // both lists, which keeps names and values in step: Id "'J1'" and Number "1" give
  // ([Id],[Number]) VALUES ('J1',1).
  static std::string Insert(const std::string& table, const Columns& c) {
    std::string names, values;
    for (const auto& [k, v] : c) {
      names += (names.empty() ? "[" : ",[") + k + "]";
      values += (values.empty() ? "" : ",") + v;
    }
    return "INSERT INTO *database*.[" + table + "] (" + names + ") VALUES (" + values + ")";
  }
  // A journal at 10 of C01 in batch 202403SI, ledger "#", posted on
  // 2024-03-10, with the lines given (each over a base line of account A1).
  void Journal(const std::string& id, Columns master, const std::vector<Columns>& lines) {
    Columns m = {{"Id", SQLLiteral(id)},
                 {"Number", "1"},
                 {"Status", "10"},
                 {"Company", "'C01'"},
                 {"Ledger", "'#'"},
                 {"Id_Batch", "'202403SI'"},
                 {"DateTime_Posting", "'2024-03-10 09:00:00'"}};
    // The caller's columns replace the defaults before the insert, and the lines below read the
    // company from the merged result.
    for (const auto& [k, v] : master) m[k] = v;
    Exec(Insert("gl_journals_master", m));
    int n = 0;
    for (const auto& line : lines) {
      // Line ids are the journal id and a counter from 1, so J1 has J1-1, J1-2 and so on; the same
      // counter is the number seen in messages as LN:1. Status stays 10 whatever the master has,
      // so a test that seeds a checked or posted journal must give the status on each line as
      // well.
      Columns l = {{"Id", SQLLiteral(id + "-" + std::to_string(++n))},
                   {"Id_Journal", SQLLiteral(id)},
                   {"Line", std::to_string(n)},
                   {"Status", "10"},
                   {"Company", m["Company"]},
                   {"Account", "'A1'"}};
      for (const auto& [k, v] : line) l[k] = v;
      Exec(Insert("gl_journals_detail", l));
    }
  }
  std::string Value(const std::string& sql) {
    // The dataset is shared by all reads of a test, so the previous result is closed before the
    // next query opens.
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
  }
  // A new process object for each run, so nothing held in memory by an earlier run can help or
  // disturb this one; what carries over is in the database.
  std::string Run() {
    TprocessGLEntryJournals p;
    p.SetKVXUserSession(&session);
    return p.Execute_Bulk();
  }

  // Members are destroyed in reverse order: the datasets go first, then the session, and the
  // controller last.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

// The first line names no account and so falls on the default A1; the second is on A2. 100 against
// 100 passes the balance check.
const std::vector<Columns> kBalanced = {{{"Debit", "100"}}, {{"Account", "'A2'"}, {"Credit", "100"}}};

// Runs one journal per case and compares the answer, the status, the stored reasons and the status
// of the lines. 9 is a refusal, and 70 means checked and posted in the same run.
TEST_F(EntryJournalsTest, ChecksAndTheirReasons) {
  // The messages in the order the checks add them, for a line whose codes are all unknown. The
  // stored text keeps 99 characters: 35 for the account, 29 each for auxiliaries 1 and 2, and the
  // last 6, "El aux", from auxiliary 3.
  const std::string all_bad =
      "El numero de cuenta no existe LN:1,El auxiliar 1 no existe LN:1,El auxiliar 2 no existe LN:1,El auxiliar 3 "
      "no existe LN:1,La unidad de negocio no existe LN:1,El proyecto no existe LN:1,El Centro Costos no existe LN:1,";
  // The master and line columns of a case are overrides on the defaults of Journal, so an empty
  // pair of braces means a plain journal at 10 of C01.
  struct Case {
    const char* name;
    Columns master;
    std::vector<Columns> lines;
    int status;
    std::string reasons;  // "<null>": Last_Status untouched
  } cases[] = {
      {"balanced", {}, kBalanced, 70, "<null>"},
      {"unnumbered", {{"Number", "0"}}, kBalanced, 9, "<null>"},
      {"unknown batch, lines not read",
       {{"Id_Batch", "'NOPE'"}},
       {{{"Account", "'ZZ'"}}},
       9,
       "No se identifico el lote:,Falta mes en el Lote:0,Falta ejercicio en el Lote:0,"},
      {"a month that is no period", {{"Id_Batch", "'BAD'"}}, kBalanced, 9, "Falta mes en el Lote:4,"},
      {"a batch without year", {{"Id_Batch", "'NOYEAR'"}}, kBalanced, 9, "Falta ejercicio en el Lote:3,"},
      {"no rate for the reporting currency",
       {{"Company", "'C03'"}},
       {},
       9,
       "No se tiene registrado el tipo de cambio de la moneda de reporteo:,"},
      {"a ledger of another company hides a bad account",
       {{"Ledger", "'L2'"}},
       {{{"Account", "'ZZ'"}}},
       9,
       "El libro mayor no existe,"},
      {"the company's ledger", {{"Ledger", "'L1'"}}, kBalanced, 70, "<null>"},
      {"no account", {}, {{{"Account", "'#'"}}, {{"Account", "''"}}}, 9, "Falta número cuenta,Falta número cuenta,"},
      {"unknown codes, cut to 99 characters",
       {},
       {{{"Account", "'ZZ'"},
         {"Auxiliary1", "'Q1'"},
         {"Auxiliary2", "'Q2'"},
         {"Auxiliary3", "'Q3'"},
         {"Business_Unit", "'Q4'"},
         {"Project", "'Q5'"},
         {"Cost_Center", "'Q6'"}}},
       9,
       all_bad.substr(0, 99)},
      {"known codes",
       {},
       {{{"Debit", "5"},
         {"Auxiliary1", "'X1'"},
         {"Business_Unit", "'U1'"},
         {"Project", "'P1'"},
         {"Cost_Center", "'K1'"},
         {"Contact", "'anyone'"},
         {"Item", "'anything'"}},
        {{"Account", "'A2'"}, {"Credit", "5"}, {"Auxiliary3", "'#'"}}},
       70,
       "<null>"},
      {"the fourth decimal counts", {}, {{{"Debit", "100.0001"}}, {{"Credit", "100"}}}, 9, "Póliza no balanceada,"},
      {"the fifth does not", {}, {{{"Debit", "100.00001"}}, {{"Credit", "100"}}}, 70, "<null>"},
      {"reporting imbalance",
       {},
       {{{"Debit", "10"}, {"Reporting_Debit", "0.5"}}, {{"Credit", "10"}}},
       9,
       "Póliza no balanceada moneda de reporteo,"},
      {"no lines", {}, {}, 70, "<null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once for the test; running it for each case removes the
    // previous J1, so the id can be used again and the queries below need no WHERE.
    SetUp();
    Journal("J1", c.master, c.lines);
    const std::string answer = Run();
    // The answer is a bar and the reasons when there are any. A journal without a number is the
    // exception: it goes to 9, yet the run answers "OK" and writes no reason.
    EXPECT_EQ(answer, c.status == 9 && c.reasons != "<null>" ? "|" + c.reasons : "OK");
    EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_master]"), std::to_string(c.status));
    EXPECT_EQ(Value("SELECT COALESCE([Last_Status],'<null>') FROM *database*.[gl_journals_master]"), c.reasons);
    // Refused journals keep their lines as they were.
    if (!c.lines.empty()) {
      // DISTINCT makes a mixed journal visible: if only some lines had been marked, the result
      // would be "10,70" and not a single value. Without lines the result would be NULL, hence the
      // condition.
      EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT [Status]) FROM *database*.[gl_journals_detail]"),
                c.status == 9 ? "10" : "70");
    }
  }
}

TEST_F(EntryJournalsTest, APostingDateOfZeroIsFilledAlsoWhenRefused) {
  // A lone debit of 1 does not balance, so the journal is refused; the NULL posting date must be
  // filled all the same.
  Journal("J1", {{"DateTime_Posting", "NULL"}}, {{{"Debit", "1"}}});
  Run();
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_master]"), "9");
  EXPECT_NE(Value("SELECT COALESCE([DateTime_Posting],'<null>') FROM *database*.[gl_journals_master]"), "<null>");
}

// The row limit applies to journals at 10 that still need checking. J3, already at 11, is posted
// whatever the limit is, and its single debit of 7 shows that the balance is not checked again at
// that stage.
TEST_F(EntryJournalsTest, TheLimitChoosesByNumberAndCheckedOnesStillPost) {
  Journal("J1", {{"Number", "3"}}, kBalanced);
  Journal("J2", {{"Number", "1"}}, kBalanced);
  Journal("J3", {{"Number", "2"}, {"Status", "11"}},
          {{{"Debit", "7"}, {"Status", "11"}, {"Month", "'03'"}, {"Year", "'2024'"}}});
  // An empty limit takes no journal for checking, so J1 and J2 stay at 10 while J3 is posted.
  session.ParametersDatabaseSet("[Process]\r\nprocessLimitRowsEachTime=\r\n");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[Status]) ORDER BY [Id]) FROM *database*.[gl_journals_master]"),
            "J1:10,J2:10,J3:70");
  // "1x" counts as 1. The one journal taken is J2, with Number 1, and not J1, which was inserted
  // first but has Number 3.
  session.ParametersDatabaseSet("[Process]\r\nprocessLimitRowsEachTime=1x\r\n");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[Status]) ORDER BY [Id]) FROM *database*.[gl_journals_master]"),
            "J1:10,J2:70,J3:70");
}

// Follows the balances through four runs' worth of situations: rows created, rows added to, rows
// split by key, and amounts landing in another period of an existing row.
TEST_F(EntryJournalsTest, BalancesOneRowPerKeyAndType) {
  Journal("J1", {{"Id_Batch", "'202405SI'"}},
          {{{"Debit", "100"}, {"Contact", "'CL1'"}}, {{"Account", "'A2'"}, {"Credit", "100"}}});
  ASSERT_EQ(Run(), "OK");
  // One line feeds nine rows, one for each type. CO has '#' as its auxiliary, CT has the line's
  // contact, and the types for which the line has no code get an empty auxiliary and are still
  // written.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Type],'=',[Auxiliary]) ORDER BY [Type]) FROM *database*.[gl_balances] "
                  "WHERE [Account]='A1'"),
            "A1=,A2=,A3=,BU=,CC=,CO=#,CT=CL1,IT=,PJ=");
  // Each of the nine rows holds the full 100, so a total over gl_balances is only meaningful for
  // one type at a time. The batch month '5' must end up in the two-digit column Debits05.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_balances] WHERE [Account]='A1' AND [Debits05]=100 AND "
                  "[Credits05]=0 AND [Debits04]=0 AND [Ledger]='#' AND [Year]='2024' AND [Company]='C01'"),
            "9");
  // Every other amount column of the rows is 0.
  std::string others;
  // Seven kinds of amount over periods 00 to 13 make 98 columns, of which the two already looked
  // at are left out. ABS keeps a positive and a negative stray amount from cancelling out in the
  // sum.
  for (const char* stem :
       {"Debits", "Credits", "Units", "Debits_Reporting", "Credits_Reporting", "Debits_Source", "Credits_Source"}) {
    for (int m = 0; m <= 13; ++m) {
      char col[40];
      std::snprintf(col, sizeof col, "%s%02d", stem, m);
      if (std::string(col) != "Debits05" && std::string(col) != "Credits05")
        others += std::string("+ABS([") + col + "])";
    }
  }
  // The leading 0 lets each collected term start with a plus sign.
  EXPECT_EQ(Value("SELECT SUM(0" + others + ") FROM *database*.[gl_balances]"), "0");

  // A second journal of month "05" (stored as 5 by its batch): the same rows.
  Journal("J2", {{"Id_Batch", "'202405SI'"}},
          {{{"Debit", "20"}, {"Contact", "'CL1'"}}, {{"Account", "'A2'"}, {"Credit", "20"}}});
  // Changed between the two runs: J1 was posted with '5' and J2 is posted with '05'. Both must
  // reach the same rows, so there are still 18 (two accounts by nine types) and the debit is 100 +
  // 20 = 120.
  Exec("UPDATE *database*.[gl_batches] SET [Month]='05' WHERE [Id]='202405SI'");
  ASSERT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_balances]"), "18");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT [Debits05]) FROM *database*.[gl_balances] WHERE [Account]='A1'"),
            "120.0000");

  // Another year, ledger or company is a row of its own (8 CO rows: two
  // accounts each); month 00 fills Debits00 of the rows already there.
  Journal("J3", {{"Id_Batch", "'202505SI'"}}, kBalanced);
  // J4 differs from J1 in ledger and J5 in company, so neither may add to rows already there. J5
  // uses the C02 batch that shares its id with the one of C01.
  Journal("J4", {{"Ledger", "'L1'"}}, kBalanced);
  Journal("J5", {{"Company", "'C02'"}},
          {{{"Account", "'B1'"}, {"Debit", "3"}}, {{"Account", "'B2'"}, {"Credit", "3"}}});
  Journal("J6", {{"Id_Batch", "'202400ST'"}}, kBalanced);
  ASSERT_EQ(Run(), "OK");
  // Four combinations of company, year and ledger with two accounts each. J6 adds no row, because
  // its company, year and ledger are those of J1.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_balances] WHERE [Type]='CO'"), "8");
  EXPECT_EQ(Value("SELECT [Debits00] FROM *database*.[gl_balances] WHERE [Type]='CO' AND [Account]='A1' AND "
                  "[Year]='2024' AND [Ledger]='#'"),
            "100");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail] WHERE [Status]<>70"), "0");
}

// Every gl_balances amount equals the sum of the posted lines, by an
// independent query, and no journal is half-marked (a refused master keeps
// its lines at 10).
std::string Consistency(const std::function<std::string(const std::string&)>& value) {
  // Collects the differences as text and returns "" when all agrees, so a failing caller shows
  // which type is off and by how much. It is not a member of the fixture, so the query function is
  // handed in.
  std::string out;
  // Each type repeats the full amount of the posted lines, so each is compared separately with the
  // same line totals.
  for (const char* type : {"CO", "BU", "CT", "IT", "PJ", "CC", "A1", "A2", "A3"}) {
    std::string debits = "0", credits = "0";
    for (int m = 0; m <= 13; ++m) {
      char d[16], c[16];
      std::snprintf(d, sizeof d, "[Debits%02d]", m);
      std::snprintf(c, sizeof c, "[Credits%02d]", m);
      debits += std::string("+") + d;
      credits += std::string("+") + c;
    }
    // SUM over no rows is NULL, and CONCAT with a NULL is NULL; COALESCE turns an empty table into
    // 0/0, which can still be compared.
    const std::string balances = value("SELECT CONCAT(COALESCE(SUM(" + debits + "),0),'/',COALESCE(SUM(" + credits +
                                       "),0)) FROM *database*.[gl_balances] WHERE [Type]='" + type + "'");
    const std::string lines = value(
        "SELECT CONCAT(COALESCE(SUM([Debit]),0),'/',COALESCE(SUM([Credit]),0)) FROM *database*.[gl_journals_detail] "
        "WHERE [Status]=70");
    if (balances != lines) out += std::string(type) + " " + balances + " vs " + lines + "; ";
  }
  // The join drops lines that belong to no journal. Those are still in the totals above, but their
  // status has to be checked separately.
  const std::string half = value(
      "SELECT COUNT(*) FROM *database*.[gl_journals_master] m JOIN *database*.[gl_journals_detail] d ON "
      "d.[Id_Journal]=m.[Id] WHERE d.[Status]<>m.[Status] AND NOT (m.[Status]=9 AND d.[Status]=10)");
  if (half != "0") out += "half-marked lines: " + half;
  return out;
}

// A clean run is counted first, then repeated from the same seed with one statement or commit
// failing each time. After each failure the balances must match the lines, and a later clean run
// must reach the same end state wherever the break was.
TEST_F(EntryJournalsTest, AFailureAtAnyStatementNeverCountsALineTwice) {
  // The seed has one journal for each stage: J1 to be checked and posted, J2 to be refused for its
  // batch, J3 checked and waiting, J4 posted earlier. It starts with SetUp, so each round begins
  // from identical rows.
  auto seed = [&] {
    SetUp();
    Journal("J1", {{"Number", "1"}}, kBalanced);
    Journal("J2", {{"Number", "2"}, {"Id_Batch", "'NOPE'"}}, kBalanced);
    Journal("J3", {{"Number", "3"}, {"Status", "11"}},
            {{{"Debit", "7"}, {"Status", "11"}, {"Month", "'03'"}, {"Year", "'2024'"}, {"Contact", "'C'"}},
             {{"Credit", "7"}, {"Status", "11"}, {"Month", "'03'"}, {"Year", "'2024'"}}});
    Journal("J4", {{"Number", "4"}, {"Status", "70"}}, {{{"Debit", "1"}, {"Status", "70"}}});
    // A checked line that names no journal is summed like any other, so it
    // is marked with them.
    Exec(Insert("gl_journals_detail", {{"Id", "'ORPHAN'"},
                                       {"Status", "11"},
                                       {"Company", "'C01'"},
                                       {"Account", "'A1'"},
                                       {"Month", "'03'"},
                                       {"Year", "'2024'"},
                                       {"Debit", "5"}}));
    // J4 was posted before: its balances are there.
    Exec(
        "INSERT INTO *database*.[gl_balances] ([Id],[Company],[Year],[Ledger],[Account],[Type],[Auxiliary],"
        "[Debits03]) SELECT CONCAT('B',t.x),'C01','2024','#','A1',t.x,IF(t.x='CO','#',''),1 FROM (SELECT 'CO' AS x "
        "UNION SELECT 'BU' UNION SELECT 'CT' UNION SELECT 'IT' UNION SELECT 'PJ' UNION SELECT 'CC' UNION SELECT 'A1'"
        " UNION SELECT 'A2' UNION SELECT 'A3') t");
  };
  auto value = [&](const std::string& sql) { return Value(sql); };
  seed();
  // The seed must agree with itself, 1/0 for each type from J4, or later differences could not be
  // blamed on the run.
  ASSERT_EQ(Consistency(value), "");
  // Reset after the seeding, so that only the statements of the run itself are counted.
  platform::ResetFaultCounters();
  Run();
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  const long commits = platform::FaultCallCount(platform::FaultPoint::DbCommit);
  // Guards the loop below: if the counters saw hardly anything, the test would pass without having
  // tried a failure.
  ASSERT_GT(statements, 10);
  ASSERT_EQ(commits, 3);  // J1's check, J2's refusal, the posting
  // One index covers both kinds of failure. Were there 40 statements, i = 40 would fail the last
  // statement and i = 41 the first commit.
  for (long i = 1; i <= statements + commits; ++i) {
    SCOPED_TRACE("statement " + std::to_string(i));
    seed();
    const bool commit = i > statements;
    // Armed after seed(), so the seeding statements neither use up the count nor meet the fault.
    platform::ArmFault(commit ? platform::FaultPoint::DbCommit : platform::FaultPoint::DbExecute,
                       commit ? i - statements : i);
    {
      zzz::test::EventLogLines events;
      // The run may throw or deal with the failure and return; both are accepted, since what
      // matters is the state it leaves behind. An exception of another type still fails the test.
      try {
        Run();
      } catch (const kvx::EKVXError&) {
      }
      // A journal's failure is logged by its reason, never by the statement
      // (which names the entity's database).
      EXPECT_EQ(events.Text().find("SQL:"), std::string::npos) << events.Text();
      EXPECT_EQ(events.Text().find(Db().Entity()), std::string::npos) << events.Text();
    }
    // Disarmed before the checks, which query the database themselves and are followed by a run
    // that has to succeed.
    platform::DisarmAllFaults();
    // Checked before the next run, because that run could repair a half-finished state and hide
    // it.
    EXPECT_EQ(Consistency(value), "");
    // A clean run afterwards posts the rest, each line once; a second adds nothing.
    Run();
    EXPECT_EQ(Consistency(value), "");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[Status]) ORDER BY [Id]) FROM "
                    "*database*.[gl_journals_master]"),
              "J1:70,J2:9,J3:70,J4:70");
    // This covers the line without a journal, which the half-marked check in Consistency cannot
    // see.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail] WHERE [Status]=11"), "0");
    Run();
    EXPECT_EQ(Consistency(value), "");
    // The orphan line has no ledger, so its 5 sits in a row with an empty one. After a broken run
    // and two clean ones, 10 or 15 here would mean it had been added again.
    EXPECT_EQ(Value("SELECT [Debits03] FROM *database*.[gl_balances] WHERE [Type]='CO' AND [Account]='A1' AND "
                    "[Ledger]=''"),
              "5");
  }
}

// Copies the master tables into gl_auxiliaries with a type number for each source: 2 for contacts,
// 4 for business units, 6 for taxes, 7 for cost centers. The project P1 gets no row.
TEST_F(EntryJournalsTest, AuxiliariesMirror) {
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES ('CT1','C01','Cliente')");
  Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Description]) VALUES ('IVA16','C02','IVA 16')");
  // Shares its id with the auxiliary that already exists. The existing row wins and keeps its type
  // 1, empty company and empty description.
  Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name]) VALUES ('X1','C01','clash')");
  TprocessGLEntryJournals p;
  p.SetKVXUserSession(&session);
  EXPECT_EQ(p.SyncAllAuxiliaries(), "OK");
  // IFNULL is needed because a NULL part would make the CONCAT NULL, and GROUP_CONCAT would then
  // leave the row out; X1 has no company or description and would vanish from the result.
  const std::string all =
      "SELECT GROUP_CONCAT(CONCAT([Id],'|',IFNULL([Company],''),'|',[Type],'|',IFNULL([Description],'')) ORDER BY "
      "[Id]) "
      "FROM "
      "*database*.[gl_auxiliaries]";
  const std::string expected = "CT1|C01|2|Cliente,IVA16|C02|6|IVA 16,K1|C01|7|Ventas,U1|C01|4|Norte,X1||1|";
  EXPECT_EQ(Value(all), expected);
  // A rename is not copied, a second run adds nothing.
  Exec("UPDATE *database*.[taxes] SET [Description]='IVA general'");
  // Rows already present are left alone, so the auxiliary still says "IVA 16" after the tax was
  // renamed.
  EXPECT_EQ(p.SyncAllAuxiliaries(), "OK");
  EXPECT_EQ(Value(all), expected);
}

// Recomputes the reporting amounts of the posted journals of one month. The request is a row of
// the process table, and the method receives its Id.
TEST_F(EntryJournalsTest, ReportingAmountsRecomputedForAMonth) {
  // SetUp does not empty this table, and the requests below use fixed ids.
  Exec("DELETE FROM *database*.[process]");
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]='USD' WHERE [Id]='C01'");
  Exec(
      "INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
      "('R1','C01','USD','2024-03-10',20),('R2','C01','USD','2024-03-11',3)");
  // Parameters_1 carries the year and Parameters_2 the month, both as text, which lets P3 ask for
  // the year "x".
  auto request = [&](const std::string& id, const std::string& company, const std::string& year,
                     const std::string& month) {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_1],[Parameters_2]) "
        "VALUES (" +
        SQLLiteral(id) + ",'Utils'," + SQLLiteral(company) + ",10," + SQLLiteral(year) + "," + SQLLiteral(month) + ")");
  };
  // J1 has its month as '3' and the other journals as '03'; a request for "3" must find both.
  const Columns posted = {{"Status", "70"}, {"Year", "'2024'"}, {"Month", "'3'"}};
  auto line = [](const char* side, const char* amount) { return Columns{{side, amount}, {"Status", "70"}}; };
  // Rate 20: halves to the even cent; a line in the reporting currency copies its source amounts.
  Journal("J1", posted,
          {line("Debit", "2.50"),
           line("Debit", "7.50"),
           {{"Credit", "10"}, {"Status", "70"}, {"Source_Currency_Id", "'USD'"}, {"Source_Credit", "0.5"}}});
  // Rate 3 (posted on the 11th, by its Date): 30 against three credits of 10.
  Journal(
      "J2",
      {{"Status", "70"}, {"Year", "'2024'"}, {"Month", "'03'"}, {"DateTime_Posting", "NULL"}, {"Date", "'2024-03-11'"}},
      {line("Debit", "30"), line("Credit", "10"), line("Credit", "10"), line("Credit", "10")});
  Journal("J3", {{"Status", "70"}, {"Year", "'2024'"}, {"Month", "'03'"}, {"DateTime_Posting", "'2024-03-11'"}},
          {line("Credit", "10"), line("Debit", "30"), line("Credit", "10"), line("Credit", "10")});
  // "RV" journals keep their own amounts; a day without a rate keeps the journal as it was.
  Journal("J4", {{"Status", "70"}, {"Year", "'2024'"}, {"Month", "'03'"}, {"Type_Doc", "'RV'"}},
          {{{"Debit", "1"}, {"Status", "70"}, {"Reporting_Debit", "5"}}});
  // The 12th has no rate. The one of the 11th is not carried forward, so J5 is left out of the
  // recalculation.
  Journal("J5", {{"Status", "70"}, {"Year", "'2024'"}, {"Month", "'03'"}, {"DateTime_Posting", "'2024-03-12'"}},
          {{{"Debit", "1"}, {"Status", "70"}, {"Reporting_Debit", "0.05"}}});
  auto amounts = [&](const std::string& journal) {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT(COALESCE([Reporting_Debit],0),'/',COALESCE([Reporting_Credit],0),'@',"
        "COALESCE([Reporting_Currency_Exchange],0)) ORDER BY [Line] SEPARATOR ' ') FROM "
        "*database*.[gl_journals_detail] WHERE [Id_Journal]=" +
        SQLLiteral(journal));
  };
  // P1 asks for a month in which no journal here lies, P2 for the month with the journals, and P3
  // has a year that is not a number.
  request("P1", "C01", "2024", "5");
  request("P2", "C01", "2024", "3");
  request("P3", "C01", "x", "3");
  TprocessGLEntryJournals p;
  p.SetKVXUserSession(&session);
  EXPECT_EQ(p.UpdateGLReportingExchange("NONE"), "Error: No recs");
  EXPECT_EQ(p.UpdateGLReportingExchange("P3"), "Error: Faltan parámetros de Año y Mes Parameters_1 y 2");
  EXPECT_EQ(p.UpdateGLReportingExchange("P1"), "Error: Faltan parámetros de fecha Parameters_1 y 2");
  // The answer names the journal and the day without a rate. It does not stop the others: J1, J2
  // and J3 are recalculated by this same call.
  EXPECT_EQ(p.UpdateGLReportingExchange("P2"),
            "Error: sin tipo de cambio de la moneda de reporteo, sin recalcular: J5 2024/03/12");
  // 2.50 / 20 = 0.125 becomes 0.12 and 7.50 / 20 = 0.375 becomes 0.38, halves going to the even
  // cent. Together they make the 0.50 that the third line copies from its source amount, so
  // nothing is left to adjust.
  EXPECT_EQ(amounts("J1"), "0.1200/0.0000@20.0000 0.3800/0.0000@20.0000 0.0000/0.5000@20.0000");
  EXPECT_EQ(amounts("J2"), "9.9900/0.0000@3.0000 0.0000/3.3300@3.0000 0.0000/3.3300@3.0000 0.0000/3.3300@3.0000");
  EXPECT_EQ(amounts("J3"), "0.0000/3.3400@3.0000 10.0000/0.0000@3.0000 0.0000/3.3300@3.0000 0.0000/3.3300@3.0000");
  EXPECT_EQ(amounts("J4"), "5.0000/0.0000@0.0000");
  EXPECT_EQ(amounts("J5"), "0.0500/0.0000@0.0000");

  // A company without a reporting currency: every amount 0.
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]=NULL WHERE [Id]='C01'");
  // Without a reporting currency no rate is needed, so J5, skipped before, is now set to 0. J4
  // keeps its 5 because its document type exempts it here too.
  EXPECT_EQ(p.UpdateGLReportingExchange("P2"), "OK");
  EXPECT_EQ(amounts("J5"), "0.0000/0.0000@0.0000");
  EXPECT_EQ(amounts("J4"), "5.0000/0.0000@0.0000");
}

// Adds a posted year 2020 to the base data, for the opening journal of 2021 and the closing
// journal of 2020. Both are told apart from the seeded journals by their ids, since the seeded
// ones begin with J.
class YearEndTest : public EntryJournalsTest {
 protected:
  void SetUp() override {
    EntryJournalsTest::SetUp();
    // Repeated because the early return in the parent's SetUp leaves only that function, not this
    // one.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("DELETE FROM *database*.[gl_accounts]");
    Exec("DELETE FROM *database*.[gr_next_numbers]");
    // L9 is the ledger the generated journal must carry, although the seeded journals are in '#'
    // and L1.
    Exec("UPDATE *database*.[legal_entities] SET [GL_Ledger_Id]='L9' WHERE [Id]='C01'");
    // The last number used is 5, so the first generated journal gets 6.
    Exec("INSERT INTO *database*.[gr_next_numbers] ([Id],[Company],[GL_Journal]) VALUES ('N1','C01',5)");
    // Balance-sheet: A1 (debit nature), A4 (creditor), A5 (kept by contact),
    // A3 the earning account; A2 an income account.
    Exec(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Balance],[Creditor],"
        "[Auxiliaries_Manage]) VALUES ('A1','C01','1100',1,0,0),('A2','C01','4000',NULL,1,0),"
        "('A3','C01','3000',1,1,0),('A4','C01','2100',1,1,0),('A5','C01','1200',1,0,1)");
    const Columns year = {{"Status", "70"}, {"Year", "'2020'"}, {"Month", "'06'"}};
    // The extra columns are applied last and can replace the year or the status, which is how the
    // lines that must not be counted are made.
    auto line = [&](const char* account, const char* side, const char* amount, Columns more = {}) {
      Columns l = year;
      l["Account"] = std::string("'") + account + "'";
      l[side] = amount;
      for (const auto& [k, v] : more) l[k] = v;
      return l;
    };
    // For 2020 this leaves A1 at 600, A5 at 100 split between two contacts, and 300 of income on
    // A2. A4 has the same debits and credits as A1, so any difference between their results comes
    // from the nature of the account.
    Journal("J1", {{"Status", "70"}},
            {line("A1", "Debit", "1000"), line("A1", "Credit", "400"), line("A4", "Debit", "1000"),
             line("A4", "Credit", "400"), line("A5", "Debit", "70", {{"Contact", "'CA'"}}),
             line("A5", "Debit", "30", {{"Contact", "'CB'"}}), line("A2", "Credit", "300")});
    // The same account in a second ledger, to see whether balances of different ledgers are kept
    // apart.
    Journal("J2", {{"Status", "70"}, {"Ledger", "'L1'"}}, {line("A1", "Debit", "50")});
    // Not posted, or another year: not counted.
    Journal("J3", {}, {line("A1", "Debit", "9", {{"Status", "10"}})});
    Journal("J4", {{"Status", "70"}}, {line("A1", "Debit", "9", {{"Year", "'2019'"}})});
  }
  // Lists the lines of the generated journals as account:debit/credit in line order, filtered by
  // the condition passed in.
  std::string Lines(const std::string& where) {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT([Account],':',[Debit]+0,'/',[Credit]+0) ORDER BY [Line] SEPARATOR ' ') FROM "
        "*database*.[gl_journals_detail] WHERE [Id_Journal] NOT LIKE 'J%' AND " +
        where);
  }
  // Counts of journals, lines and batches, then the last journal number: "4/10/8/5" after SetUp.
  // Two equal footprints mean that nothing was added and no number was used up.
  std::string Footprint() {
    return Value(
        "SELECT CONCAT((SELECT COUNT(*) FROM *database*.[gl_journals_master]),'/',"
        "(SELECT COUNT(*) FROM *database*.[gl_journals_detail]),'/',"
        "(SELECT COUNT(*) FROM *database*.[gl_batches]),'/',"
        "(SELECT [GL_Journal] FROM *database*.[gr_next_numbers]))");
  }
};

TEST_F(YearEndTest, OpeningJournalCarriesTheBalanceSheet) {
  TprocessGLEntryJournals p;
  p.SetKVXUserSession(&session);
  // Success is an empty string here, not the "OK" of the other methods.
  EXPECT_EQ(p.CreateYearEndJournalEntry("C01", "3000", "2020"), "");
  // The batch id is built from the following year and period 00: closing 2020 gives 202100-ST,
  // with month 00 of 2021.
  EXPECT_EQ(Value("SELECT CONCAT([Month],'|',[Year],'|',[Description],'|',[Status],'|',[Batch]) FROM "
                  "*database*.[gl_batches] WHERE [Id]='202100-ST'"),
            "00|2021|202100-ST INICIALES|0|0");
  EXPECT_EQ(Value("SELECT CONCAT([Number],'|',DATE([Date]),'|',[Status],'|',[Ledger],'|',[Description],'|',"
                  "[Id_Batch]) FROM *database*.[gl_journals_master] WHERE [Id] NOT LIKE 'J%'"),
            "6|2021-01-01|0|L9|202100-ST INICIALES|202100-ST");
  // Kept by contact: 70 and 30, cancelled by -100; the whole balance once at the end.
  EXPECT_EQ(Lines("[Description] LIKE 'CT %'"), "A5:70.0000/0.0000 A5:30.0000/0.0000");
  // Read by line number because the cancelling -100 does not have the 'CT ' description of the two
  // lines before it.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Account],':',[Debit]+0) ORDER BY [Line]) FROM "
                  "*database*.[gl_journals_detail] WHERE [Line] IN (1,2,3) AND [Id_Journal] NOT LIKE 'J%'"),
            "A5:70.0000,A5:30.0000,A5:-100.0000");
  // The lines by contact and their cancellation must add up to 70 + 30 - 100 = 0, or A5 would be
  // counted twice alongside its CO line.
  EXPECT_EQ(Value("SELECT SUM([Debit]) FROM *database*.[gl_journals_detail] WHERE [Account]='A5' AND "
                  "[Id_Journal] NOT LIKE 'J%' AND [Description] NOT LIKE 'CO %'"),
            "0");
  // Debits 1,000 and credits 400: 600 on the debit, -600 on a creditor's credit; two ledgers, two lines.
  EXPECT_EQ(Lines("[Description] LIKE 'CO %'"),
            "A1:600.0000/0.0000 A1:50.0000/0.0000 A5:100.0000/0.0000 A4:0.0000/-600.0000");
  // The income account A2 is not carried over. Its 300 goes to the earning account A3 instead, on
  // a line whose description has no type prefix.
  EXPECT_EQ(Lines("[Description]='2020 / 202100-ST INICIALES'"), "A3:0.0000/300.0000");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT [Document]) FROM *database*.[gl_journals_detail] WHERE "
                  "[Id_Journal] NOT LIKE 'J%'"),
            "*2020/2021");
}

TEST_F(YearEndTest, OpeningJoinsTheCompanysOwnBatchAndKeepsItsDescription) {
  TprocessGLEntryJournals p;
  p.SetKVXUserSession(&session);
  // Another company's batch of the same id: C01 makes its own, at 0.
  Exec(
      "INSERT INTO *database*.[gl_batches] ([Id],[Company],[Batch],[Month],[Year],[Description],[Status]) VALUES "
      "('202100-ST','C02',4,'00','2021','Otra',10)");
  // The batch is looked up by company as well as by id. The one of C02 must be neither joined nor
  // changed.
  EXPECT_EQ(p.CreateYearEndJournalEntry("C01", "3000", "2020"), "");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Company],'|',[Description],'|',[Status],'|',[Batch]) ORDER BY "
                  "[Company]) FROM *database*.[gl_batches] WHERE [Id]='202100-ST'"),
            "C01|202100-ST INICIALES|0|0,C02|Otra|10|4");

  // Its batch renamed: the next opening journal takes the stored description; the batch stays as it is.
  Exec(
      "UPDATE *database*.[gl_batches] SET [Description]='Apertura 2021' WHERE [Company]='C01' AND "
      "[Id]='202100-ST'");
  EXPECT_EQ(p.CreateYearEndJournalEntry("C01", "3000", "2020"), "");
  // The first call took number 6, so 7 is the second journal. Nothing prevents a second opening
  // journal for the same year; it is added to the same batch.
  EXPECT_EQ(Value("SELECT CONCAT([Description],'|',[Status],'|',[Id_Batch]) FROM *database*.[gl_journals_master] "
                  "WHERE [Number]=7"),
            "Apertura 2021|0|202100-ST");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Company],'|',[Description],'|',[Status],'|',[Batch]) ORDER BY "
                  "[Company]) FROM *database*.[gl_batches] WHERE [Id]='202100-ST'"),
            "C01|Apertura 2021|0|0,C02|Otra|10|4");
}

TEST_F(YearEndTest, ClosingJournalBringsTheResultAccountsToZero) {
  TprocessGLEntryJournals p;
  p.SetKVXUserSession(&session);
  // Unlike the opening journal, this one stays in the year being closed: period 13 of 2020, dated
  // its last day.
  EXPECT_EQ(p.CreateYearEndEarningJournalEntry("C01", "3000", "2020"), "");
  EXPECT_EQ(Value("SELECT CONCAT([Month],'|',[Year]) FROM *database*.[gl_batches] WHERE [Id]='202013-ST'"), "13|2020");
  EXPECT_EQ(Value("SELECT DATE([Date]) FROM *database*.[gl_journals_master] WHERE [Id] NOT LIKE 'J%'"), "2020-12-31");
  // A2 holds a credit of 300, so a debit of 300 empties it and A3 receives the credit. The
  // balance-sheet accounts do not appear.
  EXPECT_EQ(Lines("1=1"), "A2:300.0000/0.0000 A3:0.0000/300.0000");
  EXPECT_EQ(Value("SELECT [Balance]+0 FROM *database*.[gl_accounts] WHERE [Id]='A2'"), "0");  // was NULL
}

TEST_F(YearEndTest, NothingForAnEmptyEarningAccountAndNothingLeftByAFailure) {
  TprocessGLEntryJournals p;
  p.SetKVXUserSession(&session);
  const std::string before = Footprint();
  // An empty earning account is accepted without an error and writes nothing, not even a batch.
  EXPECT_EQ(p.CreateYearEndJournalEntry("C01", "", "2020"), "");
  EXPECT_EQ(Footprint(), before);
  // A year that is not a number is thrown as an error, not returned as text.
  EXPECT_THROW(p.CreateYearEndJournalEntry("C01", "3000", "20x0"), kvx::EKVXError);
  // Statement numbers spread over the run. Each must make it throw, so the run needs at least 20
  // statements for the last one to be reached.
  for (int i : {5, 9, 14, 20}) {
    SCOPED_TRACE(i);
    platform::ArmFault(platform::FaultPoint::DbExecute, i);
    EXPECT_THROW(p.CreateYearEndJournalEntry("C01", "3000", "2020"), kvx::EKVXError);
    platform::DisarmAllFaults();
    // Batch, journal, lines and the number taken must all be undone together. As each round leaves
    // the data unchanged, one footprint from before the loop serves them all.
    EXPECT_EQ(Footprint(), before);
  }
}

// The least a row of the process table needs in order to run: the session, a place for progress
// texts and a timer. It holds a reference, so the session must outlive it.
struct Context : kvx::process::TProcessRunContext {
  explicit Context(kvx::TKVXUserSession& s) : s(s) {}
  kvx::TKVXUserSession& s;
  std::vector<std::string> progress;
  kvx::TKVXUserSession& Session() override { return s; }
  void Progress(const std::string& text) override { progress.push_back(text); }
  // The timer has always elapsed, so a step that waits for an interval is due at once and the test
  // does not depend on time.
  bool ProcessTimerElapsed(const std::string&, int) override { return true; }
};

TEST_F(EntryJournalsTest, RowSixteenMirrorsFirstWhenAskedThenChecksAndPosts) {
  const kvx::process::TProcessTableRow* row = nullptr;
  // The row is found by class name and not by position. The pointer is used after the loop, so
  // ProcessTable() has to give a reference to a lasting table and not a temporary copy.
  for (const auto& r : kvx::process::ProcessTable()) {
    if (r.className == "TprocessGLEntryJournals") row = &r;
  }
  // Stops the test here, since the lines below go through the pointer.
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->run, nullptr);
  Journal("J1", {}, kBalanced);
  Context context(session);
  row->run(context);
  // Without the parameter no mirroring is reported and the auxiliaries stay at the single X1,
  // while the journal is still checked and posted.
  EXPECT_TRUE(context.progress.empty());
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_master]"), "70");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_auxiliaries]"), "1");

  session.ParametersDatabaseSet("[ProcessGLEntryJournals]\r\nSyncAllAuxiliaries_BeforeGLEntryJornals=ON\r\n");
  row->run(context);
  // With the switch on, mirroring reports its own step, and that is the only progress text of the
  // run.
  EXPECT_EQ(context.progress, std::vector<std::string>{"TprocessGLEntryJournals.SyncAux"});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_auxiliaries]"), "3");  // X1, U1, K1
}

}  // namespace
