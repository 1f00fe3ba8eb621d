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
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "core/KVX.CodePage.h"
#include "platform/Data.UniQuery.h"
#include "process/inbox/processCfdi32Validation.h"
#include "process/inbox/processCfdi33Validation.h"
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "support/HttpPeer.h"
#include "support/SealedCfdi.h"
#include "support/TestPeers.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
namespace rc = zzz::test::received;
using kvx::SQLLiteral;

const std::string kOurs = "URE180429TM6";     // C01, the default receiver
const std::string kIssuer = "EKU9003173C9";   // C02, the default issuer

class CfdiValidationTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    ZZZ_REQUIRE_PROGRAM("openssl");
    ASSERT_TRUE(pki.ok());
    dir = zzz::test::MakeTempDir("validation") + "/";
    certs = dir + "certs/";
    fs::create_directories(certs + "SAT Root");
    fs::copy_file(pki.roots + "/ca.cer", certs + "SAT Root/ca.cer");
    provider = rc::PkiProvider(pki);
    zzz::test::WriteFile(certs + provider.number + ".cer", provider.cer);
    issuer = rc::PkiIssuer(pki);
    maker = std::make_unique<rc::SealedCfdiMaker>(issuer, provider);
    // No repository is ever reached unless a test names one.
    ServerIni("[SatCertificates]\nFtpServer=127.0.0.1:9\nHttpsServer=https://127.0.0.1:9\n");
    controller.ConfigDirectory = dir;
    controller.CertificatesDirectory = certs;
    controller.TempDirectory = dir;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    for (const char* table : {"files_inbox", "attachments", "electronic_invoice", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno'," + SQLLiteral(kOurs) +
         "),('C02','Dos'," + SQLLiteral(kIssuer) + "),('C03','Tres','AAA010101AAA')");
    fecha = rc::FreshFecha();
  }

  void ServerIni(const std::string& sat) { zzz::test::WriteFile(dir + "server.ini", sat); }
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    if (q.IsEmpty()) return "<none>";
    return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }
  rc::Cfdi Spec() const {
    rc::Cfdi d;
    d.fecha = fecha;
    return d;
  }
  // A received row as the loading leaves it.
  void Received(const std::string& id, const std::string& company, const std::string& source_text,
                const std::string& code = "ECfdi33?R", int status = 10) {
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[Unique_Id],"
         "[Source_Type],[Source_Text]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(code) + "," + SQLLiteral(status) + "," +
         SQLLiteral(id) + ",'File'," + SQLLiteral(source_text) + ")");
  }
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
    return Value("SELECT CONCAT([Type_Code],'|',[Status],'|',IFNULL([Last_Status],'')) FROM "
                 "*database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id));
  }

  zzz::test::TestPki pki;
  rc::Signer issuer, provider;
  std::unique_ptr<rc::SealedCfdiMaker> maker;
  std::string dir, certs, fecha;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
};

TEST_F(CfdiValidationTest, TheMadeDocumentsAreRealCfdi) {
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  const std::string sat = zzz::test::SatDir() + "/sitio_internet/cfd/";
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
  zzz::test::WriteFile(dir + "cadena.txt", cadena.out);
  zzz::test::WriteFile(dir + "issuer.cer", issuer.cer);
  zzz::test::WriteFile(dir + "sello.bin", kvx::Base64DecodeBytes(rc::Attr(xml, "Sello")));
  auto key = zzz::test::RunCommand({"openssl", "x509", "-inform", "DER", "-in", dir + "issuer.cer", "-pubkey", "-noout"});
  zzz::test::WriteFile(dir + "pub.pem", key.out);
  auto verify = zzz::test::RunCommand(
      {"openssl", "dgst", "-sha256", "-verify", dir + "pub.pem", "-signature", dir + "sello.bin", dir + "cadena.txt"}, "",
      true);
  EXPECT_EQ(verify.status, 0) << verify.out;
}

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
    d.folio = std::to_string(100 + n);
    const std::string id = "R" + std::to_string(++n);
    Received(id, c.company, "(B64)" + kvx::Base64EncodeBytes(maker->Make(d)));
    Validate();
    EXPECT_EQ(Outcome(id), c.outcome);
    // The header is copied whatever the verdict.
    EXPECT_EQ(Value("SELECT CONCAT([Serie],'|',[Folio],'|',[Number],'|',[UUID],'|',[Sender_TaxId],'|',"
                    "[Receptor_TaxId],'|',[Currency_Id],'|',[Total_Amount],'|',[SubTotal],'|',"
                    "DATE_FORMAT([DateTime],'%Y-%m-%dT%H:%i:%s')) FROM *database*.[electronic_invoice] WHERE [Id]=" +
                    SQLLiteral(id)),
              "A|" + d.folio + "|" + d.folio + "|" + d.uuid + "|" + c.emisor + "|" + c.receptor + "|MXN|" +
                  (c.tipo == "I" || c.tipo == "E" || c.tipo == "N" ? "116.0000" : "100.0000") + "|100.0000|" + fecha);
    EXPECT_NE(Value("SELECT [Validation] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id))
                  .find("\"Errors\":0"),
              std::string::npos);
  }
  // The taxes of a validated income CFDI come from the detail update, by
  // the tax authority's codes.
  EXPECT_EQ(Value("SELECT [Impuestos_Traslado_IVA] FROM *database*.[electronic_invoice] WHERE [Id]='R1'"), "16");
  EXPECT_EQ(Value("SELECT [MetodoPago] FROM *database*.[electronic_invoice] WHERE [Id]='R1'"), "PUE");
}

TEST_F(CfdiValidationTest, ComparesTheRfcExactly) {
  Exec("UPDATE *database*.[legal_entities] SET [Tax_Id]='ure180429tm6' WHERE [Id]='C01'");
  Received("R1", "C01", maker->Make(Spec()));
  Validate();
  EXPECT_EQ(Outcome("R1"), "ECfdi33?R|9|CFDI no corresponde a nuestro RFC");
}

TEST_F(CfdiValidationTest, FailedChecksAreNamed) {
  rc::SealedCfdiMaker csd(rc::TestCsd(), provider);
  const std::string good = maker->Make(Spec());
  Received("CSD", "C01", csd.Make(Spec()));
  Received("ALTERED", "C01", rc::ReplaceOnce(good, "Folio=\"50\"", "Folio=\"51\""));
  // An addenda added after stamping lies outside the seal: still valid, and
  // kept in XML.
  const std::string addenda =
      rc::ReplaceOnce(good, "</cfdi:Comprobante>", "<cfdi:Addenda><x:Pedido xmlns:x=\"urn:x\" n=\"7\"/></cfdi:Addenda></cfdi:Comprobante>");
  Received("ADDENDA", "C01", addenda);
  Validate();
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
  fs::remove(certs + provider.number + ".cer");
  const std::string root = zzz::test::MakeTempDir("satftp");
  const std::string folder = root + "/Certificados/FEA/" + cfdi::sellado::SatCertificateFolderPath(provider.number);
  fs::create_directories(folder);
  zzz::test::WriteFile(folder + provider.number + ".cer", provider.cer);
  const int port = zzz::test::FreeLoopbackPort();
  zzz::test::BackgroundProcess ftp;
  ASSERT_TRUE(ftp.Start({py, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root}));
  ASSERT_TRUE(zzz::test::WaitForPort(port));
  ServerIni("[SatCertificates]\nFtpServer=127.0.0.1:" + std::to_string(port) +
            "\nHttpsServer=https://127.0.0.1:9\nFtpFallback=true\n");
  Received("R1", "C01", maker->Make(Spec()));
  Validate();
  EXPECT_EQ(Outcome("R1"), "ECfdi33InR|70|OK");
  EXPECT_EQ(zzz::test::ReadFile(certs + provider.number + ".cer"), provider.cer);
}

TEST_F(CfdiValidationTest, TheQueueAndTheRowsThatCannotPass) {
  const std::string good = maker->Make(Spec());
  rc::Cfdi long_serie = Spec();
  long_serie.serie = std::string(26, 'S');
  long_serie.uuid = "BBBBBBBB-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
  Received("LATER", "C01", good);
  Exec("UPDATE *database*.[electronic_invoice] SET [Next_Retry]='2999-01-01' WHERE [Id]='LATER'");
  Received("ISSUEDPAY", "C01", good, "ECfdi33Pa");
  Received("FROMXML", "C01", "");
  Exec("UPDATE *database*.[electronic_invoice] SET [XML]=" + SQLLiteral(good) + " WHERE [Id]='FROMXML'");
  Received("DOCTYPE", "C01", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + good);
  Received("FECHA", "C01", rc::ReplaceOnce(good, "Fecha=\"" + fecha, "Fecha=\"2021-02-30T10:00:00"));
  Received("LONG", "C01", maker->Make(long_serie));
  Received("NOTCFDI", "C01", "<factura/>");
  Received("V32", "C01", rc::Cfdi32({}), "ECfdi32?R");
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
  EXPECT_EQ(Value("SELECT IFNULL([Serie],'none') FROM *database*.[electronic_invoice] WHERE [Id]='LONG'"), "none");
  EXPECT_EQ(Outcome("NOTCFDI").substr(0, 12), "ECfdi33?R|9|");
  // The 3.2 sample carries no real seal.
  EXPECT_EQ(Outcome("V32").substr(0, 31), "ECfdi32InR|9|CFDI con errores: ");
  EXPECT_EQ(Outcome("V32EMPTY"), "ECfdi32?R|9|Except: Load Xml: el documento está vacío");
  EXPECT_EQ(Outcome("V32BAD"), "ECfdi32?R|9|Error al cargar el documento: documento incompleto");
  // Nothing at 9 is taken again.
  Exec("UPDATE *database*.[electronic_invoice] SET [Last_Status]='seen' WHERE [Status]=9");
  Validate();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Status]=9 AND [Last_Status]<>'seen'"),
            "0");
}

}  // namespace
