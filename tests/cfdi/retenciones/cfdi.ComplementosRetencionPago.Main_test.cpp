// The retention complements: which ones an INI text asks for, their builders'
// gates and conversions, where the insertion puts them; and the original
// string of the documents that carry them, against the tax authority's
// transform.
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../RetencionesReferences.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.PlanesdeRetiro.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCfdiRetencionPagov1.h"
#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"

namespace cfdi {
namespace {

using namespace zzz::test::retenciones;
using cfdi::sellado::CadenaOriginalRetenciones;
using zzz::test::EditIni;
using zzz::test::IniEdit;
using zzz::test::IniRemove;
using zzz::test::IniSet;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The same edited INI text feeds both steps: it makes the base document and then decides which
// complements are inserted into it.
std::string Built(const std::vector<IniEdit>& edits) {
  const std::string ini = EditIni(BaseIni(), edits);
  return InsertRetentionComplementsIntoXml(cfdi::standard::RetencionesIni2Xml(ini), ini);
}

// The Complemento element's text.
std::string Complemento(const std::string& xml) {
  // 25 is the length of the opening tag, so the result is what lies strictly between the two tags.
  // A document without the pair gives an empty string, the same as an empty element would.
  const size_t from = xml.find("<retenciones:Complemento>");
  const size_t to = xml.find("</retenciones:Complemento>");
  if (from == std::string::npos || to == std::string::npos) return {};
  return xml.substr(from + 25, to - from - 25);
}

// 20 is the length of the searched text up to and including the opening quote; the value then runs
// to the next quote. The document passed in must carry the attribute.
std::string SchemaLocation(const std::string& xml) {
  const size_t at = xml.find("xsi:schemaLocation=\"") + 20;
  return xml.substr(at, xml.find('"', at) - at);
}

// A section counts only through a value other than its Version, and blanks are no value: Version
// "1.0" with a Perdida of two spaces gives 0. The literal 0xE (8 + 4 + 2) pins the combined value
// of the three flags and shows that the lowest bit stays clear.
TEST(RetentionComplements, PresenceBits) {
  struct Case {
    const char* name;
    std::vector<IniEdit> edits;
    uint32_t bits;
  } const kCases[] = {
      {"none", {}, 0},
      {"dividends", DividendosEdits(), kRetencionDividendos},
      {"interest", InteresesEdits(), kRetencionIntereses},
      {"interest with Version only", {IniSet("Intereses", "Version", "1.0"), IniSet("Intereses", "Perdida", "  ")}, 0},
      {"retirement plans", PlanesEdits(1), kRetencionPlanesderetiro},
      {"all three", Join({DividendosEdits(), InteresesEdits(), PlanesEdits(1)}), 0xE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RetentionComplementsInIni(EditIni(BaseIni(), c.edits)), c.bits);
  }
}

// The second set of edits does create an Intereses section, but with Version alone, which sets no
// presence bit. The insertion must then return the very same text, without added namespaces or
// schema locations.
TEST(RetentionComplements, NoComplementLeavesTheTextAsItWas) {
  for (const auto& edits : {std::vector<IniEdit>{}, std::vector<IniEdit>{IniSet("Intereses", "Version", "1.0")}}) {
    const std::string ini = EditIni(BaseIni(), edits);
    const std::string xml = cfdi::standard::RetencionesIni2Xml(ini);
    EXPECT_EQ(InsertRetentionComplementsIntoXml(xml, ini), xml);
  }
}

TEST(RetentionComplements, BuiltAsTheSchemasNameThem) {
  // Interest before dividends (the last built stands first), the pairs in
  // building order, the interest pair's trailing blank kept.
  const std::string xml = Built(Join({DividendosEdits(), InteresesEdits()}));
  EXPECT_EQ(Complemento(xml),
            "<intereses:Intereses Version=\"1.0\" SistFinanciero=\"SI\" RetiroAORESRetInt=\"NO\" "
            "OperFinancDerivad=\"NO\" MontIntNominal=\"1200.5\" MontIntReal=\"800\" Perdida=\"0\"/>"
            "<dividendos:Dividendos Version=\"1.0\"><dividendos:DividOUtil CveTipDivOUtil=\"01\" "
            "MontISRAcredRetMexico=\"150\" MontISRAcredRetExtranjero=\"0\" TipoSocDistrDiv=\"Sociedad Nacional\" "
            "MontISRAcredNal=\"150\" MontDivAcumNal=\"1500\"/><dividendos:Remanente ProporcionRem=\"0.5\"/>"
            "</dividendos:Dividendos>");
  EXPECT_EQ(SchemaLocation(xml),
            "http://www.sat.gob.mx/esquemas/retencionpago/1 "
            "http://www.sat.gob.mx/esquemas/retencionpago/1/retencionpagov1.xsd "
            "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos "
            "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos/dividendos.xsd "
            "http://www.sat.gob.mx/esquemas/retencionpago/1/intereses "
            "http://www.sat.gob.mx/esquemas/retencionpago/1/intereses/intereses.xsd ");
  // The leading blank makes the match start at a whole attribute. These declarations bind the
  // prefixes that the complement elements use without declaring them themselves.
  EXPECT_TRUE(Has(xml, " xmlns:dividendos=\"http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos\""));
  EXPECT_TRUE(Has(xml, " xmlns:intereses=\"http://www.sat.gob.mx/esquemas/retencionpago/1/intereses\""));

  // Retirement plans: bare optional keys give no attribute, a zero required
  // amount stands; sections 1 and 2 with 3 missing give two items, 4 is never
  // read.
  std::vector<IniEdit> plans = PlanesEdits(2);
  // An empty value counts like a missing key here: the expected element has no
  // MontTotAportAnioInmAnterior at all, not an empty attribute.
  plans.push_back(IniSet("Planesderetiro", "MontTotAportAnioInmAnterior", ""));
  // Section 4 is filled in properly, so its absence from the result can only come from the
  // numbering and not from a blank or unusable value.
  plans.push_back(IniSet("Planesderetiro_Concepto4", "TipoAportacionODeposito", "a"));
  plans.push_back(IniSet("Planesderetiro_Concepto4", "MontAportODep", "9"));
  EXPECT_EQ(Complemento(Built(plans)),
            "<planesderetiro11:Planesderetiro Version=\"1.1\" SistemaFinanc=\"SI\" "
            "MontIntRealesDevengAniooInmAnt=\"0\" HuboRetirosAnioInmAntPer=\"NO\" HuboRetirosAnioInmAnt=\"NO\" "
            "NumReferencia=\"REF-1\"><planesderetiro11:AportacionesODepositos TipoAportacionODeposito=\"a\" "
            "MontAportODep=\"1000\" RFCFiduciaria=\"EKU9003173C9\"/><planesderetiro11:AportacionesODepositos "
            "TipoAportacionODeposito=\"b\" MontAportODep=\"2000\"/></planesderetiro11:Planesderetiro>");

  // Dividends without DividOUtil: MontDivAcumNal alone does not make it; a
  // blank ProporcionRem makes no Remanente.
  EXPECT_EQ(Complemento(Built({IniSet("Dividendos", "Version", "1.0"), IniSet("DividOUtil", "CveTipDivOUtil", " "),
                               IniSet("DividOUtil", "MontDivAcumNal", "10"), IniSet("Remanente", "ProporcionRem", " ")})),
            "<dividendos:Dividendos Version=\"1.0\"/>");

  // Missing required values are marked, never invented.
  const std::string marked = Complemento(Built({IniSet("Intereses", "Version", "1.0"),
                                                IniSet("Intereses", "MontIntNominal", "doce")}));
  // "doce" is not blank, so it is enough to ask for the complement, but it is no number. Its
  // attribute therefore gets the same mark as the required keys that are missing altogether.
  EXPECT_EQ(marked,
            "<intereses:Intereses Version=\"1.0\" SistFinanciero=\"**¡ERROR!**\" RetiroAORESRetInt=\"**¡ERROR!**\" "
            "OperFinancDerivad=\"**¡ERROR!**\" MontIntNominal=\"**¡ERROR!**\" MontIntReal=\"**¡ERROR!**\" "
            "Perdida=\"**¡ERROR!**\"/>");
}

TEST(RetentionComplements, RetirementPlansReadBackFromTheDocument) {
  const std::string xml = Built(PlanesEdits(3));
  // Cuts the single element out of the whole document: 32 is the length of the searched start
  // "<planesderetiro11:Planesderetiro", which is put back in front, and the closing tag is added
  // again behind. The piece carries no xmlns declaration for its prefix, so the reader has to
  // accept it without one.
  const std::string element = "<planesderetiro11:Planesderetiro" +
                              xml.substr(xml.find("<planesderetiro11:Planesderetiro") + 32,
                                         xml.find("</planesderetiro11:Planesderetiro>") -
                                             xml.find("<planesderetiro11:Planesderetiro") - 32) +
                              "</planesderetiro11:Planesderetiro>";
  auto planes = PlanesderetiroFromXml(element);
  ASSERT_EQ(planes->Count(), 3);
  // The index starts at zero, so 2 is the third item, the one with amount 3000.
  EXPECT_EQ(planes->AportacionesODepositos(2)->MontAportODep(), "3000");
  EXPECT_EQ(planes->NumReferencia(), "REF-1");
}

// The original string of documents the schema may refuse, against the
// transform; and the failures.
TEST(CadenaOriginalRetenciones, EqualsTheTransformOnEdgeDocuments) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  const std::string base = Built(Join({DividendosEdits(), InteresesEdits(), PlanesEdits(2)}));
  // Returns a copy of the base document with the first occurrence of a text replaced. If the text
  // is not found, the check fails and the base comes back unchanged, because replace() at npos
  // would throw and end the test before the remaining cases.
  auto with = [&](const std::string& from, const std::string& to) {
    const size_t at = base.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    std::string xml = base;
    return at == std::string::npos ? xml : xml.replace(at, from.size(), to);
  };
  // Each case changes one spot of the same full document. Line breaks and tabs are written as
  // character references because an XML parser turns literal ones in an attribute into blanks
  // before the code under test could meet them. An empty attribute and an absent one are separate
  // cases.
  struct Case {
    const char* name;
    std::string xml;
  } const kCases[] = {
      {"all three", base},
      {"escaped entity in a value", with("RECEPTOR SA", "RECEPTOR &amp;lt; &amp;amp; &quot;SA&quot;")},
      {"character references in values", with("RECEPTOR SA", "RECEPTOR&#xA;&#x9; SA &#xd;")},
      {"blanks around and inside", with("RECEPTOR SA", "   RECEPTOR     SA  ")},
      {"a value that is literally @pipe@", with("RECEPTOR SA", "@pipe@")},
      {"empty optional DescRetenc", with("DescRetenc=\"Dividendos pagados\"", "DescRetenc=\"\"")},
      {"absent required CveRetenc", with(" CveRetenc=\"14\"", "")},
      {"empty optional retirement amount", with("NumReferencia=\"REF-1\"", "NumReferencia=\"\"")},
      {"empty interest amount", with("MontIntReal=\"800\"", "MontIntReal=\"\"")},
      {"an unknown complement gives its text",
       with("<retenciones:Complemento>", "<retenciones:Complemento><otro:X xmlns:otro=\"urn:o\">texto <b>y</b></otro:X>")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string cadena = CadenaOriginalRetenciones(c.xml);
    EXPECT_EQ(cadena, XsltRetenciones(c.xml));
    // rfind with position 0 is a starts-with test. Equality alone would also hold if both sides
    // were empty or failed alike, so the start with version 1.0 is checked on its own.
    EXPECT_EQ(cadena.rfind("||1.0|", 0), 0u) << cadena;
  }
  // Entities are decoded exactly once: "&amp;lt;" in the document becomes "&lt;" in the string and
  // not "<", while "&quot;" becomes a plain quote. The index refers to the escaped entity case, so
  // a case added before it in the table would shift this check.
  EXPECT_TRUE(Has(CadenaOriginalRetenciones(kCases[1].xml), "|RECEPTOR &lt; &amp; \"SA\"|"));
}

// Covers a truncated tag, an empty text, a different kind of document, and a retention document of
// version 2.0 in another namespace. None of them may throw: the caller gets a string and has to
// recognise the failure by its text.
TEST(CadenaOriginalRetenciones, FailuresAreTheMarkedText) {
  const std::string prefix = "**¡ERROR!** al generar la cadena ";
  for (const char* xml : {"<retenciones:Retenciones", "",
                          "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"/>",
                          "<retenciones:Retenciones xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/2\" "
                          "Version=\"2.0\"/>"}) {
    SCOPED_TRACE(xml);
    const std::string cadena = CadenaOriginalRetenciones(xml);
    // Only the start and the end of the message are fixed. The part between them is left open, and
    // the closing code is the same for all four causes.
    EXPECT_EQ(cadena.rfind(prefix, 0), 0u) << cadena;
    EXPECT_TRUE(cadena.ends_with(" ErrorDebugZelkor:2")) << cadena;
  }
}

}  // namespace
}  // namespace cfdi
