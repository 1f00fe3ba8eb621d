// The Ekvo utilities queue's day approvals and bank transactions on the test
// MariaDB: "EKVO-APROBAR-MASTER-OP" requests approving day rows day after
// day and keeping the day masters, the masters' levels as a table, the bank
// lines' numbering and balances, a day the database refuses, and a database
// failure or a lost link at every point of a request's pass and a failure
// at every point of a three-line bank transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EkvoFixture.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/TestDatabase.h"

namespace {

using kvx::SQLLiteral;
namespace ekvo = kvx::addons::ekvo;

class EkvoApprovalTest : public zzz::test::EkvoSuite {
 protected:
  // BU1 works "Alhajas" and "Plata"; BU2 works no line; BU3 is inactive;
  // BUC2 is another company's.
  void Branches() {
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[xx_activo],[xx_ramo_alhajas],[xx_ramo_plata]) "
         "VALUES ('BU1','C1',1,1,1),('BU2','C1',1,0,0),('BU3','C1',0,1,0),('BUC2','C2',1,1,1)");
  }
  // A day row with its formats loaded and nothing to find, plus `more`.
  void Day(const std::string& id, const std::string& branch, const std::string& day, const std::string& line,
           std::map<std::string, std::string> more = {}) {
    std::map<std::string, std::string> row = {{"Id", SQLLiteral(id)},         {"Company", "'C1'"},
                                              {"Unidad_negocio", SQLLiteral(branch)}, {"Fecha", SQLLiteral(day)},
                                              {"Ramo_prendario", SQLLiteral(line)}, {"Status", "0"},
                                              {"F23_PROCESADO", "1"},         {"F23A_PROCESADO", "1"},
                                              {"F31_PROCESADO", "1"}};
    for (const auto& [k, v] : more) row[k] = v;
    Insert("xx_operacion_diaria", row);
  }
  void Request(const std::string& id, const std::string& first, const std::string& last,
               const std::string& branch = "") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Parameters_2],"
         "[Parameters_3],[Status],[Company]) VALUES (" +
         SQLLiteral(id) + ",'Addons','EKVO-APROBAR-MASTER-OP'," + SQLLiteral(first) + "," + SQLLiteral(last) + "," +
         SQLLiteral(branch) + ",10,'C1')");
  }
  std::string Run() {
    ekvo::Taddon_ekvo_processUtilities addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  std::string Status(const std::string& id) {
    return Value("SELECT [Status],[Last_Status_Info] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  std::vector<std::string> Masters() {
    return Column("SELECT [UNIDAD_NEGOCIO],[FECHA],[COMPANY],[LAST_STATUS],COALESCE([STATUS_REPORTES],0),"
                  "COALESCE([STATUS_CAJA],0),COALESCE([STATUS_CFDIs],0),[STATUS] FROM "
                  "*database*.[xx_operacion_diaria_master] ORDER BY [UNIDAD_NEGOCIO],[FECHA]");
  }
};

// Three days of two lines approved day after day in one run (each day's
// check reads the day before as approved); every active branch gets its
// masters, which follow the rows.
TEST_F(EkvoApprovalTest, DaysAreApprovedDayAfterDayAndTheMastersFollow) {
  Branches();
  for (const char* line : {"Alhajas", "Plata"}) {
    Day(std::string("P") + line, "BU1", "2024-02-29", line, {{"STATUS_REPORTES", "10"}});
    for (int d = 1; d <= 3; ++d) Day("D" + std::to_string(d) + line, "BU1", "2024-03-0" + std::to_string(d), line);
  }
  Day("X3", "BU3", "2024-03-01", "Alhajas", {{"APROBACION_ESPECIAL", "1"}});
  Request("R1", "20240301", "20240303");
  Run();
  EXPECT_EQ(Status("R1"), "70|OK");
  EXPECT_EQ(Column("SELECT [Id],[STATUS_REPORTES],[Status],[TIPO_APROBACION],[T_DIFERENCIA],[LOG] IS NULL,"
                   "[LAST_EDIT_TIME] IS NOT NULL FROM *database*.[xx_operacion_diaria] WHERE [Fecha]>='2024-03-01' "
                   "ORDER BY [Id]"),
            (std::vector<std::string>{"D1Alhajas|10|10|BULK|0|1|1", "D1Plata|10|10|BULK|0|1|1",
                                      "D2Alhajas|10|10|BULK|0|1|1", "D2Plata|10|10|BULK|0|1|1",
                                      "D3Alhajas|10|10|BULK|0|1|1", "D3Plata|10|10|BULK|0|1|1",
                                      // the inactive branch's first day fails: no day before
                                      "X3|9|0||<null>|0|1"}));
  EXPECT_EQ(Masters(), (std::vector<std::string>{
                           "BU1|2024-03-01|C1|.|10|0|0|0", "BU1|2024-03-02|C1|.|10|0|0|0",
                           "BU1|2024-03-03|C1|.|10|0|0|0", "BU2|2024-03-01|C1|.|0|0|0|0",
                           "BU2|2024-03-02|C1|.|0|0|0|0", "BU2|2024-03-03|C1|.|0|0|0|0"}));
  // A second run changes nothing.
  Exec("UPDATE *database*.[process] SET [Status]=10");
  Run();
  EXPECT_EQ(Masters().size(), 6u);
}

// The row outcomes: a failed check appends to LOG (one that had none starts
// with a line feed) with the date and time of the ledger's clock; a row
// already approved is left alone; a day 1.00 off format 23 keeps no
// difference; a first date after the last, or a hostile branch, find
// nothing.
TEST_F(EkvoApprovalTest, TheOutcomeOfEachRow) {
  Branches();
  Day("P", "BU1", "2024-03-04", "Alhajas", {{"STATUS_REPORTES", "10"}});
  Day("OK1", "BU1", "2024-03-05", "Alhajas", {{"ABONOS_IMPORTE", "3"}, {"TOTAL_ABONOS_F23", "3"},
                                             {"TOTAL_INGRESOS_F23", "3"}, {"TOTAL_DIFERENCIA_F23", "4"},
                                             {"DIFERENCIA", "0.3"}});
  Day("BAD", "BU1", "2024-03-05", "Plata");
  Day("DONE", "BU1", "2024-03-06", "Alhajas", {{"STATUS_REPORTES", "10"}, {"TOTAL_ABONOS_F23", "9"}});
  Request("R1", "20240305", "20240306");
  Request("R2", "20240306", "20240305");
  Request("R3", "20240305", "20240306", "x' OR '1'='1");
  Run();
  for (const char* r : {"R1", "R2", "R3"}) EXPECT_EQ(Status(r), "70|OK") << r;
  EXPECT_EQ(Value("SELECT [STATUS_REPORTES],[TIPO_APROBACION],[DIFERENCIA],[T_DIFERENCIA] FROM "
                  "*database*.[xx_operacion_diaria] WHERE [Id]='OK1'"),
            "10|BULK|0|3");
  const std::string log = Value("SELECT [LOG] FROM *database*.[xx_operacion_diaria] WHERE [Id]='BAD'");
  const std::string opening = "\nUsuario... Aprobación Masiva \nFecha..... ";
  EXPECT_EQ(log.substr(0, opening.size()), opening);
  EXPECT_EQ(log.substr(opening.size() + 19), "\n\"ERROR Falta captura día anterior\n\"");
  EXPECT_EQ(Value("SELECT [STATUS_REPORTES],[TIPO_APROBACION] FROM *database*.[xx_operacion_diaria] WHERE "
                  "[Id]='BAD'"),
            "9|");
  EXPECT_EQ(Value("SELECT [STATUS_REPORTES],[LAST_EDIT_TIME] FROM *database*.[xx_operacion_diaria] WHERE "
                  "[Id]='DONE'"),
            "10|<null>");
  // A second failure appends once more.
  Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Id]='R1'");
  Run();
  const std::string twice = Value("SELECT [LOG] FROM *database*.[xx_operacion_diaria] WHERE [Id]='BAD'");
  EXPECT_EQ(twice.substr(0, log.size()), log);
  EXPECT_EQ(twice.size(), 2 * log.size());
}

// The masters' levels, one day of BU1 each case; its rows are approved
// already, so only the master step changes anything.
TEST_F(EkvoApprovalTest, TheLevelsOfADayMaster) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::map<std::string, std::string>>> rows;  // line, columns
    std::vector<std::pair<const char*, int>> cash;                                  // concept, status
    int master_invoices;                                                            // -1: no master before
    const char* expected;  // STATUS_REPORTES|STATUS_CAJA|STATUS_CFDIs|STATUS
  } cases[] = {
      {"a line the branch works has no approved row", {{"Alhajas", {}}}, {}, -1, "9|0|0|0"},
      {"lines compared without regard to case", {{"ALHAJAS", {}}, {"plata", {}}}, {}, -1, "10|0|0|0"},
      {"a posted row lifts the level", {{"Alhajas", {{"Status", "70"}}}, {"Plata", {}}}, {}, -1, "70|0|0|0"},
      {"cash closing but its pawn lines", {{"Alhajas", {}}, {"Plata", {}}}, {{"Prendarios", 70}, {"Recargas", 11}},
       -1, "10|11|0|10"},
      {"a sales document", {{"Alhajas", {{"PURCHASES_SALES_ID", "'PS1'"}}}, {"Plata", {}}}, {{"Servicios", 70}}, -1,
       "10|70|70|10"},
      {"invoices already above 70 are kept", {{"Alhajas", {{"PURCHASES_SALES_ID", "'PS1'"}}}, {"Plata", {}}}, {}, 75,
       "10|0|75|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Branches();
    int n = 0;
    for (const auto& [line, more] : c.rows) {
      auto columns = more;
      columns.emplace("STATUS_REPORTES", "10");
      Day("D" + std::to_string(++n), "BU1", "2024-03-05", line, columns);
    }
    for (const auto& [name, status] : c.cash)
      Insert("xx_ekvo_cierre_caja", {{"Id", SQLLiteral(std::string("C") + std::string(name).substr(0, 8))}, {"unidad_negocio", "'BU1'"},
                                     {"Company", "'C1'"}, {"Fecha", "'2024-03-05'"}, {"Concepto", SQLLiteral(name)},
                                     {"Status", std::to_string(status)}});
    if (c.master_invoices >= 0)
      Insert("xx_operacion_diaria_master", {{"ID", "'M1'"}, {"COMPANY", "'C1'"}, {"UNIDAD_NEGOCIO", "'BU1'"},
                                            {"FECHA", "'2024-03-05'"}, {"STATUS", "0"}, {"LAST_STATUS", "'x'"},
                                            {"STATUS_CFDIs", std::to_string(c.master_invoices)}});
    Request("R1", "20240305", "20240305", "BU1");
    Run();
    EXPECT_EQ(Status("R1"), "70|OK");
    EXPECT_EQ(Value("SELECT COALESCE([STATUS_REPORTES],0),COALESCE([STATUS_CAJA],0),COALESCE([STATUS_CFDIs],0),"
                    "[STATUS] FROM *database*.[xx_operacion_diaria_master] WHERE [UNIDAD_NEGOCIO]='BU1'"),
              c.expected);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_operacion_diaria_master]"), "1") << "BU1 alone";
  }
}

// Five days of BU1 (one refused by its check, for want of its day before)
// and a cash closing, for the failure tests below.
class EkvoApprovalFailureTest : public EkvoApprovalTest {
 protected:
  void Seed() {
    Clear();
    Branches();
    Day("PA", "BU1", "2024-03-04", "Alhajas", {{"STATUS_REPORTES", "10"}});
    Day("PP", "BU1", "2024-03-04", "Plata", {{"STATUS_REPORTES", "10"}});
    Day("A5", "BU1", "2024-03-05", "Alhajas");
    Day("B5", "BU1", "2024-03-05", "Plata");
    Day("V5", "BU1", "2024-03-05", "Varios");  // no day before: refused
    Day("A6", "BU1", "2024-03-06", "Alhajas");
    Day("B6", "BU1", "2024-03-06", "Plata");
    Insert("xx_ekvo_cierre_caja", {{"Id", "'C1'"}, {"unidad_negocio", "'BU1'"}, {"Company", "'C1'"},
                                   {"Fecha", "'2024-03-05'"}, {"Concepto", "'Recargas'"}, {"Status", "12"}});
    Request("R1", "20240305", "20240306");
  }
  // Each day row's state, with how many refusals its LOG holds.
  std::vector<std::string> Days() {
    return Column(
        "SELECT [Id],[STATUS_REPORTES],[Status],[TIPO_APROBACION],[LOG] IS NULL,"
        "(LENGTH(COALESCE([LOG],''))-LENGTH(REPLACE(COALESCE([LOG],''),'Usuario...',''))) DIV 10 FROM "
        "*database*.[xx_operacion_diaria] ORDER BY [Id]");
  }
  // Each day row's check, in the order checked: its approval and whether
  // its LOG names the injected failure.
  static constexpr const char* kInjected = "injected failure at database execute";
  std::vector<std::string> Checks() {
    return Column("SELECT [Id],[STATUS_REPORTES],[TIPO_APROBACION],LOCATE(" + SQLLiteral(kInjected) +
                  ",COALESCE([LOG],''))>0 FROM *database*.[xx_operacion_diaria] "
                  "ORDER BY [Unidad_negocio],[Fecha],[Ramo_prendario],[Id]");
  }
  std::string Log(const std::string& id) {
    return Value("SELECT [LOG] FROM *database*.[xx_operacion_diaria] WHERE [Id]=" + SQLLiteral(id));
  }
  // A run that a lost link or a failed step may end.
  void Pass() {
    try {
      Run();
    } catch (const std::exception&) {
    }
  }
  // Ends the session's link from a link of the test's own, as a server
  // restart would.
  void EndSessionLink() {
    dac::TUniConnection killer;
    zzz::test::TestDatabases::Connect(killer);
    zzz::test::TestDatabases::EndLink(killer, *session_.KVXDatabase().DBConnection());
  }
  void TearDown() override {
    platform::DisarmAllFaults();
    EkvoApprovalTest::TearDown();
  }

  // The clean run's outcome.
  const std::vector<std::string> clean_masters_ = {"BU1|2024-03-05|C1|.|10|12|0|10", "BU1|2024-03-06|C1|.|10|0|0|0",
                                                   "BU2|2024-03-05|C1|.|0|0|0|0", "BU2|2024-03-06|C1|.|0|0|0|0"};
  const std::vector<std::string> clean_days_ = {"A5|10|10|BULK|1|0", "A6|10|10|BULK|1|0",  "B5|10|10|BULK|1|0",
                                                "B6|10|10|BULK|1|0", "PA|10|0|<null>|1|0", "PP|10|0|<null>|1|0",
                                                "V5|9|0||0|1"};
};

// A day whose approval the database refuses for good (a trigger's, with its
// own message) ends the request in one pass: 9 with the server's reason,
// the days checked before it kept (approved, or refused by their check and
// logged once), the day itself refused with that reason logged, the days
// after it unchecked, the masters following what stands. Queued again once
// the cause is gone, the request ends as a clean run does.
TEST_F(EkvoApprovalFailureTest, ADayTheDatabaseRefusesEndsTheRequest) {
  Seed();
  dac::TUniConnection sql;
  zzz::test::TestDatabases::Connect(sql);
  const std::string trigger = "`" + Db().Entity() + "`.zzz_refused";
  sql.ExecSQL("CREATE OR REPLACE TRIGGER " + trigger + " BEFORE UPDATE ON `" + Db().Entity() +
              "`.xx_operacion_diaria FOR EACH ROW IF NEW.Id='A6' AND NEW.STATUS_REPORTES=10"
              " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='dia cerrado por auditoria'; END IF");
  Run();
  EXPECT_EQ(Status("R1"), "9|Error: dia cerrado por auditoria");
  EXPECT_EQ(Days(),
            (std::vector<std::string>{"A5|10|10|BULK|1|0", "A6|9|0||0|1", "B5|10|10|BULK|1|0", "B6|<null>|0|<null>|1|0",
                                      "PA|10|0|<null>|1|0", "PP|10|0|<null>|1|0", "V5|9|0||0|1"}));
  const std::string log = Log("A6");
  const std::string reason = "\ndia cerrado por auditoria";
  ASSERT_GE(log.size(), reason.size());
  EXPECT_EQ(log.substr(log.size() - reason.size()), reason);
  // The masters follow what stands: the 6th waits for its lines.
  EXPECT_EQ(Masters(), (std::vector<std::string>{"BU1|2024-03-05|C1|.|10|12|0|10", "BU1|2024-03-06|C1|.|9|0|0|0",
                                                 "BU2|2024-03-05|C1|.|0|0|0|0", "BU2|2024-03-06|C1|.|0|0|0|0"}));

  sql.ExecSQL("DROP TRIGGER " + trigger);
  Exec("UPDATE *database*.[process] SET [Status]=10");
  Run();
  EXPECT_EQ(Status("R1"), "70|OK");
  EXPECT_EQ(Masters(), clean_masters_);
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[STATUS_REPORTES]) ORDER BY [Id]) FROM "
                  "*database*.[xx_operacion_diaria]"),
            "A5:10,A6:10,B5:10,B6:10,PA:10,PP:10,V5:9");
}

// A failure at every statement and commit of a request's pass, one at a
// time, then the link ended before each statement. A failed statement of
// the approvals, the refusals or the master step ends the request in that
// pass (9 with the server's reason, the days before it kept, the day it
// ended on refused with the reason, the days after it unchecked); one of the
// request's frame (its lock, its outcome, the commit) or a lost link leaves
// it queued with nothing of its pass, and the next pass ends it as a clean
// run does, each refusal logged once. Queued again, a request that ended
// approves what is left.
TEST_F(EkvoApprovalFailureTest, AFailureAnywhereEndsTheRequestOrLeavesItQueuedWhole) {
  Seed();
  const std::vector<std::string> seeded = Days(), unchecked = Checks();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Status("R1"), "70|OK");
  ASSERT_EQ(Masters(), clean_masters_);
  ASSERT_EQ(Days(), clean_days_);
  const std::vector<std::string> checked = Checks();
  // A request left queued: nothing of its pass, and the next pass is the
  // clean run.
  auto queued_then_clean = [&] {
    EXPECT_EQ(Days(), seeded);
    EXPECT_TRUE(Masters().empty());
    Run();
    EXPECT_EQ(Status("R1"), "70|OK");
    EXPECT_EQ(Masters(), clean_masters_);
    EXPECT_EQ(Days(), clean_days_);
  };
  zzz::test::SweepDbFaults(
      calls, [&] { Seed(); }, [&] { Pass(); },
      [&] {
        const std::string status = Status("R1");
        if (status == "70|OK") {  // a statement of the passes after the request's
          EXPECT_EQ(Masters(), clean_masters_);
          EXPECT_EQ(Days(), clean_days_);
          return;
        }
        if (status == "10|<null>") return queued_then_clean();
        EXPECT_EQ(status, "9|Error: " + std::string(kInjected));
        // In the order checked: each day as the clean run checked it, up to
        // the one the failure ended on (refused with the reason), the rest
        // unchecked; a refusals step that failed leaves its days unchecked.
        const std::vector<std::string> now = Checks();
        bool ended = false;
        for (size_t i = 0; i < now.size(); ++i) {
          SCOPED_TRACE(now[i]);
          if (!ended && now[i].ends_with("|9||1")) {
            ended = true;
            continue;
          }
          EXPECT_TRUE(now[i] == unchecked[i] || (!ended && now[i] == checked[i]));
        }
        // Queued again, it approves what is left.
        Exec("UPDATE *database*.[process] SET [Status]=10");
        Run();
        EXPECT_EQ(Status("R1"), "70|OK");
        EXPECT_EQ(Masters(), clean_masters_);
        EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[STATUS_REPORTES],':',[Status]) ORDER BY [Id]) FROM "
                        "*database*.[xx_operacion_diaria]"),
                  "A5:10:10,A6:10:10,B5:10:10,B6:10:10,PA:10:0,PP:10:0,V5:9:0");
      });
  for (long k = 1; k <= calls.statements; ++k) {
    SCOPED_TRACE("link ended before statement " + std::to_string(k));
    Seed();
    platform::ArmFaultHook(platform::FaultPoint::DbExecute, static_cast<int>(k), [&] { EndSessionLink(); });
    Pass();
    platform::DisarmAllFaults();
    if (Status("R1") == "70|OK") {  // a statement of the passes after the request's
      EXPECT_EQ(Masters(), clean_masters_);
      EXPECT_EQ(Days(), clean_days_);
      continue;
    }
    EXPECT_EQ(Status("R1"), "10|<null>");
    queued_then_clean();
  }
}

// ---- Bank transactions ----

class EkvoBankTest : public zzz::test::EkvoSuite {
 protected:
  void Header(const std::string& id) {
    Insert("bank_transaction_master", {{"Id", SQLLiteral(id)}, {"Status", "10"}});
  }
  void Line(const std::string& id, const std::string& header, const std::string& account, const char* deposit,
            const char* withdrawal, std::map<std::string, std::string> more = {}) {
    more["Id"] = SQLLiteral(id);
    more["Bank_Transaction_Id"] = SQLLiteral(header);
    more["Bank_Account_Id"] = SQLLiteral(account);
    more["Deposit"] = deposit;
    more["WithDrawal"] = withdrawal;
    more.emplace("Record_Cancelled", "1");
    Insert("bank_transaction_detail", more);
  }
  void Run() {
    ekvo::Taddon_ekvo_processUtilities addon;
    addon.SetKVXUserSession(&session_);
    addon.Execute_Bulk();
  }
  std::vector<std::string> Headers() {
    return Column("SELECT [Id],[Status],[Last_Status] FROM *database*.[bank_transaction_master] ORDER BY [Id]");
  }
  std::vector<std::string> Lines() {
    return Column("SELECT [Id],[Bank_Account_Id],[Line],[Beginning_Balance],[Ending_Balance],[Status],"
                  "[Record_Cancelled],[DateTime] IS NOT NULL FROM *database*.[bank_transaction_detail] ORDER BY [Id]");
  }
};

TEST_F(EkvoBankTest, LinesCarryTheirAccountsNumberingAndBalance) {
  Header("H1");
  Line("L01", "H1", "A1", "100", "NULL");                 // first line of A1
  Header("H2");
  Line("L02", "H2", "A1", "NULL", "NULL");                // no amounts
  Line("L03", "H2", "A2", "10", "0");                     // another account
  Header("H3");
  Line("L05", "H3", "A1", "0", "30");                     // two lines of A1, in Id order
  Line("L04", "H3", "A1", "50", "0");
  Line("L06", "H3", "A2", "0", "25.5");                   // overdraft
  Header("H4");                                           // no lines
  Line("L07", "WAIT", "A1", "999", "0", {{"Record_Cancelled", "0"}});  // waiting, marked 0
  Line("L08", "H5", "A3", "1", "0", {{"Status", "70"}, {"Record_Cancelled", "0"}, {"Line", "4"}});
  Line("L09", "H5", "A3", "1", "0", {{"Status", "70"}, {"Record_Cancelled", "0"}, {"Line", "5"}});
  Header("H6");                                           // meets A1, then A3's two current lines
  Line("L10", "H6", "A1", "1", "0");
  Line("L11", "H6", "A3", "1", "0");
  Run();
  EXPECT_EQ(Headers(), (std::vector<std::string>{
                           "H1|70|OK", "H2|70|OK", "H3|70|OK", "H4|70|OK",
                           "H6|9|Error: la cuenta A3 tiene 2 renglones vigentes"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "L01|A1|1|0|100|70|1|1",       "L02|A1|2|100|100|70|1|1",
                         "L03|A2|1|0|10|70|1|1",        "L04|A1|3|100|150|70|1|1",
                         "L05|A1|4|150|120|70|0|1",     "L06|A2|2|10|-15.5|70|0|1",
                         "L07|A1|<null>|<null>|<null>|<null>|0|0", "L08|A3|4|<null>|<null>|70|0|0",
                         "L09|A3|5|<null>|<null>|70|0|0", "L10|A1|<null>|<null>|<null>|<null>|1|0",
                         "L11|A3|<null>|<null>|<null>|<null>|1|0"}));
  // An unknown header.
  ekvo::Taddon_ekvo_processUtilities addon;
  addon.SetKVXUserSession(&session_);
  EXPECT_EQ(addon.ApplyBankTransactions("NOPE"), "Error: No recs");
}

TEST_F(EkvoBankTest, AtMost150HeadersARun) {
  std::string values;
  for (int n = 1; n <= 151; ++n) values += (n > 1 ? "," : "") + std::string("(") + SQLLiteral("H" + std::to_string(1000 + n)) + ",10)";
  Exec("INSERT INTO *database*.[bank_transaction_master] ([Id],[Status]) VALUES " + values);
  Run();
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Status],'x',c) ORDER BY [Status]) FROM (SELECT [Status],COUNT(*) c "
                  "FROM *database*.[bank_transaction_master] GROUP BY [Status]) t"),
            "10x1,70x150");
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[bank_transaction_master] WHERE [Status]=70"), "151");
}

TEST_F(EkvoBankTest, AFailureAnywhereAppliesNothingOfTheHeader) {
  auto seed = [&] {
    Clear();
    Line("L0", "OLD", "A1", "100", "0", {{"Status", "70"}, {"Record_Cancelled", "0"}, {"Line", "1"},
                                         {"Ending_Balance", "100"}});
    Header("H1");
    Line("L1", "H1", "A1", "10", "0");
    Line("L2", "H1", "A2", "20", "0");
    Line("L3", "H1", "A1", "0", "5");
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  const std::vector<std::string> applied = Lines();
  ASSERT_EQ(applied, (std::vector<std::string>{"L0|A1|1|<null>|100|70|1|0", "L1|A1|2|100|110|70|1|1",
                                               "L2|A2|1|0|20|70|0|1", "L3|A1|3|110|105|70|0|1"}));
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        const std::string header = Headers().at(0);
        if (header != "H1|70|OK") {
          EXPECT_TRUE(header.rfind("H1|9|Error en el proceso", 0) == 0 || header == "H1|10|<null>") << header;
          EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[bank_transaction_detail] WHERE [Status]=70"), "1");
          Exec("UPDATE *database*.[bank_transaction_master] SET [Status]=10");
          Run();
        }
        EXPECT_EQ(Headers().at(0), "H1|70|OK");
        EXPECT_EQ(Lines(), applied);
      });
}

}  // namespace
