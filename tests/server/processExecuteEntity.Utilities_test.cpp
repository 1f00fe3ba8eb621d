// The utilities queue through the entity worker's real cycles: a rate
// correction queues the deletion of its cancelled journals' lines and the
// reset of the year's balances, the next cycle runs both and the one after
// posts the year again, each balance then the sum of the posted lines; and
// every keyword that runs an operation, one row each, ended in one cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ServerTestSupport.h"
#include "base/KVX.SQLLiteral.h"
#include "support/CfdiEmissionFixture.h"

namespace kvx::server {
namespace {

namespace em = zzz::test::emission;
using kvx::SQLLiteral;

// Gives each test an entity with one company, two currencies, an open March 2024 batch and two
// accounts, and the helpers to queue work and read results. Journal and Utils insert rows at 10,
// Cycle runs the worker once over them, and Balances and PostedSums read the outcome in one text
// format so that they can be compared directly. WorkerDir has to be called before Cycle, which
// needs its folder. Nothing passes between cycles except through the tables.
class EntityUtilitiesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
    // checked here before the first statement is sent to the database.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string g = "`" + Db().Global() + "`.";
    sql.Exec("DELETE FROM " + g + "entities");
    sql.Exec("DELETE FROM " + g + "config");
    sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
    sql.Exec("INSERT INTO " + g +
             "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
             "ProcessServer_LastStatus_Description) VALUES (" +
             SQLLiteral(em::kEntity) + ", " + SQLLiteral(Db().Entity()) + ", 1, 10, 'Start 0a')");
    // The first test calls SetUp again for each of its passes, so this list must cover whatever a
    // pass writes: journals, balances, queued commands and the log.
    for (const char* table :
         {"database_config", "process", "legal_entities", "currencies", "currencies_exchanges",
          "purchases_sales_master", "gl_batches", "gl_accounts", "gl_ledgers", "gl_journals_master",
          "gl_journals_detail", "gl_balances", "utilities_log"})
      sql.Exec(std::string("DELETE FROM ") + E(table));
    // The last test reads this text back after both Process-On and Process-Off have run.
    sql.Exec("INSERT INTO " + E("database_config") + " (Id, Config_File) VALUES (" + SQLLiteral(em::kEntity) +
             ", 'ProcessServer=off')");
    sql.Exec("INSERT INTO " + E("legal_entities") + " (Id, Name) VALUES ('C01','Uno')");
    sql.Exec("INSERT INTO " + E("currencies") +
             " (Id, Company, Code, Local_Currency) VALUES ('CMXN','C01','MXN',1),('CUSD','C01','USD',0)");
    // The table's rate for 10 March is 17.20, while the first test's invoice of that day is stored
    // at 17.00; that difference is what gives the correction something to do.
    sql.Exec("INSERT INTO " + E("currencies_exchanges") +
             " (Id, Company, Currency, Date, Exchange) VALUES ('R1','C01','CUSD','2024-03-10',17.20)");
    sql.Exec("INSERT INTO " + E("gl_batches") + " (Id, Company, Batch, Month, Year) VALUES ('202403SI','C01',7,'03','2024')");
    // A1 and A2 are ids, 1100 and 4000 the account numbers. Journal lines refer to the ids, while
    // the year-end keywords in the last test are given the number 1100.
    sql.Exec("INSERT INTO " + E("gl_accounts") + " (Id, Company, Account) VALUES ('A1','C01','1100'),('A2','C01','4000')");
  }

  std::string E(const std::string& table) const { return "`" + Db().Entity() + "`." + table; }
  // A folder for a worker that runs the journal posting and the utilities.
  std::string WorkerDir() {
    // Each call makes a new folder, with only the journal posting and the utilities switched on by
    // name. Both are needed: the utilities reset what the posting has built, and the posting
    // builds it again.
    const std::string dir = zzz::test::MakeTempDir("utilities-worker") + "/";
    std::filesystem::create_directories(dir + "tmp");
    zzz::test::WriteFile(dir + "server.ini", "[ZelkorZureZaz]\r\nNumber=7\r\n" +
                                                 std::string(zzz::test::kTestMasterPinLine) +
                                                 "APIRestServer_uriFull=" + front.Url() +
                                                 "\r\nExecuteProcess_Default=false\r\n"
                                                 "ExecuteProcess_TProcessGLEntryJournals=true\r\n"
                                                 "ExecuteProcess_TProcessUtilities=true\r\n[Path]\r\nTempDir=" +
                                                 dir + "tmp/\r\nInBox=" + dir + "inbox/\r\n");
    zzz::test::WriteFile(dir + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global()));
    return dir;
  }
  void Cycle(const std::string& dir) { zzz::test::RunEntityWorkerOnce(dir, em::kEntity, Db().Entity()); }
  // A journal at 10 of C01 in batch 202403SI: its document's type and
  // reference, and one debit and one credit line of `amount`.
  void Journal(const std::string& id, const std::string& reference, const std::string& amount) {
    // The reference is the document type followed by its number: SI1 stands for the SI document
    // with number 1.
    sql.Exec("INSERT INTO " + E("gl_journals_master") +
             " (Id, Number, Status, Company, Ledger, Id_Batch, DateTime_Posting, Type_Doc, Reference) VALUES (" +
             SQLLiteral(id) + ", 1, 10, 'C01', '#', '202403SI', '2024-03-10 09:00:00', 'SI', " +
             SQLLiteral(reference) + ")");
    // The amount goes into the SQL without quotes, so it must be plain number text. Using it once
    // as debit on A1 and once as credit on A2 keeps each journal balanced. The line ids are built
    // from the journal's, J1-1 and J1-2, and later checks name them.
    sql.Exec("INSERT INTO " + E("gl_journals_detail") + " (Id, Id_Journal, Line, Status, Company, Account, Debit, " +
             "Credit) VALUES (" + SQLLiteral(id + "-1") + ", " + SQLLiteral(id) + ", 1, 10, 'C01', 'A1', " + amount +
             ", 0), (" + SQLLiteral(id + "-2") + ", " + SQLLiteral(id) + ", 2, 10, 'C01', 'A2', 0, " + amount + ")");
  }
  // The keyword goes to Parameters_0 and its arguments to the three columns after it. Arguments
  // left out are stored as empty strings, not as NULL, so the keywords below meet blank
  // parameters.
  void Utils(const std::string& id, const std::string& keyword, const std::string& p1 = "",
             const std::string& p2 = "", const std::string& p3 = "", const std::string& company = "C01") {
    sql.Exec("INSERT INTO " + E("process") +
             " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, Parameters_3, "
             "Request_DateTime) VALUES (" +
             SQLLiteral(id) + ", 'Utils', " + SQLLiteral(company) + ", 10, " + SQLLiteral(keyword) + ", " +
             SQLLiteral(p1) + ", " + SQLLiteral(p2) + ", " + SQLLiteral(p3) + ", '2024-04-01 00:00:00')");
  }
  // The March balances of type CO, and the same sums taken from the posted
  // lines of posted journals: "account debits credits" each.
  std::string Balances() {
    // GROUP_CONCAT gives NULL when no row matches, and COALESCE turns that into "-", so a cleared
    // year can be told from one whose balances are zero.
    return sql.Value("SELECT COALESCE(GROUP_CONCAT(CONCAT_WS(' ', Account, Debits03, Credits03) ORDER BY Account), "
                     "'-') FROM " +
                     E("gl_balances") + " WHERE Type='CO' AND Year='2024'");
  }
  std::string PostedSums() {
    // Both the journal and its lines must be at 70. The test on the journal matters when a
    // cancelled one, at 75, still has lines at 70: their amounts must not count.
    return sql.Value("SELECT COALESCE(GROUP_CONCAT(CONCAT_WS(' ', Account, d, c) ORDER BY Account), '-') FROM "
                     "(SELECT l.Account, SUM(l.Debit) d, SUM(l.Credit) c FROM " +
                     E("gl_journals_detail") + " l JOIN " + E("gl_journals_master") +
                     " j ON j.Id = l.Id_Journal WHERE j.Status = 70 AND l.Status = 70 GROUP BY l.Account) s");
  }

  // As a member, the front end lives as long as the test, so the address written by WorkerDir
  // stays valid through every cycle.
  em::RecordingFrontEnd front;
  zzz::test::Sql sql;
};

// The correction cancels a journal whose amounts are already in the balances, so the balances have
// to be cleared and built again from what is still posted. The second pass makes the deletion of
// the cancelled lines fail and expects the same final balances.
TEST_F(EntityUtilitiesTest, ARateCorrectionRebuildsTheYearsBalancesFromThePostedLinesOnly) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "DeleteJETransactions refused" : "both commands run");
    // GoogleTest has already run SetUp once before the body. Calling it again empties the tables,
    // so the second pass does not see the journals and commands of the first.
    SetUp();
    // The invoice is 1000 dollars at 17.00, which makes the 17000 pesos of journal J1 below.
    sql.Exec("INSERT INTO " + E("purchases_sales_master") +
             " (Id, Company, Type_Code, Number, DateTime, Currency_Id, Currency_Exchange, Total_Amount, Status) "
             "VALUES ('D1','C01','SI',1,'2024-03-10 16:00:00','CUSD',17.00,1000,70)");
    Journal("J1", "SI1", "17000");  // the invoice's journal, at the old rate
    // No invoice SI2 exists, so the correction has no reason to touch this journal, and its 500 is
    // what must remain at the end.
    Journal("J2", "SI2", "500");
    // The month is passed as 3, without the leading zero that the batch's Month has.
    Utils("U1", "UpdateCurrencyExchange", "SI", "2024", "3");
    const std::string dir = WorkerDir();

    Cycle(dir);  // J1 and J2 posted; the rate corrected, J1 cancelled, two commands queued
    EXPECT_EQ(sql.Value("SELECT CONCAT(Status, '|', Last_Status_Info) FROM " + E("process") + " WHERE Id='U1'"),
              "70|OK");
    // Only the corrected invoice's journal is cancelled; J2 stays posted.
    EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(CONCAT(Id,' ',Status) ORDER BY Id) FROM " + E("gl_journals_master")),
              "J1 75,J2 70");
    // 17000 + 500 = 17500: cancelling J1 did not take its amounts out of the balances, which is
    // why the reset is queued.
    EXPECT_EQ(Balances(), "A1 17500.0000 0.0000,A2 0.0000 17500.0000");
    // In id order the deletion of the lines stands before the reset of the balances, and both wait
    // at 10 for the next cycle.
    EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(Parameters_0 ORDER BY Id) FROM " + E("process") +
                        " WHERE Status=10"),
              "DeleteJETransactions,Clear-Balance");
    // C09 is a company the test never creates, so this command ends at 9 while the reset queued
    // after it still runs.
    if (refused) sql.Exec("UPDATE " + E("process") + " SET Company='C09' WHERE Parameters_0='DeleteJETransactions'");

    Cycle(dir);  // the lines deleted (or not), the year set back to 11
    EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(CONCAT(Parameters_0,' ',Status) ORDER BY Id) FROM " + E("process") +
                        " WHERE Id<>'U1'"),
              refused ? "DeleteJETransactions 9,Clear-Balance 70" : "DeleteJETransactions 70,Clear-Balance 70");
    // The reset removes the year's balance rows altogether instead of setting them to zero.
    EXPECT_EQ(Balances(), "-");
    // J2's lines go back to 11, ready to be posted again. J1's lines are gone or, when the
    // deletion was refused, left at 70: the reset does not reopen the lines of a cancelled
    // journal.
    EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(CONCAT(Id,' ',Status) ORDER BY Id) FROM " + E("gl_journals_detail")),
              refused ? "J1-1 70,J1-2 70,J2-1 11,J2-2 11" : "J2-1 11,J2-2 11");
    // The log holds each keyword once in both passes, so a refused command is logged as well.
    EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(Keyword ORDER BY Keyword) FROM " + E("utilities_log")),
              "Clear-Balance,DeleteJETransactions,UpdateCurrencyExchange");

    Cycle(dir);  // the year posted again
    // Only J2's 500 comes back. Had J1 been posted again, the totals would read 17500.
    EXPECT_EQ(Balances(), "A1 500.0000 0.0000,A2 0.0000 500.0000");
    // In the refused pass J1's lines are still in the table at 70, so this also shows that the
    // rebuilt balances leave them out.
    EXPECT_EQ(Balances(), PostedSums());
  }
}

// One table drives the whole test: each entry becomes a process row, a single cycle runs them all,
// and each row is then compared with its expected start. Many entries leave out parameters on
// purpose, so that the expected end is a 9 with that keyword's own message.
TEST_F(EntityUtilitiesTest, EveryKeywordThatRunsAnOperationEndsItsRowInOneCycle) {
  // This cost centre is expected back at the end as the auxiliary "CC1 7".
  sql.Exec("INSERT INTO " + E("cost_centers") + " (Id, Company, Description) VALUES ('CC1', 'C01', 'Ventas')");
  // A posted journal of 2023 for the year-end journals.
  sql.Exec("INSERT INTO " + E("gl_journals_master") +
           " (Id, Number, Status, Company, Ledger, Id_Batch, Month, Year, Date) VALUES "
           "('Y23', 1, 70, 'C01', '#', '202312SI', '12', '2023', '2023-12-10')");
  // 300 on each side keeps the journal balanced and gives the reporting amounts a round result
  // later.
  sql.Exec("INSERT INTO " + E("gl_journals_detail") +
           " (Id, Id_Journal, Line, Status, Month, Year, Company, Account, Debit, Credit) VALUES "
           "('Y23-1','Y23',1,70,'12','2023','C01','A1',300,0),('Y23-2','Y23',2,70,'12','2023','C01','A2',0,300)");
  // Reporting amounts in dollars at 20 pesos.
  sql.Exec("UPDATE " + E("legal_entities") + " SET GL_Reporting_Currency_Id='CUSD'");
  // The rate is dated on the journal's own day, 10 December 2023, and R1 is from 2024, so 20 is
  // the rate the 2023 lines need.
  sql.Exec("INSERT INTO " + E("currencies_exchanges") +
           " (Id, Company, Currency, Date, Exchange) VALUES ('R2','C01','CUSD','2023-12-10',20)");
  // The expected text is compared as a prefix of "status|info|delivery time". An entry that ends
  // in a bar, such as "70|OK|", therefore fixes the whole message, while "70|OK" also accepts a
  // longer one.
  struct Case {
    const char* keyword;
    const char *p1, *p2, *p3;
    const char* row;  // Status and the start of Last_Status_Info
  } cases[] = {
      {"SYNCZLKGLAUX", "", "", "", "70|OK"},
      {"Test-Runing", "", "", "", "70|OK: Process Server Runing DB:"},
      {"Test-Thread", "", "", "", "70|OK"},
      {"Clean-TaxId", "", "", "", "70|OK"},
      {"Process-On", "", "", "", "70|OK"},
      {"Process-Off", "", "", "", "70|OK"},
      {"DeleteJETransactions", "borrar", "", "", "70|OK"},
      {"Clear-Balance", "2023", "", "", "70|OK"},
      {"CFDIsUpdateComplementoPago", "", "", "", "9|Error: Debe indicar el Tipo de complemento (PA/PAR)"},
      {"CFDIsUpdateRelacionados", "", "", "", "9|Error: Debe indicar el Tipo de complemento (IN/EG"},
      {"GLYearEnd", "2023", "1100", "", "70|OK|"},
      {"GLYearEndEarning", "2023", "1100", "", "70|OK|"},
      {"ADD_XML_ALIAS_CODE", "", "", "", "9|Error: Faltan parámetros"},
      {"FILL_PURCHASES_SALES_ITEMS_ALIAS", "", "", "", "9|Error: Faltan parámetros"},
      {"GLReportingExchange", "2023", "12", "", "70|OK|"},
      {"UpdateCurrencyExchange", "", "", "", "9|Error: Parámetors erróneos, indicar Tipo, Año y Mes|"},
      {"CopyJournals", "", "", "", "9|Error: Faltan parámetros"},
      {"MOVIMIENTOS_SUA_IMSS", "", "", "", "9|Error: Fecha inválida |"},
      {"ALTA_IMSS", "", "", "", "9|Error: Fecha inválida |"},
      {"BAJA_IMSS", "", "", "", "9|Error: Fecha inválida |"},
      {"MODIFICACION_IMSS", "", "", "", "9|Error: Fecha inválida |"},
      {"MODIFICACION_SALARIOS", "", "", "", "9|Archivo ZIP Inválido...|"},
      {"Calcula_SDI", "", "", "", "9|Error: La fecha de cálculo no es válida (AAAAMMDD)|"},
      {"Calc_Balance_Statement", "", "", "", "9|Error: La cuenta indicada no existeError: Faltán parámetros"},
      {"TreasuryPayOffAdjustment", "SI", "0.50", "", "9|Error: Falta indicar la cuenta de tesorería |"},
      {"Treasury_Statement", "", "", "", "9|Archivo ZIP Inválido...|"},
      {"Treasury_Commissions", "", "", "", "9|Error: Faltan parámetros (Cuenta, Rango de fechas)|"},
      {"Treasury_Interest_Income", "", "", "", "9|Error: Faltan parámetros (Rango de fechas)|"},
      {"Treasury_Investment_WithDrawal", "", "", "", "9|Error: Faltan parámetros (Rango de fechas)|"},
      {"Statement_Link_Documents", "", "", "", "9|Error: Faltan Parámetros|"},
      {"Statement_Link_Amount_Documents", "", "", "", "9|Error: Faltan Parámetros|"},
      {"UpdateTableCurrenciesExchanges", "", "", "", "9|Error: No se declararon entidades destino"},
      {"StatusWSSAT", "", "", "", "9|Error: Tipo de Documento erróneo (EMI/REC)|"},
  };
  // Ids follow the table's order, K1, K2 and so on, and the reading loop counts again from zero to
  // find the same rows. Adding an entry anywhere needs no other change.
  int n = 0;
  for (const Case& c : cases) Utils("K" + std::to_string(++n), c.keyword, c.p1, c.p2, c.p3);
  Cycle(WorkerDir());
  n = 0;
  for (const Case& c : cases) {
    const std::string id = "K" + std::to_string(++n);
    // CONCAT_WS leaves out NULL values, so a row without a delivery time simply lacks its last
    // part, which the check for "|20" below relies on.
    const std::string row = sql.Value("SELECT CONCAT_WS('|', Status, Last_Status_Info, Delivery_DateTime) FROM " +
                                      E("process") + " WHERE Id=" + SQLLiteral(id));
    EXPECT_EQ(row.substr(0, std::string(c.row).size()), c.row) << c.keyword << ": " << row;
    EXPECT_EQ(row.find("Parameters_0 = null"), std::string::npos) << c.keyword;
    // The delivery time comes last and its year starts with 20, so a bar followed by 20 shows that
    // the row was given one.
    EXPECT_NE(row.find("|20"), std::string::npos) << c.keyword << ": no delivery time";
  }
  // Leaving out the seeded journal, the year-end keywords produce exactly two: one in period 13 of
  // 2023 and one in period 00 of 2024. Both stay at 0, not at 10.
  EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(CONCAT(Id_Batch,' ',Status) ORDER BY Id_Batch) FROM " +
                      E("gl_journals_master") + " WHERE Id <> 'Y23'"),
            "202313-ST 0,202400-ST 0");
  EXPECT_EQ(sql.Value("SELECT Config_File FROM " + E("database_config")), "ProcessServer=off");
  // 300 pesos at 20 per dollar give 15, on the debit side for the first line and on the credit
  // side for the second.
  EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(CONCAT_WS(' ', Id, Reporting_Debit, Reporting_Credit) ORDER BY Id) FROM " +
                      E("gl_journals_detail") + " WHERE Id_Journal='Y23'"),
            "Y23-1 15.0000 0.0000,Y23-2 0.0000 15.0000");
  EXPECT_EQ(sql.Value("SELECT GROUP_CONCAT(CONCAT(Id,' ',Type) ORDER BY Id) FROM " + E("gl_auxiliaries")), "CC1 7");
}

}  // namespace
}  // namespace kvx::server
