// The document holders on hand-written documents that validate against the
// tax authority's schemas (tests/cfdi/documents): loading decides by the
// version, binds, and reads back through the bindings.
#include "cfdi/cfdi.Main.Holders.h"

#include <gtest/gtest.h>

#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

const char* const kTfdNs = "http://www.sat.gob.mx/TimbreFiscalDigital";

using zzz::test::CfdiDocument;

// Goes on after the inserted text, so a replacement that contains `from` is not replaced again.
// `from` must not be empty, since an empty text is found at every position and the loop would not
// end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

// Validates `xml` with xmllint against the schema of `ns` at `xsd` (below
// the SAT folder) and the stamp 1.0 schema, which the open Complemento needs.
::testing::AssertionResult Validates(const std::string& xml, const std::string& ns, const std::string& xsd) {
  const std::string sat = zzz::test::SatDir();
  const std::string dir = zzz::test::MakeTempDir("xsd");
  zzz::test::WriteFile(dir + "/all.xsd",
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:import namespace=\"" + ns + "\" schemaLocation=\"file://" + sat + "/" + xsd + "\"/>"
                       "<xs:import namespace=\"" + kTfdNs + "\" schemaLocation=\"file://" + sat +
                           "/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigital.xsd\"/></xs:schema>");
  zzz::test::WriteFile(dir + "/doc.xml", xml);
  // --nonet keeps xmllint from fetching anything over the network, so the imports have to resolve
  // to local files.
  auto res = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", dir + "/all.xsd", dir + "/doc.xml"}, "", true);
  if (res.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << res.out;
}

// The CFDI 3.2 document written without prefix, in the default namespace,
// with a concept complement (a name that begins like Complemento).
std::string Unprefixed32() {
  // The declaration needs a replacement of its own: "xmlns:cfdi=" does not contain "cfdi:", so the
  // outer call would leave it alone and the elements would end up in no namespace.
  std::string text = ReplaceAll(ReplaceAll(CfdiDocument("cfdi32.xml"), "xmlns:cfdi=", "xmlns="), "cfdi:", "");
  // Turns the self-closed concept into an open one with a child. The match relies on importe being
  // the last attribute, written exactly like this in cfdi32.xml.
  return ReplaceAll(text, "importe=\"200.00\"/>",
                    "importe=\"200.00\">\n<ComplementoConcepto></ComplementoConcepto></Concepto>");
}

// Carries two line feeds: a raw one before Version and one written as &#xA; inside Descripcion.
// TCfdi33 has to read both as blanks; TCfdi32 gets the same text as a version it must refuse.
constexpr const char* kCfdi33 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\"\n"
    "Version=\"3.3\" Folio=\"5\"><cfdi:Emisor Rfc=\"EKU9003173C9\"/><cfdi:Conceptos><cfdi:Concepto "
    "Descripcion=\"Linea&#xA;dos\"/></cfdi:Conceptos><cfdi:Complemento><tfd:TimbreFiscalDigital "
    "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" "
    "UUID=\"11111111-2222-3333-4444-555555555555\"/></cfdi:Complemento></cfdi:Comprobante>";

// Uses no holder. It checks the input documents themselves, so that a failure in the tests below
// points at the holders and not at a faulty document.
TEST(Holders, TheHandWrittenDocumentsValidate) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  EXPECT_TRUE(Validates(CfdiDocument("cfd22.xml"), "http://www.sat.gob.mx/cfd/2", "sitio_internet/cfd/2/cfdv22.xsd"));
  EXPECT_TRUE(Validates(CfdiDocument("cfdi32.xml"), "http://www.sat.gob.mx/cfd/3", "sitio_internet/cfd/3/cfdv32.xsd"));
  EXPECT_TRUE(Validates(CfdiDocument("ret10.xml"), "http://www.sat.gob.mx/esquemas/retencionpago/1",
                        "esquemas/retencionpago/1/retencionpagov1.xsd"));
}

TEST(Holders, Cfdi22LoadsOnlyCfd2) {
  cfdi::TCfdi22 h;
  // Before the first load there is no document at all, while TCfdi32 and TCfdi33 start with an
  // empty one. Callers of this holder must test for null.
  EXPECT_EQ(h.Datos(), nullptr);
  ASSERT_TRUE(h.LoadFromString(CfdiDocument("cfd22.xml")));
  // The same document loaded through TCfdi32 leaves UUID empty; here the field receives A1024.
  EXPECT_EQ(h.UUID, "A1024");
  EXPECT_EQ(h.Datos()->Emisor()->RegimenFiscal()->Count(), 2);
  EXPECT_EQ(h.Datos()->Conceptos()->Concepto(1)->importe(), "500.00");

  // A text that does not parse: the empty document, UUID as it was.
  EXPECT_FALSE(h.LoadFromString("<Comprobante version=\"2.2\" serie=\"Z\"><Emisor></Comprobante>"));
  // The version 2.2 was accepted and the parse failed afterwards, at the Emisor that is not
  // closed. The document has been replaced but UUID still belongs to the previous one, so the
  // return value decides, not UUID.
  EXPECT_EQ(h.UUID, "A1024");
  EXPECT_EQ(h.Datos()->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>");
  // Another version: the empty document.
  EXPECT_FALSE(h.LoadFromString("<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\" version=\"3.2\"/>"));
  // A refusal by version does clear UUID, unlike the failed parse above.
  EXPECT_EQ(h.UUID, "");
  EXPECT_FALSE(h.LoadFromString(""));
  EXPECT_EQ(h.Datos()->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>");
}

TEST(Holders, Cfdi32LoadsCfd22AndCfdi32) {
  cfdi::TCfdi32 h;
  EXPECT_EQ(h.Datos()->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>");
  ASSERT_TRUE(h.LoadFromString(CfdiDocument("cfd22.xml")));
  EXPECT_EQ(h.Datos()->anoAprobacion(), 2011);
  EXPECT_EQ(h.UUID, "");

  ASSERT_TRUE(h.LoadFromString(CfdiDocument("cfdi32.xml")));
  EXPECT_EQ(h.UUID, "6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB");
  // One binding serves both versions; the namespace tells which kind of document was loaded.
  EXPECT_EQ(h.Datos()->NamespaceURI(), "http://www.sat.gob.mx/cfd/3");
  EXPECT_EQ(h.Datos()->Receptor()->nombre(), "UNIVERSIDAD ROBOTICA ESPAÑOLA");
  EXPECT_EQ(h.Datos()->Impuestos()->totalImpuestosRetenidos(), "4.00");

  // CFDI 3.3 is not this holder's: the empty CFD 2 document, no UUID.
  EXPECT_FALSE(h.LoadFromString(kCfdi33));
  EXPECT_EQ(h.UUID, "");
  // The empty document is again the CFD 2 one, although the holder had a cfd/3 document just
  // before.
  EXPECT_EQ(h.Datos()->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>");
  // Root attributes parted by lone line feeds: no version found, nothing parsed.
  std::string lf = CfdiDocument("cfdi32.xml");
  lf = ReplaceAll(lf, " version=\"3.2\"", "\nversion=\"3.2\"");
  EXPECT_FALSE(h.LoadFromString(lf));
  // Here the version is found and accepted, and it is the broken markup after the root tag that
  // makes the load fail.
  EXPECT_FALSE(h.LoadFromString("<cfdi:Comprobante version=\"3.2\"><"));
}

TEST(Holders, Cfdi32PrefixesAnUnprefixedDocumentAndDeclaresThePrefix) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string text = Unprefixed32();
  // The input is proved valid first, so a failure of the last check in this test can only come
  // from what the holder did to the text.
  ASSERT_TRUE(Validates(text, "http://www.sat.gob.mx/cfd/3", "sitio_internet/cfd/3/cfdv32.xsd"));
  cfdi::TCfdi32 h;
  ASSERT_TRUE(h.LoadFromString(text));
  EXPECT_EQ(h.UUID, "6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB");
  EXPECT_EQ(h.Datos()->Emisor()->rfc(), "EKU9003173C9");
  EXPECT_EQ(h.Datos()->Emisor()->RegimenFiscal()->RegimenFiscal(0)->Regimen(), "601");
  const std::string held = h.Datos()->XML();
  EXPECT_NE(held.find("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\""), std::string::npos) << held;
  EXPECT_NE(held.find("<cfdi:Emisor "), std::string::npos);
  // The prefix is added by whole element name: ComplementoConcepto stays as it was although it
  // begins like Complemento, while its parent gets the prefix. The unprefixed name must still
  // resolve to the cfd/3 namespace for the validation below to pass.
  EXPECT_NE(held.find("<ComplementoConcepto/></cfdi:Concepto>"), std::string::npos) << held;
  // Still the same document for a namespace-aware reader.
  EXPECT_TRUE(Validates(held, "http://www.sat.gob.mx/cfd/3", "sitio_internet/cfd/3/cfdv32.xsd"));
}

TEST(Holders, Cfdi33NormalisesAndLoadsOnly33) {
  cfdi::TCfdi33 h;
  EXPECT_EQ(h.Datos()->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/3\"/>");
  ASSERT_TRUE(h.LoadFromString(kCfdi33));  // the line feed before Version becomes a blank
  EXPECT_EQ(h.UUID, "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(h.Datos()->Emisor()->Rfc(), "EKU9003173C9");
  // The &#xA; of the text reads back as a blank. Items count from zero: this is the single concept
  // in kCfdi33.
  EXPECT_EQ(h.Datos()->Conceptos()->Concepto(0)->Descripcion(), "Linea dos");

  ASSERT_TRUE(h.LoadFromString("<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Folio=\"1\"/>"));
  EXPECT_EQ(h.Datos()->Folio(), "1");
  // A document without a stamp loads, and it clears the UUID left by the previous load.
  EXPECT_EQ(h.UUID, "");

  // CFDI 3.2 shares the cfd/3 namespace with 3.3, so the version attribute is what tells them
  // apart.
  EXPECT_FALSE(h.LoadFromString(CfdiDocument("cfdi32.xml")));
  EXPECT_EQ(h.UUID, "");
  EXPECT_EQ(h.Datos()->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/3\"/>");
  EXPECT_FALSE(h.LoadFromString("<cfdi:Comprobante Version=\"3.3\">"));
  EXPECT_FALSE(h.LoadFromString(""));
}

// This holder differs from the others: a failed load leaves the earlier document in place instead
// of an empty one. The three failures are an empty text, an unfinished tag and a well-formed
// document of another kind.
TEST(Holders, RetPago1KeepsItsDocumentOnFailure) {
  cfdi::TCfdiRetPago1 h;
  EXPECT_EQ(h.Datos()->XML(), "<Retenciones xmlns=\"http://www.sat.gob.mx/esquemas/retencionpago/1\"/>");
  ASSERT_TRUE(h.LoadFromString(CfdiDocument("ret10.xml")));
  auto held = h.Datos();
  EXPECT_EQ(held->Receptor()->Nacional()->RFCRecep(), "URE180429TM6");
  EXPECT_EQ(held->Totales()->Count(), 2);
  EXPECT_FALSE(h.LoadFromString(""));
  EXPECT_FALSE(h.LoadFromString("<retenciones:Retenciones"));
  EXPECT_FALSE(h.LoadFromString(CfdiDocument("cfdi32.xml")));
  // Compares the handles, not the text, so a reload of equal content would not pass.
  EXPECT_EQ(h.Datos(), held);
}

}  // namespace
