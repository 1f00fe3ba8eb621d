/*
 * Converts INI records of withholding documents to XML and checks the result in two ways: as text
 * against expected fragments, and with xmllint against the tax authority's schema. The records of
 * the writer's own tests serve as input here, so both ends of the format are held together. For
 * the schema run, Filled puts real values in place of the placeholders and Validate stores and
 * checks the document.
 */
#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"

#include <gtest/gtest.h>

#include <string>

#include "../Cfdi33References.h"
#include "../RetencionesRecords.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/Crypto.h"
#include "support/CommaLocale.h"
#include "support/TestEnv.h"

namespace cfdi::standard {
namespace {

namespace fx = cfdi::retenciones::fixtures;
using zzz::test::cfdi33::ReplaceAll;

// Stops before the closing bracket of the root tag, so an expected text goes on with a blank and
// the next attribute.
const std::string kRoot =
    "<retenciones:Retenciones xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/1\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.sat.gob.mx/esquemas/retencionpago/1 "
    "http://www.sat.gob.mx/esquemas/retencionpago/1/retencionpagov1.xsd\" Version=\"1.0\"";

// The placeholders as the emission fills them: the test CSD's number and
// certificate, and a seal (any Base64 passes the schema).
std::string Filled(std::string xml) {
  // Static, so the test certificate is loaded on the first call and shared by the later ones.
  static const zzz::test::cfdi33::Csd33 csd = zzz::test::cfdi33::TestCsd();
  xml = ReplaceAll(xml, std::string(kNoCertificadoPlaceholder), csd.no_certificado);
  xml = ReplaceAll(xml, std::string(kCertificadoPlaceholder), csd.certificado);
  // 256 bytes is the length of a signature made with a 2048-bit RSA key; in Base64 that is 344
  // characters.
  return ReplaceAll(xml, std::string(kSelloPlaceholder), platform::Base64Encode(std::string(256, 'x')));
}

// The converter's text has no XML declaration, so one is put ahead of it. The file name is fixed
// and the verdict belongs to the latest document written. With --nonet xmllint fetches nothing
// from the network, and status 0 means that the schema accepts the document.
zzz::test::CommandResult Validate(const std::string& xml) {
  const std::string file = zzz::test::cfdi33::Scratch() + "/retenciones.xml";
  zzz::test::WriteFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
  return zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema",
                                zzz::test::SatDir() + "/esquemas/retencionpago/1/retencionpagov1.xsd", file},
                               "", true);
}

// Compares the whole text, so an attribute added, dropped or moved anywhere fails the test. The
// three placeholders are still in place at this stage, and FechaExp has gained the offset -06:00.
TEST(RetencionesIni2XmlTest, TheWritersTextAsADocument) {
  const std::string xml = RetencionesIni2Xml(fx::kBase);
  EXPECT_EQ(xml, kRoot +
                     " FolioInt=\"1502\" Sello=\"**¡Sello!**\" NumCert=\"**¡NoCertificado!**\" "
                     "Cert=\"**¡Certificado!**\" FechaExp=\"2021-03-05T14:07:09-06:00\" CveRetenc=\"14\" "
                     "DescRetenc=\"Dividendos pagados\">"
                     "<retenciones:Emisor RFCEmisor=\"EKU9003173C9\" NomDenRazSocE=\"ESCUELA KEMPER URGATE\"/>"
                     "<retenciones:Receptor Nacionalidad=\"Nacional\"><retenciones:Nacional RFCRecep=\"URE180429TM6\" "
                     "NomDenRazSocR=\"RECEPTOR SA\"/></retenciones:Receptor>"
                     "<retenciones:Periodo MesIni=\"1\" MesFin=\"12\" Ejerc=\"2021\"/>"
                     "<retenciones:Totales montoTotOperacion=\"1500\" montoTotGrav=\"1234.5\" "
                     "montoTotExent=\"265.5\" montoTotRet=\"0.3\"/></retenciones:Retenciones>");
}

// Every record of the writer's cases, filled in as the emission fills it,
// passes the tax authority's schema, unless a value it needs is missing:
// then the document carries the error mark, which the schema refuses.
TEST(RetencionesIni2XmlTest, WriterCasesValidateAgainstTheSchema) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  for (const fx::Case& c : fx::Cases()) {
    SCOPED_TRACE(c.name);
    // What the writer's test expects as its output is the input here.
    const std::string xml = Filled(RetencionesIni2Xml(c.expected));
    const bool marked = xml.find(kvx::kErrorMark) != std::string::npos;
    const auto verdict = Validate(xml);
    // Compares two booleans, so it fails both ways: when a complete document is refused, and when
    // one with an error mark, or one listed as refused by the schema, is accepted.
    EXPECT_EQ(verdict.status == 0, !marked && !c.schema_refuses) << xml << "\n" << verdict.out;
  }
}

// Missing required values turn into error marks, while optional ones such as FolioInt or
// NumRegIdTrib leave no attribute. Any Nacionalidad other than the exact word Nacional, even none,
// leads to the Extranjero element. Withheld taxes are read up to the first gap: with sections 1
// and 3 just the first is written, its BaseRet copied as 1,000.5x but its montoRet 150.00 reduced
// to 150.
TEST(RetencionesIni2XmlTest, EdgeCases) {
  const std::string head =
      "[Retenciones]\r\nFolioInt=7\r\nFechaExp=2021/03/05T14:07:09\r\nCveRetenc=14\r\n"
      "[Emisor]\r\nRFCEmisor=EKU9003173C9\r\n[Receptor]\r\nNacionalidad=Nacional\r\nRFCRecep=URE180429TM6\r\n"
      "[Periodo]\r\nMesIni=1\r\nMesFin=12\r\nEjerc=2021\r\n";
  // Kept apart from head and placed last, so that the [ImpRetenidos] sections can follow it.
  const std::string totals =
      "[Totales]\r\nmontoTotOperacion=1\r\nmontoTotGrav=1\r\nmontoTotExent=0\r\nmontoTotRet=1\r\n";
  // In the last row the literal is split after \x01 because a hex escape takes in the hex digits
  // that follow: joined, \x012 would be one character and the digit 2 would be lost from FolioInt.
  struct {
    const char* name;
    std::string ini;
    std::string expected;  // a part of the XML
  } cases[] = {
      {"only [Retenciones]", "[Retenciones]\r\nCveRetenc=14\r\n",
       kRoot +
           " Sello=\"**¡Sello!**\" NumCert=\"**¡NoCertificado!**\" Cert=\"**¡Certificado!**\" "
           "FechaExp=\"**¡ERROR!**\" CveRetenc=\"14\"><retenciones:Emisor RFCEmisor=\"**¡ERROR!**\"/>"
           "<retenciones:Receptor Nacionalidad=\"**¡ERROR!**\"><retenciones:Extranjero "
           "NomDenRazSocR=\"**¡ERROR!**\"/></retenciones:Receptor>"
           "<retenciones:Periodo MesIni=\"**¡ERROR!**\" MesFin=\"**¡ERROR!**\" Ejerc=\"**¡ERROR!**\"/>"
           "<retenciones:Totales montoTotOperacion=\"**¡ERROR!**\" montoTotGrav=\"**¡ERROR!**\" "
           "montoTotExent=\"**¡ERROR!**\" montoTotRet=\"**¡ERROR!**\"/></retenciones:Retenciones>"},
      {"lower-case nacional is foreign",
       "[Receptor]\r\nNacionalidad=nacional\r\nNomDenRazSocR=A  B   C\r\nNumRegIdTrib=99\r\n",
       "<retenciones:Receptor Nacionalidad=\"nacional\"><retenciones:Extranjero NumRegIdTrib=\"99\" "
       "NomDenRazSocR=\"A B  C\"/></retenciones:Receptor>"},
      {"a bar becomes a slash",
       "[Receptor]\r\nNacionalidad=Nacional\r\nRFCRecep=URE-180429 TM6\r\nNomDenRazSocR=A|B\r\n",
       "<retenciones:Nacional RFCRecep=\"URE180429TM6\" NomDenRazSocR=\"A/B\"/>"},
      {"FechaExp with slashes", "[Retenciones]\r\nFechaExp=2021/03/05T14:07:09\r\n",
       "FechaExp=\"2021-03-05T14:07:09-06:00\""},
      {"FechaExp with dots in the time", "[Retenciones]\r\nFechaExp=2021-03-05T14.07.09\r\n",
       "FechaExp=\"2021-03-05T14:07:09-06:00\""},
      {"a day that does not exist", "[Retenciones]\r\nFechaExp=2021/02/30T10:00:00\r\n",
       "FechaExp=\"**¡ERROR!**\""},
      {"a date without its time", "[Retenciones]\r\nFechaExp=2021/02/03\r\n", "FechaExp=\"**¡ERROR!**\""},
      // A part of the date or time is a whole number an int holds, or there
      // is no date: a year beyond that range, a fraction, a part that is no
      // number.
      {"a year beyond the whole numbers", "[Retenciones]\r\nFechaExp=2E30T10:00:00\r\n", "FechaExp=\"**¡ERROR!**\""},
      {"a year below the whole numbers", "[Retenciones]\r\nFechaExp=-9e9-03-05T10:00:00\r\n",
       "FechaExp=\"**¡ERROR!**\""},
      {"a year of 1e99", "[Retenciones]\r\nFechaExp=1e99-03-05T10:00:00\r\n", "FechaExp=\"**¡ERROR!**\""},
      {"a year with a fraction", "[Retenciones]\r\nFechaExp=20.5-03-05T10:00:00\r\n", "FechaExp=\"**¡ERROR!**\""},
      {"a minute that is no number", "[Retenciones]\r\nFechaExp=2021-03-05T10:ab:00\r\n",
       "FechaExp=\"**¡ERROR!**\""},
      {"thousands separator is no number", "[Totales]\r\nmontoTotOperacion=1,500.00\r\nmontoTotGrav=0.50\r\n",
       "montoTotOperacion=\"**¡ERROR!**\" montoTotGrav=\"0.5\""},
      {"a month that is no whole number", "[Periodo]\r\nMesIni=1.5\r\nMesFin=\r\nEjerc=2021\r\n",
       "<retenciones:Periodo MesIni=\"**¡ERROR!**\" MesFin=\"**¡ERROR!**\" Ejerc=\"2021\"/>"},
      {"withheld taxes 1 and 3 without 2, BaseRet and Impuesto copied",
       head + totals +
           "[ImpRetenidos1]\r\nBaseRet=1,000.5x\r\nImpuesto=ISR\r\nmontoRet=150.00\r\nTipoPagoRet=\r\n"
           "[ImpRetenidos3]\r\nmontoRet=3\r\nTipoPagoRet=Pago definitivo\r\n",
       "montoTotRet=\"1\"><retenciones:ImpRetenidos BaseRet=\"1,000.5x\" Impuesto=\"ISR\" montoRet=\"150\" "
       "TipoPagoRet=\"**¡ERROR!**\"/></retenciones:Totales>"},
      {"control characters dropped, keys without regard to case",
       "[retenciones]\r\nfolioint=1\x01" "2\r\ncveretenc=1\t4\r\n", "FolioInt=\"12\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = RetencionesIni2Xml(c.ini);
    EXPECT_NE(xml.find(c.expected), std::string::npos) << xml;
  }
}

TEST(RetencionesIni2XmlTest, NumbersUnderACommaLocale) {
  zzz::test::CommaLocale locale;
  ZZZ_REQUIRE_COMMA_LOCALE(locale);
  const std::string xml = RetencionesIni2Xml("[Totales]\r\nmontoTotOperacion=1234.50\r\nmontoTotGrav=0.123456789\r\n");
  EXPECT_NE(xml.find("montoTotOperacion=\"1234.5\" montoTotGrav=\"0.123456789\""), std::string::npos) << xml;
}

}  // namespace
}  // namespace cfdi::standard
