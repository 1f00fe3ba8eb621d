// Outside journals staged line by line made ledger journals on the test
// MariaDB: the numbering switches, the detail rows, the company and period
// each journal belongs to, the line limit of a cycle, and a database failure
// at every statement of one journal.
#include "process/journals/processExternalAuxiliaries.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::journals::TprocessExternalAuxiliaries;
using Cells = std::map<std::string, std::string>;  // column -> SQL literal

class ExternalAuxiliariesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    session_.ParametersDatabaseSet("");
    for (const char* t : {"process", "gl_journals_master", "gl_journals_detail", "gl_batches",
                          "gl_journals_detail_documents", "gl_journals_detail_payments", "gr_next_numbers",
                          "gl_journals_import_detail", "gl_journals_import_detail_documents",
                          "gl_journals_import_sap_postingkeys", "gl_journals_import_oracle_batch_name",
                          "legal_entities", "gl_accounts"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Config_File]) VALUES ('C01',''),('C02','')");
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('AC1','C01','1101'),"
         "('AC2','C02','1101')");
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q_.Close();
    EXPECT_EQ(session_.OpenDataset(&q_, sql, "", "", "t"), "OK") << sql;
    return q_.IsEmpty() ? "<none>" : q_.Fields(0).IsNull() ? "<null>" : q_.Fields(0).AsString();
  }
  std::string Rows(const std::string& concat, const std::string& table, const std::string& order = "[Id]") {
    return Value("SELECT GROUP_CONCAT(CONCAT_WS('|'," + concat + ") ORDER BY " + order +
                 " SEPARATOR '; ') FROM *database*.[" + table + "]");
  }
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM *database*.[" + table + "]"); }

  // A staged line of journal `journal`: company C01, March 2024, type DR,
  // account 1101, unless `more` says otherwise.
  void Stage(const std::string& id, const std::string& journal, Cells more = {}) {
    more.emplace("Company", "'C01'");
    more.emplace("NumUnidenPol", SQLLiteral(journal));
    more.emplace("Tipo_poliza", "'DR'");
    more.emplace("Anio", "'2024'");
    more.emplace("Mes", "'03'");
    more.emplace("Fecha_Poliza", "'2024-03-15'");
    more.emplace("Concepto_Poliza", "'Poliza externa'");
    more.emplace("NumCta", "'1101'");
    more.emplace("Concepto_transaccion", "'linea'");
    more.emplace("Debe", "100");
    more.emplace("Haber", "0");
    std::string columns = "[Id]", values = SQLLiteral(id);
    for (const auto& [c, v] : more) {
      columns += ",[" + c + "]";
      values += "," + v;
    }
    Exec("INSERT INTO *database*.[gl_journals_import_detail] (" + columns + ") VALUES (" + values + ")");
  }
  void Queue(const std::string& id, const std::string& year = "2024", const std::string& month = "03",
             const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(company) + ",10,'APPLY_EXTERNALS_AUXILIARIES'," +
         SQLLiteral(year) + "," + SQLLiteral(month) + ",'2024-04-01 10:00:00')");
  }
  std::string Run() {
    TprocessExternalAuxiliaries p;
    p.SetKVXUserSession(&session_);
    return p.Execute_Bulk();
  }
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  std::string Masters() {
    return Rows("[Company],[Number],[Type_Doc],[Year],[Month],[Id_Batch],[Reference],[Ledger],[Status]",
                "gl_journals_master", "[Company],[Year],[Month],[Number]");
  }
  std::string Staged() { return Rows("[Id],[Status]", "gl_journals_import_detail"); }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  dac::TUniQuery q_, x_;
};

// One journal with every kind of detail, and a second export that appends.
TEST_F(ExternalAuxiliariesTest, JournalWithItsDocumentsAndPayments) {
  Stage("S1", "101",
        {{"Importe_USD", "-12.5"}, {"Moneda_Origen", "'USD'"}, {"Importe_Origen", "12.5"},
         {"UUID_CFDI", "'UUID-1'"}, {"MontoTotal_CFDI", "116"}, {"RFC_CFDI", "'BBB010101BBB'"},
         {"CFD_CBB_NumFol", "'77'"}, {"CFD_CBB_Serie", "'A'"}, {"CFD_CBB_MontoTotal", "50"},
         {"NumFactExt", "'F-9'"}, {"TaxId_Ext", "'X1'"}, {"MontoTotal_Ext", "10"}, {"Moneda_Ext", "'USD'"},
         {"TipCamb_Ext", "17.5"}, {"Num_Chq", "'C-1'"}, {"Monto_Chq", "100"}, {"BancoOriNal_Transfer", "'012'"},
         {"MetPagoPol_Otro", "'99'"}});
  Stage("S2", "101", {{"Debe", "0"}, {"Haber", "100"}, {"NumCta", "'9999'"}, {"NumCta_Zelkor", "''"},
                      {"UUID_CFDI", "'UUID-2'"}});
  Exec("INSERT INTO *database*.[gl_journals_import_detail_documents] ([Id],[Id_import_detail],[UUID_CFDI],"
       "[MontoTotal_CFDI],[RFC_CFDI],[Moneda_CFDI],[TipCamb_CFDI]) VALUES ('D1','S1','UUID-1',116,'BBB010101BBB',"
       "'MXN',1)");
  Queue("R1");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "70|OK");
  EXPECT_EQ(Masters(), "C01|101|DR|2024|03|202403-DR|101|#|10");
  EXPECT_EQ(Rows("[Company],[Id],[Month],[Year],[Description],[Status]", "gl_batches"),
            "C01|202403-DR|03|2024|202403-DR|10");
  // The line's Id is the staged line's; an account not in the chart is left
  // empty; a negative dollar amount is written positive.
  EXPECT_EQ(Rows("[Id],[Line],[Account],[Debit],[Credit],[Auxiliary1],[Business_Unit],DATE([Date]),[Month],[Status],"
                 "[SAT_Cfdi_UUID],[Source_Amount_USD],[Source_Currency_Id],[Source_Amount]",
                 "gl_journals_detail"),
            "S1|1|AC1|100.0000|0.0000|#|#|2024-03-15|03|0|UUID-1|12.5000|USD|12.5000; "
            "S2|2||0.0000|100.0000|#|#|2024-03-15|03|0|UUID-2|0.0000||0.0000");
  // The staged document, then one row with the paper and foreign invoices.
  EXPECT_EQ(Rows("[Id_Detail],[SAT_Cfdi_UUID],[SAT_Cfdi_Currency],[CFD_CBB_Serie],[CFD_CBB_Number],"
                 "[Foreign_Invoice_Number],[Foreign_Exchange]",
                 "gl_journals_detail_documents", "[SAT_Cfdi_UUID] IS NULL,[Id]"),
            "S1|UUID-1|MXN; S1|A|77|F-9|17.5000");
  // Cheque and transfer in one row; the other payment's absent date is Null
  // and its absent amount 0.
  EXPECT_EQ(Rows("[Id_Detail],[Check_Number],[Check_Amount],IFNULL([Check_Date],'null'),[Transfer_National_Bank_Issuer],"
                 "IFNULL([Transfer_Date],'null'),[Other_Payment],IFNULL([Other_Date],'null'),[Other_Amount]",
                 "gl_journals_detail_payments"),
            "S1|C-1|100.0000|null|012|null|99|null|0.0000");
  EXPECT_EQ(Staged(), "S1|10; S2|10");

  // Lines staged later under the same journal id join the journal at 10.
  Stage("S3", "101", {{"Debe", "5"}});
  Queue("R2");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R2"), "70|OK");
  EXPECT_EQ(Count("gl_journals_master"), "1");
  EXPECT_EQ(Value("SELECT [Line] FROM *database*.[gl_journals_detail] WHERE [Id]='S3'"), "3");
}

// The switches: the posting keys before the queue, and the three sources of
// a journal's number.
TEST_F(ExternalAuxiliariesTest, NumberingSwitches) {
  struct Case {
    const char* name;
    const char* database;  // [External_auxiliaries]
    const char* company;   // the company's parameters
    const char* month;     // staged and asked for
    const char* outcome;
    const char* masters;
    const char* lines;     // S1's and S2's Debit|Credit
  };
  const Case cases[] = {
      {"journal id as number, keys after the queue", "SAP=off", "", "03", "70|OK",
       "C01|101|DR|2024|03|202403-DR|101|#|10; C01|102|DR|2024|03|202403-DR|102|#|10", "0.0000|0.0000; 100.0000|0.0000"},
      {"keys before the queue too", "SAP=on", "", "03", "70|OK",
       "C01|101|DR|2024|03|202403-DR|101|#|10; C01|102|DR|2024|03|202403-DR|102|#|10", "0.0000|40.0000; 100.0000|0.0000"},
      {"the company's counter, none yet", "", "[processExternalAuxiliaries]\r\nGLNumberZelkor=true\r\n", "03",
       "70|OK", "C01|1|DR|2024|03|202403-DR|101|#|10; C01|2|DR|2024|03|202403-DR|102|#|10",
       "0.0000|0.0000; 100.0000|0.0000"},
      {"month without its zero", "", "", "3", "70|OK",
       "C01|101|DR|2024|3|20243-DR|101|#|10; C01|102|DR|2024|3|20243-DR|102|#|10", "0.0000|0.0000; 100.0000|0.0000"},
      {"batch names not assigned", "Oracle=on", "", "03",
       "9||Error: La póliza 101 no tiene asignado número de póliza|Error: La póliza 102 no tiene asignado número de "
       "póliza",
       "<null>", "<null>"},
      {"batch names assigned first", "Oracle=on\r\nAssign_GL_Number=on", "", "03", "70|OK",
       "C01|1|DR|2024|03|202403-DR|101|#|10; C01|2|DR|2024|03|202403-DR|102|#|10", "0.0000|0.0000; 100.0000|0.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    session_.ParametersDatabaseSet(std::string("[External_auxiliaries]\r\n") + c.database + "\r\n");
    Exec("UPDATE *database*.[legal_entities] SET [Config_File]=" + SQLLiteral(c.company) + " WHERE [Id]='C01'");
    Exec("INSERT INTO *database*.[gl_journals_import_sap_postingkeys] ([Company],[Id],[Credit]) VALUES ('C01','50',1)");
    // S1 has a posting key and no amounts; another month's line of the same
    // id waits for its own request.
    Stage("S1", "101", {{"Mes", SQLLiteral(c.month)}, {"Debe", "0"}, {"Posting_Key", "'50'"}, {"Importe_MXN", "-40"}});
    Stage("S2", "102", {{"Mes", SQLLiteral(c.month)}});
    Stage("S9", "101", {{"Mes", "'04'"}});
    Queue("R1", "2024", c.month);
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(Outcome("R1"), c.outcome);
    EXPECT_EQ(Masters(), c.masters);
    EXPECT_EQ(Rows("[Debit],[Credit]", "gl_journals_detail"), c.lines);
    EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_import_detail] WHERE [Id]='S9'"), "0");
  }
  // The names given stay given: April's journal id took the next number.
  EXPECT_EQ(Rows("[Year],[Month],[JE_Name],[GL_Number]", "gl_journals_import_oracle_batch_name",
                 "[Month],[JE_Name]"),
            "2024|03|101|1; 2024|03|102|2; 2024|04|101|3");
}

// Each journal belongs to its company and period; a journal that cannot
// take its lines fails alone and keeps them staged.
TEST_F(ExternalAuxiliariesTest, CompaniesPeriodsAndJournalsThatFail) {
  Stage("A1", "200");
  Stage("B1", "200", {{"Company", "'C02'"}, {"Debe", "7"}});
  Stage("A2", "200", {{"Anio", "'2025'"}});   // the id again a year later
  Stage("A3", "300");                         // a posted journal has that number
  Stage("A4", "X-1");                         // no number
  Exec("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Type_Doc],[Year],[Month],[Status]) "
       "VALUES ('P300','C01',300,'DR','2024','03',70)");
  Queue("R1");
  Queue("R2", "2024", "03", "C02");
  Queue("R3", "2025", "03");
  Queue("R4", "24", "03");
  Queue("R5", "2024", "14");
  Queue("R6", "2024", "3' OR '1'='1");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"),
            "9||Error: La póliza 300 (número 300) ya está en estado 70 y no admite más líneas"
            "|Error: La póliza X-1 no tiene un número de póliza válido");
  EXPECT_EQ(Outcome("R2"), "70|OK");
  EXPECT_EQ(Outcome("R3"), "70|OK");
  EXPECT_EQ(Outcome("R4"), "9|Error: Año inválido: '24'");
  EXPECT_EQ(Outcome("R5"), "9|Error: Mes inválido: '14'");
  EXPECT_EQ(Outcome("R6"), "9|Error: Mes inválido: '3' OR '1'='1'");
  EXPECT_EQ(Masters(),
            "C01|200|DR|2024|03|202403-DR|200|#|10; C01|300|DR|2024|03|70; C01|200|DR|2025|03|202503-DR|200|#|10; "
            "C02|200|DR|2024|03|202403-DR|200|#|10");
  EXPECT_EQ(Rows("[Id],[Company],[Debit]", "gl_journals_detail"),
            "A1|C01|100.0000; A2|C01|100.0000; B1|C02|7.0000");
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT [Id_Journal]) FROM *database*.[gl_journals_detail]"), "3");
  EXPECT_EQ(Staged(), "A1|10; A2|10; A3|0; A4|0; B1|10");
}

// A row passes the line limit with its first journal: the rest waits for the
// next cycle, and the reasons met before the cut reach the final answer.
TEST_F(ExternalAuxiliariesTest, LineLimitEndsTheRowOnTheNextCycle) {
  Stage("A0", "0X");  // fails first: no number
  kvx::TSQLRows rows;
  for (int i = 1; i <= TprocessExternalAuxiliaries::kLinesPerCycle + 1; ++i)
    rows.push_back({SQLLiteral("L" + std::to_string(100000 + i)), "'C01'", "'1'", "'DR'", "'2024'", "'03'", "100"});
  Exec(kvx::SQLInsertRowsStatement("gl_journals_import_detail",
                                   {"Id", "Company", "NumUnidenPol", "Tipo_poliza", "Anio", "Mes", "Debe"}, rows));
  Stage("B1", "2");
  Queue("R1");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "10||Error: La póliza 0X no tiene un número de póliza válido");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "10001");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_import_detail] WHERE [Id]='B1'"), "0");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "9||Error: La póliza 0X no tiene un número de póliza válido");
  EXPECT_EQ(Value("SELECT MAX([Line]) FROM *database*.[gl_journals_detail]"), "10001");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_import_detail] WHERE [Id]='B1'"), "10");
}

// A database failure at each statement and commit, then the cycles that
// follow until the row is no longer queued: the row failed whole with
// nothing of it kept, or each journal is there whole with its lines at 10,
// or nothing of it is and its lines wait; the numbers are then given once
// each, as a clean cycle gives them, also when the numbering itself failed
// (the row then waits for the next cycle, which ends it).
TEST_F(ExternalAuxiliariesTest, FailureAtEveryStatementLeavesNoHalfJournal) {
  auto seed = [&] {
    SetUp();
    session_.ParametersDatabaseSet("[External_auxiliaries]\r\nOracle=on\r\nAssign_GL_Number=on\r\n");
    Stage("S1", "101", {{"NumFactExt", "'F-1'"}, {"Num_Chq", "'C-1'"}});
    Stage("S2", "101", {{"Debe", "0"}, {"Haber", "100"}});
    Stage("S3", "102");
    Exec("INSERT INTO *database*.[gl_journals_import_detail_documents] ([Id],[Id_import_detail],[UUID_CFDI]) "
         "VALUES ('D1','S2','UUID-2')");
    Queue("R1");
  };
  auto numbers = [&] {
    return Rows("[JE_Name],[GL_Number]", "gl_journals_import_oracle_batch_name", "[JE_Name]") + " next " +
           Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers]");
  };
  seed();
  const auto calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(Run(), "OK"); });
  EXPECT_EQ(Outcome("R1"), "70|OK");
  const std::string clean_masters = Masters(), clean_numbers = numbers();
  EXPECT_EQ(clean_numbers, "101|1; 102|2 next 2");
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        for (int cycle = 0; cycle < 3 && (cycle == 0 || Outcome("R1").rfind("10|", 0) == 0); ++cycle) {
          try {
            Run();
          } catch (...) {
          }
        }
      },
      [&] {
        const std::string outcome = Outcome("R1");
        if (outcome.rfind("9||", 0) != 0 && outcome != "70|OK") {
          // The row failed whole: nothing of it is kept, no number either.
          EXPECT_EQ(outcome.rfind("9|Error: ", 0), 0u) << outcome;
          EXPECT_EQ(numbers(), "<null> next <none>");
          EXPECT_EQ(Staged(), "S1|0; S2|0; S3|0");
          EXPECT_EQ(Count("gl_journals_master"), "0");
          return;
        }
        EXPECT_EQ(numbers(), clean_numbers);
        if (outcome == "70|OK") {
          EXPECT_EQ(Staged(), "S1|10; S2|10; S3|10");
          EXPECT_EQ(Masters(), clean_masters);
          EXPECT_EQ(Count("gl_journals_detail"), "3");
          EXPECT_EQ(Count("gl_journals_detail_documents"), "2");
          EXPECT_EQ(Count("gl_journals_detail_payments"), "1");
          return;
        }
        // A journal that failed fails the row, and only its own lines wait.
        EXPECT_EQ(outcome.find("Error: Error"), std::string::npos) << outcome;
        const std::string staged = Staged();
        const bool first = staged.rfind("S1|10; S2|10", 0) == 0, second = staged.ends_with("S3|10");
        EXPECT_TRUE(staged == "S1|0; S2|0; S3|10" || staged == "S1|10; S2|10; S3|0") << staged;
        EXPECT_EQ(Count("gl_journals_master"), std::to_string(int(first) + int(second)));
        EXPECT_EQ(Count("gl_journals_detail"), std::to_string(2 * int(first) + int(second)));
        EXPECT_EQ(Count("gl_journals_detail_documents"), first ? "2" : "0");
        EXPECT_EQ(Count("gl_journals_detail_payments"), first ? "1" : "0");
      });
}

}  // namespace
