/*
 * Turns small INI invoices into CFDI 3.3 XML and checks how the PorCuentadeTerceros complement of
 * a concept ends up in that XML. Text helpers produce the concept and complement sections, which
 * the tests append to a shared header. Build then runs two steps in a fixed order, the document
 * first and the insertion second, with both reading the same INI text. Exact substrings are
 * compared, so attribute order, child order and number format are all part of what is held. The
 * schema test bypasses the insertion and gives the bare fragment to xmllint.
 */
#include "cfdi/conceptos/cfdi.ComplementoConceptos.PorCuentadeTerceros.h"

#include <gtest/gtest.h>

#include <string>

#include "../Cfdi33References.h"
#include "base/KVX.Ini.h"
#include "cfdi/bindings/cfdi.ComplementoConceptos.PorCuentadeTerceros_DataBindig.h"
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"

namespace {

using cfdi::complementoconceptos::PrefixTercerosTags;
using cfdi::complementosconceptos::ConceptComplementsInIni;
using cfdi::complementosconceptos::InsertConceptComplementsIntoXml;
using cfdi::complementosconceptos::TComplementoConcepto;

// Descripcion carries the number, so a test can tell concepts apart in the XML (Concept(2) gives
// "C2"). Three concepts of 1 x 10 add up to the 30 that kHeader states as SubTotal and Total.
std::string Concept(int n) {
  return "[Concepto" + std::to_string(n) +
         "]\r\nCantidad=1\r\nClaveProdServ=84111506\r\nClaveUnidad=E48\r\nDescripcion=C" + std::to_string(n) +
         "\r\nValorUnitario=10\r\nImporte=10\r\n";
}

// The prefix p is left without its closing bracket, so it serves both the main section and, with a
// suffix, the address section. The extra text lands after the address keys, so it must open a
// section of its own or its keys would be read as part of the address.
std::string Terceros(int n, const std::string& extra = "") {
  std::string p = "[Concepto" + std::to_string(n) + "ComplementoConceptoPorCuentadeTerceros";
  return p + "]\r\nversion=1.1\r\nrfc=AAA010101AAA\r\n" + p +
         "InformacionFiscalTercero]\r\ncalle=Reforma\r\nmunicipio=Pachuca\r\nestado=Hidalgo\r\npais=México\r\n"
         "codigoPostal=42000\r\n" + extra;
}

// Ends with a line break, so section texts can be appended directly.
const std::string kHeader =
    "[Comprobante]\r\nFolio=1\r\nFecha=2024-01-02T03:04:05\r\nFormaPago=03\r\nSubTotal=30\r\nMoneda=MXN\r\n"
    "Total=30\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n"
    "[Emisor]\r\nRfc=EKU9003173C9\r\nNombre=E\r\nRegimenFiscal=601\r\n"
    "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=R\r\nUsoCFDI=G03\r\n";

// The INI text is needed twice: the first call makes the document from it, the second looks in it
// for the complements to put into that document.
std::string Build(const std::string& ini) {
  return InsertConceptComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
}

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
int Count(const std::string& xml, const std::string& part) {
  int n = 0;
  for (size_t p = xml.find(part); p != std::string::npos; p = xml.find(part, p + 1)) ++n;
  return n;
}

TEST(PorCuentadeTerceros, OnlyTheConceptThatAsksCarriesTheComplement) {
  // The complement belongs to the middle one of three concepts, so code that attached it to the
  // first or the last would be caught.
  std::string ini = kHeader + Concept(1) + Concept(2) + Concept(3) + Terceros(2);
  std::string xml = Build(ini);
  EXPECT_EQ(Count(xml, "<cfdi:ComplementoConcepto>"), 1) << xml;
  // Running from the description of C2 straight into the complement ties it to that concept. The
  // INI's 10 is expected as "10.00".
  EXPECT_NE(xml.find("Descripcion=\"C2\" ValorUnitario=\"10.00\" Importe=\"10.00\"><cfdi:ComplementoConcepto>"
                     "<terceros:PorCuentadeTerceros version=\"1.1\" rfc=\"AAA010101AAA\">"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("*complementoConcepto"), std::string::npos);
  // The prefix is declared once, on the root, and the schema listed last.
  EXPECT_EQ(Count(xml, "xmlns:terceros="), 1);
  // The leading space and the + 1 make both positions point at the same "xmlns". If the second
  // search missed, npos + 1 would wrap to 0, where the document has no such text, so two misses
  // can't pass as equal.
  EXPECT_EQ(xml.find("xmlns:terceros"), xml.find(" xmlns:terceros=\"http://www.sat.gob.mx/terceros\"") + 1);
  // A position before the Emisor child means the declaration sits in the root's start tag.
  EXPECT_LT(xml.find("xmlns:terceros"), xml.find("<cfdi:Emisor"));
  // The value lists pairs of namespace and schema address. The closing quote is part of the
  // searched text, which pins the terceros pair to the end of the list.
  EXPECT_NE(xml.find("xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 "
                     "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd http://www.sat.gob.mx/terceros "
                     "http://www.sat.gob.mx/sitio_internet/cfd/terceros/terceros11.xsd\""),
            std::string::npos)
      << xml;
}

TEST(PorCuentadeTerceros, AskedForOnlyWithinTheConceptList) {
  // The concept list ends at the first missing number: with Concepto1 and Concepto3 but no
  // Concepto2, the complement of 3 is not asked for. A section whose rfc is empty doesn't ask for
  // it either.
  struct Case {
    const char* name;
    std::string ini;
    bool asked;
  } const cases[] = {
      {"second concept", kHeader + Concept(1) + Concept(2) + Terceros(2), true},
      {"after the list ends", kHeader + Concept(1) + Concept(3) + Terceros(3), false},
      {"empty rfc", kHeader + Concept(1) + "[Concepto1ComplementoConceptoPorCuentadeTerceros]\r\nrfc=\r\n", false},
      {"none", kHeader + Concept(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConceptComplementsInIni(c.ini).count(TComplementoConcepto::PorCuentadeTerceros) == 1, c.asked);
    std::string xml = cfdi::standard::Ini2Xml33(c.ini, 2);
    if (!c.asked) {
      // A document that needs no complement must come back byte for byte, not merely equivalent.
      EXPECT_EQ(InsertConceptComplementsIntoXml(xml, c.ini), xml);
    }
  }
}

TEST(PorCuentadeTerceros, TaxesAsGivenAndNoneMadeUp) {
  const std::string tra = "[Concepto1ComplementoConceptoPorCuentadeTercerosImpuestosTraslados]\r\n";
  const std::string ret = "[Concepto1ComplementoConceptoPorCuentadeTercerosImpuestosRetenciones]\r\n";
  // In the transfer case Traslado1 lacks its tax name and is skipped without ending the scan,
  // Traslado2 is complete and written, and Traslado3 is absent from the expected text although it
  // is complete. In the withholding case Retencion2 has no amount and is dropped.
  struct Case {
    const char* name;
    std::string sections;
    std::string expected;
  } const cases[] = {
      {"no tax sections: the required element stays empty", "", "<terceros:Impuestos/>"},
      {"first transfer incomplete, second complete",
       tra + "Traslado1tasa=0.160000\r\nTraslado1impuesto=\r\nTraslado1importe=1.60\r\n"
             "Traslado2impuesto=IEPS\r\nTraslado2tasa=0.080000\r\nTraslado2importe=0.80\r\n"
             "Traslado3impuesto=IVA\r\nTraslado3tasa=0.160000\r\nTraslado3importe=1.60\r\n",
       "<terceros:Impuestos><terceros:Traslados><terceros:Traslado impuesto=\"IEPS\" tasa=\"0.080000\" "
       "importe=\"0.80\"/></terceros:Traslados></terceros:Impuestos>"},
      {"withholdings by amount",
       ret + "Retencion1impuesto=ISR\r\nRetencion1importe=1.00\r\nRetencion2impuesto=IVA\r\nRetencion2importe=\r\n",
       "<terceros:Impuestos><terceros:Retenciones><terceros:Retencion impuesto=\"ISR\" importe=\"1.00\"/>"
       "</terceros:Retenciones></terceros:Impuestos>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = Build(kHeader + Concept(1) + Terceros(1, c.sections));
    // Adding both closing tags to the expected text proves that the taxes are the last child and
    // that nothing follows them.
    EXPECT_NE(xml.find(c.expected + "</terceros:PorCuentadeTerceros></cfdi:ComplementoConcepto>"),
              std::string::npos)
        << xml;
    // A missing rate must not turn up as a zero rate.
    EXPECT_EQ(xml.find("0.000000"), std::string::npos);
  }
}

TEST(PorCuentadeTerceros, AddressCustomsPartAndPropertyAccount) {
  const std::string p = "[Concepto1ComplementoConceptoPorCuentadeTerceros";
  // Only some address keys are given, and calle is given empty. The customs data of the part sits
  // in the part's own section under keys with the prefix InformacionAduanera, apart from the
  // section of that name for the concept.
  std::string ini = kHeader + Concept(1) + p + "]\r\nversion=1.1\r\nrfc=AAA010101AAA\r\nnombre=Tercero | SA\r\n" +
                    p + "InformacionFiscalTercero]\r\ncalle=\r\nnoInterior=4B\r\nreferencia=Junto al parque\r\n" +
                    p + "InformacionAduanera]\r\nnumero=123\r\nfecha=2024-01-01\r\n" + p +
                    "Parte]\r\nCantidad=2\r\ndescripcion=Pieza\r\nimporte=5.00\r\n"
                    "InformacionAduaneranumero=456\r\nInformacionAduanerafecha=2024-01-02\r\n" +
                    p + "CuentaPredial]\r\nnumero=789\r\n";
  std::string xml = Build(ini);
  // The whole element is compared at once, which fixes the order of its children. The pipe in the
  // name becomes a slash, calle, municipio, estado, pais and codigoPostal are written even when
  // empty, and Impuestos appears although no tax section exists.
  EXPECT_NE(xml.find("<terceros:PorCuentadeTerceros version=\"1.1\" rfc=\"AAA010101AAA\" nombre=\"Tercero / SA\">"
                     "<terceros:InformacionFiscalTercero calle=\"\" noInterior=\"4B\" referencia=\"Junto al parque\" "
                     "municipio=\"\" estado=\"\" pais=\"\" codigoPostal=\"\"/>"
                     "<terceros:InformacionAduanera numero=\"123\" fecha=\"2024-01-01\"/>"
                     "<terceros:Parte cantidad=\"2\" descripcion=\"Pieza\" importe=\"5.00\">"
                     "<terceros:InformacionAduanera numero=\"456\" fecha=\"2024-01-02\"/></terceros:Parte>"
                     "<terceros:CuentaPredial numero=\"789\"/><terceros:Impuestos/></terceros:PorCuentadeTerceros>"),
            std::string::npos)
      << xml;
}

TEST(PorCuentadeTerceros, PrefixTercerosTagsCompletesRepeatedElements) {
  // The input mixes prefixed and bare names. Bare ones gain the prefix in their opening and
  // closing tags, while attribute names stay bare.
  EXPECT_EQ(PrefixTercerosTags("<terceros:PorCuentadeTerceros><Parte cantidad=\"1\"><InformacionAduanera numero=\"1\"/>"
                               "</Parte><terceros:Impuestos><terceros:Retenciones><Retencion impuesto=\"ISR\"/>"
                               "</terceros:Retenciones><terceros:Traslados><Traslado impuesto=\"IVA\"/>"
                               "</terceros:Traslados></terceros:Impuestos></terceros:PorCuentadeTerceros>"),
            "<terceros:PorCuentadeTerceros><terceros:Parte cantidad=\"1\"><terceros:InformacionAduanera "
            "numero=\"1\"/></terceros:Parte><terceros:Impuestos><terceros:Retenciones><terceros:Retencion "
            "impuesto=\"ISR\"/></terceros:Retenciones><terceros:Traslados><terceros:Traslado impuesto=\"IVA\"/>"
            "</terceros:Traslados></terceros:Impuestos></terceros:PorCuentadeTerceros>");
  // Text that is already complete must pass unchanged, so no name gets the prefix twice.
  std::string done = "<terceros:Parte><terceros:InformacionAduanera/></terceros:Parte>";
  EXPECT_EQ(PrefixTercerosTags(done), done);
}

// The complement alone against the tax authority's schema, for the shapes
// the builder makes (the whole documents are checked in the sealed tests).
TEST(PorCuentadeTerceros, BuiltComplementsValidateAgainstTerceros11) {
  using namespace zzz::test::cfdi33;
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string base = kHeader + Concept(1);
  const std::string p = "[Concepto1ComplementoConceptoPorCuentadeTerceros";
  const std::string cases[] = {
      Terceros(1),
      Terceros(1, p + "ImpuestosTraslados]\r\nTraslado1impuesto=IVA\r\nTraslado1tasa=16\r\nTraslado1importe=1.6\r\n"),
      Terceros(1, p + "Parte]\r\nCantidad=1\r\ndescripcion=A\r\n" + p + "ImpuestosRetenciones]\r\n"
                      "Retencion1impuesto=IVA\r\nRetencion1importe=1\r\nRetencion2impuesto=ISR\r\nRetencion2importe=2\r\n"),
  };
  for (const std::string& extra : cases) {
    SCOPED_TRACE(extra);
    inifiles::TMemIniFile ini;
    // PorCuentadeTercerosFromIni takes a parsed INI and a bound document root, unlike the
    // insertion used by Build, which takes both as text.
    kvx::IniSetText(ini, base + extra);
    auto doc = xml::LoadXMLDocument(cfdi::standard::Ini2Xml33(base + extra, 2));
    auto root = cfdi::Standard::cfdv33_DataBinding::GetComprobante33(doc);
    cfdi::complementoconceptos::TFragmentosConcepto fragments;
    cfdi::complementoconceptos::PorCuentadeTercerosFromIni(ini, root, fragments);
    // Must stop the test here, because the next lines read fragments[0].
    ASSERT_EQ(fragments.size(), 1u);
    // Positions count from 0 while the INI counts from 1, so Concepto1 is position 0.
    EXPECT_EQ(fragments[0].Posicion, 0);
    std::string fragment = fragments[0].Xml;
    // The namespace is normally declared on the invoice root, so the fragment alone would have an
    // unbound prefix. The first space ends the element name, which makes it the place for a
    // further attribute.
    fragment.insert(fragment.find(' '), " xmlns:terceros=\"http://www.sat.gob.mx/terceros\"");
    std::string file = Scratch() + "/terceros.xml";
    zzz::test::WriteFile(file, fragment);
    // With --nonet xmllint does not fetch anything from the network, so the schema has to resolve
    // from local files.
    auto r = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", Cfd("terceros/terceros11.xsd"), file}, "", true);
    EXPECT_EQ(r.status, 0) << r.out << "\n" << fragment;
  }
}

}  // namespace
