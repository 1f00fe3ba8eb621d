// The retention drafts process against a real MariaDB: the text and the row
// it queues, the queue's order and limit, each status's step, the queued
// row's rules, and a failure at every statement and commit of one record.
#include "process/retentions/processRetentionsPaymentsInvoices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/RetentionsFixture.h"
#include "support/TestSession.h"

namespace {

namespace rf = zzz::test::retentions;
using kvx::SQLLiteral;
using kvx::process::retentions::TProcessRetentionsPaymentsInvoices;

// Two sides meet in this fixture: the process works through session_, while sql_ seeds the tables
// and reads back what the process left. The tests therefore judge a run by stored rows, not by
// anything the process object holds.
class RetentionDraftsTest : public zzz::test::DatabaseSuite {
 protected:
  // A skip or fatal failure inside the base SetUp ends only that function, so it has to be checked
  // here before connecting. The tables are seeded last, once the session has been pointed at the
  // test databases.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, rf::kEntity);
    rf::SeedRetentions(sql_, Db());
  }
  // A fault left armed by a test that ended early would otherwise fire in the next one.
  void TearDown() override { platform::DisarmAllFaults(); }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Value(const std::string& sql) { return rf::Value(sql_, sql); }
  // The default column joins both status fields, so one comparison covers the number and the
  // message. An empty message leaves a trailing space, as in "71 ". The column goes into the
  // statement as raw SQL, which lets callers pass expressions; only the id is quoted as a literal.
  std::string Record(const std::string& id, const std::string& column = "CONCAT(Status, ' ', Last_Status)") {
    return Value("SELECT " + column + " FROM " + E("sat_cfdi_retenciones_pagos_master") + " WHERE Id=" +
                 SQLLiteral(id));
  }
  // Looks only at company C01; a row queued for another company needs its own query.
  std::string Queued(const std::string& unique_id, const std::string& column) {
    return Value("SELECT " + column + " FROM " + E("electronic_invoice") + " WHERE Company='C01' AND Unique_Id=" +
                 SQLLiteral(unique_id));
  }
  std::string QueuedRows() { return Value("SELECT COUNT(*) FROM " + E("electronic_invoice")); }
  // Each call builds a new process object, so a later run can continue only from what the tables
  // hold. The empty result is expected even when a record ends at 9: a record's failure is told in
  // its Last_Status, not by the return value.
  void Run() {
    TProcessRetentionsPaymentsInvoices p;
    p.SetKVXUserSession(&session_);
    EXPECT_EQ(p.Execute_Bulk(), "");
  }

  // Members are destroyed in reverse order, so session_ goes before controller_, whose address was
  // handed over in SetUp.
  dac::TUniConnection sql_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

TEST_F(RetentionDraftsTest, ARecordIsQueuedWithItsTextThenDone) {
  rf::AddRecord(sql_, Db(), "RT001", 1502, 10, "C01", true);
  Run();
  // One run takes a record one step: 10 becomes 11 here, and 70 is reached only by the second run
  // below.
  EXPECT_EQ(Record("RT001"), "11 Create Retention Invoice:OK");
  // The queue key is built from the record's Number (1502 gives RetPa1502), while Source_Id
  // carries its Id.
  EXPECT_EQ(Queued("RetPa1502", "CONCAT(Type_Code, ' ', Source_Type, ' ', Source_Id, ' ', Status, ' ', Last_Status)"),
            "ECfdiRet RetPaIn1 RT001 10 OK");
  const std::string text = Queued("RetPa1502", "Source_Text");
  // The whole text is compared, so section order, CRLF line ends and keys with empty values all
  // count. Amounts drop trailing zeros, and the three withheld taxes add up to the total: 1000 +
  // 160.5 + 0 = 1160.5. The spaces around the Correo value are part of the expected text.
  EXPECT_EQ(text,
            "[Retenciones]\r\nVersion=1.0\r\nFolioInt=1502\r\nNumCert=30001000000500003416\r\n"
        "FechaExp=2024/03/15T10:20:30\r\nCveRetenc=14\r\nDescRetenc=Dividendos\r\n\r\n"
        "[Emisor]\r\nRFCEmisor=EKU9003173C9\r\nNomDenRazSocE=ESCUELA KEMPER URGATE\r\nCURPE=\r\n\r\n"
        "[Receptor]\r\nNacionalidad=Nacional\r\nRFCRecep=URE180429TM6\r\nNomDenRazSocR=UNIVERSIDAD ROBOTICA "
        "ESPAÑOLA\r\nCURPR=\r\nNumRegIdTrib=\r\n\r\n"
        "[Periodo]\r\nMesIni=1\r\nMesFin=12\r\nEjerc=2024\r\n\r\n"
        "[Totales]\r\nmontoTotOperacion=10000\r\nmontoTotGrav=8000\r\nmontoTotExent=2000\r\nmontoTotRet=1160.5\r\n"
        "\r\n[Planesderetiro]\r\nVersion=1.1\r\nSistemaFinanc=SI\r\nMontTotAportAnioInmAnterior=5000\r\n"
        "MontIntRealesDevengAniooInmAnt=0\r\nHuboRetirosAnioInmAntPer=NO\r\nMontTotRetiradoAnioInmAntPer=\r\n"
        "MontTotExentRetiradoAnioInmAnt=\r\nMontTotExedenteAnioInmAnt=\r\nHuboRetirosAnioInmAnt=\r\n"
        "MontTotRetiradoAnioInmAnt=\r\nNumReferencia=REF-1\r\n\r\n"
        "[Planesderetiro_Concepto1]\r\nTipoAportacionODeposito=a\r\nMontAportODep=100.25\r\n"
        "RFCFiduciaria=FID010101AAA\r\n\r\n"
        "[Planesderetiro_Concepto2]\r\nTipoAportacionODeposito=b\r\nMontAportODep=200\r\nRFCFiduciaria=\r\n\r\n"
        "[ImpRetenidos1]\r\nBaseRet=10000\r\nImpuesto=01\r\nmontoRet=1000\r\nTipoPagoRet=Pago definitivo\r\n\r\n"
        "[ImpRetenidos2]\r\nBaseRet=1000\r\nImpuesto=02\r\nmontoRet=160.5\r\nTipoPagoRet=Pago provisional\r\n\r\n"
        "[ImpRetenidos3]\r\nBaseRet=0\r\nImpuesto=03\r\nmontoRet=0\r\nTipoPagoRet=Pago definitivo\r\n\r\n"
        "[Extras]\r\nidUnico=RetPa1502\r\nCorreo= pagos@ure.mx \r\n\r\n");
  // The step from 11 to 70 replaces the message and must not queue a second row.
  Run();
  EXPECT_EQ(Record("RT001"), "70 OK");
  EXPECT_EQ(QueuedRows(), "1");
}

TEST_F(RetentionDraftsTest, OneRunTakesTheHundredLowestNumbers) {
  // Records go in from the highest number down, so taking them in insertion order would pick the
  // wrong hundred.
  for (int i = 150; i >= 1; --i) {
    char id[8];
    std::snprintf(id, sizeof id, "RT%03d", i);
    rf::AddRecord(sql_, Db(), id, 1000 + i, 10);
  }
  Run();
  EXPECT_EQ(QueuedRows(), "100");
  // A hundred records between 1001 and 1100 leave no gap if numbers are distinct, as they are
  // here; the other fifty, 1101 to 1150, must still wait at 10.
  EXPECT_EQ(Value("SELECT CONCAT(MIN(Number), ' ', MAX(Number), ' ', COUNT(*)) FROM " +
                  E("sat_cfdi_retenciones_pagos_master") + " WHERE Status=11"),
            "1001 1100 100");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_cfdi_retenciones_pagos_master") + " WHERE Status=10"), "50");
  EXPECT_EQ(Queued("RetPa1100", "Source_Id"), "RT100");
  EXPECT_EQ(Queued("RetPa1101", "Source_Id"), "<no row>");
}

// Each status's step; the queued row is rewritten only below 10.
TEST_F(RetentionDraftsTest, StatusSteps) {
  // The third argument is the Number and the fourth the status, so RT140 is a record at 14 whose
  // queue key is RetPa140.
  rf::AddRecord(sql_, Db(), "RT012", 12, 12);
  rf::AddRecord(sql_, Db(), "RT013", 13, 13);
  rf::AddRecord(sql_, Db(), "RT015", 15, 15);
  rf::AddRecord(sql_, Db(), "RT071", 71, 71);
  rf::AddRecord(sql_, Db(), "RT140", 140, 14);
  rf::AddRecord(sql_, Db(), "RT141", 141, 14);
  rf::AddRecord(sql_, Db(), "RT142", 142, 14);
  rf::AddRecord(sql_, Db(), "RT100", 100, 10);
  // Rows already queued under the keys of four records, at 70, 9, 12 and 10. Only the one at 9 is
  // below the limit for rewriting; the one at 10 tests the boundary itself.
  sql_.ExecSQL("INSERT INTO " + E("electronic_invoice") +
               " (Id, Company, Unique_Id, Type_Code, Source_Type, Source_Id, Source_Text, Status, Last_Status) VALUES "
               "('EI140', 'C01', 'RetPa140', 'ECfdiRet', 'RetPaIn1', 'RT140', 'stamped text', 70, 'stamped'), "
               "('EI141', 'C01', 'RetPa141', 'ECfdiRet', 'RetPaIn1', 'RT141', 'refused text', 9, 'refused'), "
               "('EI142', 'C01', 'RetPa142', 'ECfdiRet', 'RetPaIn1', 'RT142', 'in flight', 12, 'sent'), "
               "('EI100', 'C01', 'RetPa100', 'ECfdiRet', 'RetPaIn1', 'RT100', 'queued text', 10, 'OK')");
  Run();
  EXPECT_EQ(Record("RT012"), "70 OK");
  EXPECT_EQ(Record("RT013"), "9 Error: status 13 has no step of the retention drafts");
  EXPECT_EQ(Record("RT015"), "9 Error: status 15 has no step of the retention drafts");
  // 71 is left untouched, unlike 13 and 15, which are turned into errors.
  EXPECT_EQ(Record("RT071"), "71 ");
  // A record at 14 goes straight to 70, where one at 10 stops at 11. The message names the row
  // that was kept and its status.
  EXPECT_EQ(Record("RT140"), "70 Create Retention Invoice:OK (electronic_invoice EI140 left at 70)");
  EXPECT_EQ(Queued("RetPa140", "CONCAT(Status, ' ', Source_Text, ' ', Last_Status)"), "70 stamped text stamped");
  EXPECT_EQ(Record("RT142"), "70 Create Retention Invoice:OK (electronic_invoice EI142 left at 12)");
  EXPECT_EQ(Queued("RetPa142", "CONCAT(Status, ' ', Source_Text)"), "12 in flight");
  EXPECT_EQ(Record("RT100"), "11 Create Retention Invoice:OK (electronic_invoice EI100 left at 10)");
  EXPECT_EQ(Queued("RetPa100", "Source_Text"), "queued text");
  // A refused row is written again with the new text.
  EXPECT_EQ(Record("RT141"), "70 Create Retention Invoice:OK");
  // The row keeps its Id, so it was updated in place; its status returns to 10 and the old message
  // is replaced.
  EXPECT_EQ(Queued("RetPa141", "CONCAT(Id, ' ', Status, ' ', Last_Status)"), "EI141 10 OK");
  EXPECT_EQ(Queued("RetPa141", "LEFT(Source_Text, 13)"), "[Retenciones]");
}

TEST_F(RetentionDraftsTest, TheReceiverIsTheContactOfTheRecordsCompany) {
  // C02 has no legal_entities row: the text is still built, its issuer empty.
  rf::AddRecord(sql_, Db(), "RT002", 2, 10, "C02");
  rf::AddRecord(sql_, Db(), "RT001", 1, 10, "C01");
  Run();
  EXPECT_EQ(Record("RT002", "Status"), "11");
  const std::string other = Value("SELECT Source_Text FROM " + E("electronic_invoice") +
                                  " WHERE Company='C02' AND Unique_Id='RetPa2'");
  // A missing certificate number does not stop the draft: the marker stands in its place and the
  // record still reaches 11.
  EXPECT_NE(other.find("NumCert=**¡ERROR!** Sin certificado\r\n"), std::string::npos) << other;
  EXPECT_NE(other.find("[Emisor]\r\nRFCEmisor=\r\nNomDenRazSocE=\r\n"), std::string::npos) << other;
  EXPECT_NE(other.find("RFCRecep=XAXX010101000\r\nNomDenRazSocR=OTRA EMPRESA\r\n"), std::string::npos) << other;
  EXPECT_NE(other.find("Correo=otra@fuera.mx\r\n"), std::string::npos) << other;
  const std::string own = Queued("RetPa1", "Source_Text");
  EXPECT_NE(own.find("RFCRecep=URE180429TM6\r\n"), std::string::npos) << own;
  EXPECT_EQ(own.find("otra@fuera.mx"), std::string::npos) << own;
}

TEST_F(RetentionDraftsTest, FailuresOfTheDraft) {
  rf::AddRecord(sql_, Db(), "RT001", 1, 10);
  // The queue key is derived from Number, so without one the record is refused before a row is
  // written.
  sql_.ExecSQL("UPDATE " + E("sat_cfdi_retenciones_pagos_master") + " SET Number=NULL WHERE Id='RT001'");
  Run();
  EXPECT_EQ(Record("RT001"), "9 Create Retention Invoice:Error:  (SYS)the record has no Number");
  EXPECT_EQ(QueuedRows(), "0");

  // A second record is needed because RT001 already stands at 9.
  rf::AddRecord(sql_, Db(), "RT002", 2, 10);
  sql_.ExecSQL("DELETE FROM `" + Db().Global() + "`.entities");
  Run();
  EXPECT_EQ(Record("RT002"), "9 Create Retention Invoice:Error:  (DBs)Error: PAC Selection");
  EXPECT_EQ(QueuedRows(), "0");
}

// A database failure at each statement and commit of one record's run: the
// record ends at 9 with the reason, or keeps 10; its row is there only
// when the record says it was queued.
TEST_F(RetentionDraftsTest, FaultSweep) {
  // RT001 is added under the same Id each time, so this relies on SeedRetentions clearing what the
  // previous pass left.
  auto seed = [&] {
    rf::SeedRetentions(sql_, Db());
    rf::AddRecord(sql_, Db(), "RT001", 1502, 10, "C01", true);
  };
  seed();
  // A run without faults counts the calls the sweep will fail one by one. Reaching 11 proves the
  // count covers the full path, and the lower bound keeps the sweep from passing with almost
  // nothing to fail.
  const auto counts = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Record("RT001", "Status"), "11");
  ASSERT_GT(counts.statements, 8);
  zzz::test::SweepDbFaults(
      counts, seed,
      [&] {
        try {
          Run();
        } catch (const std::exception&) {
          // The queue's selection failed: the run ends, nothing is worked.
        }
      },
      [&] {
        const std::string status = Record("RT001", "Status");
        const std::string text = Record("RT001", "Last_Status");
        if (status == "9") {
          EXPECT_TRUE(text.starts_with("Create Retention Invoice:Error") || text.starts_with("Error")) << text;
          EXPECT_NE(text.find("Error"), std::string::npos) << text;
          // A refused statement is told by its reason alone.
          EXPECT_EQ(text.find("SQL"), std::string::npos) << text;
          // The message must not reveal the database name either, which a raw server error could
          // quote.
          EXPECT_EQ(text.find(Db().Entity()), std::string::npos) << text;
        } else {
          EXPECT_TRUE(status == "10" || status == "11") << status;
        }
        // The row and the status 11 must stand or fall together: a row beside status 10 or 9 would
        // mean the insert outlived a failed step.
        EXPECT_EQ(QueuedRows(), status == "11" ? "1" : "0") << status << " " << text;
      });
}

}  // namespace
