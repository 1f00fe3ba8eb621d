// The client hooks installed in their callers and run by them against the
// test MariaDB: the emission stamps a Trenmor document corrected, valid
// against the tax authority's schema and sealed over xsltproc's original
// string, and a refused document put back in the queue builds the same
// text.
#include "addons/KVX.ClientHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SoapPeer.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

namespace em = zzz::test::emission;
using zzz::test::IniRemove;
using zzz::test::IniSet;

// A send function for Run, used in place of the provider of the company's key; the tests expect
// Status 70 for a good document sent through it.
void Stamp(const cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer) {
  cfdi::emision::StampSealedCfdi33(request, answer);
}
// The refusing counterpart of Stamp: it ignores the request and fills in only an error code and
// message, after which the tests expect Status 9.
void Refuse(const cfdi::TSolicitudCrearCfdi&, cfdi::TPACRespuestaTimbrado& answer) {
  answer.Codigo = "301";
  answer.Mensaje = "XML mal formado";
}

// A test calls Seed, queues documents, calls Run and reads the results back with Col or Value.
// Everything a run needs besides the database (server.ini, the work folders, the front end) is set
// up per test in a temporary folder or a member.
class ClientHooks : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    ZZZ_REQUIRE_PROGRAM("xsltproc");
    ZZZ_REQUIRE_PROGRAM("xmllint");
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(process::emission::kCertificateKeyIndex);
    dir_ = zzz::test::MakeTempDir("client-hooks") + "/";
    std::filesystem::create_directories(dir_ + "tmp");
    zzz::test::WriteFile(dir_ + "server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n");
    // The directories are filled in before the controller's address goes to the session below.
    controller_.ConfigDirectory = dir_;
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    // Points the session's REST client at the recording front end held by this fixture, so those
    // requests stay inside the test.
    session_.RestClient().SetHost(front_.Url());
    // Emptied before installing, so the test starts from the installed hooks alone, whatever steps
    // were set earlier in the program.
    process::emission::EmissionSteps() = {};
    InstallClientHooks();
  }
  void TearDown() override {
    process::emission::EmissionSteps() = {};
    session_.ParametersGlobalSet("");
  }

  // The database settings go both to SeedEntity and to the session, so the two hold the same text;
  // the global settings go to the session only. Tests call it before queueing documents.
  void Seed(const std::string& db_config, const std::string& global_config) {
    em::SeedEntity(sql_, Db(), csd_, db_config);
    session_.ParametersDatabaseSet(db_config);
    session_.ParametersGlobalSet(global_config);
  }
  // `send` null: the provider of the company's key.
  void Run(process::emission::TSendFn send = nullptr) {
    // A new process object for each run, so a second run takes nothing over from the first except
    // what is in the database and the session.
    process::emission::TProcessCfdiEmission p;
    p.SetKVXUserSession(&session_);
    if (send) p.Send = send;
    // OK is expected even when documents are refused: a document's failure shows in its own Status
    // columns, not in the result of the bulk run.
    EXPECT_EQ(p.Execute_Bulk(), "OK");
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL(sql);
    q.Open();
    // A missing row gives a marker text and a NULL gives an empty string, so a wrong Id cannot
    // pass for an empty column.
    return q.IsEmpty() ? "<no row>" : q.Fields(0).IsNull() ? "" : q.Fields(0).AsString();
  }
  std::string Col(const std::string& id, const std::string& column) {
    return Value("SELECT " + column + " FROM " + E("electronic_invoice") + " WHERE Id=" + SQLLiteral(id));
  }
  static std::string Sat(const std::string& path) { return zzz::test::SatDir() + "/sitio_internet/cfd/" + path; }

  // The stamped CFDI valid against the schemas, its seal the certificate's
  // signature over xsltproc's original string.
  void ExpectValidAndSealed(const std::string& xml) {
    const std::string scratch = zzz::test::MakeTempDir("client-hooks-check") + "/";
    // A small schema that only imports the two real ones, so a single xmllint call knows both the
    // CFDI namespace and that of the fiscal stamp inside it. With --nonet nothing is fetched from
    // the network.
    zzz::test::WriteFile(scratch + "cfdi.xsd",
                         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:import "
                         "namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" + Sat("3/cfdv33.xsd") +
                         "\"/><xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" schemaLocation=\"" +
                         Sat("TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd") + "\"/></xs:schema>");
    zzz::test::WriteFile(scratch + "doc.xml", xml);
    auto valid = zzz::test::RunCommand(
        {"xmllint", "--noout", "--nonet", "--schema", scratch + "cfdi.xsd", scratch + "doc.xml"}, "", true);
    EXPECT_EQ(valid.status, 0) << valid.out;
    auto cadena =
        zzz::test::RunCommand({"xsltproc", Sat("3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt"), scratch + "doc.xml"});
    // Fatal, since the signature check needs this output; it leaves only this helper, and the
    // calling test goes on with its own checks.
    ASSERT_EQ(cadena.status, 0) << cadena.out;
    // The search is limited to the opening tag of the root element, so the seal comes from the
    // document itself and not from an attribute of the stamp nested in it.
    const std::string sello = XmlAttrValueOrEmpty("Sello", XmlTextBetween("<cfdi:Comprobante", ">", xml));
    // The public key is taken from the certificate seeded for the company, not from the XML, so a
    // document sealed with another key fails. The DER file becomes a PEM key, which then verifies
    // the decoded seal over the original string with SHA-256.
    zzz::test::WriteFile(scratch + "cert.der", platform::Base64Decode(csd_.certificate_base64));
    auto pub = zzz::test::RunCommand(
        {"openssl", "x509", "-inform", "DER", "-in", scratch + "cert.der", "-pubkey", "-noout"});
    zzz::test::WriteFile(scratch + "pub.pem", pub.out);
    zzz::test::WriteFile(scratch + "sig.bin", platform::Base64Decode(sello));
    zzz::test::WriteFile(scratch + "cadena.txt", cadena.out);
    auto verify = zzz::test::RunCommand({"openssl", "dgst", "-sha256", "-verify", scratch + "pub.pem", "-signature",
                                         scratch + "sig.bin", scratch + "cadena.txt"},
                                        "", true);
    EXPECT_NE(verify.out.find("Verified OK"), std::string::npos) << verify.out;
    std::filesystem::remove_all(scratch);
  }

  em::RecordingFrontEnd front_;
  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  std::string dir_;
  // Declared before session_, which keeps working with it by address; reverse destruction order
  // ends the session first.
  TKVXServerController controller_;
  TKVXUserSession session_;
};

// An invoice and a credit note of the principal company, each with what the
// corrections put right.
TEST_F(ClientHooks, TrenmorDocumentsAreStampedCorrectedAndRebuiltAlike) {
  // PUE=C30| lists the spelling to be replaced by PUE. The document says "c 30" and is still
  // expected to match, so case and blanks must not count.
  Seed("[addon_Trenmor_In1]\r\nPUE=C30|\r\nPrincipalCompany=C01\r\nRangoImpuestos=0.05\r\n",
       "[processCfdi32Emission]\r\nTrenmorEntities=ent0000001\r\n");
  // Leaves one known item, LAP-01, with its own product key. The first concept names it and must
  // take over 43211503; the second names NUEVO-1, which is not in the table.
  sql_.ExecSQL("DELETE FROM " + E("items"));
  sql_.ExecSQL("INSERT INTO " + E("items") +
               " (Id, Company, Item_Number, Description, SAT_ClaveProdServ_Id) VALUES ('IT00000001', 'C01', 'LAP-01', "
               "'Computadora', '43211503')");
  // Each edit spoils one field and most have a matching check below: "T01 " must become 01, and
  // the customs number "4738 0001234" must become "18  47  4738  0001234".
  const std::vector<zzz::test::IniEdit> corrections = {
      IniSet("Comprobante", "MetodoPago", "c 30"),
      IniSet("Comprobante", "FormaPago", "T01 "),
      IniSet("Comprobante", "Descuento", "100"),
      IniSet("Comprobante", "Total", "1520.67"),
      IniSet("Emisor", "Estado", "cdmx"),
      IniSet("Concepto1", "ClaveProdServ", "01-01-01-01"),
      IniSet("Concepto1", "Descuento", "100"),
      IniSet("Concepto1", "InformacionAduaneraNumeroPedimento", "4738 0001234"),
      IniSet("Concepto1", "ConceptoTexto2", "LAP-01"),
      IniSet("Concepto2", "ClaveProdServ", "01010101"),
      IniSet("Concepto2", "ConceptoTexto2", "NUEVO-1"),
      IniSet("Impuestos", "TotalImpuestosTrasladados", "224.00"),
      IniSet("Impuestos", "ImpuestosTraslado1Importe", "224.00"),
      IniSet("Extras", "ExtrasTexto1", "nota"),
  };
  // The credit note carries the same spoiled fields plus negative amounts. Its subtotal of -1500
  // must come out as 1500, while the discount stays positive at 100.
  std::vector<zzz::test::IniEdit> credit = corrections;
  credit.insert(credit.end(), {IniSet("Comprobante", "TipoDeComprobante", "E"),
                               IniSet("Comprobante", "SubTotal", "-1500"), IniSet("Concepto1", "Importe", "-1000"),
                               IniSet("Concepto1", "Cantidad", "-2")});
  em::QueueSale(sql_, Db(), "E000000001", em::IncomeIni("A", "1", corrections));
  em::QueueSale(sql_, Db(), "E000000002", em::IncomeIni("NC", "2", credit), "ECfdi33Eg");

  // Refused by the provider, then put back in the queue: the hook meets its
  // own output and changes nothing.
  Run(&Refuse);
  // Taken after the refusal, so these are the corrected texts the first run stored; they are what
  // the second run must reproduce.
  const std::string invoice = Col("E000000001", "Source_Text"), note = Col("E000000002", "Source_Text");
  ASSERT_EQ(Col("E000000001", "Status"), "9");
  ASSERT_EQ(Col("E000000002", "Status"), "9");
  // Back to the queued status, with the retry time cleared so that no waiting period applies to
  // the second run.
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Status=10, Next_Retry=NULL");
  Run(&Stamp);
  for (const char* id : {"E000000001", "E000000002"}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(Col(id, "Status"), "70") << Col(id, "Last_Status_Info");
    EXPECT_EQ(Col(id, "Source_Text"), std::string(id) == "E000000001" ? invoice : note);
    const std::string xml = Col(id, "XML");
    ExpectValidAndSealed(xml);
    EXPECT_NE(xml.find("MetodoPago=\"PUE\""), std::string::npos);
    EXPECT_NE(xml.find("FormaPago=\"01\""), std::string::npos);
    EXPECT_NE(xml.find("NumeroPedimento=\"18  47  4738  0001234\""), std::string::npos);
    EXPECT_NE(xml.find("ClaveProdServ=\"43211503\""), std::string::npos) << "the known item's key";
    // The first concept's 1000 less its discount of 100 gives a base of 900, and at a rate of 0.16
    // the tax is 144. The credit note reaches the same figures from -1000.
    EXPECT_NE(xml.find("Base=\"900\""), std::string::npos);
    EXPECT_NE(xml.find("Importe=\"144\""), std::string::npos);
  }
  EXPECT_NE(invoice.find("ExtrasTexto01=nota"), std::string::npos);
  // The item number closes the description once. As the second run's text equals this one, running
  // the hook again must not append it a second time.
  EXPECT_NE(invoice.find("Descripcion=Computadora port\xC3\xA1til LAP-01\r\n"), std::string::npos);
  EXPECT_NE(note.find("SubTotal=1500\r\n"), std::string::npos);
  // Two documents name the new item and each is processed twice, yet exactly one row may be added.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("items") + " WHERE Company='C01' AND Item_Number='NUEVO-1'"), "1");
}

// A customs number with a letter beyond ASCII is counted and laid out by
// characters: the stored text stays UTF-8, and the invoice queued behind it
// is stamped in the same run.
TEST_F(ClientHooks, ACustomsNumberWithAnEnyeStopsNoOtherDocument) {
  Seed("[addon_Trenmor_In1]\r\nRangoImpuestos=0\r\n", "[processCfdi32Emission]\r\nTrenmorEntities=ent0000001\r\n");
  // The number has 11 characters but 12 bytes, as the letter takes two in UTF-8. The literal is
  // split after the escape because a hex escape would swallow the digits that follow.
  em::QueueSale(sql_, Db(), "E000000021",
                em::IncomeIni("A", "21", {IniSet("Concepto1", "InformacionAduaneraNumeroPedimento", "1\xC3\xB1" "345678901")}));
  em::QueueSale(sql_, Db(), "E000000022", em::IncomeIni("A", "22"));
  Run(&Stamp);
  // Grouped by characters, four and then seven: 1, the letter, 3 and 4, then 5678901. Counting
  // bytes would shift the split by one or reject the length.
  EXPECT_NE(Col("E000000021", "Source_Text").find("InformacionAduaneraNumeroPedimento=18  47  1\xC3\xB1" "34  5678901\r\n"),
            std::string::npos)
      << Col("E000000021", "Source_Text");
  // Only leaving the queue is required of this document, not whether it was stamped or refused;
  // the one behind it must reach 70.
  EXPECT_NE(Col("E000000021", "Status"), "10");
  EXPECT_EQ(Col("E000000022", "Status"), "70") << Col("E000000022", "Last_Status_Info");
}

// A setting that does not read fails each document naming it, rather than
// leaving it queued to fail again on every run.
TEST_F(ClientHooks, AnUnreadableToleranceRefusesTheDocumentNamingIt) {
  Seed("[addon_Trenmor_In1]\r\nRangoImpuestos=X\r\n", "[processCfdi32Emission]\r\nTrenmorEntities=ent0000001\r\n");
  em::QueueSale(sql_, Db(), "E000000003", em::IncomeIni("A", "3"));
  // Read before the run, to show that a refused document keeps its text exactly as queued.
  const std::string stored = Col("E000000003", "Source_Text");
  // The stamping send function is used here, so a refusal can only come from before the sending
  // step.
  Run(&Stamp);
  EXPECT_EQ(Col("E000000003", "Status"), "9");
  EXPECT_EQ(Col("E000000003", "Source_Text"), stored);
  // Both status columns are joined, so the message naming the setting and its value may stand in
  // either.
  EXPECT_NE((Col("E000000003", "Last_Status") + Col("E000000003", "Last_Status_Info")).find("RangoImpuestos: \"X\""),
            std::string::npos)
      << Col("E000000003", "Last_Status");
}

// The Drovane data reaching the ReachCore provider, played on loopback.
class ClientHooksReachCore : public ClientHooks {
 protected:
  // One peer serves the whole suite. These static functions hide the base's instead of overriding
  // them, so the base's must be called by name, first here and last in TearDownTestSuite.
  static void SetUpTestSuite() {
    ClientHooks::SetUpTestSuite();
    peer_ = zzz::test::SoapPeer::StartNew("reach-hooks");
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
    ClientHooks::TearDownTestSuite();
  }
  void SetUp() override {
    ClientHooks::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The peer is null when it could not be started, and the lines below dereference it.
    ZZZ_REQUIRE(peer_ != nullptr, "python3 with ssl and openssl for the SOAP peer");
    // Replaces the whole file written by the base SetUp, which is why the EMail section is
    // repeated in front of the peer's own settings.
    zzz::test::WriteFile(dir_ + "server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n" + peer_->ServerIni());
    // The peer is shared between tests, so its script and recorded requests are reset; otherwise a
    // test would count the stamps of an earlier one.
    peer_->Script(nlohmann::json::object());
    peer_->ClearRequests();
  }
  static zzz::test::SoapPeer* peer_;
};
zzz::test::SoapPeer* ClientHooksReachCore::peer_ = nullptr;

TEST_F(ClientHooksReachCore, InvoicesAndCreditNotesCarryTheirPolicyAndBank) {
  const std::string config =
      "[addon_drovane_reachcore]\r\nAccountKey1=CTA1\r\nCurrency1=MXN01\r\nBankName1=BANCO UNO\r\n"
      "Agreement1=1234567\r\nAccount1=012180001234567891\r\n";
  // Called directly rather than through Seed, because this test passes a further argument,
  // reachTest; the two session settings that Seed would make follow by hand.
  em::SeedEntity(sql_, Db(), csd_, config, "reachTest");
  session_.ParametersDatabaseSet(config);
  // The entity is in both lists, so the hooks of both clients apply to the same documents.
  session_.ParametersGlobalSet("[processCfdi32Emission]\r\nDrovaneEntities=ent0000001\r\nTrenmorEntities=ent0000001\r\n");
  for (const char* t : {"contacts_legal_entities", "group_codes"}) sql_.ExecSQL("DELETE FROM " + E(t));
  // The sale's group code G1 leads to the item CTA1, which equals AccountKey1 in the settings, and
  // its currency MXN01 equals Currency1; together they select the bank data numbered 1.
  sql_.ExecSQL("INSERT INTO " + E("group_codes") + " (Id, Item) VALUES ('G1', 'CTA1')");
  sql_.ExecSQL("INSERT INTO " + E("contacts_legal_entities") +
               " (Company, Id, Name, User_Field1) VALUES ('C01', 'CT1', 'Cliente', 'REF-77')");
  // From the Id E000000011 it takes folio 11 (the characters from position 8) and the sales row
  // S000000011, the same Id with its first letter exchanged. The user fields hold an ampersand,
  // quotes and angle brackets to exercise the escaping.
  auto queue = [&](const std::string& id, const std::string& type, const std::string& type_code) {
    em::QueueSale(sql_, Db(), id,
                  em::IncomeIni("D", id.substr(8), {IniSet("Comprobante", "TipoDeComprobante", type),
                                                    IniSet("Comprobante", "Tipo", "U-"),
                                                    IniSet("Comprobante", "FolioInterno", id)}),
                  type_code);
    sql_.ExecSQL("UPDATE " + E("purchases_sales_master") +
                 " SET User_Group_Code1='G1', Customer_Supplier_Contact_Legal_Entity_Id='CT1', Currency_Id='MXN01', "
                 "User_Field3='P&1 \"A\"', User_Field4='2026-01-01', User_Field5='2026-12-31', "
                 "User_Field6='Nota <1>' WHERE Id=" + SQLLiteral("S" + id.substr(1)));
  };
  queue("E000000011", "I", "ECfdi33In");
  queue("E000000012", "E", "ECfdi33Eg");
  // No send function is given, so the documents take the process's own route to the provider,
  // which is the peer here.
  Run();
  // The peer records every operation it is asked for; only the stamping calls are kept.
  std::vector<nlohmann::json> stamps;
  for (const auto& r : peer_->Requests())
    if (r["op"] == "EmitirComprobante") stamps.push_back(r);
  // Fatal, because the two stamps are indexed below.
  ASSERT_EQ(stamps.size(), 2u);
  for (const auto& r : stamps) {
    const std::string custom = r["custom"];
    // Without a schema xmllint checks only that the custom data parses, which an unescaped
    // ampersand or angle bracket would break.
    auto parsed = zzz::test::RunCommand({"xmllint", "--noout", "-"}, custom, true);
    EXPECT_EQ(parsed.status, 0) << custom << parsed.out;
    EXPECT_NE(custom.find("POLIZA=\"P&amp;1 &quot;A&quot;\""), std::string::npos) << custom;
    // Name, agreement and account come from the settings; REF-77 comes from User_Field1 of the
    // sale's contact CT1.
    EXPECT_NE(custom.find("<BANCO NOMBRE=\"BANCO UNO\" CIE=\"1234567\" REF=\"REF-77\" TRASN=\"012180001234567891\" />"),
              std::string::npos)
        << custom;
  }
  EXPECT_EQ(stamps[0]["property"]["Value"], "FACTURA");
  EXPECT_EQ(stamps[1]["property"]["Value"], "NOTA DE CREDITO");
  EXPECT_EQ(Col("E000000011", "Status"), "70");
  EXPECT_EQ(Col("E000000011", "Last_Status_Info").find("Taddon_"), std::string::npos) << Col("E000000011", "Last_Status_Info");
}

}  // namespace
}  // namespace kvx::addons
