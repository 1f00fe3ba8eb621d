// Received CFDI checked, classified and completed on the test MariaDB, with
// documents sealed and stamped in the test: by an issuer and a provider of a
// test authority the certificates folder trusts, or with the tax
// authority's test seal certificate, whose chain it does not. Then one
// folder of hostile files through the whole road: upload, loading,
// validation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "core/KVX.CodePage.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/inbox/processCfdi32Validation.h"
#include "process/inbox/processCfdi33Validation.h"
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "support/DbFaultSweep.h"
#include "support/HttpPeer.h"
#include "support/SealedCfdi.h"
#include "support/TestPeers.h"
#include "support/SessionValue.h"
#include "support/TestSession.h"
#include "support/UnprivilegedReads.h"

namespace {

namespace fs = std::filesystem;
namespace rc = zzz::test::received;
using kvx::SQLLiteral;

// The clock `seconds` ahead of the real one.
struct LaterClock : kvx::TKVXClock {
  explicit LaterClock(double seconds) : seconds(seconds) {}
  double seconds;
  // A TDateTime counts days, so the seconds are divided by 86400: 61 seconds add about 0.0007. The
  // offset is added at each call, so this clock still runs and does not stand at one instant.
  kvx::TDateTime Now() override { return kvx::Now() + seconds / 86400.0; }
};

const std::string kOurs = "URE180429TM6";     // C01, the default receiver
const std::string kIssuer = "EKU9003173C9";   // C02, the default issuer

// Each test gets its own folder, certificates, server controller and session, and works through
// rows: Received() stores one, Validate() runs both processes over the queue, Outcome() reads what
// they left. The controller is declared before the session that is given its address, so the
// session is destroyed first.
class CfdiValidationTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base only returns from the base's own SetUp. Without this
    // line the rest would run with no database.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    ZZZ_REQUIRE_PROGRAM("openssl");
    ASSERT_TRUE(pki.ok());
    dir = zzz::test::MakeTempDir("validation") + "/";
    certs = dir + "certs/";
    fs::create_directories(certs + "SAT Root");
    // The test authority's root goes where the trusted roots are looked for. Documents sealed by
    // an issuer of this authority therefore pass the chain check, and those sealed with
    // rc::TestCsd() fail it.
    fs::copy_file(pki.roots + "/ca.cer", certs + "SAT Root/ca.cer");
    provider = rc::PkiProvider(pki);
    // The provider's certificate is stored under its number, the name by which the validation
    // finds it. The issuer's is not stored at all: a CFDI carries that one inside itself.
    zzz::test::WriteFile(certs + provider.number + ".cer", provider.cer);
    issuer = rc::PkiIssuer(pki);
    maker = std::make_unique<rc::SealedCfdiMaker>(issuer, provider);
    // No repository is ever reached unless a test names one.
    ServerIni("[SatCertificates]\nFtpServer=127.0.0.1:9\nHttpsServer=https://127.0.0.1:9\n");
    controller.ConfigDirectory = dir;
    controller.CertificatesDirectory = certs;
    controller.TempDirectory = dir;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // The bulk runs take whatever waits in the tables, so rows left from before would be validated
    // along with those of the test, and their fixed ids would clash.
    for (const char* table : {"files_inbox", "attachments", "electronic_invoice", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    // C03 has an RFC that is on neither side of a default document. It serves the cases where the
    // CFDI does not belong to the company.
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno'," + SQLLiteral(kOurs) +
         "),('C02','Dos'," + SQLLiteral(kIssuer) + "),('C03','Tres','AAA010101AAA')");
    // Taken once, so that all the documents of a test carry the same date and the stored DateTime
    // can be compared with it.
    fecha = rc::FreshFecha();
  }

  void ServerIni(const std::string& sat) { zzz::test::WriteFile(dir + "server.ini", sat); }
  // A failed ASSERT here returns from Exec only. The calling test is marked as failed but goes on
  // to its next line.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }
  rc::Cfdi Spec() const {
    rc::Cfdi d;
    d.fecha = fecha;
    return d;
  }
  // A received row as the loading leaves it.
  void Received(const std::string& id, const std::string& company, const std::string& source_text,
                const std::string& code = "ECfdi33?R", int status = 10) {
    // Only the identity, the code, the status and the source are filled in. The header columns
    // stay null, so any value found in them later was put there by the validation. The source text
    // may be plain XML or Base64 after the "(B64)" mark; the tests use both.
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[Unique_Id],"
         "[Source_Type],[Source_Text]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(code) + "," + SQLLiteral(status) + "," +
         SQLLiteral(id) + ",'File'," + SQLLiteral(source_text) + ")");
  }
  // Each version has its own process, and each takes the rows of its own code: a row seeded as
  // ECfdi33?R is left alone by the 3.2 run, and the reverse. "OK" is the result of the run as a
  // whole; a refused document shows in its row, not here.
  void Validate() {
    kvx::process::inbox::TProcessCfdi33Validation v33;
    v33.SetKVXUserSession(&session);
    EXPECT_EQ(v33.Execute_Bulk(), "OK");
    kvx::process::inbox::TProcessCfdi32Validation v32;
    v32.SetKVXUserSession(&session);
    EXPECT_EQ(v32.Execute_Bulk(), "OK");
  }
  // "Type_Code|Status|Last_Status" of a row.
  std::string Outcome(const std::string& id) {
    // CONCAT gives null as soon as one argument is null, hence the IFNULL: a row nobody has
    // touched reads "ECfdi33?R|10|" and not null.
    return Value("SELECT CONCAT([Type_Code],'|',[Status],'|',IFNULL([Last_Status],'')) FROM "
                 "*database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id));
  }

  zzz::test::TestPki pki;
  rc::Signer issuer, provider;
  // A pointer, because the maker needs both signers and they exist only after SetUp has made them.
  std::unique_ptr<rc::SealedCfdiMaker> maker;
  std::string dir, certs, fecha;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
};

// This tests the maker and not the validation. The other tests read an error as a finding about
// the document, which holds only if the untouched documents are valid by the authority's own
// schema and original string.
TEST_F(CfdiValidationTest, TheMadeDocumentsAreRealCfdi) {
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  const std::string sat = zzz::test::SatDir() + "/sitio_internet/cfd/";
  // The document and its stamp belong to two namespaces with a schema each, while xmllint is given
  // a single one. This wrapper imports both from the local copy, and --nonet keeps xmllint from
  // fetching anything.
  zzz::test::WriteFile(dir + "all.xsd",
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" + sat +
                           "3/cfdv33.xsd\"/><xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
                           "schemaLocation=\"" + sat + "TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd\"/></xs:schema>");
  const std::string xml = maker->Make(Spec());
  zzz::test::WriteFile(dir + "doc.xml", xml);
  auto r = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", dir + "all.xsd", dir + "doc.xml"}, "", true);
  EXPECT_EQ(r.status, 0) << r.out;
  // The seal is over the official original string.
  auto cadena = zzz::test::RunCommand({"xsltproc", sat + "3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt", dir + "doc.xml"});
  ASSERT_EQ(cadena.status, 0);
  // The signature covers exact bytes, so the output of xsltproc is written as it came. One added
  // line end would make the verification fail.
  zzz::test::WriteFile(dir + "cadena.txt", cadena.out);
  zzz::test::WriteFile(dir + "issuer.cer", issuer.cer);
  // The Sello attribute is Base64 text; openssl dgst wants the raw signature bytes.
  zzz::test::WriteFile(dir + "sello.bin", kvx::Base64DecodeBytes(rc::Attr(xml, "Sello")));
  // openssl dgst -verify takes a public key, not a certificate, so the key is first extracted from
  // the issuer's DER file.
  auto key = zzz::test::RunCommand({"openssl", "x509", "-inform", "DER", "-in", dir + "issuer.cer", "-pubkey", "-noout"});
  zzz::test::WriteFile(dir + "pub.pem", key.out);
  auto verify = zzz::test::RunCommand(
      {"openssl", "dgst", "-sha256", "-verify", dir + "pub.pem", "-signature", dir + "sello.bin", dir + "cadena.txt"}, "",
      true);
  EXPECT_EQ(verify.status, 0) << verify.out;
}

// The code depends on the document's type and on the side the company is on: an income is
// ECfdi33In for its issuer and ECfdi33InR for its receiver. A transfer is ECfdi33TrR on both
// sides, and even on neither, whereas an income of neither side keeps the provisional ECfdi33?R.
// When the company is both issuer and receiver, the issuer's code wins.
TEST_F(CfdiValidationTest, ClassifiedByTypeAndSide) {
  struct Case {
    const char* what;
    std::string company, tipo, emisor, receptor;
    std::string outcome;  // Type_Code|Status|Last_Status
  } cases[] = {
      {"income received", "C01", "I", kIssuer, kOurs, "ECfdi33InR|70|OK"},
      {"income issued", "C02", "I", kIssuer, kOurs, "ECfdi33In|70|OK"},
      {"credit note received", "C01", "E", kIssuer, kOurs, "ECfdi33EgR|70|OK"},
      {"payroll received", "C01", "N", kIssuer, kOurs, "ECfdi33NoR|70|OK"},
      {"payment received", "C01", "P", kIssuer, kOurs, "ECfdi33PaR|70|OK"},
      {"payment issued", "C02", "P", kIssuer, kOurs, "ECfdi33Pa|70|OK"},
      {"transfer issued", "C02", "T", kIssuer, kOurs, "ECfdi33TrR|70|OK"},
      {"transfer received", "C01", "T", kIssuer, kOurs, "ECfdi33TrR|70|OK"},
      {"both sides: the issuer's code", "C02", "I", kIssuer, kIssuer, "ECfdi33In|70|OK"},
      {"neither side", "C03", "I", kIssuer, kOurs, "ECfdi33?R|9|CFDI no corresponde a nuestro RFC"},
      {"a transfer of neither side", "C03", "T", kIssuer, kOurs, "ECfdi33TrR|9|CFDI no corresponde a nuestro RFC"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rc::Cfdi d = Spec();
    d.tipo = c.tipo;
    d.emisor_rfc = c.emisor;
    d.receptor_rfc = c.receptor;
    // The folio uses n before it is raised and the id uses it after: the first case is row R1 with
    // folio 100, the second R2 with folio 101.
    d.folio = std::to_string(100 + n);
    const std::string id = "R" + std::to_string(++n);
    Received(id, c.company, "(B64)" + kvx::Base64EncodeBytes(maker->Make(d)));
    Validate();
    // Each case is validated before the next is stored. Earlier rows stand at 70 or 9 by then and
    // are no longer in the queue.
    EXPECT_EQ(Outcome(id), c.outcome);
    // The header is copied whatever the verdict.
    EXPECT_EQ(Value("SELECT CONCAT([Serie],'|',[Folio],'|',[Number],'|',[UUID],'|',[Sender_TaxId],'|',"
                    "[Receptor_TaxId],'|',[Currency_Id],'|',[Total_Amount],'|',[SubTotal],'|',"
                    "DATE_FORMAT([DateTime],'%Y-%m-%dT%H:%i:%s')) FROM *database*.[electronic_invoice] WHERE [Id]=" +
                    SQLLiteral(id)),
              "A|" + d.folio + "|" + d.folio + "|" + d.uuid + "|" + c.emisor + "|" + c.receptor + "|MXN|" +
                  (c.tipo == "I" || c.tipo == "E" || c.tipo == "N" ? "116.0000" : "100.0000") + "|100.0000|" + fecha);
    // This holds for the refused cases too: a foreign RFC is not counted among the errors of the
    // checks. It is a separate refusal, of a document that is itself in order.
    EXPECT_NE(Value("SELECT [Validation] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id))
                  .find("\"Errors\":0"),
              std::string::npos);
  }
  // The taxes of a validated income CFDI come from the detail update, by
  // the tax authority's codes.
  EXPECT_EQ(Value("SELECT [Impuestos_Traslado_IVA] FROM *database*.[electronic_invoice] WHERE [Id]='R1'"), "16");
  EXPECT_EQ(Value("SELECT [MetodoPago] FROM *database*.[electronic_invoice] WHERE [Id]='R1'"), "PUE");
}

// The company's RFC is stored in lower case and the document has it in upper case. A comparison
// that ignores case, as many MariaDB collations do, would accept the pair; the expected answer is
// that the CFDI is not ours.
TEST_F(CfdiValidationTest, ComparesTheRfcExactly) {
  Exec("UPDATE *database*.[legal_entities] SET [Tax_Id]='ure180429tm6' WHERE [Id]='C01'");
  Received("R1", "C01", maker->Make(Spec()));
  Validate();
  EXPECT_EQ(Outcome("R1"), "ECfdi33?R|9|CFDI no corresponde a nuestro RFC");
}

TEST_F(CfdiValidationTest, FailedChecksAreNamed) {
  // Only the issuer changes: the stamp still comes from the trusted provider, so the chain of the
  // seal's certificate is the one check that fails.
  rc::SealedCfdiMaker csd(rc::TestCsd(), provider);
  const std::string good = maker->Make(Spec());
  Received("CSD", "C01", csd.Make(Spec()));
  // The folio is part of the original string. Changing 50 to 51 after sealing leaves a well-formed
  // document whose Sello no longer matches its content.
  Received("ALTERED", "C01", rc::ReplaceOnce(good, "Folio=\"50\"", "Folio=\"51\""));
  // An addenda added after stamping lies outside the seal: still valid, and
  // kept in XML.
  const std::string addenda =
      rc::ReplaceOnce(good, "</cfdi:Comprobante>", "<cfdi:Addenda><x:Pedido xmlns:x=\"urn:x\" n=\"7\"/></cfdi:Addenda></cfdi:Comprobante>");
  Received("ADDENDA", "C01", addenda);
  Validate();
  // The row gets its definite code, ECfdi33InR, although it ends at 9: failed checks do not stop
  // the classification.
  EXPECT_EQ(Outcome("CSD"),
            "ECfdi33InR|9|CFDI con errores: [3] NoCertificado: Certificado del emisor firmado por el SAT");
  EXPECT_EQ(Outcome("ALTERED"), "ECfdi33InR|9|CFDI con errores: [4] Sello: Firmado, CadenaOriginal");
  EXPECT_EQ(Outcome("ADDENDA"), "ECfdi33InR|70|OK");
  EXPECT_NE(Value("SELECT [XML] FROM *database*.[electronic_invoice] WHERE [Id]='ADDENDA'").find("x:Pedido"),
            std::string::npos);
}

TEST_F(CfdiValidationTest, AMissingStampCertificateComesFromTheRepository) {
  const std::string py = zzz::test::PythonWithModule("pyftpdlib");
  ZZZ_REQUIRE(!py.empty(), "python3-pyftpdlib");
  // SetUp put this certificate in place. With it gone, the validation has to fetch it before it
  // can check the stamp.
  fs::remove(certs + provider.number + ".cer");
  const std::string root = zzz::test::MakeTempDir("satftp");
  const std::string folder = root + "/Certificados/FEA/" + cfdi::sellado::SatCertificateFolderPath(provider.number);
  fs::create_directories(folder);
  zzz::test::WriteFile(folder + provider.number + ".cer", provider.cer);
  const int port = zzz::test::FreeLoopbackPort();
  zzz::test::BackgroundProcess ftp;
  ASSERT_TRUE(ftp.Start({py, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root}));
  // Start() does not wait for the server to listen. Validating before the port answers would fail
  // for a reason that has nothing to do with the certificate.
  ASSERT_TRUE(zzz::test::WaitForPort(port));
  // The HTTPS address still leads nowhere, so the certificate can come only through FTP, which is
  // enabled here with FtpFallback.
  ServerIni("[SatCertificates]\nFtpServer=127.0.0.1:" + std::to_string(port) +
            "\nHttpsServer=https://127.0.0.1:9\nFtpFallback=true\n");
  Received("R1", "C01", maker->Make(Spec()));
  Validate();
  EXPECT_EQ(Outcome("R1"), "ECfdi33InR|70|OK");
  // The fetched certificate stays in the folder under its number, byte for byte, where SetUp had
  // put it before.
  EXPECT_EQ(zzz::test::ReadFile(certs + provider.number + ".cer"), provider.cer);
}

// Each row has one peculiarity and is named after it. All are stored first and validated in a
// single pass, so this also shows that a row which fails does not keep those after it from being
// processed.
TEST_F(CfdiValidationTest, TheQueueAndTheRowsThatCannotPass) {
  const std::string good = maker->Make(Spec());
  rc::Cfdi long_serie = Spec();
  // One character over the limit of 25 that the expected message names.
  long_serie.serie = std::string(26, 'S');
  long_serie.uuid = "BBBBBBBB-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
  Received("LATER", "C01", good);
  // The row is at status 10 like the others, but its next attempt is due far in the future, so the
  // queue must pass over it.
  Exec("UPDATE *database*.[electronic_invoice] SET [Next_Retry]='2999-01-01' WHERE [Id]='LATER'");
  // The code is already a definite one. Status 10 alone does not put a row in the queue; it also
  // needs the provisional code.
  Received("ISSUEDPAY", "C01", good, "ECfdi33Pa");
  Received("FROMXML", "C01", "");
  // With an empty Source_Text the document is taken from the XML column. V32EMPTY has neither and
  // is refused as empty.
  Exec("UPDATE *database*.[electronic_invoice] SET [XML]=" + SQLLiteral(good) + " WHERE [Id]='FROMXML'");
  Received("DOCTYPE", "C01", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + good);
  // A date of the right form that does not exist. The change also breaks the seal, so only the
  // start of the error text is compared below, and DateTime must stay null instead of taking some
  // nearby day.
  Received("FECHA", "C01", rc::ReplaceOnce(good, "Fecha=\"" + fecha, "Fecha=\"2021-02-30T10:00:00"));
  Received("LONG", "C01", maker->Make(long_serie));
  Received("NOTCFDI", "C01", "<factura/>");
  Received("V32", "C01", rc::Cfdi32({}), "ECfdi32?R");
  rc::Cfdi32Spec transfer;
  transfer.tipo = "traslado";
  Received("V32TR", "C01", rc::Cfdi32(transfer), "ECfdi32?R");
  Received("V32ISS", "C02", rc::Cfdi32({}), "ECfdi32?R");
  Received("V32EMPTY", "C01", "", "ECfdi32?R");
  Received("V32BAD", "C01", "<cfdi:Comprobante version=\"3.2\">", "ECfdi32?R");
  Validate();
  EXPECT_EQ(Outcome("LATER"), "ECfdi33?R|10|");
  EXPECT_EQ(Outcome("ISSUEDPAY"), "ECfdi33Pa|10|");
  EXPECT_EQ(Outcome("FROMXML"), "ECfdi33InR|70|OK");
  EXPECT_EQ(Outcome("DOCTYPE"), "ECfdi33?R|9|Error al cargar el documento: DOCTYPE no permitido");
  EXPECT_EQ(Outcome("FECHA").substr(0, 31), "ECfdi33InR|9|CFDI con errores: ");
  EXPECT_EQ(Value("SELECT IFNULL([DateTime],'none') FROM *database*.[electronic_invoice] WHERE [Id]='FECHA'"), "none");
  EXPECT_EQ(Outcome("LONG"), "ECfdi33InR|9|Error: el valor de Serie pasa de 25 caracteres");
  // A value too long for its column is not cut to fit: the header is left unwritten and the row
  // names the field.
  EXPECT_EQ(Value("SELECT IFNULL([Serie],'none') FROM *database*.[electronic_invoice] WHERE [Id]='LONG'"), "none");
  EXPECT_EQ(Outcome("NOTCFDI").substr(0, 12), "ECfdi33?R|9|");
  // The 3.2 sample carries no real seal.
  EXPECT_EQ(Outcome("V32").substr(0, 31), "ECfdi32InR|9|CFDI con errores: ");
  // A 3.2 transfer keeps the provisional code, unlike a 3.3 one, which becomes ECfdi33TrR.
  EXPECT_EQ(Outcome("V32TR").substr(0, 30), "ECfdi32?R|9|CFDI con errores: ");
  EXPECT_EQ(Outcome("V32ISS").substr(0, 30), "ECfdi32In|9|CFDI con errores: ");
  EXPECT_EQ(Outcome("V32EMPTY"), "ECfdi32?R|9|Except: Load Xml: el documento está vacío");
  EXPECT_EQ(Outcome("V32BAD"), "ECfdi32?R|9|Error al cargar el documento: documento incompleto");
  // Nothing at 9 is taken again.
  Exec("UPDATE *database*.[electronic_invoice] SET [Last_Status]='seen' WHERE [Status]=9");
  // The refused rows were marked 'seen' just before. If this second pass took any of them, it
  // would write its own reason over the mark and the count would not be 0.
  Validate();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Status]=9 AND [Last_Status]<>'seen'"),
            "0");
}

// A failure of the server's own, not the document's: the statements that
// failed and the link that was lost leave no verdict, and a verdict that
// could not be stored says so.
class CfdiValidationFaultTest : public CfdiValidationTest {
 protected:
  void TearDown() override {
    // Faults are disarmed first, because the base's TearDown may use the database and must not
    // meet one that a test left armed.
    platform::DisarmAllFaults();
    controller.SetClock(kvx::SystemClock());
    CfdiValidationTest::TearDown();
  }

  // Two valid CFDI 3.3 (an income and a payment) and one valid CFDI 3.2, as
  // the loading leaves them.
  void Seed() {
    // The detail tables are emptied too: State() counts the detail lines by row id, and the ids
    // are the same in each round, so lines of an earlier round would be counted again.
    for (const char* table : {"electronic_invoice", "electronic_invoice_detail", "electronic_invoice_pago_master",
                              "electronic_invoice_cfdis_relacionados"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    rc::Cfdi income = Spec(), payment = Spec();
    income.folio = "101";
    payment.tipo = "P";
    payment.folio = "102";
    payment.uuid = "DDDDDDDD-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
    rc::Cfdi32Spec v32;
    v32.fecha = fecha;
    // Made once per test and reused in each round. Sealing is slow, and the same bytes each time
    // make the states of different rounds comparable.
    if (docs.empty()) docs = {maker->Make(income), maker->Make(payment), maker->Make32(v32)};
    Received("R33I", "C01", "(B64)" + kvx::Base64EncodeBytes(docs[0]));
    Received("R33P", "C01", "(B64)" + kvx::Base64EncodeBytes(docs[1]));
    Received("R32", "C01", "(B64)" + kvx::Base64EncodeBytes(docs[2]), "ECfdi32?R");
  }
  // Both queues; what a pass raises (a lost link) ends it, as it ends a
  // worker's.
  void Pass() {
    // An exception in the 3.3 run also skips the 3.2 run, so R32 may simply still be waiting
    // afterwards. The EXPECTs inside Validate() still count: a failure that does not raise must be
    // told in the row, while the run itself returns "OK".
    try {
      Validate();
    } catch (const std::exception&) {
    }
  }
  // A row as the checks leave it: outcome, verdict kept or not, header and
  // detail lines.
  std::string State(const std::string& id) {
    // CONCAT_WS leaves out null arguments, which would shift the fields, so each column that can
    // be null gets a placeholder. An untouched row reads "ECfdi33?R|10||-|-|0": no reason, no
    // verdict, no Serie, no detail lines.
    return Value("SELECT CONCAT_WS('|',[Type_Code],[Status],IFNULL([Last_Status],''),IF([Validation] IS NULL,'-','v'),"
                 "IFNULL([Serie],'-'),(SELECT COUNT(*) FROM *database*.[electronic_invoice_detail] d WHERE "
                 "d.[Electronic_Invoice_Id]=e.[Id])) FROM *database*.[electronic_invoice] e WHERE [Id]=" +
                 SQLLiteral(id));
  }
  std::map<std::string, std::string> States() {
    std::map<std::string, std::string> out;
    for (const char* id : {"R33I", "R33P", "R32"}) out[id] = State(id);
    return out;
  }

  std::vector<std::string> docs;
};

TEST_F(CfdiValidationFaultTest, ALostLinkLeavesTheRowsWaitingForTheNextPass) {
  Seed();
  const auto seeded = States();
  Validate();
  const auto clean = States();
  // The undisturbed result is the yardstick for the sweep, so it must itself be a full success.
  // Otherwise a round could match it and still prove nothing.
  for (const auto& [id, state] : clean) ASSERT_NE(state.find("|70|OK|v|"), std::string::npos) << id << " " << state;
  const int losses = zzz::test::SweepLostLinks(session, [&] { Seed(); }, [&] { Pass(); }, [&] {
    // Each row was validated whole or not at all, never refused.
    for (const auto& [id, state] : States())
      EXPECT_TRUE(state == clean.at(id) || state == seeded.at(id)) << id << ": " << state;
    // A second pass must finish whatever the lost link left waiting, and must not change the rows
    // that were already done.
    Pass();
    EXPECT_EQ(States(), clean);
  });
  // Without this, a sweep that never cut the link would pass with no check made.
  EXPECT_GT(losses, 10);
}

TEST_F(CfdiValidationFaultTest, ARefusedStatementIsTheDatabasesFailureNeverTheDocuments) {
  Seed();
  const auto seeded = States();
  // One undisturbed pass serves twice: its database calls are counted to tell the sweep where to
  // inject, and the states it leaves are the clean ones.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Validate(); });
  const auto clean = States();
  int refused = 0;
  zzz::test::SweepDbFaults(calls, [&] { Seed(); }, [&] { Pass(); }, [&] {
    for (const auto& [id, state] : States()) {
      // Either the fault did not spoil this row or the row was never taken. Any third state must
      // be the database refusal checked below.
      if (state == clean.at(id) || state == seeded.at(id)) continue;
      // Nothing of the check is kept: no verdict, no code, no header, no
      // lines; the reason is the database's.
      const std::string provisional = id == "R32" ? "ECfdi32?R" : "ECfdi33?R";
      const std::string refusal =
          provisional + "|9|Error de la base de datos, la validación no se guardó: injected failure at database ";
      // Status 9 with the code back to the provisional one. The ending "|-|-|0" shows that a
      // verdict, a Serie or detail lines written before the fault did not survive it.
      EXPECT_TRUE(state.starts_with(refusal) && state.ends_with("|-|-|0")) << id << ": " << state;
      ++refused;
    }
  });
  EXPECT_GT(refused, 0);
}

TEST_F(CfdiValidationFaultTest, ACertificateTheServerCannotReadMakesTheRowWait) {
  const std::string roots = certs + "SAT Root", root = roots + "/ca.cer";
  const std::string stamp = certs + provider.number + ".cer";
  // The status stays 10, not 9: the trouble is the server's, so the document is not refused and
  // the row remains in the queue.
  const std::string wait = "|10|En espera: no se pudo leer un certificado del servidor: ";
  struct Case {
    const char* what;
    bool unprivileged;  // a file of mode 0 is unreadable for the server's account only
    // spoil damages the certificates folder and mend undoes it. Both capture the paths by
    // reference, so those strings must outlive the array.
    std::function<void()> spoil, mend;
  } cases[] = {
      {"the roots' folder missing", false, [&] { fs::rename(roots, roots + ".away"); },
       [&] { fs::rename(roots + ".away", roots); }},
      {"a root that cannot be read", true, [&] { fs::permissions(root, fs::perms::none); },
       [&] { fs::permissions(root, fs::perms::owner_read | fs::perms::owner_write); }},
      {"the stamp's certificate that cannot be read", true, [&] { fs::permissions(stamp, fs::perms::none); },
       [&] { fs::permissions(stamp, fs::perms::owner_read | fs::perms::owner_write); }},
      {"a folder in the stamp certificate's place", false,
       [&] {
         fs::rename(stamp, stamp + ".away");
         fs::create_directory(stamp);
       },
       [&] {
         fs::remove(stamp);
         fs::rename(stamp + ".away", stamp);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeding anew drops the retry count and the due time of the previous case, so each case
    // starts from zero and must end at exactly one retry.
    Seed();
    c.spoil();
    {
      zzz::test::UnprivilegedReads unprivileged;
      // The damage is already done at this point, so it is mended before the case is skipped. Left
      // as it is, it would spoil the following cases.
      if (c.unprivileged && !unprivileged.ok()) {
        c.mend();
        continue;  // this account reads every file
      }
      // Only the validation runs with the reduced rights. They end with this block, before the
      // files are mended.
      Validate();
    }
    for (const char* id : {"R33I", "R33P", "R32"}) {
      const std::string state = State(id);
      EXPECT_TRUE(state.starts_with((id == std::string("R32") ? "ECfdi32?R" : "ECfdi33?R") + wait) &&
                  state.ends_with("|-|-|0"))
          << id << ": " << state;
      // One attempt counted and a next one scheduled: "1|1".
      EXPECT_EQ(Value("SELECT CONCAT([Retries],'|',[Next_Retry] IS NOT NULL) FROM *database*.[electronic_invoice] "
                      "WHERE [Id]=" + SQLLiteral(id)),
                "1|1");
    }
    c.mend();
    Validate();  // not due yet
    EXPECT_NE(State("R33I").find(wait), std::string::npos);
    // 61 seconds are enough for the row to be due again, so the first wait is no longer than that.
    // Moving the clock spares the test a real wait.
    LaterClock later(61);
    controller.SetClock(later);
    Validate();
    // The real clock goes back before `later` is destroyed at the end of this round.
    controller.SetClock(kvx::SystemClock());
    for (const auto& [id, state] : States()) EXPECT_NE(state.find("|70|OK|v|"), std::string::npos) << id << " " << state;
  }
  // A certificate that reads but is not the authority's is a finding on the
  // document, as before.
  Seed();
  // Another certificate under the provider's number: the file can be read, so there is nothing to
  // wait for, and the mismatch goes against the document at 9.
  zzz::test::WriteFile(stamp, rc::TestCsd().cer);
  Validate();
  EXPECT_TRUE(State("R33I").starts_with("ECfdi33InR|9|CFDI con errores: ")) << State("R33I");
  EXPECT_TRUE(State("R32").starts_with("ECfdi32InR|9|CFDI con errores: ")) << State("R32");
}

}  // namespace

namespace {

// UTF-16LE with its mark, from UTF-8.
std::string Utf16(const std::string& utf8) {
  // Low byte first, as the mark FF FE announces: Ñ, U+00D1, becomes D1 00. Each character gives
  // exactly one pair of bytes, so the text must stay within U+FFFF.
  std::string out = "\xFF\xFE";
  for (char32_t c : kvx::Utf8ToUtf32(utf8)) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  return rc::ReplaceOnce(std::move(s), from, to);
}

TEST_F(CfdiValidationTest, AFolderOfHostileFilesThroughTheWholeRoad) {
  // A peer that counts every request: nothing may ever reach it.
  std::atomic<int> requests{0};
  zzz::test::HttpPeer<> peer;
  peer.server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("<!ENTITY x \"y\">", "text/plain");
  });
  peer.Start();
  const std::string secret = dir + "secret.txt";
  // It lies outside the inbox. The entity, the schema path and the symbolic link below all point
  // to it.
  zzz::test::WriteFile(secret, "no debe leerse");
  controller.InBoxDirectory = dir + "inbox/";
  // The folders under the inbox are the environment, E1 as given to the session in SetUp, and the
  // company's id.
  const std::string home = dir + "inbox/E1/C01/";
  const std::string verify = home + "VerifyCFDI/";
  fs::create_directories(verify);
  // The limit is 1024 KB. over-size.xml begins with 1100 KB of spaces, so it is over before its
  // valid document even starts.
  session.ParametersDatabaseSet("[processInBox_UploadFiles]\nMaxFileSizeKB=1024\n");

  int serial = 0;
  auto doc = [&]() {
    rc::Cfdi d = Spec();
    // Each call gives a UUID of its own, so no file is a copy of another. The offset keeps the
    // last group at 12 digits: the first is 100000000001.
    d.uuid = "CCCCCCCC-1A2B-4C3D-8E9F-" + std::to_string(100000000000LL + ++serial);
    return maker->Make(d);
  };
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Cuts the declaration off by length, so the maker's output must begin with exactly the text of
  // `decl`.
  auto body = [&](const std::string& xml) { return xml.substr(decl.size()); };
  std::string nested;
  // 100,000 levels, yet only 700,000 bytes, which is under the size limit. The refusal must
  // therefore come from the depth check.
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  for (int i = 0; i < 100000; ++i) nested += "</a>";
  // lol3 would grow to 100 copies of "lol". The refusal names the DOCTYPE, so it does not depend
  // on how far the entities would expand.
  const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                             "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                             "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
                             "<cfdi:Comprobante Version=\"3.3\">&lol3;</cfdi:Comprobante>";
  const std::string good = doc();
  // This must match what the maker writes letter for letter, since the three schema cases replace
  // it. A schema location is only a hint, so those documents stay valid whatever it says.
  const std::string schema_location =
      "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd "
      "http://www.sat.gob.mx/implocal http://www.sat.gob.mx/sitio_internet/cfd/implocal/implocal.xsd\"";
  const std::string refused = "9|Error al cargar el documento: ";
  struct Case {
    // binary.xml is given its length of 16, because its zero bytes would end an ordinary literal.
    // latin1.xml has neither a declaration nor a mark, so its encoding has to be recognised from
    // the bytes.
    std::string name, bytes;
    std::string inbox;    // the inbox row: "Status|Last_Status" (a prefix for "…")
    std::string invoice;  // the received row's "Status|Last_Status", "" none
  } cases[] = {
      {"laughs.xml", laughs, refused + "DOCTYPE no permitido", ""},
      {"xxe-file.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file://" + secret + "\">]><x>&e;</x>",
       refused + "DOCTYPE no permitido", ""},
      {"xxe-url.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"" + peer.Url() + "/e\">]><x>&e;</x>",
       refused + "DOCTYPE no permitido", ""},
      {"bom.xml", "\xEF\xBB\xBF" + doc(), "70|OK", "70|OK"},
      {"utf16.xml", Utf16(body(doc())), "70|OK", "70|OK"},
      {"latin1-declared.xml",
       kvx::Utf8ToAnsi("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body(doc())), "70|OK", "70|OK"},
      {"latin1.xml", kvx::Utf8ToAnsi(body(doc())), "70|OK", "70|OK"},
      {"binary.xml", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), refused + "no es un documento XML (contenido binario)", ""},
      {"truncated.xml", good.substr(0, good.size() / 2), refused + "documento incompleto", ""},
      {"addenda.xml",
       Replace(doc(), "</cfdi:Comprobante>", "<cfdi:Addenda><p n=\"1\"/></cfdi:Addenda></cfdi:Comprobante>"),
       "70|OK", "70|OK"},
      {"garbage.xml", doc() + "basura", refused + "contenido después del elemento raíz", ""},
      {"schema-url.xml", Replace(doc(), schema_location, "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 " + peer.Url() + "/x.xsd\""), "70|OK", "70|OK"},
      {"schema-path.xml", Replace(doc(), schema_location, "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 " + secret + "\""), "70|OK", "70|OK"},
      {"schema-nonsense.xml", Replace(doc(), schema_location, "xsi:schemaLocation=\"::: nada\""), "70|OK", "70|OK"},
      {"nested.xml", nested, refused + "más de 256 niveles de elementos", ""},
      {"over-size.xml", std::string(1100 * 1024, ' ') + good, "9|Error: el archivo mide …", ""},
      {"fac'tura \\ \"1\".xml", doc(), "70|OK", "70|OK"},
  };
  for (const Case& c : cases) {
    zzz::test::WriteFile(verify + c.name, c.bytes);
    // The upload leaves alone a file changed a moment ago, as its sender may still be writing it.
    // These are set back 60 seconds to count as finished; fresh.xml keeps its present time and
    // must not be taken.
    fs::last_write_time(verify + c.name, fs::file_time_type::clock::now() - std::chrono::seconds(60));
  }
  fs::create_symlink(secret, verify + "link.xml");
  // Opening a pipe that has no writer blocks the reader. An upload that opened it like an ordinary
  // file would hang here.
  ASSERT_EQ(mkfifo((verify + "fifo.xml").c_str(), 0600), 0);
  zzz::test::WriteFile(verify + "fresh.xml", doc());  // still being written

  kvx::process::inbox::TprocessInBox_UploadFiles upload;
  upload.SetKVXUserSession(&session);
  kvx::process::inbox::TprocessInBoxValidation_SendToEInvoice load;
  load.SetKVXUserSession(&session);
  // The order matters: the upload turns files into inbox rows, the loading turns those into
  // received rows, and the validation takes these. The results are not compared here; the rows
  // are, below.
  upload.Execute_Bulk();
  load.Execute_Bulk();
  Validate();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string where = " FROM *database*.[files_inbox] WHERE [File_Name]=" + SQLLiteral(c.name);
    // Exactly one row per file, found under its exact name. This matters most for the name with a
    // quote, a backslash and double quotes in it.
    EXPECT_EQ(Value("SELECT COUNT(*)" + where), "1");
    const std::string inbox = Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status],''))" + where);
    // "…" takes three bytes in UTF-8. An expected text that ends with it is compared only up to
    // there, because the message goes on with the measured size.
    if (c.inbox.size() >= 3 && c.inbox.compare(c.inbox.size() - 3, 3, "…") == 0) {
      EXPECT_EQ(inbox.substr(0, c.inbox.size() - 3), c.inbox.substr(0, c.inbox.size() - 3));
    } else {
      EXPECT_EQ(inbox, c.inbox);
    }
    const std::string invoice =
        Value("SELECT CONCAT(e.[Status],'|',IFNULL(e.[Last_Status],'')) FROM *database*.[electronic_invoice] e "
              "JOIN *database*.[files_inbox] f ON f.[Id]=e.[Source_Id] WHERE f.[File_Name]=" + SQLLiteral(c.name));
    EXPECT_EQ(invoice, c.invoice.empty() ? "<none>" : c.invoice);
  }
  // The addenda and the original encodings' text are kept as decoded UTF-8.
  EXPECT_NE(Value("SELECT e.[XML] FROM *database*.[electronic_invoice] e JOIN *database*.[files_inbox] f ON "
                  "f.[Id]=e.[Source_Id] WHERE f.[File_Name]='latin1.xml'")
                .find("UNIVERSIDAD ROBOTICA ESPAÑOLA"),
            std::string::npos);
  for (const char* kind : {"link.xml", "fifo.xml"})
    EXPECT_EQ(Value(std::string("SELECT [Status] FROM *database*.[files_inbox] WHERE [File_Name]='") + kind + "'"), "9");
  EXPECT_EQ(requests.load(), 0);
  EXPECT_EQ(zzz::test::ReadFile(secret), "no debe leerse");
  // What is left: the fresh file where it was; the refused ones, unchanged,
  // in UploadRejected; nothing else anywhere.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dir + "inbox/")) {
    // is_directory() follows links, so a link to a folder would be skipped as a folder without the
    // second condition.
    if (e.is_directory() && !e.is_symlink()) continue;
    std::string name = e.path().lexically_relative(home).string();
    // A refused file is kept as "<row id>_<name>".
    if (name.rfind("UploadRejected/", 0) == 0) name = "UploadRejected/" + name.substr(name.find('_') + 1);
    left.push_back(name);
  }
  // The order in which a directory is listed is not defined, so both lists are sorted before they
  // are compared.
  std::sort(left.begin(), left.end());
  // Only files stopped by the upload itself are kept here. Those refused later for their content,
  // such as laughs.xml, were already taken in and leave no file behind.
  EXPECT_EQ(left, (std::vector<std::string>{"UploadRejected/fifo.xml", "UploadRejected/link.xml",
                                            "UploadRejected/over-size.xml", "VerifyCFDI/fresh.xml"}));
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(dir)) outside.push_back(e.path().filename().string());
  std::sort(outside.begin(), outside.end());
  // The temporary directory is this same folder, so a work file left by any of the steps would
  // show up in the list.
  EXPECT_EQ(outside, (std::vector<std::string>{"certs", "inbox", "secret.txt", "server.ini"}));
}

}  // namespace
