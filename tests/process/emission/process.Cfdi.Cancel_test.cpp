// The cancellation queue, its poll, the notice and the "StatusWSSAT"
// command against a real MariaDB, the providers played on loopback
// (tests/support/peers/soap_peer.py for ReachCore, ExpideTuFactura and
// FacturadorElectronico, support/SatStatusPeer.h for the tax authority) and
// a recording front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/emission/KVX.DocumentHold.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Cancel.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/CommaLocale.h"
#include "support/SatStatusPeer.h"
#include "support/Scramble.h"
#include "support/Secrets.h"
#include "support/SoapPeer.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
using kvx::SQLLiteral;
using kvx::process::emission::TProcessCfdiCancel;
using Acuse = zzz::test::SatStatusPeer::Acuse;
using nlohmann::json;

struct LaterClock : kvx::TKVXClock {
  explicit LaterClock(double seconds) : seconds(seconds) {}
  double seconds;
  kvx::TDateTime Now() override { return kvx::Now() + seconds / 86400.0; }
};

// The INI text a source queued: what the notice reads of it.
std::string SourceIni(const std::string& kind) {
  return "[Comprobante]\r\nTipoDeComprobante=" + kind + "\r\nCorreo=cliente@example.com\r\n";
}

class CancelTest : public zzz::test::DatabaseSuite {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    front_ = new em::RecordingFrontEnd;
    sat_ = new zzz::test::SatStatusPeer;
    reach_ = zzz::test::SoapPeer::StartNew("cancel-reach");
    xpd_ = zzz::test::SoapPeer::StartNew("cancel-xpd", "xpd");
    dn_ = zzz::test::SoapPeer::StartNew("cancel-dn", "dotnet");
  }
  static void TearDownTestSuite() {
    for (zzz::test::SoapPeer* p : {reach_, xpd_, dn_}) delete p;
    reach_ = xpd_ = dn_ = nullptr;
    delete sat_;
    delete front_;
    sat_ = nullptr;
    front_ = nullptr;
    DatabaseSuite::TearDownTestSuite();
  }

  static constexpr char kDbConfig[] =
      "[ProcessCfdiCancel]\r\nAddPDF_to_OutboxResult=true\r\n[processCfdi32Emission]\r\nXMLFileName=nota-*folio*\r\n";

  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    ZZZ_REQUIRE(reach_ && xpd_ && dn_, "python3 with ssl and openssl for the SOAP peers");
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    Seed("MvxTest");
    dir_ = zzz::test::MakeTempDir("cancel") + "/";
    std::filesystem::create_directories(dir_ + "tmp");
    ServerIni(60000);
    controller_.ConfigDirectory = dir_;
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    session_.RestClient().SetHost(front_->Url());
    session_.ParametersDatabaseSet(kDbConfig);
    front_->Clear();
    sat_->Clear();
    for (zzz::test::SoapPeer* p : {reach_, xpd_, dn_}) {
      p->Script(json::object());
      p->ClearRequests();
    }
    kvx::process::emission::EmissionSteps() = {};
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
        [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&,
           const std::string&) {
          zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%cancel\n");
          return std::string("OK");
        };
  }
  void TearDown() override {
    kvx::process::emission::EmissionSteps() = {};
    platform::DisarmAllFaults();
  }

  void Seed(const std::string& company_pac) {
    em::SeedEntity(sql_, Db(), csd_, kDbConfig, "MvxTest", company_pac);
    sql_.ExecSQL("UPDATE " + E("legal_entities") + " SET Config_File=" +
                 SQLLiteral("[EMail]\r\neMailCC_Invoice=cc-facturas@example.com\r\neMailCC_Payroll=cc-nomina@"
                            "example.com\r\neMailCC_Payment=cc-pagos@example.com\r\n"));
  }

  // One [HTTPWeb] for all the peers: their test CAs in one bundle.
  void ServerIni(long timeout_ms) {
    const std::string bundle = dir_ + "ca-bundle.pem";
    zzz::test::WriteFile(bundle, zzz::test::ReadFile(reach_->CaFile()) + zzz::test::ReadFile(xpd_->CaFile()) +
                                     zzz::test::ReadFile(dn_->CaFile()));
    auto pac = [](const std::string& ini) { return ini.substr(ini.find("[PAC_")); };
    zzz::test::WriteFile(dir_ + "server.ini",
                         "[HTTPWeb]\r\nTimeOut=" + std::to_string(timeout_ms) + "\r\nCAFile=" + bundle + "\r\n" +
                             pac(reach_->ServerIni()) + pac(xpd_->XpdServerIni(em::kPacUser, em::kPacPassword)) +
                             pac(dn_->DotNetServerIni(em::kPacUser, em::kPacPassword)) +
                             "[PAC_WebServSat]\r\nURL=" + sat_->Url() + "\r\n[EMail]\r\nFrom_EMail=avisos@example.com\r\n");
  }

  // A stamped document of the company, sealed with its certificate.
  std::string Stamped(const std::string& uuid, const std::string& number) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
           "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"3.3\" Serie=\"A\" Folio=\"15\" "
           "Fecha=\"2024-05-01T10:00:00\" NoCertificado=\"" + number + "\" Total=\"1160.00\"><cfdi:Emisor "
           "Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
           "<cfdi:Complemento><tfd:TimbreFiscalDigital Version=\"1.1\" UUID=\"" + uuid +
           "\"/></cfdi:Complemento></cfdi:Comprobante>";
  }

  // A source document and its stamped CFDI, both asked to be cancelled.
  void Queue(const std::string& id, const std::string& source_type = "SIIn1", const std::string& type = "ECfdi33In",
             const std::string& kind = "I", int status = 15, const std::string& number = "") {
    const std::string source = "S" + id.substr(1);
    const std::string table = source_type == "PAIn1"   ? "sat_payments_master"
                              : source_type == "PYIn1" ? "payroll_paychecks_employee"
                                                       : "purchases_sales_master";
    sql_.ExecSQL("INSERT INTO " + E(table) + " (Id, Company, Status, Last_Status) VALUES (" + SQLLiteral(source) +
                 ", " + SQLLiteral(em::kCompany) + ", 15, 'Cancelar')");
    sql_.ExecSQL("INSERT INTO " + E("electronic_invoice") +
                 " (Id, Company, Type_Code, Source_Type, Source_Id, Source_Text, Status, Last_Status, XML, Serie, "
                 "Number, Sender_TaxId, Sender_Name, Receptor_TaxId, Receptor_Name, Total_Amount, UUID, DateTime) "
                 "VALUES (" + SQLLiteral(id) + ", " + SQLLiteral(em::kCompany) + ", " + SQLLiteral(type) + ", " +
                 SQLLiteral(source_type) + ", " + SQLLiteral(source) + ", " + SQLLiteral(SourceIni(kind)) + ", " +
                 std::to_string(status) + ", 'Timbrado', " +
                 SQLLiteral(Stamped(Uuid(id), number.empty() ? csd_.number : number)) +
                 ", 'A', 15, 'EKU9003173C9', 'ESCUELA KEMPER URGATE', 'XAXX010101000', 'PUBLICO EN GENERAL', "
                 "1160.00, " + SQLLiteral(Uuid(id)) + ", '2024-05-01 10:00:00')");
  }
  static std::string Uuid(const std::string& id) { return "AAAAAAAA-BBBB-4CCC-8DDD-" + std::string(12 - id.size(), '0') + id; }

  // What the entity worker runs: the requests, then the poll.
  void Run() {
    TProcessCfdiCancel p;
    p.SetKVXUserSession(&session_);
    EXPECT_EQ(p.ExecuteCancelCfdi_Bulk(), "OK");
    EXPECT_EQ(p.ExecuteConsultaComprobante_Bulk(), "OK");
  }

  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Col(const std::string& id, const std::string& column) {
    return Value("SELECT " + column + " FROM " + E("electronic_invoice") + " WHERE Id=" + SQLLiteral(id));
  }
  std::string Source(const std::string& table, const std::string& id, const std::string& column = "Status") {
    return Value("SELECT " + column + " FROM " + E(table) + " WHERE Id=" + SQLLiteral("S" + id.substr(1)));
  }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL(sql);
    q.Open();
    if (q.IsEmpty()) return "<no row>";
    return q.Fields(0).IsNull() ? "" : q.Fields(0).AsString();
  }
  std::string AllText(const std::string& table) { return em::AllRowsText(sql_, E(table)); }
  std::string AllPosted() { return em::AllPosted(*front_); }
  int Requests(zzz::test::SoapPeer* p, const std::string& op = "") {
    int n = 0;
    for (const auto& r : p->Requests())
      if (op.empty() || r["op"] == op) ++n;
    return n;
  }
  bool TempEmpty() { return std::filesystem::is_empty(dir_ + "tmp"); }

  static em::RecordingFrontEnd* front_;
  static zzz::test::SatStatusPeer* sat_;
  static zzz::test::SoapPeer *reach_, *xpd_, *dn_;
  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  std::string dir_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

em::RecordingFrontEnd* CancelTest::front_ = nullptr;
zzz::test::SatStatusPeer* CancelTest::sat_ = nullptr;
zzz::test::SoapPeer* CancelTest::reach_ = nullptr;
zzz::test::SoapPeer* CancelTest::xpd_ = nullptr;
zzz::test::SoapPeer* CancelTest::dn_ = nullptr;

// A sale, a payment and a paycheck of a company of each provider, until the
// tax authority confirms: the rows at 75, the sale at 74, the payment and the
// paycheck at 75, one notice each.
TEST_F(CancelTest, RoadThroughEveryProvider) {
  for (const char* key : {"MvxTest", "xpdTest", "dotNET01", "reachTest"}) {
    SCOPED_TRACE(key);
    Seed(key);
    front_->Clear();
    sat_->Clear();
    Queue("E000000001", "SIIn1", "ECfdi33In", "I");
    Queue("E000000002", "PAIn1", "ECfdi33Pa", "P");
    Queue("E000000003", "PYIn1", "ECfdi33No", "N");
    Run();
    if (std::string(key) == "xpdTest") {
      // Accepted, not confirmed: the poll asks the tax authority.
      EXPECT_EQ(Col("E000000001", "Status"), "65");
      EXPECT_EQ(Col("E000000001", "Last_Status"), "En proceso de cancelación");
      EXPECT_EQ(sat_->Expressions().size(), 3u);
      EXPECT_EQ(Source("purchases_sales_master", "E000000001"), "65");
      sat_->Answer({"Cancelado", "Cancelado con aceptación", "Cancelable con aceptación"});
      Run();
    } else {
      EXPECT_TRUE(sat_->Expressions().empty());
    }
    for (const char* id : {"E000000001", "E000000002", "E000000003"}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(Col(id, "Status"), "75") << Col(id, "Status_SAT");
      EXPECT_EQ(Col(id, "Last_Status"), "Cancelado");
      EXPECT_NE(Col(id, "Cancel_DateTime"), "");
      EXPECT_EQ(Col(id, "Retries"), "0");
      if (std::string(key) != "reachTest") {
        EXPECT_NE(Col(id, "XML_Cancel"), "");
      }
      EXPECT_EQ(Col(id, "XML_Cancel").find("\r\n"), std::string::npos);
    }
    EXPECT_EQ(Source("purchases_sales_master", "E000000001"), "74");
    EXPECT_EQ(Source("purchases_sales_master", "E000000001", "Last_Status"), "Cancelado");
    EXPECT_EQ(Source("sat_payments_master", "E000000002"), "75");
    EXPECT_EQ(Source("payroll_paychecks_employee", "E000000003"), "75");
    EXPECT_EQ(front_->Mails().size(), 3u);
    EXPECT_EQ(front_->DebugRecords().size(), std::string(key) == "xpdTest" ? 9u : 3u);
    for (const auto& d : front_->DebugRecords())
      EXPECT_EQ(d["ProcesId"], "TProcessCfdiCancel.ExecuteConsultaComprobante");
  }
  EXPECT_TRUE(TempEmpty());
}

// The tax authority's answers to the poll of an ExpideTuFactura company.
TEST_F(CancelTest, PollOfTheTaxAuthority) {
  Seed("xpdTest");
  struct Case {
    Acuse acuse;
    const char* status;
    const char* last_status;
    const char* sale;
  } const kCases[] = {
      {{"Vigente", "En proceso", "Cancelable con aceptación"}, "65", "En proceso de cancelación", "65"},
      {{"Vigente", "Solicitud rechazada", "Cancelable con aceptación"}, "73", "No cancelable", "73"},
      {{"Vigente", "", "No cancelable"}, "73", "No cancelable", "73"},
      {{"Cancelado", "Plazo vencido", "Cancelable con aceptación"}, "75", "Cancelado", "74"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    const std::string id = "E00000010" + std::to_string(n++);
    SCOPED_TRACE(id);
    Queue(id);
    sat_->AnswerFor(Uuid(id), c.acuse);
    Run();
    EXPECT_EQ(Col(id, "Status"), c.status);
    EXPECT_EQ(Col(id, "Last_Status"), c.last_status);
    EXPECT_EQ(Col(id, "Status_SAT"), c.acuse.estado + "-" + c.acuse.estatus);
    EXPECT_EQ(Source("purchases_sales_master", id), c.sale);
  }
  // "En proceso", then cancelled.
  sat_->AnswerFor(Uuid("E000000100"), {"Cancelado", "Cancelado con aceptación", ""});
  Run();
  EXPECT_EQ(Col("E000000100", "Status"), "75");
  EXPECT_EQ(Source("purchases_sales_master", "E000000100"), "74");
  // The document's own expression: its RFCs, its total as written, its UUID.
  EXPECT_EQ(sat_->Expressions().front(), "?re=EKU9003173C9&rr=XAXX010101000&tt=1160.00&id=" + Uuid("E000000100"));
}

// No verdict keeps the row waiting as it stands; the next verdict moves it.
TEST_F(CancelTest, StatusServiceDownKeepsTheRowWaiting) {
  Seed("xpdTest");
  Queue("E000000200");
  Acuse down;
  down.mode = "down";
  sat_->Answer(down);
  Run();
  EXPECT_EQ(Col("E000000200", "Status"), "65");
  EXPECT_EQ(Col("E000000200", "Last_Status"), "Timbrado") << "unchanged";
  EXPECT_TRUE(Col("E000000200", "Status_SAT").starts_with("Error Exception ")) << Col("E000000200", "Status_SAT");
  EXPECT_EQ(Source("purchases_sales_master", "E000000200"), "65");
  Acuse fault;
  fault.mode = "fault";
  sat_->Answer(fault);
  Run();
  EXPECT_EQ(Col("E000000200", "Status"), "65");
  sat_->Answer({"Cancelado", "Cancelado sin aceptación", ""});
  Run();
  EXPECT_EQ(Col("E000000200", "Status"), "75");
  EXPECT_EQ(Source("purchases_sales_master", "E000000200"), "74");
}

// A provider with a status query of its own is asked with its own account;
// nothing goes to another provider or to the tax authority.
TEST_F(CancelTest, FacturadorElectronicoPollsItself) {
  Seed("dotNET01");
  dn_->Script({{"dn_cancel", {{"valid", "false"}, {"status", "FET103"}}}});
  Queue("E000000300");
  Run();
  EXPECT_EQ(Col("E000000300", "Status"), "65");
  EXPECT_EQ(Requests(dn_, "ConsultaComprobante"), 1);
  dn_->Script({{"dn_status", {{"estado", "Cancelado"}, {"estatus", "Cancelado sin aceptación"}}}});
  Run();
  EXPECT_EQ(Col("E000000300", "Status"), "75");
  EXPECT_EQ(Requests(reach_), 0);
  EXPECT_TRUE(sat_->Expressions().empty());
}

// ReachCore answers the status of both its keys with the company's API key;
// the total goes as "." decimals whatever the host's locale.
TEST_F(CancelTest, ReachCorePollCarriesTheTotalInPlainDecimals) {
  Seed("reachTest");
  Queue("E000000350", "SIIn1", "ECfdi33In", "I", 65);
  reach_->Script({{"status", {{"estado", "Vigente"}, {"cancelable", "No cancelable"}}}});
  {
    zzz::test::CommaLocale comma;
    Run();
  }
  EXPECT_EQ(Col("E000000350", "Status"), "73");
  ASSERT_EQ(Requests(reach_, "ConsultaCFDIService"), 1);
  const json r = reach_->Requests().back();
  EXPECT_EQ(r["Total"], "1160");
  EXPECT_EQ(r["key"], em::kPacPassword);
  EXPECT_TRUE(sat_->Expressions().empty());
}

// No answer to a request: it waits at 15 for a retry a minute later, with no
// notice; then it goes again.
TEST_F(CancelTest, RequestTimeOutIsRetriedLater) {
  Seed("xpdTest");
  ServerIni(zzz::test::kLateTimeOutMs);
  xpd_->Script({{"xpd_cancel", {{"mode", "silent"}}}});
  Queue("E000000400");
  Run();
  EXPECT_EQ(Col("E000000400", "Status"), "15");
  EXPECT_EQ(Col("E000000400", "Retries"), "1");
  EXPECT_NE(Col("E000000400", "Next_Retry"), "");
  EXPECT_TRUE(Col("E000000400", "Status_SAT").starts_with("Error Exception ")) << Col("E000000400", "Status_SAT");
  EXPECT_EQ(Source("purchases_sales_master", "E000000400"), "15");
  EXPECT_TRUE(front_->Mails().empty());
  Run();
  EXPECT_EQ(Requests(xpd_, "cancelar"), 1) << "not due yet";
  xpd_->Script(json::object());
  LaterClock later(61);
  controller_.SetClock(later);
  Run();
  controller_.SetClock(kvx::SystemClock());
  EXPECT_EQ(Requests(xpd_, "cancelar"), 2);
  EXPECT_EQ(Col("E000000400", "Status"), "65");
  EXPECT_EQ(Col("E000000400", "Retries"), "0");
  EXPECT_EQ(front_->Mails().size(), 1u);
}

// A document whose certificate the company does not have is not sent: final,
// with no notice. A quote in a certificate number is a value like any other.
TEST_F(CancelTest, CertificateOfTheDocument) {
  Queue("E000000500", "SIIn1", "ECfdi33In", "I", 15, "00001000000999999999");
  Queue("E000000501", "SIIn1", "ECfdi33In", "I", 15, "0001' OR '1'='1");
  sql_.ExecSQL("UPDATE " + E("certificates") + " SET Number='2001''quote'");
  Queue("E000000502", "SIIn1", "ECfdi33In", "I", 15, "2001'quote");
  Run();
  for (const char* id : {"E000000500", "E000000501"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Col(id, "Status"), "73");
    EXPECT_EQ(Col(id, "Status_SAT"), "Error: Sin certificado");
    EXPECT_EQ(Source("purchases_sales_master", id), "73");
  }
  EXPECT_EQ(Col("E000000502", "Status"), "75");
  EXPECT_EQ(front_->Mails().size(), 1u) << "notices only for requests the provider took";
}

// A refusal, a provider's SOAP fault (an answer, unlike a time-out) or a key
// without a provider is final: 73 with the reason, never asked again.
TEST_F(CancelTest, RefusalsAreFinal) {
  struct Case {
    const char* pac;
    json script;
    zzz::test::SoapPeer* peer;
    const char* reason;
  } const kCases[] = {
      {"reachTest", {{"cancel", {{"error", "true"}, {"error_message", "UUID no encontrado"}, {"code", "205"}}}},
       reach_, "UUID no encontrado"},
      {"reachTest", {{"cancel", {{"fault", "Folio no pertenece al emisor"}}}}, reach_, "Folio no pertenece al emisor"},
      {"xpdTest", {{"xpd_cancel", {{"mode", "fault"}}}}, xpd_, "Servicio no disponible"},
      {"dotNET01", {{"dn_cancel", {{"mode", "fault"}}}}, dn_, "Servicio no disponible"},
      {"noSuchPac", json::object(), nullptr, "PAC No Existe"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pac) + " " + c.script.dump());
    Seed(c.pac);
    front_->Clear();
    if (c.peer) {
      c.peer->Script(c.script);
      c.peer->ClearRequests();
    }
    Queue("E000000600");
    Run();
    EXPECT_EQ(Col("E000000600", "Status"), "73");
    EXPECT_EQ(Col("E000000600", "Last_Status"), "No cancelable");
    EXPECT_EQ(Col("E000000600", "Status_SAT"), c.reason);
    EXPECT_EQ(Source("purchases_sales_master", "E000000600"), "73");
    EXPECT_TRUE(front_->Mails().empty());
    if (c.peer) {
      LaterClock later(61);
      controller_.SetClock(later);
      Run();
      controller_.SetClock(kvx::SystemClock());
      EXPECT_EQ(Requests(c.peer), 1) << "asked once";
      c.peer->Script(json::object());
    }
  }
}

// A failure of ours before the provider is asked (each read of the settings
// file in turn, the signature of the request) is no verdict: the row waits
// as it stands with the reason, the sale unchanged and no notice, and the
// next run ends as a clean one does. A key that will never sign and a key
// without a provider are final at once.
TEST_F(CancelTest, AFailureOfOursBeforeAskingIsNoVerdict) {
  using platform::FaultPoint;
  const std::string no_key = zzz::test::Scramble(platform::Base64Encode("<RSAKeyValue>no</RSAKeyValue>"),
                                                 kvx::process::emission::kCertificateKeyIndex);
  auto asked = [this](zzz::test::SoapPeer* peer, const char* op) {
    return [this, peer, op] { return peer ? static_cast<size_t>(Requests(peer, op)) : sat_->Expressions().size(); };
  };
  auto none = [] { return size_t{0}; };
  constexpr char kUnread[] = "Error Exception Cannot read file";
  struct Case {
    const char* name;
    const char* pac;
    int from;  // 15: the request; 65: the poll
    std::function<size_t()> asked;
    std::optional<FaultPoint> fault;  // ReadFile: every read before the service is asked, one at a time
    std::string stored_key;           // in place of the company's, when set
    const char* reason;               // Status_SAT after the first run begins with it
    const char* status;               // after the next run
    const char* sale;
  };
  const Case kCases[] = {
      {"request xpdTest", "xpdTest", 15, asked(xpd_, "cancelar"), FaultPoint::ReadFile, "", kUnread,
       "65", "65"},
      {"request dotNET01", "dotNET01", 15, asked(dn_, "CancelarComprobante"), FaultPoint::ReadFile, "", kUnread,
       "75", "74"},
      {"request reachTest", "reachTest", 15, asked(reach_, "Cancelar"), FaultPoint::ReadFile, "", kUnread,
       "75", "74"},
      {"request signature", "xpdTest", 15, asked(xpd_, "cancelar"), FaultPoint::Sign, "", "Error Exception sign ",
       "65", "65"},
      {"poll xpdTest", "xpdTest", 65, asked(nullptr, ""), FaultPoint::ReadFile, "", kUnread,
       "75", "74"},
      {"poll dotNET01", "dotNET01", 65, asked(dn_, "ConsultaComprobante"), FaultPoint::ReadFile, "", kUnread,
       "75", "74"},
      {"poll reachTest", "reachTest", 65, asked(reach_, "ConsultaCFDIService"), FaultPoint::ReadFile, "", kUnread,
       "75", "74"},
      {"key that cannot be imported", "xpdTest", 15, asked(xpd_, "cancelar"), std::nullopt, no_key,
       "Error: Can not Import PrivateKey", "73", "73"},
      {"no provider", "noSuchPac", 15, none, std::nullopt, "", "PAC No Existe", "73", "73"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Seed(c.pac);
    if (!c.stored_key.empty())
      sql_.ExecSQL("UPDATE " + E("certificates") + " SET Private_XML_Base64=" + SQLLiteral(c.stored_key));
    // The verdict the next run meets.
    dn_->Script({{"dn_status", {{"estado", "Cancelado"}, {"estatus", "Cancelado sin aceptación"}}}});
    reach_->Script({{"status", {{"estado", "Cancelado"}, {"cancelable", "Cancelable sin aceptación"}}}});
    sat_->Answer(c.from == 65 ? Acuse{"Cancelado", "Cancelado sin aceptación", ""} : Acuse{});
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("failure at call " + std::to_string(nth));
      ASSERT_LT(nth, 50) << "the service was never asked";
      const std::string id = "E0000009" + std::to_string(10 + nth);
      Queue(id, "SIIn1", "ECfdi33In", "I", c.from);
      front_->Clear();
      const size_t before = c.asked();
      if (c.fault) platform::ArmFault(*c.fault, nth);
      {
        TProcessCfdiCancel p;
        p.SetKVXUserSession(&session_);
        EXPECT_EQ(c.from == 15 ? p.ExecuteCancelCfdi_Bulk() : p.ExecuteConsultaComprobante_Bulk(), "OK");
      }
      platform::DisarmAllFaults();
      if (c.fault && c.asked() > before) break;  // every failure before asking was met
      EXPECT_EQ(c.asked(), before) << "not asked";
      EXPECT_TRUE(Col(id, "Status_SAT").starts_with(c.reason)) << Col(id, "Status_SAT");
      if (c.fault) {
        EXPECT_EQ(Col(id, "Status"), std::to_string(c.from));
        EXPECT_EQ(Col(id, "Last_Status"), "Timbrado") << "unchanged";
        EXPECT_EQ(Col(id, "Retries"), c.from == 15 ? "1" : "") << "a poll counts nothing";
        EXPECT_EQ(Source("purchases_sales_master", id), "15") << "unchanged";
      } else {
        EXPECT_EQ(Col(id, "Status"), "73");
        EXPECT_EQ(Col(id, "Last_Status"), "No cancelable");
        EXPECT_EQ(Source("purchases_sales_master", id), "73");
      }
      EXPECT_TRUE(front_->Mails().empty());
      // The next run, a minute later and without the fault.
      LaterClock later(61);
      controller_.SetClock(later);
      Run();
      controller_.SetClock(kvx::SystemClock());
      EXPECT_EQ(Col(id, "Status"), c.status) << Col(id, "Status_SAT");
      EXPECT_EQ(Source("purchases_sales_master", id), c.sale);
      if (!c.fault) {
        EXPECT_EQ(c.asked(), before) << "final: never asked";
        break;
      }
      EXPECT_EQ(c.asked(), before + 1);
      EXPECT_EQ(Col(id, "Retries"), "0");
      EXPECT_EQ(Col(id, "Next_Retry"), "");
      if (c.fault == FaultPoint::Sign) break;
    }
  }
}

// The commit of a row's outcome with its source copy fails: neither stays,
// and the next run asks again.
TEST_F(CancelTest, FailedCommitLeavesNothingHalfWritten) {
  Queue("E000000700");
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  TProcessCfdiCancel p;
  p.SetKVXUserSession(&session_);
  EXPECT_ANY_THROW(p.ExecuteCancelCfdi_Bulk());
  platform::DisarmAllFaults();
  EXPECT_EQ(Col("E000000700", "Status"), "15");
  EXPECT_EQ(Source("purchases_sales_master", "E000000700"), "15");
  EXPECT_TRUE(TempEmpty());
  Run();
  EXPECT_EQ(Col("E000000700", "Status"), "75");
  EXPECT_EQ(Source("purchases_sales_master", "E000000700"), "74");
}

// The notice: subject, body, recipients, the copy by kind, the files, and
// its filing; without the print step an empty PDF and the reason noted.
TEST_F(CancelTest, NoticeToTheReceiver) {
  Queue("E000000800", "SIIn1", "ECfdi33In", "I");
  Queue("E000000801", "PYIn1", "ECfdi33No", "N");
  Queue("E000000802", "SIIn1", "ECfdi33Tr", "T");
  Run();
  const auto mails = front_->Mails();
  ASSERT_EQ(mails.size(), 3u);
  const json& m = mails[0];
  EXPECT_EQ(m["From"], "avisos@example.com");
  EXPECT_EQ(m["Subject"], "CANCELACION CFDI Factura: A-15");
  EXPECT_EQ(m["Body"], "Anexamos solicitud CFDI Factura para Cancelación\r\n\r\nEmisor: ESCUELA KEMPER URGATE\r\n"
                       "Receptor: PUBLICO EN GENERAL\r\nComprobante: A15\r\n");
  EXPECT_NE(m.dump().find("cliente@example.com"), std::string::npos);
  EXPECT_NE(m.dump().find("cc-facturas@example.com"), std::string::npos);
  EXPECT_NE(mails[1].dump().find("cc-nomina@example.com"), std::string::npos);
  EXPECT_EQ(mails[2].dump().find("cc-"), std::string::npos) << "a transfer gets no copy";
  ASSERT_EQ(m["FileAttachments"].size(), 2u);
  EXPECT_EQ(m["FileAttachments"][0]["FileName"], "nota-15.pdf");
  EXPECT_EQ(kvx::Base64ToString(m["FileAttachments"][0]["FileBase64"].get<std::string>()), "%PDF-1.4\n%cancel\n");
  EXPECT_EQ(m["FileAttachments"][1]["FileName"], "nota-15.xml");
  const std::string folder = dir_ + "inbox/" + em::kEntity + "/" + em::kCompany + "/result/";
  EXPECT_TRUE(std::filesystem::exists(folder + "nota-15.pdf"));
  EXPECT_TRUE(std::filesystem::exists(folder + "nota-15.xml"));
  EXPECT_TRUE(TempEmpty());

  // Printing not installed, mail turned off for the second part.
  kvx::process::emission::EmissionSteps() = {};
  front_->Clear();
  Queue("E000000803");
  Run();
  ASSERT_EQ(front_->Mails().size(), 1u);
  EXPECT_EQ(front_->Mails()[0]["FileAttachments"][0]["FileBase64"], "");
  EXPECT_EQ(Col("E000000803", "Last_Status_Info"), "CreateCFDIPDFXLS_File no disponible: sin PDF");
  session_.ParametersDatabaseSet(std::string(kDbConfig) + "[EMail]\r\nTurnOFF=off\r\n");
  front_->Clear();
  Queue("E000000804");
  Run();
  EXPECT_EQ(Col("E000000804", "Status"), "75");
  EXPECT_TRUE(front_->Mails().empty());
  // A mail the service does not take is noted; the run goes on.
  session_.ParametersDatabaseSet(kDbConfig);
  front_->RefuseMails(500, 1);
  Queue("E000000805");
  Queue("E000000806");
  Run();
  EXPECT_TRUE(Col("E000000805", "Last_Status_Info").find("SendMail: Error: ") != std::string::npos)
      << Col("E000000805", "Last_Status_Info");
  EXPECT_EQ(Col("E000000806", "Status"), "75");
  EXPECT_EQ(front_->Mails().size(), 1u);
  EXPECT_TRUE(TempEmpty());
}

// A file write that fails at any point of a notice leaves no part of a file
// under its name in the result folder: each is there whole or not at all,
// and nothing else is.
TEST_F(CancelTest, AFailedNoticeWriteLeavesNoPartOfAFileUnderItsName) {
  const std::string folder = dir_ + "inbox/" + em::kEntity + "/" + em::kCompany + "/result/";
  auto files = [&] {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec))
      out[f.path().filename().string()] = zzz::test::ReadFile(f.path().string());
    return out;
  };
  auto queue = [&] {
    sql_.ExecSQL("DELETE FROM " + E("electronic_invoice") + " WHERE Id='E000000810'");
    sql_.ExecSQL("DELETE FROM " + E("purchases_sales_master") + " WHERE Id='S000000810'");
    std::filesystem::remove_all(folder);
    Queue("E000000810");
  };
  queue();
  platform::ResetFaultCounters();
  Run();
  const long writes = platform::FaultCallCount(platform::FaultPoint::WriteFile);
  const auto whole = files();
  ASSERT_EQ(whole.size(), 2u);
  for (long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("file write " + std::to_string(k));
    queue();
    platform::ArmFault(platform::FaultPoint::WriteFile, static_cast<int>(k));
    Run();
    platform::DisarmAllFaults();
    for (const auto& [name, bytes] : files()) {
      ASSERT_TRUE(whole.count(name)) << name;
      EXPECT_EQ(bytes, whole.at(name)) << name;
    }
  }
}

// The notice is owed from the statement that writes the request's outcome.
// At each statement of a request run, failed or with the link ended before
// it: a statement before the outcome leaves the request to the next run; one
// after it leaves the row cancelled with the mark (and, after a refusal, the
// reason), nothing mailed. The next run makes the notice once: one file
// pair, one mail, the mark cleared, the provider asked once for an outcome
// stored.
TEST_F(CancelTest, AnOwedNoticeIsMadeOnceByTheNextRun) {
  Seed("reachTest");
  const std::string id = "E000000850";
  const std::string folder = dir_ + "inbox/" + em::kEntity + "/" + em::kCompany + "/result/";
  auto queue = [&] {
    sql_.ExecSQL("DELETE FROM " + E("electronic_invoice"));
    sql_.ExecSQL("DELETE FROM " + E("purchases_sales_master"));
    std::filesystem::remove_all(folder);
    front_->Clear();
    reach_->ClearRequests();
    // Each run opens its own link, so the statements count alike.
    session_.KVXDatabase().DBConnection()->Disconnect();
    Queue(id);
  };
  auto request = [&] {
    TProcessCfdiCancel p;
    p.SetKVXUserSession(&session_);
    p.ExecuteCancelCfdi_Bulk();
  };
  auto filed = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec)) names.push_back(f.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto kill_link = [&] { zzz::test::TestDatabases::EndLink(sql_, *session_.KVXDatabase().DBConnection()); };

  queue();
  platform::ResetFaultCounters();
  request();
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  ASSERT_EQ(Col(id, "Delivery_Due"), "0");

  std::map<bool, int> owed_by;
  for (long k = 1; k <= statements; ++k) {
    for (const bool kill : {false, true}) {
      SCOPED_TRACE((kill ? "link ended before statement " : "failed statement ") + std::to_string(k));
      queue();
      if (kill)
        platform::ArmFaultHook(platform::FaultPoint::DbExecute, static_cast<int>(k), kill_link);
      else
        platform::ArmFault(platform::FaultPoint::DbExecute, static_cast<int>(k));
      try {
        request();
      } catch (const std::exception&) {
      }
      platform::DisarmAllFaults();
      const bool stored = Col(id, "Status") == "75";
      if (stored) {
        EXPECT_EQ(Source("purchases_sales_master", id), "74");
      }
      const bool owed = Col(id, "Delivery_Due") == "6";
      owed_by[kill] += owed;
      if (owed) {
        EXPECT_TRUE(front_->Mails().empty()) << "no mail before the notice's end is written";
      }
      if (owed && !kill) {
        EXPECT_TRUE(Col(id, "Last_Status_Info")
                        .starts_with("Aviso de cancelación pendiente: la base de datos falló (injected failure"))
            << Col(id, "Last_Status_Info");
      }

      Run();
      EXPECT_EQ(Col(id, "Delivery_Due"), "0");
      EXPECT_EQ(filed(), (std::vector<std::string>{"nota-15.pdf", "nota-15.xml"}));
      EXPECT_EQ(front_->Mails().size(), 1u);
      if (owed) {
        EXPECT_EQ(Col(id, "Last_Status_Info"),
                  "Aviso de cancelación reanudado: una ejecución anterior terminó antes de hacerlo");
      }
      EXPECT_EQ(Col(id, "Status"), "75");
      if (stored) {
        EXPECT_EQ(Requests(reach_), 1) << "the cancellation is asked once";
      }
      EXPECT_TRUE(TempEmpty());
    }
  }
  // The row's read, the company's, the notice's end.
  EXPECT_GE(owed_by[false], 3);
  EXPECT_GE(owed_by[true], 3);
}

// Owed notices come first in the next request run, each once, whatever the
// poll made of the row since (65, 73, 75); a row without the mark gets none,
// and a document another run holds is left to it.
TEST_F(CancelTest, OwedNoticesAreMadeOnceUnderTheDocumentsHold) {
  const char* owing[] = {"E000000860", "E000000861", "E000000862", "E000000863"};
  Queue("E000000860", "SIIn1", "ECfdi33In", "I", 65);
  Queue("E000000861", "SIIn1", "ECfdi33In", "I", 73);
  Queue("E000000862", "SIIn1", "ECfdi33In", "I", 75);
  Queue("E000000863", "SIIn1", "ECfdi33In", "I", 75);
  Queue("E000000864", "SIIn1", "ECfdi33In", "I", 75);
  for (const char* owes : owing)
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Delivery_Due=6 WHERE Id=" + SQLLiteral(owes));
  // Another run works E000000863.
  const std::string lock = SQLLiteral(
      kvx::process::emission::TDocumentHold::LockName(session_.EntityDatabase(), "electronic_invoice", "E000000863"));
  ASSERT_EQ(Value("SELECT GET_LOCK(" + lock + ", 0)"), "1");
  auto request = [&] {
    TProcessCfdiCancel p;
    p.SetKVXUserSession(&session_);
    EXPECT_EQ(p.ExecuteCancelCfdi_Bulk(), "OK");
  };
  request();
  EXPECT_EQ(front_->Mails().size(), 3u);
  for (const char* made : {"E000000860", "E000000861", "E000000862"}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(Col(made, "Delivery_Due"), "0");
    EXPECT_EQ(Col(made, "Last_Status_Info"),
              "Aviso de cancelación reanudado: una ejecución anterior terminó antes de hacerlo");
  }
  EXPECT_EQ(Col("E000000861", "Status"), "73");
  EXPECT_EQ(Col("E000000863", "Delivery_Due"), "6");
  EXPECT_EQ(Col("E000000864", "Delivery_Due"), "");
  Value("SELECT RELEASE_LOCK(" + lock + ")");
  request();
  request();
  EXPECT_EQ(front_->Mails().size(), 4u);
  EXPECT_EQ(Col("E000000863", "Delivery_Due"), "0");
  EXPECT_TRUE(TempEmpty());
}

// The providers echo what they were sent; nothing of the accounts reaches a
// column, a record or a mail.
TEST_F(CancelTest, NoSecretInAnyColumnRecordOrMail) {
  for (zzz::test::SoapPeer* p : {reach_, xpd_, dn_}) p->Script({{"echo", true}});
  int n = 0;
  for (const char* key : {"reachTest", "xpdTest", "dotNET01"}) {
    Seed(key);
    Queue("E00000090" + std::to_string(n++));
    Run();
  }
  const std::string all = AllText("electronic_invoice") + AllPosted();
  zzz::test::ExpectNoSecret(all, {em::kPacUser, em::kPacPassword},
                            {csd_.key_xml_base64.substr(0, 40), "<RSAKeyValue>"});
}

// ------------------------------------------------------------- StatusWSSAT

class StatusWSSATTest : public CancelTest {
 protected:
  std::string Command(const std::string& kind, const std::string& from, const std::string& to) {
    sql_.ExecSQL("DELETE FROM " + E("process"));
    sql_.ExecSQL("INSERT INTO " + E("process") + " (Id, Process_Type, Company, Status, Parameters_1, Parameters_2, "
                 "Parameters_3) VALUES ('P000000001', 'Utils', " + SQLLiteral(em::kCompany) + ", 10, " +
                 SQLLiteral(kind) + ", " + SQLLiteral(from) + ", " + SQLLiteral(to) + ")");
    TProcessCfdiCancel p;
    p.SetKVXUserSession(&session_);
    return p.ProcessConsultaCfdiSATService("P000000001");
  }
  void Dated(const std::string& id, const std::string& type, const std::string& when) {
    Queue(id, "SIIn1", type, "I", 70);
    sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET DateTime=" + SQLLiteral(when) + " WHERE Id=" +
                 SQLLiteral(id));
  }
};

TEST_F(StatusWSSATTest, StatusOfTheRangeIntoEachRow) {
  Dated("E000001001", "ECfdi33In", "2024-05-01 00:00:00");
  Dated("E000001002", "ECfdi33Pa", "2024-05-31 23:59:59");  // the last day counts whole
  Dated("E000001003", "ECfdi33In", "2024-06-01 00:00:00");  // outside
  Dated("E000001004", "ECfdi33InR", "2024-05-10 00:00:00");  // received
  Dated("E000001005", "ECfdi33In", "2024-05-11 00:00:00");
  sat_->Answer({"Vigente", "", "Cancelable con aceptación"});
  sat_->AnswerFor(Uuid("E000001002"), {"Cancelado", "Cancelado sin aceptación", ""});
  Acuse failing;
  failing.mode = "fault";
  sat_->AnswerFor(Uuid("E000001005"), failing);
  EXPECT_EQ(Command("emi", "2024-05-01", "'2024/05/31'"), "OK");
  EXPECT_EQ(Col("E000001001", "Status_WS_SAT"), "Vigente-");
  EXPECT_EQ(Col("E000001002", "Status_WS_SAT"), "Cancelado-Cancelado sin aceptación");
  EXPECT_EQ(Col("E000001003", "Status_WS_SAT"), "");
  EXPECT_EQ(Col("E000001004", "Status_WS_SAT"), "");
  EXPECT_TRUE(Col("E000001005", "Status_WS_SAT").starts_with("Error Exception SOAP Fault"))
      << Col("E000001005", "Status_WS_SAT");
  EXPECT_EQ(Col("E000001002", "Status"), "70") << "the document's own status stays";
  EXPECT_EQ(sat_->Expressions().size(), 3u);
  EXPECT_EQ(front_->DebugRecords().size(), 3u);

  EXPECT_EQ(Command("REC", "20240501", "20240531"), "OK");
  EXPECT_EQ(Col("E000001004", "Status_WS_SAT"), "Vigente-");
}

TEST_F(StatusWSSATTest, WrongParametersAskNothing) {
  Dated("E000001101", "ECfdi33In", "2024-05-01 00:00:00");
  struct Case {
    const char *kind, *from, *to, *answer;
  } const kCases[] = {
      {"", "2024-05-01", "2024-05-31", "Error: Tipo de Documento erróneo (EMI/REC)"},
      {"OTRO", "2024-05-01", "2024-05-31", "Error: Tipo de Documento erróneo (EMI/REC)"},
      {"EMI", "2024-05-01", "", "Error: Faltan parámetros (Tipo de Documento, Fecha Inicial, Fecha Final)"},
      {"EMI", "2024-05-01') OR ('1'='1", "2024-05-31", "Error: Fecha inválida (Parameters_2: 2024-05-01') OR ('1'='1)"},
      {"EMI", "2024-05-01", "2024-02-30", "Error: Fecha inválida (Parameters_3: 2024-02-30)"},
      {"EMI", "2024-05-01", "31/05/2024", "Error: Fecha inválida (Parameters_3: 31/05/2024)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Command(c.kind, c.from, c.to), c.answer);
  }
  EXPECT_TRUE(sat_->Expressions().empty());
  EXPECT_EQ(Command("EMI", "2023-01-01", "2023-01-31"), "OK") << "a range without documents";
}

}  // namespace
