/*
 * Exercises the way from an INI text to complements inside a CFDI 3.3 document, and from a
 * received Complemento to its part of the original string. The INI text is reduced to a bit mask
 * of the complements it asks for, and InsertComplementsIntoXml builds those into the document's
 * XML. The insertion tests pass either kStubs, whose output and failures the tests control, or no
 * table, which brings in the real builders. CadenaComplementos is checked on small hand-written
 * elements. The tests share constant inputs only, so they need no order among themselves.
 */
#include "cfdi/complementos/cfdi.Complementos.Main.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestEnv.h"

namespace {

namespace cm = cfdi::complementos;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// The mask is compared whole, so a bit set without cause fails just as a missing one does. The
// last row asks for eight complements in one text and expects their eight bits ORed together:
// finding one section must not end the search for the rest.
TEST(ComplementsInIni, OneBitPerComplementAskedFor) {
  struct Case {
    const char* ini;
    uint32_t bits;
  } static const kCases[] = {
      {"", 0},
      {"[Comprobante]\nVersion=3.3\n", 0},
      {"[Nomina]\nVersion=1.1\n", 0},  // only payroll 1.2 is inserted
      {"[Nomina]\nVersion=1.2\n", cm::kNomina12},
      {"[Sat_Divisas]\ntipoOperacion=\n", 0},  // present but empty
      {"[sat_divisas]\nTIPOOPERACION=venta\n", cm::kDivisas},  // names without regard to case
      {"[Pagos]\nVersion=2.0\n", cm::kPagos},
      {"[Sat_Divisas]\ntipoOperacion=venta\n[Detallista]\nNumPedido=1\n[Nomina]\nVersion=1.2\n"
       "[Sat_INE]\nTipoProceso=Ordinario\n[Pagos]\nVersion=1.0\n[cce]\nVersion=1.1\n"
       "[LeyendasFiscalesLeyenda1]\ntextoLeyenda=x\n[CartaPorte]\nTranspInternac=No\n",
       cm::kDivisas | cm::kDetallista | cm::kNomina12 | cm::kIne | cm::kPagos | cm::kComercioExterior11 |
           cm::kLeyendasFiscales | cm::kCartaPorte20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ini);
    EXPECT_EQ(cm::ComplementsInIni(c.ini), c.bits);
  }
  EXPECT_EQ(cm::ComplementCount(cm::kDivisas | cm::kNomina12 | cm::kCartaPorte20), 3);
  EXPECT_EQ(cm::ComplementCount(0x2000u | 0x80000000u), 0);  // above bit 12: not counted
  // 0x1FFF has bits 0 to 12 set, thirteen in all. With the line above, where bits 13 and 31 count
  // as nothing, it fixes the upper edge of the range, so a complement added at bit 13 has to
  // change both lines.
  EXPECT_EQ(cm::ComplementCount(0x1FFFu), 13);
}

// The XML declaration is present so that a test can tell whether it survives, and there is no
// cfdi:Complemento, so insertion has to create one.
const std::string kXml =
    R"(<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
    R"(Version="3.3"><cfdi:Emisor Rfc="EKU9003173C9"/></cfdi:Comprobante>)";

// Stand-ins for the complement units' builders, shaped as their contract says.
std::string DivisasStub(inifiles::TMemIniFile& ini, const c33::IXMLComprobante& root, std::string_view) {
  root->DeclareNamespace("divisas", "http://www.sat.gob.mx/divisas");
  // The fragment repeats the declaration just made on the root, so its prefix is bound even when
  // the fragment is read by itself.
  return R"(<divisas:Divisas xmlns:divisas="http://www.sat.gob.mx/divisas" version="1.0" tipoOperacion=")" +
         ini.ReadString("Sat_Divisas", "tipoOperacion", "") + "\"/>";
}
// The third argument is the fallback for an absent IdDocumento. The failure table's "Version=1.0"
// row has no such key, so the fallback lands in the fragment and the insertion is expected to stop
// with "sin IdDocumento".
std::string PagosStub(inifiles::TMemIniFile& ini, const c33::IXMLComprobante&, std::string_view id_documento) {
  if (ini.ReadString("Pagos", "Version", "") != "1.0") return "";  // builds nothing
  return R"(<pago10:Pagos xmlns:pago10="http://www.sat.gob.mx/Pagos" Version="1.0"><pago10:Pago>)"
         R"(<pago10:DoctoRelacionado IdDocumento=")" +
         ini.ReadString("PagosDoctoRelacionado1.1", "IdDocumento", id_documento) +
         R"("/></pago10:Pago></pago10:Pagos>)";
}

// Payments listed before currency: insertion still follows the bits' fixed order.
const cm::TComplementoBuilderRow kStubs[] = {
    {cm::kDivisas, "divisas", "DivisasFromIni", &DivisasStub},
    {cm::kPagos, "pagos", "PagosFromIni", &PagosStub},
};

// Payroll 1.1 sets no bit, so the text must come back byte for byte, declaration included, unlike
// the result of a real insertion.
TEST(InsertComplementsIntoXml, NothingAskedLeavesTheTextAsItIs) {
  EXPECT_EQ(cm::InsertComplementsIntoXml(kXml, "[Nomina]\nVersion=1.1\n"), kXml);
}

TEST(InsertComplementsIntoXml, BuildsEachAskedComplementIntoComplemento) {
  std::string out = cm::InsertComplementsIntoXml(
      kXml, "[Pagos]\nVersion=1.0\n[PagosDoctoRelacionado1.1]\nIdDocumento=6F3E5B7C-0000-4000-8000-000000000001\n"
            "[Sat_Divisas]\ntipoOperacion=venta\n",
      kStubs);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(out.rfind("<cfdi:Comprobante xmlns:cfdi=", 0), 0u) << out;  // no declaration after an insertion
  EXPECT_NE(out.find("xmlns:divisas=\"http://www.sat.gob.mx/divisas\""), std::string::npos) << out;
  // The search text joins the opening cfdi:Complemento to the currency element, so a match also
  // proves that currency is the first child.
  size_t divisas = out.find("<cfdi:Complemento><divisas:Divisas");
  size_t pagos = out.find("<pago10:Pagos");
  ASSERT_NE(divisas, std::string::npos) << out;
  // Both positions must exist before they are compared: npos is the largest size_t, so a missing
  // payments element would otherwise satisfy the "less than" below.
  ASSERT_NE(pagos, std::string::npos) << out;
  EXPECT_LT(divisas, pagos);
  EXPECT_EQ(out.find("*complemento*"), std::string::npos) << out;
  EXPECT_NE(out.find("tipoOperacion=\"venta\""), std::string::npos) << out;
  // The result is a well-formed document holding one cfdi:Complemento.
  auto doc = xml::LoadXMLDocument(out);
  EXPECT_EQ(c33::GetComprobante33(doc)->Complemento()->ChildCount(), 2);
}

TEST(InsertComplementsIntoXml, FailuresStopTheDocument) {
  struct Case {
    const char* name;
    const char* ini;
    const char* message;  // a part of the error's text
  } static const kCases[] = {
      {"payments that build nothing leave no empty Complemento", "[Pagos]\nVersion=2.0\n", "no se generó"},
      {"a related document without IdDocumento", "[Pagos]\nVersion=1.0\n", "sin IdDocumento"},
      {"a complement without a row", "[CartaPorte]\nTranspInternac=No\n", "no tiene generador"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The catch is written out because the message is checked as well as the type. A call that
    // returns is reported by ADD_FAILURE, and an exception of another type leaves the loop and
    // fails the test.
    try {
      std::string out = cm::InsertComplementsIntoXml(kXml, c.ini, kStubs);
      ADD_FAILURE() << "no failure: " << out;
    } catch (const cm::EComplementoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The fixed table has a builder in every row: a complement asked for is
  // built (INE here), never refused for a missing builder.
  EXPECT_NE(cm::InsertComplementsIntoXml(kXml, "[Sat_INE]\nTipoProceso=Ordinario\n").find("<ine:INE"),
            std::string::npos);
  // The start tag is never closed, and the INI text asks for a complement. The parser's own
  // exception type must reach the caller instead of being turned into EComplementoError.
  EXPECT_THROW(cm::InsertComplementsIntoXml("<cfdi:Comprobante", "[Sat_Divisas]\ntipoOperacion=venta\n", kStubs),
               xml::EDOMParseError);
}

// Complement values are cleaned as the document's own are: a control
// character would be written as a character reference XML forbids ("&#1;"),
// and a bar would split a field of the original string.
TEST(InsertComplementsIntoXml, EveryComplementCleansItsValuesAsTheDocumentDoes) {
  ZZZ_REQUIRE_PROGRAM("xmllint");
  struct Case {
    const char* name;
    // A hex escape takes in as many hex digits as follow it, so the character after each one must
    // not be a hex digit. In "ven\x1fta" the "t" ends the escape; an "a" there would be swallowed
    // by it.
    std::string ini;
    std::string cleaned;  // the value as it must stand in the complement
  } const kCases[] = {
      {"payroll",
       "[Nomina]\nVersion=1.2\nTipoNomina=O\nFechaPago=2024-05-15\nFechaInicialPago=2024-05-01\n"
       "FechaFinalPago=2024-05-15\nNumDiasPagados=15\n[NominaPercepcion1]\nTipoPercepcion=001\nClave=P001\n"
       "Concepto=Sueldo\x01 base|quincena\nImporteGravado=100\nImporteExento=0\n",
       "Concepto=\"Sueldo base/quincena\""},
      {"payments",
       "[Pagos]\nVersion=1.0\n[Pagos1]\nFechaPago=2024-03-20T11:00:00\nFormaDePagoP=03\nMonedaP=MXN\n"
       "Monto=1.00\nNumOperacion=op\x02 7\x1b\n[PagosDoctoRelacionado1.1]\n"
       "IdDocumento=6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F\nMonedaDR=MXN\nMetodoDePagoDR=PUE\nImpPagado=1.00\n",
       "NumOperacion=\"op 7\""},
      {"currency exchange", "[Sat_Divisas]\ntipoOperacion=ven\x1fta\n", "tipoOperacion=\"venta\""},
      {"foreign trade", "[cce]\nVersion=1.1\nTipoOperacion=2\nObservaciones=Caja\x0b fr\xc3\xa1gil\n",
       "Observaciones=\"Caja fr\xc3\xa1gil\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // No table is passed, so the values go through the real builders.
    const std::string out = cm::InsertComplementsIntoXml(kXml, c.ini);
    EXPECT_NE(out.find(c.cleaned), std::string::npos) << out;
    EXPECT_EQ(out.find("&#"), std::string::npos) << out;
    // The cast matters where char is signed: the byte 0xC3 of an accented letter would be negative
    // and pass for a control character. CR and LF are allowed, a tab is not.
    for (char ch : out) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\r' && ch != '\n') << out;
    const std::string file = zzz::test::MakeTempDir("complementos") + "/doc.xml";
    zzz::test::WriteFile(file, out);
    auto wellformed = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", file}, "", true);
    EXPECT_EQ(wellformed.status, 0) << wellformed.out;
  }
}

TEST(CadenaComplementos, PartsByTheChildsNamespaceAndLocalName) {
  // The wrapper binds the prefixes that the first table uses, while the elements expected to fail
  // declare their own. The returned element is used after the local document handle is gone, so
  // the test relies on the element staying usable without it.
  auto complemento = [](const std::string& inner) {
    auto doc = xml::LoadXMLDocument(
        R"(<cfdi:Complemento xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" )"
        R"(xmlns:x="urn:otro" xmlns:implocal="http://www.sat.gob.mx/implocal">)" +
        inner + "</cfdi:Complemento>");
    return doc->DocumentElement();
  };
  const struct {
    const char* inner;
    // A value is written as a bar followed by its trimmed text, so " 1 " becomes "|1". The stamp
    // adds nothing, and an unknown element adds its text and whatever its children give.
    const char* part;
  } kCases[] = {
      {R"(<tfd:TimbreFiscalDigital Version="1.1" UUID="U"/>)", ""},
      {R"(<implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="0" TotaldeTraslados=" 1 "/>)", "|1.0|0|1"},
      // Named like complements, in another namespace: their text.
      {R"(<x:ImpuestosLocales version="1.0" TotaldeRetenciones="0">a</x:ImpuestosLocales><x:INE>b</x:INE>)"
       R"(<x:SINEMBARGO>c</x:SINEMBARGO>)",
       "abc"},
      // A complement inside an element no transform knows is still read.
      {R"(<x:envoltura>a<implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="0" TotaldeTraslados="1"/>b)"
       R"(</x:envoltura>)",
       "a|1.0|0|1b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(cm::CadenaComplementos(complemento(c.inner)), c.part) << c.inner;
  EXPECT_EQ(cm::CadenaComplementos(nullptr), "");
  // A complement without a string function must raise an error. Were it skipped, the original
  // string would silently lack that part.
  for (const char* missing :
       {R"(<vehiculousado:VehiculoUsado xmlns:vehiculousado="http://www.sat.gob.mx/vehiculousado" Version="1.0"/>)",
        R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte" Version="1.0"/>)"}) {
    try {
      cm::CadenaComplementos(complemento(missing));
      ADD_FAILURE() << "dropped: " << missing;
    } catch (const cm::EComplementoError& e) {
      EXPECT_NE(std::string(e.what()).find("falta la función de cadena original"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
