// The retention emission against a real MariaDB and the offline test
// provider: a record drafted and stamped once with its key data, the
// document in flight sent again byte for byte, the retry schedule on the
// session's clock, refusals copied to the record without any secret, a
// stamp whose statement fails never lost nor stamped again, the delivery
// (mail on a loopback SMTP server, mail queue, outbox) and alerts by their
// settings, and the ExpideTuFactura and FacturadorElectronico test keys on
// the loopback SOAP peer.
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "platform/Data.DataSet.h"
#include "platform/FaultPoints.h"
#include "process/emission/KVX.DocumentHold.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "support/CfdiEmissionFixture.h"
#include "support/DbFaultSweep.h"
#include "support/EventLogLines.h"
#include "support/RetentionsFixture.h"
#include "support/Secrets.h"
#include "support/SmtpPeer.h"
#include "support/SoapPeer.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace rf = zzz::test::retentions;
using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using kvx::SQLLiteral;
using kvx::process::retentions::TProcessCfdiRetentionsPaymentsEmission;
using kvx::process::retentions::TProcessRetentionsPaymentsInvoices;
using kvx::process::retentions::UuidFromXmlText;

// Every send's bytes, in order.
std::vector<std::string> gSent;

void RecordingSend(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  gSent.push_back(request.CfdiXml);
  cfdi::emision::StampSealedRetencion(request, answer);
}

// A provider that echoes the account, as providers' faults do.
void Echo(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  answer.PACRequest = "<usuario>" + request.User + "</usuario><password>" + request.Password + "</password><llave>" +
                      request.LlavePrivadaXml + "</llave>";
  answer.PACResponse = "<fault>cuenta " + request.User + " con " + zzz::test::XmlEscaped(request.Password) + "</fault>";
}

void ConnectionFailure(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  gSent.push_back(request.CfdiXml);
  Echo(request, answer);
  answer.Codigo = "999";
  answer.Mensaje = "Error de conexion";
  answer.PuedeReintentar = true;
}

void Refusal(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  gSent.push_back(request.CfdiXml);
  Echo(request, answer);
  answer.Codigo = "301";
  answer.Mensaje = "XML mal formado " + request.Password;
}

// The provider's answer comes and the worker dies before storing it.
void StampThenDie(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  RecordingSend(request, answer);
  throw std::runtime_error("the worker died after the provider's answer");
}

// The provider's answer comes, and the statement that would store it fails.
void StampThenFailThePost(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  RecordingSend(request, answer);
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
}

// Cancellation routines: each records the provider and account it was asked
// with.
std::vector<std::string> gCancelled;

void CancelOk(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  gCancelled.push_back(request.Pac + " " + request.User);
  answer.TieneTimbre = true;
  answer.CfdiXml = "<Acuse>\r\n<Folios UUID=\"x\"/></Acuse>";
}

void CancelLater(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  gCancelled.push_back(request.Pac + " " + request.User);
  answer.Codigo = "1205";
  answer.Mensaje = "Error 1205 el comprobante aun no puede cancelarse";
}

void CancelRefused(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  gCancelled.push_back(request.Pac + " " + request.User);
  Echo(request, answer);
  answer.Codigo = "202";
  answer.Mensaje = "Previamente cancelado";
}

// The provider's answer comes while another worker stores the same stamp
// first (its row is done).
std::function<void(const std::string& xml)> gOtherWorker;
void StampWhileAnotherStores(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  RecordingSend(request, answer);
  gOtherWorker(answer.CfdiXml);
}

struct HandClock : kvx::TKVXClock {
  kvx::TDateTime now = kvx::EncodeDateTime(2025, 6, 2, 9, 15, 40, 0);
  kvx::TDateTime Now() override { return now; }
};

class RetentionEmissionTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    zzz::test::TestDatabases::Connect(sql_);
    if (dir_.empty()) dir_ = zzz::test::MakeTempDir("retention-emission") + "/";
    std::filesystem::create_directories(dir_ + "tmp");
    std::filesystem::remove_all(dir_ + "recovery");
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    std::filesystem::remove_all(dir_ + "inbox");
    session_.ParametersGlobalSet("");
    session_.ParametersDatabaseSet("");
    zzz::test::UseTestDatabases(session_, Db(), &controller_, rf::kEntity);
    rf::SeedRetentions(sql_, Db());
    em::SeedEntity(sql_, Db(), em::TestCsd(kvx::process::emission::kCertificateKeyIndex), "");
    sql_.ExecSQL("DELETE FROM " + E("sat_cfdi_retenciones_pagos_master"));
    for (const char* t : {"email_messages", "files_outbox", "attachments"}) sql_.ExecSQL("DELETE FROM " + E(t));
    cfdi::pac::GPacMvxEngine.Forget();
    gSent.clear();
    gCancelled.clear();
  }
  void TearDown() override {
    platform::DisarmAllFaults();
    controller_.SetClock(kvx::SystemClock());
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Value(const std::string& sql) { return rf::Value(sql_, sql); }
  std::string Row(const std::string& column) {
    return Value("SELECT " + column + " FROM " + E("electronic_invoice") + " WHERE Unique_Id='RetPa1502'");
  }
  std::string Record(const std::string& column = "CONCAT(Status, ' ', Last_Status)") {
    return Value("SELECT " + column + " FROM " + E("sat_cfdi_retenciones_pagos_master") + " WHERE Id='RT001'");
  }
  // Record RT001 drafted and queued at 10 by the drafts process.
  void Queue() {
    rf::AddRecord(sql_, Db(), "RT001", 1502, 10);
    TProcessRetentionsPaymentsInvoices drafts;
    drafts.SetKVXUserSession(&session_);
    drafts.Execute_Bulk();
    ASSERT_EQ(Row("Status"), "10");
  }
  void EditText(const std::string& from, const std::string& to) {
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Source_Text=REPLACE(Source_Text, " + SQLLiteral(from) +
                 ", " + SQLLiteral(to) + ")");
  }
  void Run(kvx::process::retentions::TSendFn send = &RecordingSend,
           kvx::process::retentions::TSendFn cancel = &CancelOk) {
    TProcessCfdiRetentionsPaymentsEmission p;
    p.SetKVXUserSession(&session_);
    p.Send = send;
    p.Cancel = cancel;
    EXPECT_EQ(p.Execute_Bulk(), "");
  }

  std::string dir_;
  dac::TUniConnection sql_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

TEST_F(RetentionEmissionTest, AQueuedRecordIsStampedOnceWithItsKeyDataAndTheRecordFollows) {
  Queue();
  Run();
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status, ' ', XML_Version, ' ', Number, ' ', Sat_Pac_Cfdi)"),
            "70 OK 1.0 1502 MvxTest");
  EXPECT_EQ(Row("DATE_FORMAT(DateTime, '%Y-%m-%d %H:%i:%s')"), "2024-03-15 10:20:30");
  EXPECT_EQ(Row("CONCAT(CAST(Total_Amount AS DOUBLE), ' ', Sender_TaxId, ' ', Receptor_TaxId, ' ', Receptor_Name)"),
            "10000 EKU9003173C9 URE180429TM6 UNIVERSIDAD ROBOTICA ESPAÑOLA");
  const std::string xml = Row("XML");
  EXPECT_EQ(xml.find("\r\n"), std::string::npos);
  EXPECT_NE(xml.find("TimbreFiscalDigital"), std::string::npos);
  EXPECT_EQ(Row("UUID"), UuidFromXmlText(xml));
  EXPECT_EQ(Row("LENGTH(UUID)"), "36");
  EXPECT_EQ(Row("CONCAT(IFNULL(Retries, 0), ' ', IFNULL(Next_Retry, 'none'))"), "0 none");
  // The next cycle: the drafts close the record, the emission sends nothing.
  TProcessRetentionsPaymentsInvoices drafts;
  drafts.SetKVXUserSession(&session_);
  drafts.Execute_Bulk();
  Run();
  EXPECT_EQ(Record(), "70 OK");
  EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(RetentionEmissionTest, KeyDataReadFromTheText) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;
    std::string expected;  // Status DateTime Total_Amount
  } cases[] = {
      {"slashes", {{"FechaExp=2024/03/15T10:20:30", "FechaExp=2021/03/05T14:07:09"}}, "70 2021-03-05 14:07:09 10000"},
      {"dashes and a decimal total",
       {{"FechaExp=2024/03/15T10:20:30", "FechaExp=2021-03-05T14:07:09"},
        {"montoTotOperacion=10000", "montoTotOperacion=1234.50"}},
       "70 2021-03-05 14:07:09 1234.5"},
      {"status 71 with blanks",
       {{"idUnico=RetPa1502", "idUnico=RetPa1502\r\nAfterCreateStatus= 71 "}},
       "71 2024-03-15 10:20:30 10000"},
      {"another status",
       {{"idUnico=RetPa1502", "idUnico=RetPa1502\r\nAfterCreateStatus=72"}},
       "70 2024-03-15 10:20:30 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Queue();
    for (const auto& [from, to] : c.edits) EditText(from, to);
    Run();
    EXPECT_EQ(Row("CONCAT(Status, ' ', DATE_FORMAT(DateTime, '%Y-%m-%d %H:%i:%s'), ' ', CAST(Total_Amount AS DOUBLE))"),
              c.expected)
        << Row("Last_Status");
  }
}

// A connection failure keeps the document in flight: the same bytes go again,
// at once five times, then a minute later, by the session's clock; the
// first answer that stamps them is stored.
TEST_F(RetentionEmissionTest, ConnectionFailuresSendTheSameDocumentAgainOnTheSessionsClock) {
  HandClock clock;
  controller_.SetClock(clock);
  Queue();
  auto next_retry = [&] { return Row("DATE_FORMAT(Next_Retry, '%Y-%m-%d %H:%i:%s')"); };
  for (int i = 1; i <= 5; ++i) {
    Run(&ConnectionFailure);
    EXPECT_EQ(Row("CONCAT(Status, ' ', Retries, ' ', Last_Status)"),
              "12 " + std::to_string(i) + " Error: T001 Esperando para reintentar");
    EXPECT_EQ(next_retry(), "2025-06-02 09:15:40") << "retry " << i << ": due at once";
  }
  Run(&ConnectionFailure);
  EXPECT_EQ(next_retry(), "2025-06-02 09:16:40") << "the sixth: a minute later";
  Run(&ConnectionFailure);
  EXPECT_EQ(gSent.size(), 6u) << "not due before its minute";
  clock.now += 60 / 86400.0;
  Run();
  ASSERT_EQ(gSent.size(), 7u);
  for (const std::string& sent : gSent) EXPECT_EQ(sent, gSent.front());
  EXPECT_EQ(Row("CONCAT(Status, ' ', Retries, ' ', Last_Status)"), "70 6 OK");
  EXPECT_EQ(Record("Status"), "11") << "a stamp leaves the record to the drafts";
}

// Refused at once, or after two connection failures: the tries made stay
// counted (Retries only grows).
TEST_F(RetentionEmissionTest, ARefusalEndsRowAndRecordAt9WithoutAnySecret) {
  for (const size_t failures : {0u, 2u}) {
    SCOPED_TRACE(failures);
    SetUp();
    Queue();
    for (size_t i = 0; i < failures; ++i) Run(&ConnectionFailure);
    Run(&Refusal);
    EXPECT_EQ(Row("CONCAT(Status, ' ', IFNULL(Retries, 0))"), "9 " + std::to_string(failures));
    const std::string outcome = Row("Last_Status");
    EXPECT_EQ(outcome.rfind("Error: 301 XML mal formado ", 0), 0u) << outcome;
    EXPECT_EQ(Record(), "9 " + outcome);
    const std::string record = Row("XML");
    EXPECT_EQ(record.rfind("Answer\r\n", 0), 0u);
    zzz::test::ExpectNoSecret(outcome + record, {em::kPacUser, em::kPacPassword});
    EXPECT_EQ(record.find(em::TestCsd(kvx::process::emission::kCertificateKeyIndex).key_xml_base64),
              std::string::npos);
    // A refused row is not taken again.
    Run();
    EXPECT_EQ(gSent.size(), failures + 1);
  }
}

TEST_F(RetentionEmissionTest, FailuresBeforeAnySend) {
  struct Case {
    const char* name;
    std::string statement;
    std::string outcome;
  } cases[] = {
      {"no certificate", "DELETE FROM certificates", "Error: Sin certificado"},
      {"no entity row", "DELETE FROM database_config", "Error: PAC Selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Queue();
    sql_.ExecSQL("USE `" + Db().Entity() + "`");
    sql_.ExecSQL(c.statement);
    Run();
    EXPECT_TRUE(gSent.empty());
    EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status)"), "9 " + c.outcome);
    EXPECT_EQ(Record(), "9 " + c.outcome);
    // A row at 11 says the run's outcome and keeps its status; its record
    // is left alone.
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=11, Last_Status='x'");
    sql_.ExecSQL("UPDATE " + E("sat_cfdi_retenciones_pagos_master") + " SET Status=11, Last_Status='x'");
    Run();
    EXPECT_TRUE(gSent.empty());
    EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status)"), "11 " + c.outcome);
    EXPECT_EQ(Record(), "11 x");
  }
}

// The worker dies between the provider's answer and its storing: the row
// stays in flight and the next run sends the stored bytes again; a stamp
// whose full statement fails is stored by its status, UUID and XML alone,
// owing its key data, which the next run writes before the delivery.
TEST_F(RetentionEmissionTest, AStampIsNeverLostNorAskedForANewDocument) {
  Queue();
  EXPECT_THROW(Run(&StampThenDie), std::runtime_error);
  EXPECT_EQ(Row("Status"), "12");
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Next_Retry=NULL");
  Run();
  ASSERT_EQ(gSent.size(), 2u);
  EXPECT_EQ(gSent[1], gSent[0]);
  EXPECT_EQ(Row("Status"), "70");

  SetUp();
  Queue();
  Run(&StampThenFailThePost);
  ASSERT_EQ(gSent.size(), 1u);
  EXPECT_EQ(Row("CONCAT(Status, ' ', LENGTH(UUID), ' ', Last_Status)"), "70 36 OK");
  EXPECT_EQ(Row("UUID"), UuidFromXmlText(Row("XML")));
  const std::string key_data =
      "CONCAT_WS(' ', Delivery_Due, IFNULL(Next_Retry, 'none'), XML_Version, Number, "
      "DATE_FORMAT(DateTime, '%Y-%m-%d %H:%i:%s'), CAST(Total_Amount AS DOUBLE), Sender_TaxId, Receptor_TaxId)";
  EXPECT_EQ(Row(key_data), "3 none") << "owing its key data, its lease ended";
  EXPECT_NE(Row("Last_Status_Info").find("Timbre guardado sin sus datos del comprobante"), std::string::npos);
  Run();
  EXPECT_EQ(gSent.size(), 1u);
  EXPECT_EQ(Row(key_data), "0 none 1.0 1502 2024-03-15 10:20:30 10000 EKU9003173C9 URE180429TM6");
  EXPECT_NE(Row("Last_Status_Info").find("Datos del comprobante completados"), std::string::npos)
      << Row("Last_Status_Info");
}

// No statement can take the stamp: it waits in a recovery file of this
// emission, which the CFDI emission leaves alone and the next retention run
// stores without asking the provider again.
TEST_F(RetentionEmissionTest, AStampNoStatementCanStoreIsRecoveredByTheNextRun) {
  Queue();
  sql_.ExecSQL("CREATE TRIGGER " + E("refuse_stamp") + " BEFORE UPDATE ON " + E("electronic_invoice") +
               " FOR EACH ROW BEGIN IF NEW.Status = 70 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk "
               "full'; END IF; END");
  EXPECT_ANY_THROW(Run());
  sql_.ExecSQL("DROP TRIGGER " + E("refuse_stamp"));
  ASSERT_EQ(gSent.size(), 1u);
  const std::string uuid = cfdi::pac::TPacMvxEngine::UuidOf(gSent[0]);
  EXPECT_EQ(Row("Status"), "12");
  const std::string id = Row("Id");
  const std::string file = dir_ + "recovery/" + rf::kEntity + "_" + id + ".retention.stamp.json";
  ASSERT_TRUE(std::filesystem::exists(file));

  {
    kvx::process::emission::TProcessCfdiEmission cfdi;
    cfdi.SetKVXUserSession(&session_);
    cfdi.Execute_Bulk();
  }
  EXPECT_TRUE(std::filesystem::exists(file)) << "not the CFDI emission's stamp";
  EXPECT_EQ(Row("Status"), "12");

  cfdi::pac::GPacMvxEngine.Forget();  // a provider that would stamp it anew
  Run();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Row("CONCAT(Status, ' ', UUID, ' ', Last_Status)"), "70 " + uuid + " OK");
  EXPECT_EQ(gSent.size(), 1u);
}

TEST_F(RetentionEmissionTest, AStampAnotherWorkerStoredFirstIsLeftToIt) {
  Queue();
  gOtherWorker = [&](const std::string& xml) {
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=70, Last_Status='other', UUID=" +
                 SQLLiteral(UuidFromXmlText(xml)));
  };
  Run(&StampWhileAnotherStores);
  gOtherWorker = nullptr;
  EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status)"), "70 other");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "recovery")) << "no recovery file for a stored stamp";
}

TEST_F(RetentionEmissionTest, ARowAt11OnlySaysOk) {
  Queue();
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=11, Last_Status='x'");
  Run();
  EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status)"), "11 OK");
  EXPECT_TRUE(gSent.empty());
}

// A document stamped at the company's own provider is cancelled there, with
// the account stamping used; the outcome and the record's copy by answer.
TEST_F(RetentionEmissionTest, CancellationAtTheProviderThatStamped) {
  struct Case {
    const char* name;
    kvx::process::retentions::TSendFn cancel;
    bool empty_xml;
    std::string row;     // Status Retries Next_Retry Last_Status
    std::string record;  // Status Last_Status
  } cases[] = {
      {"cancelled", &CancelOk, false, "75 0 none OK Cancel", "75 OK Cancel"},
      {"not yet", &CancelLater, false,
       "15 1 2025-06-02 10:15:40 Error: 1205 Error 1205 el comprobante aun no puede cancelarse", "11 OK"},
      {"refused", &CancelRefused, false, "70 0 none Error: 202 Previamente cancelado",
       "70 Error: 202 Previamente cancelado"},
      {"nothing stamped to cancel", &CancelOk, true, "70 0 none Error:  ", "70 Error:  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sql_.ExecSQL("UPDATE `" + Db().Global() + "`.entities SET Sat_Pac_Cfdi='xpdTest'");
    sql_.ExecSQL("UPDATE " + E("legal_entities") + " SET Sat_Pac_Cfdi='MvxTest'");
    Queue();
    sql_.ExecSQL("UPDATE " + E("sat_cfdi_retenciones_pagos_master") + " SET Last_Status='OK'");
    Run();
    ASSERT_EQ(Row("CONCAT(Status, ' ', Sat_Pac_Cfdi)"), "70 MvxTest") << Row("Last_Status");
    HandClock clock;
    controller_.SetClock(clock);
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=15, Retries=0" +
                 (c.empty_xml ? ", XML=''" : ""));
    Run(&RecordingSend, c.cancel);
    EXPECT_EQ(Row("CONCAT(Status, ' ', Retries, ' ', IFNULL(DATE_FORMAT(Next_Retry, '%Y-%m-%d %H:%i:%s'), 'none'), "
                  "' ', Last_Status)"),
              c.row);
    EXPECT_EQ(Record(), c.record);
    EXPECT_EQ(gCancelled, c.empty_xml ? std::vector<std::string>{}
                                      : std::vector<std::string>{std::string("MvxTest ") + em::kPacUser});
    EXPECT_EQ(gSent.size(), 1u);
    const std::string ack = Row("IFNULL(XML_Cancel, '')");
    EXPECT_EQ(ack.find("\r\n<Folios"), std::string::npos);
    if (std::string(c.name) == "cancelled") {
      EXPECT_EQ(ack, "<Acuse><Folios UUID=\"x\"/></Acuse>");
      EXPECT_EQ(Row("DATE_FORMAT(Cancel_DateTime, '%Y-%m-%d %H:%i:%s')"), "2025-06-02 09:15:40");
    }
    if (std::string(c.name) == "refused") {
      EXPECT_EQ(ack.rfind("Answer  DateTime: 2025-06-02 09:15:40\r\nPreviamente cancelado\r\n", 0), 0u) << ack;
      zzz::test::ExpectNoSecret(ack, {em::kPacUser, em::kPacPassword});
      EXPECT_NE(Row("XML").find("TimbreFiscalDigital"), std::string::npos) << "the stamped XML is kept";
    }
    // Not due again within the hour.
    Run(&RecordingSend, c.cancel);
    EXPECT_EQ(gCancelled.size(), c.empty_xml ? 0u : 1u);
    controller_.SetClock(kvx::SystemClock());
  }
}

// A database failure at each statement and commit of one row's run: a
// stamp is never lost nor a second document sent (every send carries the
// same bytes, and a clean run after it ends at 70 with its UUID), and a
// refusal's row and record are written together or not at all.
TEST_F(RetentionEmissionTest, FaultSweep) {
  auto seed = [&] {
    SetUp();
    Queue();
  };
  auto run = [&](kvx::process::retentions::TSendFn send) {
    try {
      Run(send);
    } catch (const std::exception&) {
      // A failed statement of the database ends the run.
    }
  };
  for (auto send : {&RecordingSend, &Refusal}) {
    seed();
    const auto counts = zzz::test::CountDbCalls([&] { Run(send); });
    ASSERT_GT(counts.statements, 3);
    zzz::test::SweepDbFaults(counts, seed, [&] { run(send); }, [&] {
      const std::string status = Row("Status");
      if (send == &Refusal) {
        EXPECT_TRUE(status == "9" || status == "10" || status == "12") << status;
        EXPECT_EQ(Record("Status"), status == "9" ? "9" : "11") << status;
        return;
      }
      EXPECT_TRUE(status == "10" || status == "12" || status == "70") << status;
      sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Next_Retry=NULL");
      Run();
      EXPECT_EQ(Row("Status"), "70");
      EXPECT_EQ(Row("UUID"), UuidFromXmlText(Row("XML")));
      for (const std::string& sent : gSent) EXPECT_EQ(sent, gSent.front());
    });
  }
}

// One run takes the 100 due rows with the lowest Unique_Id; a row waiting
// for its retry takes no place among them and is not touched.
TEST_F(RetentionEmissionTest, OneRunTakesTheHundredLowestDueRows) {
  std::string values;
  for (int i = 1; i <= 150; ++i) {
    char n[8];
    std::snprintf(n, sizeof n, "%03d", i);
    values += std::string(values.empty() ? "" : ", ") + "('Q000000" + n + "', 'C01', 'RetPa" + n +
              "', 'ECfdiRet', 11, 'x', " + (i <= 5 ? "'2999-01-01 00:00:00'" : "NULL") + ")";
  }
  sql_.ExecSQL("INSERT INTO " + E("electronic_invoice") +
               " (Id, Company, Unique_Id, Type_Code, Status, Last_Status, Next_Retry) VALUES " + values);
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("electronic_invoice") + " WHERE Last_Status='OK'"), "100");
  EXPECT_EQ(Value("SELECT CONCAT(MIN(Unique_Id), ' ', MAX(Unique_Id)) FROM " + E("electronic_invoice") +
                  " WHERE Last_Status='OK'"),
            "RetPa006 RetPa105");
}

// What reaches the receiver, the mail queue, the outbox and the operator by
// the settings, with the printout made once for all (the company's
// retention template): a failed delivery never touches the stamped row and
// is noted and alerted; working files never stay.
TEST_F(RetentionEmissionTest, DeliveryBySettings) {
  zzz::test::SmtpPeer smtp;
  ZZZ_REQUIRE(smtp.Start("plain"), "the SMTP server of python3-aiosmtpd");
  const std::string smtp_password = "Sm7p-clave&<no>";
  const std::string alert = "[ProcessCfdiRetentionsPaymentsEmission]\r\nEmail_Error_Alert= Alertas@Example.com \r\n";
  struct Case {
    const char* name;
    std::string db_params;      // the entity's parameters
    std::string mail_params;    // [EMail] of the global ones, beyond host and port
    std::vector<std::pair<std::string, std::string>> edits;
    kvx::process::retentions::TSendFn send;
    std::string row;            // Status Last_Status
    std::vector<std::string> mails;  // subject of each mail the SMTP server took
    int queued;                 // email_messages rows
    std::string info;           // what Last_Status_Info holds, in part ("": nothing)
  } cases[] = {
      {"direct", "", "", {}, &RecordingSend, "70 OK", {"CFDI Factura: -1502"}, 0, ""},
      {"no Correo", "", "", {{"Correo=", "SinCorreo="}}, &RecordingSend, "70 OK", {}, 0, ""},
      {"TurnOFF", "[EMail]\r\nTurnOFF=True\r\n", "", {}, &RecordingSend, "70 OK", {}, 0, ""},
      {"TurnOFF leaves the alert", "[EMail]\r\nTurnOFF=True\r\n" + alert, "", {}, &Refusal, "9", 
       {"ALERTA: CFDI Factura: -0 Id Único: RetPa1502"}, 0, ""},
      {"db over the global direct", "[EMail]\r\nSendEmail_Method=db\r\n", "SendEmail_Method=DIRECT\r\n", {},
       &RecordingSend, "70 OK", {}, 1, ""},
      {"a tax id that climbs", "[ProcessCfdiRetentionsPaymentsEmission]\r\nAddPDF_to_OutboxResult=true\r\n"
       "OutboxResult_Folder=../../fuera\\\r\n", "", {{"RFCEmisor=EKU9003173C9", "RFCEmisor=../../x"}},
       &RecordingSend, "70 OK", {"CFDI Factura: -1502"}, 0, ""},
      {"UseTLS STARTTLS", alert, "UseTLS=STARTTLS\r\n", {}, &RecordingSend, "70 OK", {}, 0,
       "SendMail: Error: [EMail] UseTLS desconocido: \"STARTTLS\""},
      {"Port x", alert, "Port=x\r\n", {}, &RecordingSend, "70 OK", {}, 0,
       "SendMail: Error: [EMail] Port no es un número entero: \"x\""},
      {"ConnectTimeout 1.5", "", "ConnectTimeout=1.5\r\n", {}, &RecordingSend, "70 OK", {}, 0,
       "SendMail: Error: [EMail] ConnectTimeout no es un número entero"},
  };
  int taken = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    rf::AttachRetentionTemplate(sql_, Db());
    session_.ParametersDatabaseSet(c.db_params);
    session_.ParametersGlobalSet("[EMail]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(smtp.port) +
                                 "\r\nPassword=" + smtp_password + "\r\nFrom_EMail=facturas@example.com\r\n" +
                                 c.mail_params);
    Queue();
    for (const auto& [from, to] : c.edits) EditText(from, to);
    zzz::test::EventLogLines log;
    Run(c.send);
    EXPECT_EQ(Row("CONCAT(Status, ' ', IF(Status = 9, '', Last_Status))").substr(0, c.row.size()), c.row);
    const std::string info = Row("IFNULL(Last_Status_Info, '')");
    if (c.info.empty()) {
      EXPECT_EQ(info, "");
    } else {
      EXPECT_NE(info.find(c.info), std::string::npos) << info;
      EXPECT_NE(log.Text().find(c.info), std::string::npos) << log.Text();
    }
    std::vector<std::string> subjects;
    for (; taken < smtp.Count(); ++taken) {
      const nlohmann::json mail = smtp.Read(taken + 1);
      subjects.push_back(mail["subject"]);
      zzz::test::ExpectNoSecret(smtp.Raw(taken + 1), {em::kPacUser, em::kPacPassword, smtp_password});
      if (c.send == &Refusal) {
        EXPECT_EQ(smtp.Envelope(taken + 1)["rcpt_tos"], nlohmann::json::array({"alertas@example.com"}));
        const std::string body = mail["body"];
        EXPECT_EQ(body.rfind("ERROR al generar CFDI Factura", 0), 0u) << body;
        // The emission record the row now holds, masked.
        const size_t detail = body.find("Detalle: < Verifique las etiquetas **¡ERROR!** > ");
        EXPECT_NE(detail, std::string::npos) << body;
        EXPECT_NE(body.find("XML mal formado *****", detail), std::string::npos) << body;
      } else {
        ASSERT_EQ(mail["attachments"].size(), 2u);
        EXPECT_EQ(mail["attachments"][1]["content_type"], "application/pdf");
      }
    }
    EXPECT_EQ(subjects, c.mails);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("email_messages")), std::to_string(c.queued));
    if (c.queued) {
      const std::string uuid = Row("UUID");
      const std::string name = "0_EKU9003173C9_URE180429TM6_" + uuid.substr(24);
      EXPECT_EQ(Value("SELECT CONCAT(From_email, ' ', To_email, ' ', Folder, ' ', Status, ' ', Subject) FROM " +
                      E("email_messages")),
                "facturas@example.com pagos@ure.mx Sent 10 CFDI Factura: -1502");
      EXPECT_EQ(rf::Column(sql_, "SELECT CONCAT(a.File_Name, ' ', a.File_Type, ' ', a.Link_Source, ' ', "
                                 "a.File_Unzipped, ' ', a.File_Version, ' ', a.File_Size, ' ', LEFT(a.File, 4)) FROM " +
                                     E("attachments") + " a JOIN " + E("email_messages") +
                                     " m ON a.Link_Id = m.Id ORDER BY a.File_Type"),
                (std::vector<std::string>{name + ".pdf pdf eMail 1 1 0 %PDF", name + ".xml xml eMail 1 1 0 \xEF\xBB\xBF<"}));
    }
    if (std::string(c.name) == "a tax id that climbs") {
      // Every part of the name and of the folder setting stays a name.
      std::vector<std::filesystem::path> files;
      for (const auto& f : std::filesystem::recursive_directory_iterator(dir_ + "inbox"))
        if (f.is_regular_file()) files.push_back(f.path());
      ASSERT_EQ(files.size(), 2u);
      for (const auto& f : files) {
        EXPECT_EQ(f.string().rfind(dir_ + "inbox/" + rf::kEntity + "/C01/", 0), 0u) << f;
        EXPECT_EQ(f.filename().string().rfind("0_.._.._x_URE180429TM6_", 0), 0u) << f;
      }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_ + "tmp")) << "working files removed";
  }
}

// A failure at every statement and commit of one row's stamp and delivery
// (files_outbox, the row's PDF, the outbox folder, the mail queue), then at
// every file write, then of the SMTP mail: the stamp is never lost nor a
// second document sent, a delivery is made or its failure noted, and
// nothing is half-written (a queued mail has both its files, the
// files_outbox rows come in pairs).
TEST_F(RetentionEmissionTest, FaultSweepOverTheStampAndItsDelivery) {
  zzz::test::SmtpPeer smtp;
  ZZZ_REQUIRE(smtp.Start("plain"), "the SMTP server of python3-aiosmtpd");
  const std::string switches = "[ProcessCfdiRetentionsPaymentsEmission]\r\nAddPDF_to_DB=true\r\n"
                               "AddPDF_to_DB_Files_Outbox=true\r\nAddPDF_to_OutboxResult=true\r\n";
  std::string method = "DB";
  auto seed = [&] {
    SetUp();
    rf::AttachRetentionTemplate(sql_, Db());
    session_.ParametersDatabaseSet(switches + "[EMail]\r\nSendEmail_Method=" + method + "\r\n");
    session_.ParametersGlobalSet("[EMail]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(smtp.port) +
                                 "\r\nFrom_EMail=facturas@example.com\r\n");
    Queue();
  };
  auto run = [&] {
    try {
      Run();
    } catch (const std::exception&) {
      // A failed statement of the database ends the run.
    }
  };
  auto count = [&](const std::string& sql) { return std::stoi(Value(sql)); };
  int mails_before = 0;
  auto check = [&] {
    const std::string status = Row("Status");
    EXPECT_TRUE(status == "10" || status == "12" || status == "70") << status;
    // The next clean runs finish what is left.
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Next_Retry=NULL");
    Run();
    EXPECT_EQ(Row("CONCAT(Status, ' ', Delivery_Due)"), "70 0");
    EXPECT_EQ(Row("UUID"), UuidFromXmlText(Row("XML")));
    for (const std::string& sent : gSent) EXPECT_EQ(sent, gSent.front());
    // A print that failed leaves the XML to go alone; a PDF never goes
    // without its XML.
    EXPECT_LE(count("SELECT COUNT(*) FROM " + E("files_outbox") + " WHERE File_Layout='CFDI_PDF'"),
              count("SELECT COUNT(*) FROM " + E("files_outbox") + " WHERE File_Layout='CFDI_XML'"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + E("email_messages") + " m WHERE NOT EXISTS (SELECT 1 FROM " +
                    E("attachments") + " a WHERE a.Link_Id = m.Id AND a.File_Type = 'xml')"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + E("attachments") + " a WHERE NOT EXISTS (SELECT 1 FROM " +
                    E("email_messages") + " m WHERE a.Link_Id = m.Id)"),
              0);
    if (method == "DB") {
      // What the delivery writes lands once, with its end: a failed
      // statement left none of it and the next run made it whole.
      EXPECT_EQ(count("SELECT COUNT(*) FROM " + E("files_outbox") + " WHERE File_Layout='CFDI_XML'"), 1);
      EXPECT_EQ(count("SELECT COUNT(*) FROM " + E("email_messages")), 1);
    }
    const std::string info = Row("IFNULL(Last_Status_Info, '')");
    const bool mailed = method == "DB" ? count("SELECT COUNT(*) FROM " + E("email_messages")) > 0
                                       : smtp.Count() > mails_before;
    EXPECT_TRUE(mailed || info.find("Error") != std::string::npos) << info;
    mails_before = smtp.Count();
  };

  seed();
  const auto counts = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_GT(counts.statements, 10);
  zzz::test::SweepDbFaults(counts, seed, run, check);

  method = "DIRECT";
  for (platform::FaultPoint point : {platform::FaultPoint::WriteFile, platform::FaultPoint::MailSend}) {
    seed();
    platform::ResetFaultCounters();
    Run();
    const long calls = platform::FaultCallCount(point);
    ASSERT_GT(calls, 0) << platform::FaultPointName(point);
    mails_before = smtp.Count();
    for (long i = 1; i <= calls; ++i) {
      SCOPED_TRACE(std::string(platform::FaultPointName(point)) + " " + std::to_string(i));
      seed();
      platform::ArmFault(point, static_cast<int>(i));
      run();
      platform::DisarmAllFaults();
      check();
    }
  }
}

// The link to the database lost in the middle of a delivery is no failure
// of the delivery: the run ends there, nothing is mailed, the row stays
// stamped and owing its delivery, and the next run delivers it whole, once.
TEST_F(RetentionEmissionTest, ALostLinkInTheDeliveryLeavesItDue) {
  zzz::test::SmtpPeer smtp;
  ZZZ_REQUIRE(smtp.Start("plain"), "the SMTP server of python3-aiosmtpd");
  session_.ParametersDatabaseSet("[ProcessCfdiRetentionsPaymentsEmission]\r\nAddPDF_to_DB_Files_Outbox=true\r\n");
  session_.ParametersGlobalSet("[EMail]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(smtp.port) +
                               "\r\nFrom_EMail=facturas@example.com\r\n");
  Queue();
  // The server drops the link of whoever writes the files_outbox row.
  sql_.ExecSQL("CREATE TRIGGER " + E("drop_link") + " BEFORE INSERT ON " + E("files_outbox") +
               " FOR EACH ROW BEGIN DECLARE c BIGINT UNSIGNED DEFAULT CONNECTION_ID(); KILL c; END");
  TProcessCfdiRetentionsPaymentsEmission p;
  p.SetKVXUserSession(&session_);
  p.Send = &RecordingSend;
  EXPECT_THROW(p.Execute_Bulk(), dac::EDBConnectionError);
  sql_.ExecSQL("DROP TRIGGER " + E("drop_link"));
  EXPECT_EQ(Row("CONCAT(Status, ' ', Delivery_Due, ' ', Last_Status_Info IS NULL)"), "70 1 1");
  EXPECT_EQ(smtp.Count(), 0);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("files_outbox")), "0");

  Run();
  EXPECT_EQ(Row("CONCAT(Status, ' ', Delivery_Due)"), "70 0");
  EXPECT_EQ(smtp.Count(), 1);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("files_outbox") + " WHERE File_Layout='CFDI_XML'"), "1");
  EXPECT_EQ(gSent.size(), 1u);
}

// A run that ends after the stamp is stored and before its delivery leaves
// the delivery due: the next retention run makes it, once (the CFDI
// emission leaves it alone).
TEST_F(RetentionEmissionTest, ADeliveryLeftDueIsMadeOnceByTheNextRun) {
  zzz::test::SmtpPeer smtp;
  ZZZ_REQUIRE(smtp.Start("plain"), "the SMTP server of python3-aiosmtpd");
  session_.ParametersGlobalSet("[EMail]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(smtp.port) +
                               "\r\nFrom_EMail=facturas@example.com\r\n");
  Queue();
  Run();
  ASSERT_EQ(smtp.Count(), 1);
  EXPECT_EQ(Row("CONCAT(Status, ' ', Delivery_Due)"), "70 0");
  // As a run killed between the stamp's statement and the delivery leaves it.
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Delivery_Due=1, Last_Status_Info=NULL");
  {
    kvx::process::emission::TProcessCfdiEmission cfdi;
    cfdi.SetKVXUserSession(&session_);
    cfdi.Execute_Bulk();
  }
  EXPECT_EQ(smtp.Count(), 1) << "not the CFDI emission's to deliver";
  {
    // Another worker still delivering it holds the document: left to it.
    kvx::TKVXUserSession other;
    zzz::test::UseTestDatabases(other, Db(), &controller_, rf::kEntity);
    const kvx::process::emission::TDocumentHold held(other, "electronic_invoice",
                                                     Row("Id"));
    ASSERT_TRUE(held.Held());
    Run();
    EXPECT_EQ(smtp.Count(), 1) << "delivered while another worker held it";
    EXPECT_EQ(Row("Delivery_Due"), "1");
  }
  Run();
  EXPECT_EQ(smtp.Count(), 2);
  EXPECT_EQ(Row("Delivery_Due"), "0");
  EXPECT_EQ(Row("Last_Status_Info").rfind("Entrega reanudada", 0), 0u) << Row("Last_Status_Info");
  Run();
  EXPECT_EQ(smtp.Count(), 2);
  EXPECT_EQ(gSent.size(), 1u);
}

// The retention emission on the ExpideTuFactura and FacturadorElectronico
// test keys, each played on loopback by tests/support/peers/soap_peer.py;
// the account is the installation's ("server.ini").
struct ProviderCase {
  const char* pac;
  const char* mode;
  const char* stamp_op;
  const char* cancel_op;
  // The cancellation script of an answer code ("1205": not yet; "refused").
  nlohmann::json (*cancel)(const std::string& code);
  // A stamping answer that tells of a connection failure in its code and
  // message only (no transport failure).
  nlohmann::json connection_failure;
};

void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.pac; }

class RetentionProviderTest : public RetentionEmissionTest, public ::testing::WithParamInterface<ProviderCase> {
 protected:
  void SetUp() override {
    RetentionEmissionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!peer_) peer_.reset(zzz::test::SoapPeer::StartNew(std::string(GetParam().mode) + "-retention", GetParam().mode));
    ZZZ_REQUIRE(peer_ != nullptr, "python3 with ssl and openssl for the SOAP peer");
    peer_->Script(nlohmann::json::object());
    peer_->ClearRequests();
    sql_.ExecSQL("UPDATE `" + Db().Global() + "`.entities SET Sat_Pac_Cfdi=" + SQLLiteral(GetParam().pac));
    ServerIni(60000);
    controller_.ConfigDirectory = dir_;
  }
  void ServerIni(long timeout_ms) {
    const bool xpd = std::string(GetParam().mode) == "xpd";
    zzz::test::WriteFile(dir_ + "server.ini", xpd ? peer_->XpdServerIni("cuenta-ret-51", "Clave&<Ret>9", timeout_ms)
                                                   : peer_->DotNetServerIni("cuenta-ret-51", "Clave&<Ret>9", timeout_ms));
  }
  int Requests(const std::string& op) {
    int n = 0;
    for (const auto& r : peer_->Requests())
      if (r["op"] == op) ++n;
    return n;
  }
  void RunPeer() { Run(&cfdi::emision::StampSealedRetencion, &cfdi::emision::CancelRetencion); }
  std::string SealOf(const std::string& xml) {
    return kvx::XmlAttrValueOrEmpty("Sello", kvx::XmlTextBetween("<retenciones:Retenciones", ">", xml));
  }

  std::unique_ptr<zzz::test::SoapPeer> peer_;
};

// Stamped at the peer; an answer that comes after the time-out leaves the
// document in flight, and the next run stores the stamp the peer gave first.
TEST_P(RetentionProviderTest, StampedOnceEvenWhenTheAnswerComesTooLate) {
  ServerIni(zzz::test::kLateTimeOutMs);
  peer_->Script({{std::string(GetParam().mode) == "xpd" ? "xpd_stamp" : "dn_stamp", {{"mode", "late"}}},
                 {"delay", zzz::test::kLateAnswerSeconds}});
  Queue();
  RunPeer();
  ASSERT_EQ(Row("CONCAT(Status, ' ', Retries, ' ', Last_Status)"), "12 1 Error: T001 Esperando para reintentar")
      << Row("XML");
  const std::string sealed = Row("XML");
  ASSERT_TRUE(peer_->WaitForSeals(1));
  ServerIni(60000);
  peer_->Script(nlohmann::json::object());
  RunPeer();
  ASSERT_EQ(Row("CONCAT(Status, ' ', Last_Status, ' ', Sat_Pac_Cfdi)"), std::string("70 OK ") + GetParam().pac);
  EXPECT_EQ(Requests(GetParam().stamp_op), 2);
  EXPECT_EQ(peer_->Seals(), 1);
  EXPECT_EQ(Row("UUID"), peer_->UuidOfSeal(SealOf(sealed)));
  EXPECT_EQ(Row("UUID"), UuidFromXmlText(Row("XML")));
}

// No statement can store the stamp: the recovery file this emission wrote is
// stored by its next run, and the peer is not asked again.
TEST_P(RetentionProviderTest, AStampNoStatementTookIsStoredFromItsRecoveryFile) {
  Queue();
  sql_.ExecSQL("CREATE TRIGGER " + E("refuse_stamp") + " BEFORE UPDATE ON " + E("electronic_invoice") +
               " FOR EACH ROW BEGIN IF NEW.Status = 70 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk "
               "full'; END IF; END");
  EXPECT_ANY_THROW(RunPeer());
  sql_.ExecSQL("DROP TRIGGER " + E("refuse_stamp"));
  ASSERT_EQ(Row("Status"), "12");
  const std::string sealed = Row("XML");
  RunPeer();
  EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status)"), "70 OK");
  EXPECT_EQ(Row("UUID"), peer_->UuidOfSeal(SealOf(sealed)));
  EXPECT_EQ(Requests(GetParam().stamp_op), 1);
  EXPECT_EQ(peer_->Seals(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "recovery/" + rf::kEntity + "_" + Row("Id") + ".retention.stamp.json"));
}

// The provider answers "T001" "Error de Conexion: ..." in its own words:
// the document waits in flight and goes again, as it stands, and is stamped.
TEST_P(RetentionProviderTest, AConnectionFailureInTheProvidersWordsIsRetried) {
  peer_->Script(GetParam().connection_failure);
  Queue();
  RunPeer();
  ASSERT_EQ(Row("CONCAT(Status, ' ', Retries, ' ', Last_Status)"), "12 1 Error: T001 Esperando para reintentar")
      << Row("XML");
  const std::string sealed = Row("XML");
  peer_->Script(nlohmann::json::object());
  RunPeer();
  EXPECT_EQ(Row("CONCAT(Status, ' ', Retries, ' ', Last_Status)"), "70 1 OK");
  EXPECT_EQ(Requests(GetParam().stamp_op), 2);
  EXPECT_EQ(Row("UUID"), peer_->UuidOfSeal(SealOf(sealed)));
}

// Stamped with the company's own key over the entity's, and cancelled at
// that key, by the peer's answer.
TEST_P(RetentionProviderTest, CancelledAtTheKeyThatStamped) {
  struct Case {
    const char* code;
    std::string row;  // Status Last_Status, in part
  } cases[] = {
      {"accepted", "75 OK Cancel"},
      {"1205", "15 Error: 1205"},
      {"refused", "70 Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetUp();
    sql_.ExecSQL("UPDATE `" + Db().Global() + "`.entities SET Sat_Pac_Cfdi='MvxTest'");
    sql_.ExecSQL("UPDATE " + E("legal_entities") + " SET Sat_Pac_Cfdi=" + SQLLiteral(GetParam().pac));
    Queue();
    RunPeer();
    ASSERT_EQ(Row("CONCAT(Status, ' ', Sat_Pac_Cfdi)"), std::string("70 ") + GetParam().pac) << Row("Last_Status");
    HandClock clock;
    controller_.SetClock(clock);
    peer_->Script(GetParam().cancel(c.code));
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=15");
    RunPeer();
    EXPECT_EQ(Requests(GetParam().cancel_op), 1);
    EXPECT_EQ(Row("CONCAT(Status, ' ', Last_Status)").substr(0, c.row.size()), c.row);
    if (std::string(c.code) == "1205") {
      EXPECT_EQ(Row("DATE_FORMAT(Next_Retry, '%Y-%m-%d %H:%i:%s')"), "2025-06-02 10:15:40");
    }
    if (std::string(c.code) == "refused") {
      EXPECT_EQ(Row("XML_Cancel").rfind("Answer  DateTime: 2025-06-02 09:15:40\r\n", 0), 0u) << Row("XML_Cancel");
      zzz::test::ExpectNoSecret(Row("XML_Cancel"), {"cuenta-ret-51", "Clave&<Ret>9"});
    }
    controller_.SetClock(kvx::SystemClock());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Providers, RetentionProviderTest,
    ::testing::Values(
        ProviderCase{"xpdTest", "xpd", "timbrar", "cancelar",
                     [](const std::string& code) {
                       const std::string c = code == "accepted" ? "201" : code == "refused" ? "205" : code;
                       return nlohmann::json{{"xpd_cancel", {{"codigo", c}, {"mensaje", "Mensaje del SAT"}}}};
                     },
                     {{"xpd_stamp",
                       {{"codigo", "T001"},
                        {"mensaje", "Error de Conexion: No se pudo acceder al servicio web"},
                        {"timbre", "none"}}}}},
        ProviderCase{"dotNET01", "dotnet", "obtenerTimbrado", "CancelarComprobanteRetenciones",
                     [](const std::string& code) {
                       if (code == "refused")
                         return nlohmann::json{{"dn_retcancel", {{"valid", "false"}, {"status", "1203"}}}};
                       return nlohmann::json{{"dn_retcancel", {{"status", code == "accepted" ? "1201" : code}}}};
                     },
                     {{"dn_stamp",
                       {{"mode", "errores"},
                        {"codigo", "T001"},
                        {"mensaje", "Error de Conexion: No se pudo acceder al servicio web"}}}}}),
    [](const ::testing::TestParamInfo<ProviderCase>& info) { return std::string(info.param.mode); });

TEST(RetentionUuid, TheThirtySixCharactersAfterTheAttribute) {
  EXPECT_EQ(UuidFromXmlText(R"(<t UUID="0123456789abcdef0123456789abcdef0123" x="1"/>)"),
            "0123456789abcdef0123456789abcdef0123");
  EXPECT_EQ(UuidFromXmlText(R"(<t uuid="0123456789abcdef0123456789abcdef0123"/>)"), "");
  EXPECT_EQ(UuidFromXmlText(""), "");
}

}  // namespace
