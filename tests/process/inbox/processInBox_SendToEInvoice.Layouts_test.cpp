// Every sample document of tests/process/inbox/cases/layouts/ (a file
// <case>.<LAYOUT>: a client layout, or INI1 for an INI text) dropped in the
// inbox as a 'CFDCreate' row of that layout, taken by the queue and posted
// for emission; the posted text is then built and sealed with the test CSD
// by the emission's own steps, and the document must pass the CFDI 3.3
// schema, carry a seal that verifies, and have taxes that add up.
//
// The entity is company C01 with the test CSD's tax id EKU9003173C9 and the
// catalogue defaults below; a file <case>.<LAYOUT>.parameters beside a
// sample adds its own entity-database parameters (an EXT2 column map, say).
#include "process/inbox/processInBox_SendToEInvoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../cfdi/Cfdi33References.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/cfdi.Main.Stamping.h"
#include "core/KVX.Currency.h"
#include "platform/Data.UniQuery.h"
#include "support/SessionValue.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
using kvx::SQLLiteral;
using namespace zzz::test::cfdi33;

// The entity's defaults for what a converted text cannot carry.
const std::string kParameters =
    "[processInBox_SendToEInvoice]\r\nLugarExpedicion=42501\r\nFormaPago=03\r\nMetodoPago=PUE\r\n"
    "RegimenFiscal=601\r\nUsoCFDI=G03\r\nClaveProdServ=01010101\r\nClaveUnidad=H87\r\n";

std::vector<fs::path> Samples() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(zzz::test::SourceDir() + "/tests/process/inbox/cases/layouts"))
    if (entry.is_regular_file() && entry.path().extension() != ".parameters") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

class InboxLayoutsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersGlobalSet("");
    process.SetKVXUserSession(&session);
    Exec("DELETE FROM *database*.[legal_entities]");
    Exec(
        "INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','ESCUELA KEMPER URGATE',"
        "'EKU9003173C9')");
  }
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  kvx::process::inbox::TProcessInBox_SendToEInvoice process;
};

TEST_F(InboxLayoutsTest, EverySampleBecomesAValidSealedCfdi33) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::vector<fs::path> samples = Samples();
  ASSERT_FALSE(samples.empty());
  for (const fs::path& sample : samples) {
    const std::string layout = sample.extension().string().substr(1);
    SCOPED_TRACE(sample.filename().string());
    const fs::path own = sample.string() + ".parameters";
    session.ParametersDatabaseSet(kParameters + (fs::exists(own) ? zzz::test::ReadFile(own.string()) : ""));
    Exec("DELETE FROM *database*.[files_inbox]");
    Exec("DELETE FROM *database*.[electronic_invoice]");
    Exec(
        "INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[File_Text],[Status],"
        "[Upload_DateTime]) VALUES ('L1','C01','CFDCreate'," +
        SQLLiteral(layout) + "," + SQLLiteral(zzz::test::ReadFile(sample.string())) + ",10,'2026-01-02 03:04:05')");
    process.Execute_Bulk();
    ASSERT_EQ(Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status],'')) FROM *database*.[files_inbox]"), "70|OK");
    ASSERT_EQ(Value("SELECT CONCAT([Type_Code],'|',[Status]) FROM *database*.[electronic_invoice]"), "ECfdi33In|10");

    // What the emission does with the posted text.
    cfdi::TSolicitudCrearCfdi request;
    request.IniText = ReplaceAll(Value("SELECT [Source_Text] FROM *database*.[electronic_invoice]"), "**CR**", " ");
    request.Pac = "MvxTest";
    request.CertificadoPublico = csd.certificado;
    request.CertificadoPublicoNumero = csd.no_certificado;
    request.LlavePrivadaXml = csd.llave_xml_base64;
    cfdi::TPACRespuestaTimbrado answer;
    ASSERT_TRUE(cfdi::emision::BuildAndSealCfdi33(request, 2, answer)) << answer.Mensaje << "\n" << request.IniText;
    const std::string& xml = request.CfdiXml;

    const auto valid = ValidateCfdi33(xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
    const std::string cadena = XsltCadena(xml);
    const size_t at = xml.find(" Sello=\"") + 8;
    EXPECT_TRUE(OpensslVerify(cadena, xml.substr(at, xml.find('"', at) - at), csd.certificado));

    // The taxes add up: the concepts' to the header's, and the header's
    // amounts to the total.
    const std::string concept_taxes = "//*[local-name()='Concepto']/*[local-name()='Impuestos']/*";
    const kvx::Currency transferred =
        XPathAmount(xml, "string(/*/*[local-name()='Impuestos']/@TotalImpuestosTrasladados)");
    const kvx::Currency retained = XPathAmount(xml, "string(/*/*[local-name()='Impuestos']/@TotalImpuestosRetenidos)");
    EXPECT_EQ(XPathAmount(xml, "sum(" + concept_taxes + "[local-name()='Traslados']/*/@Importe)"), transferred);
    EXPECT_EQ(XPathAmount(xml, "sum(" + concept_taxes + "[local-name()='Retenciones']/*/@Importe)"), retained);
    EXPECT_EQ(XPathAmount(xml, "sum(//*[local-name()='Concepto']/@Importe)"), XPathAmount(xml, "string(/*/@SubTotal)"));
    EXPECT_EQ(XPathAmount(xml, "sum(//*[local-name()='Concepto']/@Descuento)"),
              XPathAmount(xml, "string(/*/@Descuento)"));
    EXPECT_EQ(
        XPathAmount(xml, "string(/*/@SubTotal)") - XPathAmount(xml, "string(/*/@Descuento)") + transferred - retained,
        XPathAmount(xml, "string(/*/@Total)"));
  }
}

}  // namespace
