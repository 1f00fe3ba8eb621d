// The emission queue against a real MariaDB and a front end played by an
// HTTP server on loopback: stamped rows with their delivery and source
// status, every failure's row, the retry schedule, follow-up failures that
// never lose a stamp, and no credential in any stored, posted or mailed text.
#include "process/emission/process.Cfdi.Emission.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.Ini.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.Statements.h"
#include "process/addenda/process.Cfdi.AddendaStep.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "process/printing/KVX.PrintStep.h"
#include "process/sales/processSalesInvoices.h"
#include "support/CfdiEmissionFixture.h"
#include "support/CfdiPrintFixture.h"
#include "support/EventLogLines.h"
#include "support/LostLinkAt.h"
#include "support/SalesInvoicesFixture.h"
#include "support/Secrets.h"
#include "support/SoapPeer.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using kvx::process::emission::TProcessCfdiEmission;
using zzz::test::IniRemove;
using zzz::test::IniSet;

using FrontEnd = zzz::test::emission::RecordingFrontEnd;

// Sending routines for the cases the offline test provider cannot give: each
// counts its calls and, where it stands for a provider, records an exchange
// that carries the account's credentials as providers' messages do.
std::atomic<int> gSends{0};

void CountingSend(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  ++gSends;
  cfdi::emision::StampSealedCfdi33(request, answer);
}

using zzz::test::BasicLogin;
using zzz::test::JsonString;
using zzz::test::UrlEncoded;
using zzz::test::XmlEscaped;

// A provider that echoes the account in every form: raw, in its URL's query,
// XML-escaped in elements and attributes, as JSON members, and as an HTTP
// basic login.
void ProviderExchange(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  const std::string& user = request.User;
  const std::string& password = request.Password;
  answer.PACUrl = "https://pac.example/timbrar?usuario=" + UrlEncoded(user) + "&clave=" + UrlEncoded(password);
  answer.PACRequest = "Authorization: Basic " + BasicLogin(user, password) +
                      "\r\n\r\n<soap:Envelope><soap:Body><timbrar><usuario>" + XmlEscaped(user) +
                      "</usuario><password>" + XmlEscaped(password) + "</password><cuenta login=\"" +
                      XmlEscaped(user) + "\" secreto=\"" + XmlEscaped(password) + "\"/><llave>" +
                      request.LlavePrivadaXml + "</llave></timbrar></soap:Body></soap:Envelope>";
  answer.PACResponse = "<fault>cuenta " + XmlEscaped(user) + " con " + XmlEscaped(password) +
                       "</fault>{\"user\": " + JsonString(user) + ", \"password\": " + JsonString(password) +
                       ", \"detalle\": \"rechazado " + UrlEncoded(password) + " " +
                       BasicLogin(user, password) + "\"}";
}

void ConnectionFailure(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  ++gSends;
  ProviderExchange(request, answer);
  answer.Codigo = "999";
  answer.Mensaje = "Error Exception Error de conexion con " + request.Password;
  answer.PuedeReintentar = true;
}

void Refusal(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  ++gSends;
  ProviderExchange(request, answer);
  answer.Codigo = "301";
  answer.Mensaje = "XML mal formado";
}

void SecondRefusal(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  Refusal(request, answer);
  answer.Codigo = "302";
  answer.Mensaje = "Sello mal formado";
}

void Silent(const TSolicitudCrearCfdi&, TPACRespuestaTimbrado&) { ++gSends; }

// The bytes each send carried, in order.
std::mutex gSentMutex;
std::vector<std::string> gSent;
void RecordingSend(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  {
    std::lock_guard lock(gSentMutex);
    gSent.push_back(request.CfdiXml);
  }
  CountingSend(request, answer);
}

// The provider's answer comes, then the worker dies before it stores it (an
// exception out of the send ends the run as a killed program would).
void StampThenDie(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  RecordingSend(request, answer);
  throw std::runtime_error("the worker died after the provider's answer");
}

// The provider's answer comes, and the statement that would store it fails.
void StampThenFailThePost(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  RecordingSend(request, answer);
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
}

// The system's time, seconds ahead.
struct LaterClock : kvx::TKVXClock {
  explicit LaterClock(double seconds) : seconds(seconds) {}
  double seconds;
  kvx::TDateTime Now() override { return kvx::Now() + seconds / 86400.0; }
};

class EmissionTest : public zzz::test::DatabaseSuite {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    front_ = new FrontEnd;
  }
  static void TearDownTestSuite() {
    delete front_;
    front_ = nullptr;
    DatabaseSuite::TearDownTestSuite();
  }

  static constexpr char kDbConfig[] =
      "[processCfdi32Emission]\r\nEmail_Error_Alert=alertas@example.com\r\nAddPDF_to_OutboxResult=true\r\n"
      "XMLFileNamePa=pago-*folio*\r\n";

  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    Seed(kDbConfig);
    dir_ = zzz::test::MakeTempDir("emission") + "/";
    std::filesystem::create_directories(dir_ + "tmp");
    zzz::test::WriteFile(dir_ + "server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n");
    controller_.ConfigDirectory = dir_;
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    session_.RestClient().SetHost(front_->Url());
    front_->Clear();
    gSends = 0;
    {
      std::lock_guard lock(gSentMutex);
      gSent.clear();
    }
    cfdi::pac::GPacMvxEngine.Forget();
    std::filesystem::remove_all(dir_ + "recovery");
    kvx::process::emission::EmissionSteps() = {};
    // The printed representation stands for the printing subsystem: a PDF
    // beside the working XML.
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
        [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&,
           const std::string&) {
          zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%test\n");
          return std::string("OK");
        };
  }
  void TearDown() override {
    kvx::process::emission::EmissionSteps() = {};
    platform::DisarmAllFaults();
  }

  void Seed(const std::string& db_config, const std::string& entity_pac = "MvxTest",
            const std::string& company_pac = "Default") {
    em::SeedEntity(sql_, Db(), csd_, db_config, entity_pac, company_pac);
    session_.ParametersDatabaseSet(db_config);
  }

  void Run(kvx::process::emission::TSendFn send = &CountingSend) {
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&session_);
    p.Send = send;
    EXPECT_EQ(p.Execute_Bulk(), "OK");
  }

  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  // One column of an electronic_invoice row ("" for null).
  std::string Col(const std::string& id, const std::string& column) {
    return Value("SELECT " + column + " FROM " + E("electronic_invoice") + " WHERE Id=" + kvx::SQLLiteral(id));
  }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL(sql);
    q.Open();
    if (q.IsEmpty()) return "<no row>";
    return q.Fields(0).IsNull() ? "" : q.Fields(0).AsString();
  }
  // The UUID the test provider gives the document the row holds: its seal's.
  std::string ProviderUuid(const std::string& id) { return cfdi::pac::TPacMvxEngine::UuidOf(Col(id, "XML")); }
  // Every text of every row of the table, joined.
  std::string AllText(const std::string& table) { return em::AllRowsText(sql_, E(table)); }
  std::string AllPosted() { return em::AllPosted(*front_); }
  // A stamped CFDI 3.3 valid against the tax authority's schemas of the
  // document and its stamp record (xmllint).
  static void ExpectValidCfdi33(const std::string& xml) {
    const std::string sat = zzz::test::SatDir() + "/sitio_internet/cfd/";
    const std::string scratch = zzz::test::MakeTempDir("cfdi-xsd") + "/";
    zzz::test::WriteFile(scratch + "cfdi.xsd",
                         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:import "
                         "namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" + sat + "3/cfdv33.xsd\"/>"
                         "<xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" schemaLocation=\"" + sat +
                         "TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd\"/></xs:schema>");
    zzz::test::WriteFile(scratch + "doc.xml", xml);
    auto valid = zzz::test::RunCommand(
        {"xmllint", "--noout", "--nonet", "--schema", scratch + "cfdi.xsd", scratch + "doc.xml"}, "", true);
    EXPECT_EQ(valid.status, 0) << valid.out;
  }
  // No credential of the account, in any of the encodings a provider's
  // exchange carries it in, nor the key.
  void ExpectNoSecret(const std::string& text) {
    zzz::test::ExpectNoSecret(text, {em::kPacUser, em::kPacPassword},
                              {csd_.key_xml_base64.substr(0, 40), "<RSAKeyValue>",
                               BasicLogin(em::kPacUser, em::kPacPassword)});
  }

  static FrontEnd* front_;
  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  std::string dir_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

FrontEnd* EmissionTest::front_ = nullptr;

TEST_F(EmissionTest, StampedRowIsStoredDeliveredAndMovesItsSaleTo11) {
  em::QueueSale(sql_, Db(), "E000000001", em::IncomeIni("A -B", "12AB"));
  Run();
  const std::string id = "E000000001";
  EXPECT_EQ(Col(id, "Status"), "70");
  EXPECT_EQ(Col(id, "UUID"), ProviderUuid(id));
  EXPECT_EQ(Col(id, "UUID"), kvx::XmlAttrValueOrEmpty("UUID", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">",
                                                                                    Col(id, "XML"))));
  EXPECT_EQ(Col(id, "Serie"), "AB") << "blanks, hyphens and bars leave the series";
  EXPECT_EQ(Col(id, "Number"), "0") << "a folio with letters is no number";
  EXPECT_EQ(Col(id, "Folio"), "12AB");
  EXPECT_EQ(Col(id, "Total_Amount"), "1636.67");
  EXPECT_EQ(Col(id, "Receptor_TaxId"), "URE180429TM6");
  EXPECT_EQ(Col(id, "Sat_Pac_Cfdi"), "MvxTest") << "a company on Default takes the entity's key";
  EXPECT_EQ(Col(id, "Last_Status"), "OK");
  const std::string xml = Col(id, "XML");
  EXPECT_EQ(xml.find("\r\n"), std::string::npos);
  EXPECT_NE(xml.find("<tfd:TimbreFiscalDigital "), std::string::npos);
  // Steps of subsystems not installed are named, not pretended.
  const std::string info = Col(id, "Last_Status_Info");
  EXPECT_NE(info.find("AddendasFromIni no disponible"), std::string::npos) << info;
  EXPECT_NE(info.find("CFDIs_Update_Taxes_33 no disponible"), std::string::npos) << info;
  EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000001'"), "11");

  // Delivery: the outbox pair under the default name (its end is the UUID's),
  // one mail with both files.
  const std::string name = "A -B12AB-EKU9003173C9-URE180429TM6-" + Col(id, "UUID").substr(24);
  const std::string outbox = dir_ + "inbox/" + em::kEntity + "/C01/result/";
  EXPECT_TRUE(std::filesystem::exists(outbox + name + ".xml"));
  EXPECT_TRUE(std::filesystem::exists(outbox + name + ".pdf"));
  EXPECT_EQ(zzz::test::ReadFile(outbox + name + ".xml").substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "tmp")) << "working files are removed";
  auto mails = front_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["From"], "facturas@example.com");
  EXPECT_EQ(mails[0]["ToMultiple"], "cliente@example.com");
  EXPECT_EQ(mails[0]["CcMultiple"], "cc@example.com");
  EXPECT_EQ(mails[0]["Subject"], "CFDI Factura: AB-0");
  ASSERT_EQ(mails[0]["FileAttachments"].size(), 2u);
  EXPECT_EQ(mails[0]["FileAttachments"][1]["FileName"], name + ".xml");
  auto debug = front_->DebugRecords();
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0]["ProcesId"], "TProcessCfdiEmission.ExecuteCreateCfdi");
  EXPECT_EQ(debug[0]["ThreadId"], std::string("EntityId:") + em::kEntity);

  // A stamped row is never taken again.
  Run();
  EXPECT_EQ(gSends.load(), 1);
}

// A run that ends after the stamp is stored (killed: nothing of it goes on)
// leaves what the stamp still owes marked; the next run does it, once.
TEST_F(EmissionTest, ARunThatEndsAfterTheStampLeavesItsDeliveryToTheNextRunOnce) {
  auto& steps = kvx::process::emission::EmissionSteps();
  struct Case {
    const char* where;
    bool before_delivery;  // else after it, in the tax detail
  } const kCases[] = {{"after the stamp is stored, before delivery", true}, {"after the delivery", false}};
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.where);
    const std::string id = "E00000090" + std::to_string(n);
    const std::string sale = "S00000090" + std::to_string(n++);
    front_->Clear();
    gSends = 0;
    int taxes = 0;
    bool die = true;
    // Not a std::exception: nothing in the process takes it for a step's
    // failure, so the run ends where it is thrown, as a killed one would.
    steps.AddendasFromIni = [&](kvx::TKVXUserSession&, const std::string& xml, const std::string&) {
      if (die && c.before_delivery) throw 9;
      return xml + "<!--addenda-->";
    };
    steps.CFDIs_Update_Taxes_33 = [&](kvx::TKVXUserSession&, const std::string&) {
      if (die && !c.before_delivery) throw 9;
      ++taxes;
      return std::string("OK");
    };
    em::QueueSale(sql_, Db(), id, em::IncomeIni("K", std::to_string(900 + n)));
    {
      TProcessCfdiEmission p;
      p.SetKVXUserSession(&session_);
      p.Send = &CountingSend;
      EXPECT_ANY_THROW(p.Execute_Bulk());
    }
    EXPECT_EQ(Col(id, "Status"), "70");
    // Died in the tax detail: the source status went with its mark.
    EXPECT_EQ(Col(id, "Delivery_Due"), c.before_delivery ? "1" : "5");
    EXPECT_EQ(front_->Mails().size(), c.before_delivery ? 0u : 1u);
    die = false;
    Run();
    Run();
    EXPECT_EQ(gSends.load(), 1) << "stamped once";
    EXPECT_EQ(Col(id, "Delivery_Due"), "0");
    EXPECT_EQ(front_->Mails().size(), 1u) << "delivered once";
    EXPECT_EQ(taxes, 1);
    EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id=" + kvx::SQLLiteral(sale)),
              "11");
    if (c.before_delivery) {
      EXPECT_NE(Col(id, "XML_Addenda").find("<!--addenda-->"), std::string::npos);
      EXPECT_NE(Col(id, "Last_Status_Info").find("Entrega reanudada"), std::string::npos)
          << Col(id, "Last_Status_Info");
    }
    bool in_outbox = false;
    for (const auto& f : std::filesystem::directory_iterator(dir_ + "inbox/" + em::kEntity + "/C01/result/"))
      in_outbox |= f.path().extension() == ".xml" &&
                   zzz::test::ReadFile(f.path().string()).find(Col(id, "UUID")) != std::string::npos;
    EXPECT_TRUE(in_outbox);
  }
}

// A follow-up step the database failed is no step done: a document whose
// addenda the database did not take waits for them before it is delivered,
// and a tax detail the database failed stays owed alone; the next run does
// what is owed, once, and the failure's note goes.
TEST_F(EmissionTest, AFollowUpTheDatabaseFailedIsDoneByTheNextRun) {
  auto& steps = kvx::process::emission::EmissionSteps();
  struct Case {
    const char* name;
    bool addenda;  // else the tax detail
    std::string due, mails, note;
  } const kCases[] = {{"the addenda", true, "1", "0", "AddendasFromIni: Error"},
                      {"the tax detail", false, "5", "1", "CFDIs_Update_Taxes_33: Error"}};
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string id = "E00000095" + std::to_string(n);
    const std::string sale = "S00000095" + std::to_string(n++);
    front_->Clear();
    gSends = 0;
    int taxes = 0;
    bool refuse = true;
    steps.AddendasFromIni = [&](kvx::TKVXUserSession&, const std::string& xml, const std::string&) {
      return xml + "<!--addenda-->";
    };
    steps.CFDIs_Update_Taxes_33 = [&](kvx::TKVXUserSession&, const std::string&) {
      if (refuse && !c.addenda) throw kvx::process::EStatementFailed("Error: tabla bloqueada");
      ++taxes;
      return std::string("OK");
    };
    const std::string trigger = E("refuse_addenda");
    if (c.addenda)
      sql_.ExecSQL("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON " + E("electronic_invoice") +
                   " FOR EACH ROW BEGIN IF NEW.XML_Addenda IS NOT NULL AND OLD.XML_Addenda IS NULL THEN SIGNAL "
                   "SQLSTATE '45000' SET MESSAGE_TEXT = 'addenda refused'; END IF; END");
    em::QueueSale(sql_, Db(), id, em::IncomeIni("F", std::to_string(950 + n)));
    Run();
    if (c.addenda) sql_.ExecSQL("DROP TRIGGER " + trigger);
    refuse = false;
    EXPECT_EQ(Col(id, "CONCAT(Status, '|', Delivery_Due)"), "70|" + c.due);
    EXPECT_EQ(std::to_string(front_->Mails().size()), c.mails) << "never delivered without its addenda";
    EXPECT_NE(Col(id, "Last_Status_Info").find(c.note), std::string::npos) << Col(id, "Last_Status_Info");

    Run();
    Run();
    EXPECT_EQ(gSends.load(), 1) << "stamped once";
    EXPECT_EQ(Col(id, "Delivery_Due"), "0");
    EXPECT_EQ(front_->Mails().size(), 1u) << "delivered once";
    EXPECT_EQ(taxes, 1);
    EXPECT_NE(Col(id, "XML_Addenda").find("<!--addenda-->"), std::string::npos);
    EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id=" + kvx::SQLLiteral(sale)),
              "11");
    if (!c.addenda) {
      EXPECT_EQ(Col(id, "Last_Status_Info").find(c.note), std::string::npos) << Col(id, "Last_Status_Info");
    }
  }
}

// The installed addenda step: a row asking for none keeps its stamped XML as
// its addenda text, INSABI and Deloitte get their fragments (Deloitte's is
// also what the outbox receives); a company without its builder, or a builder
// that fails, or a value a format cannot carry, leaves the stamp stored (70,
// XML) with no addenda text and the reason on the row. Each row is stamped
// once.
std::string RaisingInsabi(inifiles::TMemIniFile&, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                          const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  throw std::runtime_error("generador INSABI caído");
}

TEST_F(EmissionTest, InstalledAddendaStepFillsXmlAddendaOrNamesWhatIsMissing) {
  kvx::process::addenda::InstallCfdiAddendaStep();
  em::QueueSale(sql_, Db(), "E000000041", em::IncomeIni("AD", "41"));
  em::QueueSale(sql_, Db(), "E000000042",
                em::IncomeIni("AD", "42", {IniSet("Addenda_INSABI", "NOS", "N-42"), IniSet("Addenda_INSABI", "CLUES", "A&B")}));
  em::QueueSale(
      sql_, Db(), "E000000043",
      em::IncomeIni("AD", "43",
                    {IniSet("Addenda_Deloitte", "NoPedido", "45-001"), IniSet("Addenda_Deloitte", "Moneda", "MXN")}));
  Run();
  EXPECT_EQ(Col("E000000041", "XML_Addenda"), Col("E000000041", "XML"));
  const std::string insabi = Col("E000000042", "XML_Addenda");
  EXPECT_NE(insabi.find("<cfdi:Addenda><REM><NOS>N-42</NOS><OR></OR><CLUES>A&amp;B</CLUES>"), std::string::npos)
      << insabi;
  EXPECT_NE(insabi.find(kvx::XmlTextBetween("<cfdi:Comprobante", ">", Col("E000000042", "XML"))), std::string::npos)
      << "the stamped document's attributes stand as they were";
  EXPECT_EQ(Col("E000000043", "Status"), "70");
  const std::string stamped = Col("E000000043", "XML");
  EXPECT_NE(stamped.find("<tfd:TimbreFiscalDigital "), std::string::npos);
  EXPECT_EQ(stamped.find("Addenda"), std::string::npos) << "the stored XML stays as stamped";
  const std::string deloitte =
      "<cfdi:Addenda><AddendaDeloitte xmlns=\"http://www.zelkorzurezaz.mx/CFD/Addenda/Receptor\" "
      "noPedido=\"45-001\" moneda=\"MXN\" mailContactoDeloitte=\"\" oficina=\"\" "
      "origenFactura=\"\" numeroProveedor=\"\" mailProveedor=\"\" "
      "nombreContactoProveedor=\"\"/></cfdi:Addenda>";
  const std::string with_addenda = Col("E000000043", "XML_Addenda");
  EXPECT_NE(with_addenda.find(deloitte), std::string::npos) << with_addenda;
  EXPECT_EQ(with_addenda.rfind("<cfdi:Comprobante ", 0), 0u) << "Deloitte's text carries no declaration";
  const std::string outbox =
      zzz::test::ReadFile(dir_ + "inbox/" + em::kEntity + "/C01/result/AD43-EKU9003173C9-URE180429TM6-" +
                          Col("E000000043", "UUID").substr(24) + ".xml");
  EXPECT_NE(outbox.find(deloitte), std::string::npos) << outbox;
  EXPECT_EQ(gSends.load(), 3);

  // A company without its builder, and a builder that raises.
  static std::vector<cfdi::addenda::TAddendaBuilderRow> rows;
  rows.assign(cfdi::addenda::AddendaBuilders().begin(), cfdi::addenda::AddendaBuilders().end());
  for (auto& row : rows) {
    if (row.company == "INSABI") row.builder = &RaisingInsabi;
    if (row.company == "Cinepolis") row.builder = nullptr;
  }
  kvx::process::emission::EmissionSteps().AddendasFromIni = [](kvx::TKVXUserSession&, const std::string& xml,
                                                              const std::string& ini) {
    return cfdi::addenda::AddendasFromIni(xml, ini, 46000, rows);
  };
  em::QueueSale(sql_, Db(), "E000000044", em::IncomeIni("AD", "44", {IniSet("Addenda_INSABI", "NOS", "N-44")}));
  Run();
  EXPECT_EQ(Col("E000000044", "Status"), "70");
  EXPECT_NE(Col("E000000044", "XML").find("<tfd:TimbreFiscalDigital "), std::string::npos);
  EXPECT_EQ(Col("E000000044", "XML_Addenda"), "");
  EXPECT_NE(Col("E000000044", "Last_Status_Info").find("generador INSABI caído"), std::string::npos)
      << Col("E000000044", "Last_Status_Info");
  em::QueueSale(sql_, Db(), "E000000045", em::IncomeIni("AD", "45", {IniSet("Addenda_Cinepolis", "Contrato", "C-1")}));
  Run();
  EXPECT_EQ(Col("E000000045", "Status"), "70");
  EXPECT_NE(Col("E000000045", "XML").find("<tfd:TimbreFiscalDigital "), std::string::npos);
  EXPECT_EQ(Col("E000000045", "XML_Addenda"), "");
  EXPECT_NE(Col("E000000045", "Last_Status_Info").find("AddendasFromIni: Error: "), std::string::npos)
      << Col("E000000045", "Last_Status_Info");
  EXPECT_NE(Col("E000000045", "Last_Status_Info").find("Cinepolis"), std::string::npos)
      << Col("E000000045", "Last_Status_Info");
  EXPECT_EQ(gSends.load(), 5) << "one stamp per row";

  // A value the format cannot carry: the stamp stays stored, no addenda
  // text, the key named on the row.
  kvx::process::addenda::InstallCfdiAddendaStep();
  em::QueueSale(sql_, Db(), "E000000046",
                em::IncomeIni("AD", "46", {IniSet("Addenda_AmericanStandard", "TipoProveedor", "N"),
                                           IniSet("Addenda_AmericanStandard", "IdUnidadNegocio", "1"),
                                           IniSet("Addenda_AmericanStandard", "IdPlanta", "7a")}));
  Run();
  EXPECT_EQ(Col("E000000046", "Status"), "70");
  EXPECT_NE(Col("E000000046", "XML").find("<tfd:TimbreFiscalDigital "), std::string::npos);
  EXPECT_EQ(Col("E000000046", "XML_Addenda"), "");
  EXPECT_NE(Col("E000000046", "Last_Status_Info")
                .find("AddendasFromIni: Error: Addenda AmericanStandard: [Addenda_AmericanStandard] IdPlanta='7a' "
                      "no es un entero de 0 a 255"),
            std::string::npos)
      << Col("E000000046", "Last_Status_Info");
  EXPECT_EQ(gSends.load(), 6);
}

// An INI text dropped in the inbox is queued and stamped in the same run.
TEST_F(EmissionTest, AnInboxIniIsQueuedAndStampedInOneCycle) {
  sql_.ExecSQL("DELETE FROM " + E("files_inbox"));
  sql_.ExecSQL("INSERT INTO " + E("files_inbox") +
               " (Id, Company, Action, File_Layout, File_Text, Status, Upload_DateTime) VALUES ('IN00000001', " +
               kvx::SQLLiteral(em::kCompany) + ", 'CFDCreate', 'Ini1', " +
               kvx::SQLLiteral(em::IncomeIni("F", "7")) + ", 10, NOW())");
  kvx::process::inbox::TProcessInBox_SendToEInvoice inbox;
  inbox.SetKVXUserSession(&session_);
  EXPECT_EQ(inbox.Execute_Bulk(), "");
  Run();
  EXPECT_EQ(Value("SELECT CONCAT(Status, '|', Source_Type, '|', Source_Id, '|', Unique_Id) FROM " +
                  E("electronic_invoice")),
            "70|File|IN00000001|F7");
  EXPECT_EQ(Value("SELECT CONCAT(Status, '|', Last_Status) FROM " + E("files_inbox")), "70|OK");
}

// Until printing lands there is no PDF: the stamped XML still reaches the
// outbox, alone, and the event log says that the row was stamped.
TEST_F(EmissionTest, WithoutAPrintedPdfTheOutboxGetsTheXmlAndTheLogTheStamp) {
  kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File = nullptr;
  zzz::test::EventLogLines log;
  em::QueueSale(sql_, Db(), "E000000013", em::IncomeIni("A", "13"));
  Run();
  const std::string logged = log.Text();
  EXPECT_EQ(Col("E000000013", "Status"), "70");
  EXPECT_NE(Col("E000000013", "Last_Status_Info").find("CreateCFDIPDFXLS_File no disponible"), std::string::npos);
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(dir_ + "inbox/" + em::kEntity + "/C01/result/"))
    files.push_back(f.path().filename().string());
  ASSERT_EQ(files.size(), 1u);
  const std::string uuid = Col("E000000013", "UUID");
  EXPECT_EQ(uuid, ProviderUuid("E000000013"));
  EXPECT_EQ(files[0], "A13-EKU9003173C9-URE180429TM6-" + uuid.substr(24) + ".xml");
  EXPECT_NE(logged.find("Info: TProcessCfdiEmission E000000013: stamped by MvxTest, UUID " + uuid), std::string::npos)
      << logged;
}

// What a server killed inside deliveries left in the temporary folder goes:
// the entity's working files at its first delivery in this process, and a
// document's own when it is delivered again; a stale PDF never goes out as
// the document's print. Other entities' and other work's files stay.
TEST_F(EmissionTest, WorkingFilesAKilledServerLeftAreCleared) {
  kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File = nullptr;  // no print: only a stale PDF could go out
  const std::string tmp = dir_ + "tmp/";
  const std::string own = tmp + "cfdi33_" + em::kEntity + "_";
  const std::string outbox = dir_ + "inbox/" + em::kEntity + "/C01/result/";
  auto outbox_files = [&] {
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(outbox)) files.push_back(f.path().extension().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::vector<std::string> left = {own + "E000000071.pdf", own + "E000000071.xls.pdf", own + "E000000099.xml",
                                         own + "0a1b2c3d4e.pdf"};  // the last as earlier versions named them
  const std::vector<std::string> others = {own + "x_E000000071.xml",  // entity "<entity>_x"
                                           tmp + "cfdi33_ent0000002_E000000071.pdf", tmp + "informe.pdf"};
  for (const std::string& f : left) zzz::test::WriteFile(f, "%PDF-1.4\n%left\n");
  for (const std::string& f : others) zzz::test::WriteFile(f, "%PDF-1.4\n%other\n");
  em::QueueSale(sql_, Db(), "E000000071", em::IncomeIni("K", "71"));
  Run();
  EXPECT_EQ(Col("E000000071", "Status"), "70");
  for (const std::string& f : left) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  for (const std::string& f : others) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_EQ(outbox_files(), std::vector<std::string>{".xml"});

  // The entity's folder was cleared in this process: a document's own
  // leftover goes when that document is delivered.
  std::filesystem::remove_all(outbox);
  zzz::test::WriteFile(own + "E000000072.pdf", "%PDF-1.4\n%left\n");
  em::QueueSale(sql_, Db(), "E000000072", em::IncomeIni("K", "72"));
  Run();
  EXPECT_EQ(Col("E000000072", "Status"), "70");
  EXPECT_FALSE(std::filesystem::exists(own + "E000000072.pdf"));
  EXPECT_EQ(outbox_files(), std::vector<std::string>{".xml"});
}

TEST_F(EmissionTest, StampedVariants) {
  struct Case {
    const char* name;
    std::vector<zzz::test::IniEdit> extra;  // made in the INI text
    std::string db_config;
    std::string type_code, source_type;
    std::string company_pac, entity_pac;
    int status;
    std::string source_status;
    std::string mail_to, mail_subject, mail_body_part, attachment;
  };
  const std::string base_cfg = kDbConfig;
  const Case cases[] = {
      {"AfterCreateStatus 71 with blanks: 71, the sale keeps its status",
       {IniSet("Extras", "AfterCreateStatus", " 71 ")}, base_cfg, "ECfdi33In", "SIIn1", "Default", "MvxTest", 71, "10",
       "cliente@example.com", "", "", ""},
      {"AfterCreateStatus 071: 70", {IniSet("Extras", "AfterCreateStatus", "071")}, base_cfg, "ECfdi33In", "SIIn1",
       "Default", "MvxTest", 70, "11", "cliente@example.com", "", "", ""},
      {"the company's own key wins over the entity's", {}, base_cfg, "ECfdi33In", "SIIn1", "MvxTest", "nadie", 70,
       "11", "cliente@example.com", "", "", ""},
      {"[eMail] SendTo with its subject and a body with *CR*",
       {IniSet("eMail", "SendTo", " otro@example.com "), IniSet("eMail", "SendSubject", "Su factura"),
        IniSet("eMail", "SendBody", "Hola*CR*Adios")},
       base_cfg, "ECfdi33In", "SIIn1", "Default", "MvxTest", 70, "11", "otro@example.com", "Su factura",
       "Hola\r\nAdios", ""},
      {"a payment takes its own name pattern and copies its status", {}, base_cfg, "ECfdi33Pa", "PAIn1", "Default",
       "MvxTest", 70, "70", "cliente@example.com", "", "", "pago-1001.xml"},
      {"a transfer takes the default name", {}, base_cfg + "XMLFileName=x-*folio*\r\n", "ECfdi33Tr", "SIIn1",
       "Default", "MvxTest", 70, "11", "cliente@example.com", "", "",
       "A1001-EKU9003173C9-URE180429TM6-*uuid*.xml"},
      {"mail switched off", {}, base_cfg + "[EMail]\r\nTurnOFF=true\r\n", "ECfdi33In", "SIIn1", "Default",
       "MvxTest", 70, "11", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(c.db_config, c.entity_pac, c.company_pac);
    front_->Clear();
    em::QueueSale(sql_, Db(), "E000000002", em::IncomeIni("A", "1001", c.extra), c.type_code, c.source_type);
    Run();
    EXPECT_EQ(Col("E000000002", "Status"), std::to_string(c.status));
    const std::string table = c.source_type == "PAIn1" ? "sat_payments_master" : "purchases_sales_master";
    EXPECT_EQ(Value("SELECT Status FROM " + E(table) + " WHERE Id='S000000002'"), c.source_status);
    auto mails = front_->Mails();
    if (c.mail_to.empty()) {
      EXPECT_TRUE(mails.empty());
      continue;
    }
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["ToMultiple"], c.mail_to);
    if (!c.mail_subject.empty()) {
      EXPECT_EQ(mails[0]["Subject"], c.mail_subject);
    }
    if (!c.mail_body_part.empty()) {
      EXPECT_NE(mails[0]["Body"].get<std::string>().find(c.mail_body_part), std::string::npos);
    }
    if (!c.attachment.empty()) {
      EXPECT_EQ(mails[0]["FileAttachments"][1]["FileName"],
                kvx::ReplaceAll(c.attachment, "*uuid*", Col("E000000002", "UUID").substr(24)));
    }
  }
}

TEST_F(EmissionTest, FailuresEndWhereTheyShouldWithTheirReason) {
  struct Case {
    const char* name;
    std::string ini;
    std::string company_pac;
    kvx::process::emission::TSendFn send;
    bool drop_certificate;
    int status;
    std::string last_status;  // begins with
    int retries;
    int alerts;
    int sends;
  };
  const std::string no_uso = em::IncomeIni("A", "1", {IniRemove("Receptor", "UsoCFDI")});
  const std::string out_of_validity = em::IncomeIni("A", "1", {IniSet("Comprobante", "Fecha", "2022-01-10T10:20:30")});
  // A document whose complement cannot be built (payments that give the
  // builder nothing): the document's refusal, never the end of the run. A payroll whose sections
  // are missing is built with error marks and refused before sealing.
  const std::string no_payments = em::IncomeIni("A", "1", {IniSet("Pagos", "Version", "2.0")});
  const std::string payroll = em::IncomeIni("A", "1", {IniSet("Nomina", "Version", "1.2")});
  const Case cases[] = {
      {"unknown provider key", em::IncomeIni("A", "1"), "998", &CountingSend, false, 9, "PAC No Existe", 0, 1, 2},
      {"a document with error marks", no_uso, "Default", &CountingSend, false, 9, "Error de datos de origen", 0, 1, 1},
      {"empty INI text", "", "Default", &CountingSend, false, 9, "Error de datos de origen", 0, 1, 1},
      {"a payments complement that builds nothing", no_payments, "Default", &CountingSend, false, 9, "", 0, 1, 1},
      {"a payroll complement whose values are missing", payroll, "Default", &CountingSend, false, 9,
       "Error de datos de origen", 0, 1, 1},
      {"connection failure", em::IncomeIni("A", "1"), "Default", &ConnectionFailure, false, 12,
       "Esperando para reintentar", 1, 0, 2},
      {"provider refusal", em::IncomeIni("A", "1"), "Default", &Refusal, false, 9, "XML mal formado", 0, 1, 2},
      {"an answer without code or message", em::IncomeIni("A", "1"), "Default", &Silent, false, 9,
       "Error: el XML del comprobante no se pudo cargar", 0, 1, 2},
      {"no certificate", em::IncomeIni("A", "1"), "Default", &CountingSend, true, 9, "Error: Sin certificado", 0, 1, 0},
      {"certificate not valid on the document's date", out_of_validity, "Default", &CountingSend, false, 9,
       "Error: Vigencia del certificado", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig, "MvxTest", c.company_pac);
    if (c.drop_certificate) sql_.ExecSQL("DELETE FROM " + E("certificates"));
    front_->Clear();
    gSends = 0;
    em::QueueSale(sql_, Db(), "E000000003", c.ini);
    // The row after it is still worked.
    em::QueueSale(sql_, Db(), "E000000014", em::IncomeIni("A", "14"));
    Run(c.send);
    const std::string id = "E000000003";
    EXPECT_EQ(Col(id, "Status"), std::to_string(c.status));
    EXPECT_EQ(Col(id, "Last_Status").substr(0, c.last_status.size()), c.last_status);
    EXPECT_EQ(Col(id, "Retries"), std::to_string(c.retries));
    EXPECT_EQ(Col(id, "UUID"), "");
    EXPECT_EQ(gSends.load(), c.sends) << "what reached the provider, for this row and the next";
    const std::string xml = Col(id, "XML");
    if (c.status == 9) {
      EXPECT_EQ(xml.rfind("[Status]\r\nDateTime:", 0), 0u) << xml.substr(0, 200);
      EXPECT_NE(xml.find("[Respuesta PAC]"), std::string::npos);
    } else {
      // Waiting in flight: the sealed document that goes again, and the
      // reason of the failed attempt.
      EXPECT_EQ(xml.find("<cfdi:Comprobante "), 0u) << xml.substr(0, 200);
      EXPECT_NE(Col(id, "Last_Status_Info").find("Reintento: 999 Error Exception Error de conexion"),
                std::string::npos);
    }
    if (c.last_status.empty()) {
      EXPECT_NE(Col(id, "Last_Status").find("complemento"), std::string::npos) << Col(id, "Last_Status");
      EXPECT_NE(xml.find("Código:998"), std::string::npos);
    }
    // The sale follows a refusal; a waiting row leaves it alone.
    EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000003'"),
              c.status == 9 ? "9" : "10");
    int alerts = 0;
    for (const auto& m : front_->Mails())
      if (m["Subject"] == "ALERTA: CFDI Factura: -0 Id Único: U-E000000003") {
        ++alerts;
        EXPECT_EQ(m["ToMultiple"], "alertas@example.com");
        EXPECT_NE(m["Body"].get<std::string>().find("Entidad Id: ent0000001"), std::string::npos);
      }
    EXPECT_EQ(alerts, c.alerts);
    EXPECT_NE(Col("E000000014", "Status"), "10") << "the next row is worked";
    ExpectNoSecret(AllText("electronic_invoice") + AllPosted());
  }
}

// A connection failure may come after the provider stamped what it was sent:
// the row waits in flight, and every retry sends the very same document.
TEST_F(EmissionTest, ConnectionFailuresRetryAtOnceFiveTimesThenAMinuteLater) {
  em::QueueSale(sql_, Db(), "E000000004", em::IncomeIni("A", "1"));
  const std::string id = "E000000004";
  std::string sealed;
  for (int i = 1; i <= 5; ++i) {
    Run(&ConnectionFailure);
    EXPECT_EQ(Col(id, "Retries"), std::to_string(i));
    EXPECT_EQ(gSends.load(), i) << "a due row is taken on every run";
    if (i == 1) sealed = Col(id, "XML");
    EXPECT_EQ(Col(id, "XML"), sealed) << "the document in flight is kept as sent";
  }
  ASSERT_EQ(sealed.find("<cfdi:Comprobante "), 0u);
  EXPECT_EQ(Value("SELECT TIMESTAMPDIFF(SECOND, NOW(), Next_Retry) <= 0 FROM " + E("electronic_invoice")), "1");
  Run(&ConnectionFailure);
  EXPECT_EQ(Col(id, "Retries"), "6");
  EXPECT_EQ(Value("SELECT TIMESTAMPDIFF(SECOND, NOW(), Next_Retry) BETWEEN 50 AND 60 FROM " +
                  E("electronic_invoice")),
            "1");
  Run(&ConnectionFailure);
  EXPECT_EQ(gSends.load(), 6) << "a row waiting for its retry is not taken";
  EXPECT_EQ(Col(id, "Status"), "12");
  EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000004'"), "10");
  // A payment follows whatever its row holds.
  em::QueueSale(sql_, Db(), "E000000005", em::IncomeIni("P", "5"), "ECfdi33Pa", "PAIn1");
  Run(&ConnectionFailure);
  EXPECT_EQ(Value("SELECT CONCAT(Status, '|', Last_Status) FROM " + E("sat_payments_master") +
                  " WHERE Id='S000000005'"),
            "12|Esperando para reintentar");
  // Back on line, the stamp keeps the last waiting text; what was stamped is
  // the document sent the first time.
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Next_Retry=NULL");
  Run(&RecordingSend);
  {
    std::lock_guard lock(gSentMutex);
    ASSERT_FALSE(gSent.empty());
    EXPECT_EQ(gSent[0], sealed);
  }
  EXPECT_EQ(Col(id, "Status"), "70");
  EXPECT_EQ(Col(id, "UUID"), cfdi::pac::TPacMvxEngine::UuidOf(sealed));
  EXPECT_EQ(Col(id, "Last_Status"), "Esperando para reintentar");
  EXPECT_EQ(Col(id, "Retries"), "6");
}

// The schedule is read from the session's clock: set by hand, the stored
// Next_Retry is exact (whole seconds, the fraction dropped) and a waiting row
// is taken again once the clock passes it, with nobody sleeping.
TEST_F(EmissionTest, RetryScheduleFollowsTheSessionsClock) {
  struct HandClock : kvx::TKVXClock {
    kvx::TDateTime now = kvx::EncodeDateTime(2031, 5, 4, 10, 20, 30, 600);
    kvx::TDateTime Now() override { return now; }
  } clock;
  controller_.SetClock(clock);
  em::QueueSale(sql_, Db(), "E000000013", em::IncomeIni("A", "13"));
  const std::string id = "E000000013";
  auto next_retry = [&] {
    return Value("SELECT DATE_FORMAT(Next_Retry, '%Y-%m-%d %H:%i:%s') FROM " + E("electronic_invoice") +
                 " WHERE Id='E000000013'");
  };
  for (int i = 1; i <= 5; ++i) {
    Run(&ConnectionFailure);
    EXPECT_EQ(next_retry(), "2031-05-04 10:20:30") << "retry " << i << ": due at once";
  }
  Run(&ConnectionFailure);
  EXPECT_EQ(Col(id, "Retries"), "6");
  EXPECT_EQ(next_retry(), "2031-05-04 10:21:30") << "the sixth: a minute later";
  clock.now += 59 / 86400.0;
  Run(&ConnectionFailure);
  EXPECT_EQ(gSends.load(), 6) << "not due before its minute";
  clock.now += 1 / 86400.0;
  Run(&ConnectionFailure);
  EXPECT_EQ(gSends.load(), 7) << "due once the clock reaches it";
  EXPECT_EQ(next_retry(), "2031-05-04 10:22:30");
  controller_.SetClock(kvx::SystemClock());
}

TEST_F(EmissionTest, AFailureAfterTheStampNeverLosesItNorStampsAgain) {
  struct Case {
    const char* name;
    platform::FaultPoint point;  // armed for its first call after the stamp
    bool block_outbox;           // a file where the outbox folder should be
    int mail_status;             // the mail service's answer to the delivery (0: taken)
    std::string note;            // in Last_Status_Info
    bool alert;                  // the delivery failure is mailed
  };
  const Case cases[] = {
      {"the debug post fails", platform::FaultPoint::HttpPerform, false, 0, "ServiceDebug/Log: Error", false},
      {"the working XML cannot be written", platform::FaultPoint::WriteFile, false, 0, "DeliverCfdi: Error", true},
      {"the outbox folder cannot be made", platform::FaultPoint::kCount, true, 0, "DeliverCfdi: Error", true},
      {"the mail is not sent", platform::FaultPoint::MailSend, false, 0, "DeliverCfdi: Error: REST POST", true},
      // A mail service that answers but does not take the mail: never a
      // delivery reported as done.
      {"the mail service answers 401", platform::FaultPoint::kCount, false, 401,
       "DeliverCfdi: Error: REST POST " + front_->Url() +
           "/Services/ServiceEmail/SendMail: {\"error\": {\"code\": \"401-",
       true},
      {"the mail service answers 404", platform::FaultPoint::kCount, false, 404, "\"code\": \"404-Not Found\"", true},
      {"the mail service answers 500", platform::FaultPoint::kCount, false, 500, "\"code\": \"500-", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig);
    front_->Clear();
    gSends = 0;
    std::filesystem::remove_all(dir_ + "inbox");
    if (c.block_outbox) {
      std::filesystem::create_directories(dir_ + "inbox/" + em::kEntity + "/C01");
      zzz::test::WriteFile(dir_ + "inbox/" + em::kEntity + "/C01/result", "not a folder");
    }
    em::QueueSale(sql_, Db(), "E000000006", em::IncomeIni("A", "6"));
    if (c.point != platform::FaultPoint::kCount) platform::ArmFault(c.point, 1);
    if (c.mail_status) front_->RefuseMails(c.mail_status, 1);
    Run();
    platform::DisarmAllFaults();
    const std::string id = "E000000006";
    EXPECT_EQ(Col(id, "Status"), "70");
    EXPECT_EQ(Col(id, "UUID"), ProviderUuid(id));
    EXPECT_NE(Col(id, "Last_Status_Info").find(c.note), std::string::npos) << Col(id, "Last_Status_Info");
    EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000006'"), "11")
        << "the source status follows whatever the delivery did";
    bool alerted = false;
    for (const auto& m : front_->Mails())
      alerted |= m["Body"].get<std::string>().find("ERROR al entregar") != std::string::npos;
    EXPECT_EQ(alerted, c.alert);
    EXPECT_EQ(front_->RefusedMails(), c.mail_status ? 1 : 0);
    Run();
    EXPECT_EQ(gSends.load(), 1) << "the next run does not send it again";
  }
}

// A file write that fails at any point of a delivery leaves no part of a
// file under a delivered name: the result folder holds each file whole or
// not at all, and nothing else; the stamp stays stored.
TEST_F(EmissionTest, AFailedDeliveryWriteLeavesNoPartOfAFileUnderItsName) {
  const std::string id = "E000000026";
  const std::string result = dir_ + "inbox/" + em::kEntity + "/C01/result/";
  auto queue = [&] {
    Seed(kDbConfig);
    cfdi::pac::GPacMvxEngine.Forget();
    std::filesystem::remove_all(dir_ + "inbox");
    em::QueueSale(sql_, Db(), id, em::IncomeIni("A", "26"));
  };
  auto whole = [&](const std::string& name, const std::string& bytes) {
    if (name.ends_with(".pdf")) return bytes == "%PDF-1.4\n%test\n";
    return name.ends_with(".xml") && bytes.starts_with("\xEF\xBB\xBF") && bytes.ends_with("</cfdi:Comprobante>\r\n");
  };
  queue();
  platform::ResetFaultCounters();
  Run();
  const long writes = platform::FaultCallCount(platform::FaultPoint::WriteFile);
  int delivered = 0;
  for (const auto& f : std::filesystem::directory_iterator(result))
    delivered += whole(f.path().filename().string(), zzz::test::ReadFile(f.path().string()));
  ASSERT_EQ(delivered, 2);
  for (long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("file write " + std::to_string(k));
    queue();
    platform::ArmFault(platform::FaultPoint::WriteFile, static_cast<int>(k));
    Run();
    platform::DisarmAllFaults();
    EXPECT_EQ(Col(id, "Status"), "70");
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(result, ec)) {
      const std::string name = f.path().filename().string();
      EXPECT_TRUE(whole(name, zzz::test::ReadFile(f.path().string()))) << name;
    }
  }
}

// A refused document whose alert the mail service does not take: the row
// says so.
TEST_F(EmissionTest, AnAlertTheMailServiceRefusesIsNoted) {
  em::QueueSale(sql_, Db(), "E000000015", em::IncomeIni("A", "15"));
  front_->RefuseMails(500, 1);
  Run(&Refusal);
  EXPECT_EQ(Col("E000000015", "Status"), "9");
  EXPECT_EQ(front_->RefusedMails(), 1);
  EXPECT_NE(Col("E000000015", "Last_Status_Info").find("SendErrorAlert: Error: REST POST"), std::string::npos)
      << Col("E000000015", "Last_Status_Info");
}

// The database refuses the stamped row, whole and in its three columns: the
// stamp goes to an owner-only recovery file beside the temporary folder and
// the run ends. The next run stores it before anything else, without asking
// the provider again, and then delivers the document.
TEST_F(EmissionTest, AStampNoStatementCanStoreIsRecoveredByTheNextRun) {
  sql_.ExecSQL("CREATE TRIGGER " + E("refuse_stamp") +
               " BEFORE UPDATE ON " + E("electronic_invoice") +
               " FOR EACH ROW BEGIN IF NEW.Status = 70 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk "
               "full'; END IF; END");
  std::string logged;
  std::string sealed_uuid;
  {
    zzz::test::EventLogLines log;
    em::QueueSale(sql_, Db(), "E000000011", em::IncomeIni("A", "11"));
    em::QueueSale(sql_, Db(), "E000000012", em::IncomeIni("A", "12"));
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&session_);
    p.Send = &RecordingSend;
    EXPECT_THROW(p.Execute_Bulk(), std::exception);
    logged = log.Text();
    std::lock_guard lock(gSentMutex);
    if (!gSent.empty()) sealed_uuid = cfdi::pac::TPacMvxEngine::UuidOf(gSent[0]);
  }
  sql_.ExecSQL("DROP TRIGGER " + E("refuse_stamp"));
  EXPECT_EQ(gSends.load(), 1) << "the run ends at the row that could not be stored";
  EXPECT_NE(logged.find("stamped but not stored"), std::string::npos) << logged;
  EXPECT_NE(logged.find("UUID " + sealed_uuid), std::string::npos);
  EXPECT_NE(logged.find("<tfd:TimbreFiscalDigital "), std::string::npos);
  ExpectNoSecret(logged);
  const std::string stamped_id = Col("E000000011", "Status") == "12" ? "E000000011" : "E000000012";
  EXPECT_EQ(Col(stamped_id, "Status"), "12") << "in flight, its sealed document kept";

  const std::string file = dir_ + "recovery/" + em::kEntity + "_" + stamped_id + ".stamp.json";
  ASSERT_TRUE(std::filesystem::exists(file)) << logged;
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(zzz::test::ReadFile(file).find(sealed_uuid), std::string::npos);

  cfdi::pac::GPacMvxEngine.Forget();  // a provider that would stamp it anew
  gSends = 0;
  Run();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Col(stamped_id, "Status"), "70");
  EXPECT_EQ(Col(stamped_id, "UUID"), sealed_uuid);
  EXPECT_EQ(Col(stamped_id, "CONCAT_WS('|', Delivery_Due, Serie, Number, Receptor_TaxId)"),
            "0|A|" + std::to_string(std::stoi(stamped_id.substr(1))) + "|URE180429TM6")
      << "its columns written from the INI text before the delivery";
  EXPECT_EQ(gSends.load(), 1) << "only the other row goes to the provider";
  int delivered = 0;
  for (const auto& mail : front_->Mails()) delivered += mail["ToMultiple"] == "cliente@example.com";
  EXPECT_EQ(delivered, 2) << "the recovered document is delivered too";
}

// The provider's stamp comes back, but the row cannot take it: a failed
// post (the three stamp columns then go alone) or a worker that dies before
// the post (the row waits in flight with its sealed document). Either way
// the next run asks the provider for no new stamp and the row keeps the
// first UUID.
TEST_F(EmissionTest, AStampTheRowCouldNotTakeIsNeverStampedAnew) {
  struct Case {
    const char* name;
    kvx::process::emission::TSendFn send;
    bool run_ends;
    std::string status_after;  // after the failing run
  };
  const Case cases[] = {
      {"the post after the stamp fails", &StampThenFailThePost, false, "70"},
      {"the worker dies after the provider's answer", &StampThenDie, true, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig);
    front_->Clear();
    gSends = 0;
    em::QueueSale(sql_, Db(), "E000000016", em::IncomeIni("A", "16"));
    {
      TProcessCfdiEmission p;
      p.SetKVXUserSession(&session_);
      p.Send = c.send;
      if (c.run_ends)
        EXPECT_THROW(p.Execute_Bulk(), std::exception);
      else
        EXPECT_EQ(p.Execute_Bulk(), "OK");
    }
    platform::DisarmAllFaults();
    const std::string id = "E000000016";
    EXPECT_EQ(Col(id, "Status"), c.status_after);
    const std::string first_uuid = cfdi::pac::TPacMvxEngine::UuidOf(Col(id, "XML"));
    gSends = 0;
    // A row left in flight is its worker's for two minutes; then any run
    // sends it again.
    Run(&RecordingSend);
    EXPECT_EQ(Col(id, "Status"), c.status_after) << "not before the claim's two minutes";
    LaterClock later(121);
    controller_.SetClock(later);
    Run(&RecordingSend);
    controller_.SetClock(kvx::SystemClock());
    EXPECT_EQ(Col(id, "Status"), "70");
    EXPECT_EQ(Col(id, "UUID"), first_uuid);
    std::lock_guard lock(gSentMutex);
    if (c.run_ends) {
      // Sent again byte for byte, answered with the stamp it has.
      ASSERT_EQ(gSent.size(), 2u);
      EXPECT_EQ(gSent[1], gSent[0]);
      const auto notes = kvx::Base64ToStringUTF8(front_->DebugRecords().back()["Notes"].get<std::string>());
      EXPECT_NE(notes.find("Mensaje:CFDI previamente timbrado"), std::string::npos) << notes;
    } else {
      EXPECT_EQ(gSends.load(), 0) << "a stored stamp is never asked for again";
    }
    gSent.clear();
  }
}

// The post after the stamp fails (a statement refused, or the link lost):
// the stamp goes in alone, owing the row's other columns, its delivery and
// its sale's status (or, when not even that can be written, waits in its
// recovery file); nothing is delivered without them. The next run writes
// them from the INI text, delivers once and moves the sale, without a second
// stamp: the row, the sale and the mails then read as a clean run left them.
TEST_F(EmissionTest, AStampStoredAloneIsCompletedByTheNextRun) {
  const std::string id = "E000000018";
  const std::string columns =
      "CONCAT_WS('|', Status, IFNULL(Delivery_Due, '-'), IFNULL(Next_Retry, 'none'), XML_Version, Serie, Number, "
      "Folio, DATE_FORMAT(DateTime, '%Y-%m-%d %H:%i:%s'), Currency_Id, Currency_Exchange, Total_Amount, SubTotal, "
      "Sender_TaxId, Sender_Name, Receptor_TaxId, Receptor_Name, Last_Status, Sat_Pac_Cfdi, IFNULL(Retries, 0), "
      "XML_Addenda IS NULL)";
  auto sale = [&] { return Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000018'"); };
  auto subjects = [&] {
    std::vector<std::string> out;
    for (const auto& m : front_->Mails()) out.push_back(m["Subject"].get<std::string>());
    return out;
  };
  em::QueueSale(sql_, Db(), id, em::IncomeIni("A -B", "18"));
  Run();
  const std::string clean_row = Col(id, columns);
  const auto clean_mails = subjects();
  ASSERT_EQ(sale(), "11");

  for (const bool lost_link : {false, true}) {
    SCOPED_TRACE(lost_link ? "the link is lost" : "a statement fails");
    Seed(kDbConfig);
    front_->Clear();
    cfdi::pac::GPacMvxEngine.Forget();
    gSends = 0;
    em::QueueSale(sql_, Db(), id, em::IncomeIni("A -B", "18"));
    const std::string trigger = E("drop_link");
    if (lost_link) {
      // The server drops the link of whoever posts the whole stamped row.
      sql_.ExecSQL("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON " + E("electronic_invoice") +
                   " FOR EACH ROW BEGIN DECLARE c BIGINT UNSIGNED DEFAULT CONNECTION_ID(); IF NEW.Status = 70 AND "
                   "NEW.Delivery_Due = 1 THEN KILL c; END IF; END");
    }
    {
      TProcessCfdiEmission p;
      p.SetKVXUserSession(&session_);
      p.Send = lost_link ? &CountingSend : &StampThenFailThePost;
      try {
        p.Execute_Bulk();
      } catch (const std::exception&) {
        // A lost link may end the run: the stamp then waits in its file.
      }
    }
    platform::DisarmAllFaults();
    if (lost_link) sql_.ExecSQL("DROP TRIGGER " + trigger);
    EXPECT_EQ(sale(), "10");
    EXPECT_TRUE(subjects().empty()) << "not delivered without its columns";
    if (!lost_link) {
      EXPECT_EQ(Col(id, "CONCAT_WS('|', Status, Delivery_Due, IFNULL(Next_Retry, 'none'), IFNULL(Serie, '-'))"),
                "70|3|none|-")
          << "stamped, owing its columns, the claim's lease ended";
      EXPECT_EQ(Col(id, "UUID"), ProviderUuid(id));
      EXPECT_NE(Col(id, "Last_Status_Info").find("Timbre guardado sin sus datos del comprobante"), std::string::npos);
    }

    Run();
    EXPECT_EQ(gSends.load(), 1) << "stamped once";
    EXPECT_EQ(Col(id, columns), clean_row);
    EXPECT_EQ(sale(), "11");
    EXPECT_EQ(subjects(), clean_mails);
    EXPECT_NE(Col(id, "Last_Status_Info").find("Datos del comprobante completados"), std::string::npos)
        << Col(id, "Last_Status_Info");
    Run();
    EXPECT_EQ(subjects(), clean_mails) << "delivered once";
  }
}

// A sale's status follows its CFDI's outcome, stamp or refusal, and is owed
// until the database takes it: the next run writes it, without alerting or
// delivering again, and the row's note of the failure goes.
TEST_F(EmissionTest, ASaleStatusTheDatabaseRefusedIsWrittenByTheNextRun) {
  struct Case {
    const char* name;
    kvx::process::emission::TSendFn send;
    std::string invoice, sale;
  } const cases[] = {{"stamped", &CountingSend, "70", "11"}, {"refused", &Refusal, "9", "9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig);
    front_->Clear();
    const std::string id = "E000000025";
    em::QueueSale(sql_, Db(), id, em::IncomeIni("A", "25"));
    const std::string trigger = E("refuse_sale");
    sql_.ExecSQL("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON " + E("purchases_sales_master") +
                 " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'sale locked'");
    Run(c.send);
    sql_.ExecSQL("DROP TRIGGER " + trigger);
    // The source status is owed alone (no tax detail step here).
    EXPECT_EQ(Col(id, "CONCAT(Status, '|', Delivery_Due)"), c.invoice + "|4");
    EXPECT_NE(Col(id, "Last_Status_Info").find("UpdateSourceStatus: Error"), std::string::npos);
    EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000025'"), "10");
    const size_t mails = front_->Mails().size();
    EXPECT_EQ(mails, 1u) << "the delivery or the alert";

    Run(c.send);
    EXPECT_EQ(Col(id, "CONCAT(Status, '|', Delivery_Due)"), c.invoice + "|0");
    EXPECT_EQ(Value("SELECT Status FROM " + E("purchases_sales_master") + " WHERE Id='S000000025'"), c.sale);
    EXPECT_EQ(Col(id, "Last_Status_Info").find("UpdateSourceStatus"), std::string::npos) << Col(id, "Last_Status_Info");
    EXPECT_EQ(front_->Mails().size(), mails) << "nothing mailed again";
  }
}

// What a follow-up wrote is not owed again. The tax detail fails after the
// stamp (refused, or the link lost in it) and the sales process, which runs
// before the emission in the cycle, takes the sale on to its collection
// record before the next emission run: that run writes the tax detail alone
// and the sale keeps its status and its one collection record. A source
// status the database failed is owed alone the same way, and a stamp
// written late never moves a sale the sales process has taken on.
TEST_F(EmissionTest, AFollowUpWrittenIsNotWrittenAgainOverTheSalesProcess) {
  namespace sales = zzz::test::sales;
  auto& steps = kvx::process::emission::EmissionSteps();
  auto run_sales = [&] {
    kvx::process::sales::TProcessSalesInvoices p;
    p.SetKVXUserSession(&session_);
    p.Execute_Bulk();
  };
  auto sale = [&](const std::string& doc, const std::string& column) {
    return Value("SELECT " + column + " FROM " + E("purchases_sales_master") + " WHERE Id=" + kvx::SQLLiteral(doc));
  };
  auto invoice = [&](const std::string& doc) {
    return Value("SELECT CONCAT(Status, '|', Delivery_Due) FROM " + E("electronic_invoice") +
                 " WHERE Source_Id=" + kvx::SQLLiteral(doc));
  };
  // Ends the session's link from the test's own, as a dropped network
  // would; the statement after it meets the lost link.
  auto lose_link = [&] {
    zzz::test::TestDatabases::EndLink(sql_, *session_.KVXDatabase().DBConnection());
    kvx::process::TStatements(session_, "test", kvx::process::TAnswerForm::Plain).Execute("DO 1");
  };
  struct Case {
    const char* name;
    bool lose;           // the link lost in the tax detail, else refused
    bool refuse_source;  // the sale's status refused instead
    std::string due;     // what the row owes after the first run
  } const kCases[] = {{"tax detail refused", false, false, "70|5"},
                      {"link lost in the tax detail", true, false, "70|5"},
                      {"source status refused", false, true, "70|4"}};
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig);
    sales::SeedSales(sql_, Db());
    const std::string doc = "SDOC00070" + std::to_string(n);
    sales::AddDocument(sql_, Db(), doc, "SI", 700 + n++, 10, true);
    run_sales();
    ASSERT_EQ(sale(doc, "Status"), "11") << sale(doc, "Last_Status");
    front_->Clear();
    gSends = 0;
    int taxes = 0;
    bool fail = true;
    steps.CFDIs_Update_Taxes_33 = [&](kvx::TKVXUserSession&, const std::string&) {
      if (fail && !c.refuse_source) {
        fail = false;
        if (c.lose) lose_link();
        throw kvx::process::EStatementFailed("Error: tabla bloqueada");
      }
      ++taxes;
      return std::string("OK");
    };
    const std::string trigger = E("refuse_sale");
    if (c.refuse_source)
      sql_.ExecSQL("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON " + E("purchases_sales_master") +
                   " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'sale locked'");
    if (c.lose) {
      TProcessCfdiEmission p;
      p.SetKVXUserSession(&session_);
      p.Send = &CountingSend;
      EXPECT_THROW(p.Execute_Bulk(), dac::EDBConnectionError);
    } else {
      Run();
    }
    if (c.refuse_source) sql_.ExecSQL("DROP TRIGGER " + trigger);
    EXPECT_EQ(invoice(doc), c.due) << "only what failed is owed";

    // The sales process takes the sale on: journal (none scripted) and
    // collection record.
    run_sales();
    EXPECT_EQ(sale(doc, "Status"), "72") << sale(doc, "Last_Status");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("treasury_master")), "1");
    const std::string sales_text = sale(doc, "Last_Status");

    Run();
    Run();
    run_sales();
    EXPECT_EQ(invoice(doc), "70|0");
    EXPECT_EQ(gSends.load(), 1) << "stamped once";
    EXPECT_EQ(taxes, 1) << "the tax detail written once";
    EXPECT_EQ(sale(doc, "Status"), "72") << "never taken back to 11";
    EXPECT_EQ(sale(doc, "Last_Status"), sales_text);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("treasury_master")), "1") << "one collection record";
  }
}

// A sale follows its CFDI while the CFDI is its next step, through the
// sales process and the emission as the cycle runs them. A refused CFDI's
// row re-queued (at 10 or 11) and stamped takes the sale at 9 up again; a
// sale the sales process failed at 9 (it leaves nothing of a failed step) is
// taken up by its stamp; a second refusal gives the sale its reason; a
// refusal that reaches a sale the sales process took on keeps its status
// and shows the reason. A sale whose CFDI was asked for alone (released at
// 14) is finished at its request: its stamp, however late, leaves it
// finished, without journal or collection record, and so does the stamp of
// its refused CFDI re-queued; released again from the other status, it
// follows its new request. Each case ends with one more cycle of both.
TEST_F(EmissionTest, ASaleFollowsItsCfdiWhileTheCfdiIsItsNextStep) {
  namespace sales = zzz::test::sales;
  const std::string doc = "SDOC000090";
  auto sale = [&] {
    return Value("SELECT CONCAT(Status, '|', Last_Status) FROM " + E("purchases_sales_master") +
                 " WHERE Id=" + kvx::SQLLiteral(doc));
  };
  auto count = [&](const char* table) { return std::stoi(Value("SELECT COUNT(*) FROM " + E(table))); };
  const std::string trigger = E("refuse_collection");
  // Each step, in order: S the sales process, E the emission stamping, R
  // and r refusing (two reasons), C the provider not reached, 10 and 11 the
  // row re-queued at that status, D10 and D14 the sale released again at
  // that status, T+ and T- the collection record refused and taken again.
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string sale;  // status and the start of Last_Status
    int journals, collections;
    int released = 10;  // the sale's first status
  } const kCases[] = {
      {"refused, re-queued at 10, stamped", {"S", "R", "10", "E", "S"}, "72|Post Journals:OK", 1, 1},
      {"refused, re-queued at 11, stamped", {"S", "R", "11", "E", "S"}, "72|Post Journals:OK", 1, 1},
      {"refused twice", {"S", "R", "10", "r"}, "9|Sello mal formado", 0, 0},
      {"refused after the sales process took it on", {"S", "C", "S", "R"}, "72|XML mal formado", 1, 1},
      {"the sales process failed, then stamped", {"S", "T+", "S", "T-", "E", "S"}, "72|Post Journals:OK", 1, 1},
      {"alone: stamped", {"S", "E", "S"}, "70|OK", 0, 0, 14},
      {"alone: provider not reached, then stamped", {"S", "C", "S", "E", "S"}, "70|Esperando para reintentar", 0, 0, 14},
      {"alone: refused, re-queued at 10, stamped", {"S", "R", "10", "E", "S"}, "70|XML mal formado", 0, 0, 14},
      {"alone: refused, re-queued at 11, stamped", {"S", "R", "11", "E", "S"}, "70|XML mal formado", 0, 0, 14},
      {"alone: refused twice", {"S", "R", "11", "r"}, "9|Sello mal formado", 0, 0, 14},
      {"alone: refused, released again at 10, refused, re-queued, stamped",
       {"S", "R", "D10", "S", "r", "11", "E", "S"}, "72|Post Journals:OK", 1, 1, 14},
      {"refused, released again alone, refused, re-queued, stamped",
       {"S", "R", "D14", "S", "r", "11", "E", "S"}, "70|Sello mal formado", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig);
    sales::SeedSales(sql_, Db());
    sales::AddScript(sql_, Db(), "SalesInvoices");
    sales::AddDocument(sql_, Db(), doc, "SI", 90, c.released, true);
    auto run_sales = [&] {
      kvx::process::sales::TProcessSalesInvoices p;
      p.SetKVXUserSession(&session_);
      p.Execute_Bulk();
    };
    for (const std::string& step : c.steps) {
      SCOPED_TRACE("after " + step);
      if (step == "S") run_sales();
      else if (step == "E") Run();
      else if (step == "R") Run(&Refusal);
      else if (step == "r") Run(&SecondRefusal);
      else if (step == "C") Run(&ConnectionFailure);
      else if (step == "T+")
        sql_.ExecSQL("CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + E("treasury_master") +
                     " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'treasury locked'");
      else if (step == "T-")
        sql_.ExecSQL("DROP TRIGGER " + trigger);
      else if (step.starts_with("D"))
        sql_.ExecSQL("UPDATE " + E("purchases_sales_master") + " SET Status=" + kvx::SQLLiteral(step.substr(1)) +
                     " WHERE Id=" + kvx::SQLLiteral(doc));
      else
        sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=" + kvx::SQLLiteral(step) +
                     " WHERE Source_Id=" + kvx::SQLLiteral(doc));
    }
    run_sales();
    Run();
    EXPECT_EQ(sale().substr(0, c.sale.size()), c.sale) << sale();
    EXPECT_EQ(count("gl_journals_master"), c.journals) << "one journal";
    EXPECT_EQ(count("treasury_master"), c.collections) << "one collection record";
  }
}

// The claim is the row's state checked by the statement that takes it: a row
// cancelled after the queue was read is not stamped.
TEST_F(EmissionTest, ARowChangedBeforeItsClaimIsNotStamped) {
  em::QueueSale(sql_, Db(), "E000000017", em::IncomeIni("A", "17"));
  session_.ParametersGlobalSet("[processCfdi32Emission]\r\nDrovaneEntities=ent0000001\r\n");
  // The hook runs between the read of the row and its claim.
  static std::string entity_table;
  entity_table = E("electronic_invoice");
  kvx::process::emission::EmissionSteps().DrovaneActualizaIn1 =
      [](kvx::TKVXUserSession&, const std::string&, const std::string& ini) {
        dac::TUniConnection other;
        zzz::test::TestDatabases::Connect(other);
        other.ExecSQL("UPDATE " + entity_table + " SET Status=15 WHERE Id='E000000017'");
        return ini;
      };
  Run();
  session_.ParametersGlobalSet("");
  EXPECT_EQ(gSends.load(), 0);
  EXPECT_EQ(Col("E000000017", "Status"), "15");
  EXPECT_EQ(Col("E000000017", "XML"), "");
  EXPECT_TRUE(front_->Mails().empty()) << "a row not worked has no follow-up steps";
}

// Two workers on one queue (two entity rows on one database, say): each
// document is claimed by one of them, stamped once and delivered once.
TEST_F(EmissionTest, TwoWorkersOnOneQueueStampEachDocumentOnce) {
  constexpr int kRows = 40;
  for (int i = 0; i < kRows; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "E%09d", 100 + i);
    em::QueueSale(sql_, Db(), id, em::IncomeIni("T", std::to_string(100 + i)));
  }
  auto worker = [&] {
    kvx::TKVXServerController controller;
    controller.ConfigDirectory = dir_;
    controller.TempDirectory = dir_ + "tmp/";
    controller.InBoxDirectory = dir_ + "inbox/";
    kvx::TKVXUserSession session;
    zzz::test::UseTestDatabases(session, Db(), &controller, em::kEntity);
    session.RestClient().SetHost(front_->Url());
    session.ParametersDatabaseSet(kDbConfig);
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&session);
    p.Send = &RecordingSend;
    p.Execute_Bulk();
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("electronic_invoice") + " WHERE Status=70"), std::to_string(kRows));
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT UUID) FROM " + E("electronic_invoice")), std::to_string(kRows));
  EXPECT_EQ(gSends.load(), kRows) << "one send per document";
  int delivered = 0;
  for (const auto& mail : front_->Mails()) delivered += mail["ToMultiple"] == "cliente@example.com";
  EXPECT_EQ(delivered, kRows);
}

// A second worker that starts while the first delivers a document it has
// just stamped finds the row owing its delivery: it leaves it to the first,
// and takes it over once the first is gone without delivering it.
TEST_F(EmissionTest, ADocumentBeingDeliveredIsNotDeliveredByAnotherWorker) {
  em::QueueSale(sql_, Db(), "E000000021", em::IncomeIni("A", "21"));
  auto second_worker = [&] {
    kvx::TKVXUserSession other;
    zzz::test::UseTestDatabases(other, Db(), &controller_, em::kEntity);
    other.RestClient().SetHost(front_->Url());
    other.ParametersDatabaseSet(kDbConfig);
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&other);
    p.Send = &CountingSend;
    EXPECT_EQ(p.Execute_Bulk(), "OK");
  };
  static std::function<void()> during_print;
  during_print = second_worker;
  auto& steps = kvx::process::emission::EmissionSteps();
  steps.CreateCFDIPDFXLS_File = [](kvx::TKVXUserSession&, const std::string& base, const std::string&,
                                   const std::string&, const std::string&) {
    // Only the first print runs the other worker.
    if (auto run = std::exchange(during_print, nullptr)) run();
    zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%test\n");
    return std::string("OK");
  };
  auto mails_to_client = [&] {
    int n = 0;
    for (const auto& mail : front_->Mails()) n += mail["ToMultiple"] == "cliente@example.com";
    return n;
  };
  Run();
  EXPECT_EQ(gSends.load(), 1);
  EXPECT_EQ(Col("E000000021", "Status"), "70");
  EXPECT_EQ(mails_to_client(), 1) << "delivered once, by the worker that stamped it";
  EXPECT_EQ(Col("E000000021", "Delivery_Due"), "0");

  // A worker that died after the stamp leaves the delivery owed and holds
  // nothing: the next run delivers it.
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Delivery_Due=" +
               kvx::SQLLiteral(kvx::process::TDeliveryDue::Delivery) + " WHERE Id='E000000021'");
  second_worker();
  EXPECT_EQ(mails_to_client(), 2);
  EXPECT_EQ(Col("E000000021", "Delivery_Due"), "0");
}

TEST_F(EmissionTest, OtherRowsAreNotTakenAndDueRowsAreTakenBeforeTheLimit) {
  // Statuses and types outside the queue, and 600 rows waiting for a retry
  // that must not take the places of the one due row.
  em::QueueSale(sql_, Db(), "E000000007", em::IncomeIni("A", "7"));
  sql_.ExecSQL("INSERT INTO " + E("electronic_invoice") +
               " (Id, Company, Type_Code, Status) VALUES ('X000000001','C01','ECfdi33In',9), "
               "('X000000002','C01','ECfdiRet',10), ('X000000003','C01','ECfdi33In',70)");
  std::string values;
  for (int i = 0; i < 600; ++i)
    values += std::string(values.empty() ? "" : ",") + "('W" + std::to_string(100000000 + i) +
              "','C01','ECfdi33In',10,DATE_ADD(NOW(), INTERVAL 1 HOUR))";
  sql_.ExecSQL("INSERT INTO " + E("electronic_invoice") + " (Id, Company, Type_Code, Status, Next_Retry) VALUES " +
               values);
  Run();
  EXPECT_EQ(gSends.load(), 1);
  EXPECT_EQ(Col("E000000007", "Status"), "70");
  EXPECT_EQ(Col("X000000001", "Status"), "9");
  EXPECT_EQ(Col("X000000002", "Status"), "10");
}

TEST_F(EmissionTest, TestingValuesAndTaxDigitsAreWrittenBackToTheRow) {
  Seed(std::string(kDbConfig) + "Testing=TRUE\r\nFixTaxDecimals=true\r\n");
  const std::string ini = em::IncomeIni("A", "8", {IniSet("Receptor", "Rfc", "XAXX010101000"),
                                                   IniSet("Concepto1", "ImpuestosTraslado1TasaOCuota", "0.16"),
                                                   IniSet("Concepto2", "ImpuestosTraslado1TasaOCuota", "0.16"),
                                                   IniSet("Impuestos", "ImpuestosTraslado1TasaOCuota", "0.16")});
  em::QueueSale(sql_, Db(), "E000000008", ini);
  Run();
  const std::string id = "E000000008";
  EXPECT_EQ(Col(id, "Status"), "70");
  EXPECT_EQ(Col(id, "Sender_TaxId"), "EKU9003173C9");
  EXPECT_EQ(Col(id, "Receptor_TaxId"), "EKU9003173C9");
  const std::string stored = Col(id, "Source_Text");
  EXPECT_EQ(stored.find("XAXX010101000"), std::string::npos);
  EXPECT_EQ(stored.find("=0.16\r\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("Fecha=2024-03-15"), std::string::npos);
}

// The installed print meets a lost link at its first statement: that is no
// failed print of a stamped document, so the run ends with the delivery
// owed, and the next run delivers the document with its PDF.
TEST_F(EmissionTest, ALinkLostInThePrintLeavesTheDeliveryOwedToTheNextRun) {
  zzz::test::print::AttachDefaultCfdiTemplate(sql_, Db(), em::kCompany);
  kvx::process::printing::InstallCfdiPrintStep();
  em::QueueSale(sql_, Db(), "E000000040", em::IncomeIni("A", "40"));
  {
    zzz::test::LostLinkAt lose(session_.KVXDatabase(), "/*CreateCFDIPDFXLS_File*/");
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&session_);
    p.Send = &CountingSend;
    EXPECT_THROW(p.Execute_Bulk(), dac::EDBConnectionError);
    EXPECT_TRUE(lose.Happened());
  }
  EXPECT_EQ(Col("E000000040", "Status"), "70");
  EXPECT_NE(Col("E000000040", "Delivery_Due"), "0");
  EXPECT_TRUE(front_->Mails().empty());

  Run();
  EXPECT_EQ(gSends.load(), 1) << "stamped once";
  EXPECT_EQ(Col("E000000040", "Delivery_Due"), "0");
  EXPECT_EQ(Col("E000000040", "Last_Status_Info").find("CreateCFDIPDFXLS_File"), std::string::npos)
      << Col("E000000040", "Last_Status_Info");
  const auto mails = front_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(mails[0]["FileAttachments"].size(), 2u);
  EXPECT_TRUE(mails[0]["FileAttachments"][0]["FileName"].get<std::string>().ends_with(".pdf"));
}

// The printing unit's steps installed: the mail names the related document
// by its stored series and number, and a payment section header written
// without its number reaches the builder numbered.
TEST_F(EmissionTest, InstalledPrintStepsAddTheRelatedBlockAndNumberPaymentSections) {
  auto& steps = kvx::process::emission::EmissionSteps();
  auto printer = steps.CreateCFDIPDFXLS_File;
  kvx::process::printing::InstallCfdiPrintStep();
  steps.CreateCFDIPDFXLS_File = printer;
  Seed(std::string(kDbConfig) + "FixPaymentSupplementLabels=true\r\n");
  const std::string related = "6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
  const std::string g = "`" + Db().Global() + "`.";
  sql_.ExecSQL("DELETE FROM " + g + "sat_tiporelacion");
  sql_.ExecSQL("INSERT INTO " + g + "sat_tiporelacion (Id, c_TipoRelacion, Descripcion) VALUES ('04', '04', "
               "'Sustitución de los CFDI previos')");
  sql_.ExecSQL("INSERT INTO " + E("electronic_invoice") +
               " (Id, Company, Type_Code, Serie, Number, UUID, Status) VALUES ('E000000030', 'C01', 'ECfdi33In', "
               "'A', 15, " + kvx::SQLLiteral(related) + ", 70)");
  em::QueueSale(sql_, Db(), "E000000031",
                em::IncomeIni("A", "31", {IniSet("CfdiRelacionados", "TipoRelacion", "04"),
                                          IniSet("CfdiRelacionado1", "UUID", related)}) +
                    "[PagosDoctoRelacionado]\r\nIdDocumento=x\r\n");
  Run();
  EXPECT_EQ(Col("E000000031", "Status"), "70") << Col("E000000031", "Last_Status_Info");
  auto mails = front_->Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0]["Body"].get<std::string>().find("\r\n  CFDIS Relacionados\r\n        04 Sustitución de los CFDI "
                                                     "previos:\r\n        A-15 " + related + "\r\n"),
            std::string::npos)
      << mails[0]["Body"];
  const std::string ini = Col("E000000031", "Source_Text");
  EXPECT_NE(ini.find("[PagosDoctoRelacionado1.1]"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("[PagosDoctoRelacionado]"), std::string::npos);
}

TEST_F(EmissionTest, ClientHooksRunForTheirEntitiesOnlyWhenInstalled) {
  struct Case {
    const char* name;
    std::string lists;  // global parameters
    bool installed;
    std::string mail_to, note;
  };
  const Case cases[] = {
      {"entity in the first list, hook installed: its INI text is used",
       "[processCfdi32Emission]\r\nDrovaneEntities=otra; ent0000001\r\nTrenmorEntities=ent0000001\r\n", true,
       "drovane@example.com", ""},
      {"entity in the second list, hook not installed: named, INI text unchanged",
       "[processCfdi32Emission]\r\nTrenmorEntities=ent0000001\r\n", false, "cliente@example.com",
       "Taddon_Trenmor_In1.Execute no disponible"},
      {"entity in no list: no hook", "[processCfdi32Emission]\r\nDrovaneEntities=otra\r\n", true,
       "cliente@example.com", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(kDbConfig);
    front_->Clear();
    session_.ParametersGlobalSet(c.lists);
    auto& steps = kvx::process::emission::EmissionSteps();
    steps.DrovaneActualizaIn1 = nullptr;
    steps.TrenmorIn1Execute = nullptr;
    if (c.installed) {
      steps.DrovaneActualizaIn1 = [](kvx::TKVXUserSession&, const std::string& company, const std::string& ini) {
        return ini + "[eMail]\r\nSendTo=drovane@example.com\r\nSendSubject=" + company + "\r\n";
      };
    }
    em::QueueSale(sql_, Db(), "E000000009", em::IncomeIni("A", "9"));
    Run();
    EXPECT_EQ(Col("E000000009", "Status"), "70");
    auto mails = front_->Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["ToMultiple"], c.mail_to);
    if (c.mail_to == "drovane@example.com") {
      EXPECT_EQ(mails[0]["Subject"], "C01") << "the hook is given the row's company";
      EXPECT_NE(Col("E000000009", "Source_Text").find("drovane@example.com"), std::string::npos);
    }
    const std::string info = Col("E000000009", "Last_Status_Info");
    if (c.note.empty()) {
      EXPECT_EQ(info.find("Taddon_"), std::string::npos) << info;
    } else {
      EXPECT_NE(info.find(c.note), std::string::npos) << info;
    }
  }
  session_.ParametersGlobalSet("");
}

TEST_F(EmissionTest, ARefusalWithoutAlertRecipientsSendsNothing) {
  Seed("[processCfdi32Emission]\r\nAddPDF_to_OutboxResult=true\r\n");
  em::QueueSale(sql_, Db(), "E000000010", em::IncomeIni("A", "10"));
  Run(&Refusal);
  EXPECT_EQ(Col("E000000010", "Status"), "9");
  EXPECT_TRUE(front_->Mails().empty());
  EXPECT_EQ(front_->DebugRecords().size(), 1u) << "the attempt is recorded whatever its outcome";
}

// An account whose user and password are one or two characters: such a
// secret is masked where the provider exchange names it, and never blotted
// out of ordinary text, on the refusal's path (Last_Status, the failure
// report) as on a later step's (Last_Status_Info).
void ShortAccountRefusal(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  ++gSends;
  answer.PACRequest = "<timbrar><usuario>" + request.User + "</usuario><password>" + request.Password +
                      "</password></timbrar>";
  answer.PACResponse = "<fault>Error de datos at origen</fault>";
  answer.Codigo = "301";
  answer.Mensaje = "Error de datos at origen";
}

TEST_F(EmissionTest, AShortAccountIsMaskedByNameAndOrdinaryTextKept) {
  sql_.ExecSQL("UPDATE " + E("legal_entities") + " SET PAC_User='at', PAC_Password='de'");
  em::QueueSale(sql_, Db(), "E000000021", em::IncomeIni("A", "21"));
  Run(&ShortAccountRefusal);
  EXPECT_EQ(Col("E000000021", "Status"), "9");
  EXPECT_EQ(Col("E000000021", "Last_Status"), "Error de datos at origen");
  const std::string report = Col("E000000021", "XML");
  EXPECT_NE(report.find("Mensaje:Error de datos at origen"), std::string::npos) << report.substr(0, 300);
  EXPECT_NE(report.find("<usuario>*****</usuario><password>*****</password>"), std::string::npos) << report;

  em::QueueSale(sql_, Db(), "E000000022", em::IncomeIni("A", "22"));
  platform::ArmFault(platform::FaultPoint::WriteFile, 1);
  Run();
  platform::DisarmAllFaults();
  EXPECT_EQ(Col("E000000022", "Status"), "70");
  const std::string info = Col("E000000022", "Last_Status_Info");
  // "create" holds the user "at": the error text stays as written.
  EXPECT_NE(info.find("DeliverCfdi: Error: Cannot create file"), std::string::npos) << info;
  EXPECT_EQ(info.find("*****"), std::string::npos) << info;
}

// A refused source-status update and a refused note say which step failed
// and the server's reason, never the statement.
TEST_F(EmissionTest, StatementErrorsNameTheStepAndTheReason) {
  struct DropTriggers {
    dac::TUniConnection& sql;
    std::string sale, notes;
    ~DropTriggers() {
      sql.ExecSQL("DROP TRIGGER IF EXISTS " + sale);
      sql.ExecSQL("DROP TRIGGER IF EXISTS " + notes);
    }
  } drop{sql_, E("refuse_source"), E("refuse_notes")};
  sql_.ExecSQL("CREATE TRIGGER " + drop.sale + " BEFORE UPDATE ON " + E("purchases_sales_master") +
               " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'source refused'");
  em::QueueSale(sql_, Db(), "E000000023", em::IncomeIni("A", "23"));
  Run();
  EXPECT_EQ(Col("E000000023", "Status"), "70");
  const std::string info = Col("E000000023", "Last_Status_Info");
  EXPECT_NE(info.find("UpdateSourceStatus: Error: "), std::string::npos) << info;
  EXPECT_NE(info.find("source refused"), std::string::npos) << info;
  EXPECT_EQ(info.find("SQL:"), std::string::npos) << info;
  EXPECT_EQ(info.find(Db().Entity()), std::string::npos) << info;

  // The source status stays owed, alone: the next run writes it again, and
  // its note again.
  EXPECT_EQ(Col("E000000023", "Delivery_Due"), "4");
  sql_.ExecSQL("CREATE TRIGGER " + drop.notes + " BEFORE UPDATE ON " + E("electronic_invoice") +
               " FOR EACH ROW BEGIN IF NEW.Last_Status_Info LIKE '%source refused%' THEN SIGNAL SQLSTATE '45000' "
               "SET MESSAGE_TEXT = 'notes refused'; END IF; END");
  TProcessCfdiEmission p;
  p.SetKVXUserSession(&session_);
  p.Send = &CountingSend;
  try {
    p.Execute_Bulk();
    ADD_FAILURE() << "a note that cannot be written ends the run";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("notes refused"), std::string::npos) << what;
    EXPECT_EQ(what.find("SQL:"), std::string::npos) << what;
  }
  EXPECT_EQ(Col("E000000023", "Status"), "70");
  EXPECT_EQ(Col("E000000023", "Delivery_Due"), "4");
}

TEST(EmissionIniFixes, TaxRateDigitsAndTestValues) {
  using kvx::process::emission::FixTaxDecimals;
  struct Case {
    const char* name;
    std::string ini, section, key, expected;
  };
  const Case cases[] = {
      {"short rate padded", "[Concepto1]\r\nCantidad=1\r\nImpuestosTraslado1TasaOCuota=0.16\r\n", "Concepto1",
       "ImpuestosTraslado1TasaOCuota", "0.160000"},
      {"withholding padded, blanks trimmed",
       "[Concepto1]\r\nCantidad=1\r\nImpuestosRetencion2TasaOCuota= 0.1 \r\n", "Concepto1",
       "ImpuestosRetencion2TasaOCuota", "0.100000"},
      {"long rate left", "[Concepto1]\r\nCantidad=1\r\nImpuestosTraslado1TasaOCuota=0.1066667\r\n", "Concepto1",
       "ImpuestosTraslado1TasaOCuota", "0.1066667"},
      {"empty rate left", "[Concepto1]\r\nCantidad=1\r\nImpuestosTraslado2TasaOCuota=\r\n", "Concepto1",
       "ImpuestosTraslado2TasaOCuota", ""},
      {"first concept's quantity with a comma counts",
       "[Concepto1]\r\nCantidad=1,000\r\nImpuestosTraslado1TasaOCuota=0.08\r\n", "Concepto1",
       "ImpuestosTraslado1TasaOCuota", "0.080000"},
      {"concepts stop at the first without quantity",
       "[Concepto1]\r\nCantidad=1\r\n[Concepto2]\r\nCantidad= \r\n[Concepto3]\r\nCantidad=1\r\n"
       "ImpuestosTraslado1TasaOCuota=0.16\r\n",
       "Concepto3", "ImpuestosTraslado1TasaOCuota", "0.16"},
      {"document taxes padded", "[Concepto1]\r\nCantidad=1\r\n[Impuestos]\r\nImpuestosTraslado3TasaOCuota=0.5\r\n",
       "Impuestos", "ImpuestosTraslado3TasaOCuota", "0.500000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvx::ReadIniTextValue(FixTaxDecimals(c.ini), c.section, c.key, "<absent>"), c.expected);
  }
  const std::string t = kvx::process::emission::ApplyTestingValues(
      "[Comprobante]\r\nFecha=2020-01-01T00:00:00\r\nSerie=A\r\n[Emisor]\r\nRFC=AAA010101AAA\r\n",
      kvx::EncodeDateTime(2024, 5, 6, 7, 8, 9));
  EXPECT_EQ(kvx::ReadIniTextValue(t, "Comprobante", "Fecha", ""), "2024/05/06T07:08:09");
  EXPECT_EQ(kvx::ReadIniTextValue(t, "Comprobante", "Serie", ""), "A");
  EXPECT_EQ(kvx::ReadIniTextValue(t, "Emisor", "RFC", ""), "EKU9003173C9");
  EXPECT_EQ(kvx::ReadIniTextValue(t, "Receptor", "RFC", ""), "EKU9003173C9");
}

// The emission on the ReachCore test key, its provider played on loopback by
// tests/support/peers/soap_peer.py.
class EmissionReachCoreTest : public EmissionTest {
 protected:
  static void SetUpTestSuite() {
    EmissionTest::SetUpTestSuite();
    peer_ = zzz::test::SoapPeer::StartNew("reach-emission");
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    EmissionTest::TearDownTestSuite();
  }
  void SetUp() override {
    EmissionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(peer_ != nullptr, "python3 with ssl and openssl for the SOAP peer");
    Seed(kDbConfig, "reachTest");
    ServerIni(60000);
    peer_->Script(nlohmann::json::object());
    peer_->ClearRequests();
  }
  void ServerIni(long timeout_ms) {
    zzz::test::WriteFile(dir_ + "server.ini",
                         "[EMail]\r\nFrom_EMail=facturas@example.com\r\n" + peer_->ServerIni(timeout_ms));
  }
  // The stamping requests the peer took.
  int StampRequests() {
    int n = 0;
    for (const auto& r : peer_->Requests())
      if (r["op"] == "EmitirComprobante") ++n;
    return n;
  }

  static zzz::test::SoapPeer* peer_;
};

zzz::test::SoapPeer* EmissionReachCoreTest::peer_ = nullptr;

TEST_F(EmissionReachCoreTest, StampedDocumentIsStoredValidAgainstTheSchemas) {
  em::QueueSale(sql_, Db(), "E000000101", em::IncomeIni("R", "101"));
  Run();
  const std::string id = "E000000101";
  ASSERT_EQ(Col(id, "Status"), "70") << Col(id, "Last_Status");
  EXPECT_EQ(Col(id, "Sat_Pac_Cfdi"), "reachTest");
  const std::string xml = Col(id, "XML");
  EXPECT_EQ(Col(id, "UUID"),
            kvx::XmlAttrValueOrEmpty("UUID", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", xml)));
  EXPECT_EQ(peer_->Requests().back()["key"], em::kPacPassword) << "the account's password is its API key";
  ExpectValidCfdi33(xml);
}

// The provider stamps, but its answer comes after the time-out: the row
// waits with its sealed document, and the next run sends that same document,
// whose stamp the provider answers again ("307"): one stamp, stored.
TEST_F(EmissionReachCoreTest, StampAfterTheTimeOutIsStoredByTheNextRunWithoutASecondStamp) {
  ServerIni(zzz::test::kLateTimeOutMs);
  const int seals = peer_->Seals();
  peer_->Script({{"stamp", "late"}, {"delay", zzz::test::kLateAnswerSeconds}});
  em::QueueSale(sql_, Db(), "E000000102", em::IncomeIni("R", "102"));
  Run();
  const std::string id = "E000000102";
  EXPECT_EQ(Col(id, "Status"), "12");
  EXPECT_NE(Col(id, "Last_Status_Info").find("Reintento: 999 Error Exception SOAP time-out"), std::string::npos)
      << Col(id, "Last_Status_Info");
  const std::string sealed = Col(id, "XML");
  peer_->Script(nlohmann::json::object());
  Run();
  ASSERT_EQ(Col(id, "Status"), "70") << Col(id, "Last_Status");
  EXPECT_EQ(StampRequests(), 2);
  EXPECT_EQ(peer_->Seals(), seals + 1) << "one document, one stamp";
  const auto requests = peer_->Requests();
  EXPECT_EQ(requests[0]["comprobante"], requests[1]["comprobante"]) << "the same sealed document went again";
  const std::string first_uuid =
      peer_->UuidOfSeal(kvx::XmlAttrValueOrEmpty("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", sealed)));
  ASSERT_FALSE(first_uuid.empty());
  EXPECT_EQ(Col(id, "UUID"), first_uuid) << "the stamp given before the time-out";
  EXPECT_EQ(kvx::XmlAttrValueOrEmpty("UUID", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", Col(id, "XML"))),
            first_uuid);
}

TEST_F(EmissionReachCoreTest, PreviouslyStampedWithoutTheStampIsRefusedAndNeverSentAgain) {
  peer_->Script({{"stamp", "307"}});
  em::QueueSale(sql_, Db(), "E000000103", em::IncomeIni("R", "103"));
  Run();
  const std::string id = "E000000103";
  EXPECT_EQ(Col(id, "Status"), "9");
  EXPECT_NE(Col(id, "Last_Status").find("<Code>307</Code>"), std::string::npos) << Col(id, "Last_Status");
  Run();
  Run();
  EXPECT_EQ(StampRequests(), 1);
  EXPECT_EQ(Col(id, "Status"), "9");
}

// A provider that repeats the key it was sent, in every form, in its stamps,
// refusals and faults: nothing of the account, the key or its password is
// stored, posted, mailed or logged.
TEST_F(EmissionReachCoreTest, NoCredentialInAnyRowRecordMailOrLogWhenTheProviderEchoesThem) {
  std::string logged;
  {
    zzz::test::EventLogLines log;
    const char* modes[] = {"stamp", "fault", "307", "partial", "http500"};
    int n = 110;
    for (const char* mode : modes) {
      SCOPED_TRACE(mode);
      peer_->Script({{"stamp", mode}, {"echo", true}});
      const std::string id = "E000000" + std::to_string(++n);
      em::QueueSale(sql_, Db(), id, em::IncomeIni("R", std::to_string(n)));
      Run();
      // A stamp is stored, an answer without one refused; an HTTP error
      // page leaves the outcome unknown, so the row waits for its retry.
      const std::string expected = std::string(mode) == "stamp" ? "70" : std::string(mode) == "http500" ? "12" : "9";
      EXPECT_EQ(Col(id, "Status"), expected) << Col(id, "Last_Status");
    }
    logged = log.Text();
  }
  ASSERT_EQ(StampRequests(), 5);
  EXPECT_NE(AllText("electronic_invoice").find("Comprobante rechazado"), std::string::npos);
  EXPECT_NE(Col("E000000112", "Last_Status").find("con la clave *****"), std::string::npos)
      << "the fault repeated the key, masked: " << Col("E000000112", "Last_Status");
  const std::string everything = AllText("electronic_invoice") + AllText("purchases_sales_master") + AllPosted() +
                                 logged;
  ASSERT_FALSE(front_->Mails().empty());
  zzz::test::ExpectNoSecret(everything, {em::kPacUser, em::kPacPassword, "12345678a"},
                            {csd_.key_xml_base64.substr(0, 40), "<RSAKeyValue>",
                             BasicLogin(em::kPacUser, em::kPacPassword)});
}

}  // namespace

namespace {

// The emission on the ExpideTuFactura and FacturadorElectronico test keys,
// each provider played on loopback by tests/support/peers/soap_peer.py. The
// account is the installation's, from "server.ini".
struct ProviderCase {
  const char* pac;
  const char* mode;
  const char* op;  // the stamping operation the peer records
  const char* script_key;
  nlohmann::json refusal;
};

void PrintTo(const ProviderCase& c, std::ostream* os) { *os << c.pac; }

constexpr char kProviderUser[] = "usuario-cuenta-4410";
constexpr char kProviderPassword[] = "Cuenta&<PAC> \"7'+/!";

class EmissionProviderTest : public EmissionTest, public ::testing::WithParamInterface<ProviderCase> {
 protected:
  void SetUp() override {
    EmissionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    peer_ = zzz::test::SoapPeer::StartNew(std::string(GetParam().mode) + "-emission", GetParam().mode);
    ZZZ_REQUIRE(peer_ != nullptr, "python3 with ssl and openssl for the SOAP peer");
    Seed(kDbConfig, GetParam().pac);
    ServerIni(60000);
  }
  void TearDown() override {
    delete peer_;
    peer_ = nullptr;
    EmissionTest::TearDown();
  }
  void ServerIni(long timeout_ms) {
    const bool xpd = std::string(GetParam().mode) == "xpd";
    zzz::test::WriteFile(dir_ + "server.ini",
                         "[EMail]\r\nFrom_EMail=facturas@example.com\r\n" +
                             (xpd ? peer_->XpdServerIni(kProviderUser, kProviderPassword, timeout_ms)
                                  : peer_->DotNetServerIni(kProviderUser, kProviderPassword, timeout_ms)));
  }
  void Script(const nlohmann::json& answer, bool echo = false) {
    peer_->Script({{GetParam().script_key, answer}, {"echo", echo}});
  }
  int StampRequests() {
    int n = 0;
    for (const auto& r : peer_->Requests())
      if (r["op"] == GetParam().op) ++n;
    return n;
  }

  zzz::test::SoapPeer* peer_ = nullptr;
};

TEST_P(EmissionProviderTest, StampedDocumentIsStoredValidAgainstTheSchemas) {
  em::QueueSale(sql_, Db(), "E000000201", em::IncomeIni("P", "201"));
  Run();
  const std::string id = "E000000201";
  ASSERT_EQ(Col(id, "Status"), "70") << Col(id, "Last_Status");
  EXPECT_EQ(Col(id, "Sat_Pac_Cfdi"), GetParam().pac);
  const std::string xml = Col(id, "XML");
  EXPECT_EQ(Col(id, "UUID"),
            kvx::XmlAttrValueOrEmpty("UUID", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", xml)));
  ExpectValidCfdi33(xml);
}

// The provider stamps, but its answer comes after the time-out: the next run
// sends the same sealed document and stores the stamp it gave.
TEST_P(EmissionProviderTest, StampAfterTheTimeOutIsStoredByTheNextRunWithoutASecondStamp) {
  ServerIni(zzz::test::kLateTimeOutMs);
  peer_->Script({{GetParam().script_key, {{"mode", "late"}}}, {"delay", zzz::test::kLateAnswerSeconds}});
  em::QueueSale(sql_, Db(), "E000000202", em::IncomeIni("P", "202"));
  Run();
  const std::string id = "E000000202";
  EXPECT_EQ(Col(id, "Status"), "12");
  EXPECT_NE(Col(id, "Last_Status_Info").find("Reintento: 999 Error Exception SOAP time-out"), std::string::npos)
      << Col(id, "Last_Status_Info");
  const std::string sealed = Col(id, "XML");
  Script(nlohmann::json::object());
  Run();
  ASSERT_EQ(Col(id, "Status"), "70") << Col(id, "Last_Status");
  EXPECT_EQ(StampRequests(), 2);
  EXPECT_EQ(peer_->Seals(), 1) << "one document, one stamp";
  const std::string first_uuid =
      peer_->UuidOfSeal(kvx::XmlAttrValueOrEmpty("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", sealed)));
  ASSERT_FALSE(first_uuid.empty());
  EXPECT_EQ(Col(id, "UUID"), first_uuid) << "the stamp given before the time-out";
}

// A provider that repeats the account it was sent, in every form, in its
// stamps and refusals: nothing of it, nor the key, is stored, posted, mailed
// or logged.
TEST_P(EmissionProviderTest, NoAccountInAnyRowRecordMailOrLogWhenTheProviderEchoesIt) {
  std::string logged;
  {
    zzz::test::EventLogLines log;
    Script(nlohmann::json::object(), true);
    em::QueueSale(sql_, Db(), "E000000211", em::IncomeIni("P", "211"));
    Run();
    EXPECT_EQ(Col("E000000211", "Status"), "70") << Col("E000000211", "Last_Status");
    Script(GetParam().refusal, true);
    em::QueueSale(sql_, Db(), "E000000212", em::IncomeIni("P", "212"));
    Run();
    EXPECT_EQ(Col("E000000212", "Status"), "9") << Col("E000000212", "Last_Status");
    logged = log.Text();
  }
  ASSERT_EQ(StampRequests(), 2);
  const std::string everything = AllText("electronic_invoice") + AllText("purchases_sales_master") + AllPosted() +
                                 logged;
  ASSERT_FALSE(front_->Mails().empty());
  zzz::test::ExpectNoSecret(everything, {kProviderUser, kProviderPassword, "12345678a"},
                            {csd_.key_xml_base64.substr(0, 40), "<RSAKeyValue>"});
}

INSTANTIATE_TEST_SUITE_P(
    Providers, EmissionProviderTest,
    ::testing::Values(ProviderCase{"xpdTest", "xpd", "timbrar", "xpd_stamp",
                                   {{"codigo", "505"}, {"mensaje", "Sello invalido"}, {"timbre", "none"}}},
                      ProviderCase{"dotNET01", "dotnet", "obtenerTimbrado", "dn_stamp", {{"mode", "errores"}}}),
    [](const ::testing::TestParamInfo<ProviderCase>& info) { return std::string(info.param.mode); });

}  // namespace
