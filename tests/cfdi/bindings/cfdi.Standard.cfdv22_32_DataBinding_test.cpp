// The CFD 2.2 / CFDI 3.2 binding on hand-written documents that validate
// against cfdv22.xsd and cfdv32.xsd (tests/cfdi/documents), and its writers.
#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.h"

#include <gtest/gtest.h>

#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.Writers.h"
#include "support/CommaLocale.h"
#include "support/TestEnv.h"

namespace {

namespace b = cfdi::Standard::cfdv22_32_DataBinding;

// The path starts from the source directory, so the tests do not depend on the directory they are
// run from.
std::string Document(const std::string& name) {
  return zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/cfdi/documents/" + name);
}

TEST(Cfdv22_32Binding, NewComprobante22IsAnEmptyCfd2Root) {
  auto root = b::NewComprobante22();
  // The node's own text has no XML declaration; the document's text, checked next, does.
  EXPECT_EQ(root->XML(), "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>");
  EXPECT_EQ(root->OwnerDocument()->XML(), "<?xml version=\"1.0\"?><Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\"/>");
}

TEST(Cfdv22_32Binding, ReadsACfd22Document) {
  auto doc = xml::LoadXMLDocument(Document("cfd22.xml"));
  auto c = b::GetComprobante22(doc);
  EXPECT_EQ(c->version(), "2.2");
  EXPECT_EQ(c->noAprobacion(), "49");
  EXPECT_EQ(c->anoAprobacion(), 2011);
  EXPECT_EQ(c->total(), "1624.00");
  EXPECT_EQ(c->Emisor()->rfc(), "EKU9003173C9");
  EXPECT_EQ(c->Emisor()->DomicilioFiscal()->codigoPostal(), "44100");
  EXPECT_EQ(c->Emisor()->ExpedidoEn()->municipio(), "Zapopan");
  ASSERT_EQ(c->Emisor()->RegimenFiscal()->Count(), 2);
  // The outer RegimenFiscal() is the list and the inner one, with an index, an item of it; the two
  // share a name.
  EXPECT_EQ(c->Emisor()->RegimenFiscal()->RegimenFiscal(1)->Regimen(), "Regimen de Incorporacion");
  EXPECT_EQ(c->Receptor()->Domicilio()->estado(), "Colima");
  auto conceptos = c->Conceptos();
  ASSERT_EQ(conceptos->Count(), 3);
  // A bare ampersand is not legal in XML text, so this value shows that the reader returns it
  // unescaped.
  EXPECT_EQ(conceptos->Concepto(0)->descripcion(), "Silla & mesa");
  // Each Parte reads its own customs items; the concept's list sees only its
  // direct InformacionAduanera children.
  auto partes = conceptos->Concepto(0)->Parte();
  ASSERT_EQ(partes->Count(), 2);
  EXPECT_EQ(partes->Parte(0)->Count(), 2);
  EXPECT_EQ(partes->Parte(0)->InformacionAduanera(1)->numero(), "P2");
  // A Parte without customs items is an empty list with count 0, not an error.
  EXPECT_EQ(partes->Parte(1)->Count(), 0);
  EXPECT_EQ(conceptos->Concepto(0)->InformacionAduanera()->Count(), 0);
  EXPECT_EQ(conceptos->Concepto(2)->InformacionAduanera()->InformacionAduanera(0)->aduana(), "Manzanillo");
  EXPECT_EQ(conceptos->Concepto(1)->CuentaPredial()->numero(), "CP-9");
  EXPECT_EQ(c->Impuestos()->Traslados()->Traslado(0)->tasa(), "16.00");
  EXPECT_EQ(c->Impuestos()->Retenciones()->Count(), 0);
  // The CFDI 3 root function does not take a CFD 2 document.
  EXPECT_THROW(b::GetComprobante32(doc), xml::EIntfCastError);
}

TEST(Cfdv22_32Binding, ReadsAPrefixedCfdi32DocumentByLocalNames) {
  auto doc = xml::LoadXMLDocument(Document("cfdi32.xml"));
  // The check works both ways: a CFDI 3 root is refused by the CFD 2 function just as the reverse
  // is above.
  EXPECT_THROW(b::GetComprobante22(doc), xml::EIntfCastError);
  auto c = b::GetComprobante32(doc);
  EXPECT_EQ(c->version(), "3.2");
  EXPECT_EQ(c->Emisor()->rfc(), "EKU9003173C9");
  EXPECT_EQ(c->Receptor()->rfc(), "URE180429TM6");
  EXPECT_EQ(c->Conceptos()->Concepto(0)->descripcion(), "Cuaderno");
  EXPECT_EQ(c->Impuestos()->Traslados()->Traslado(0)->importe(), "32.00");
  EXPECT_EQ(c->Impuestos()->Retenciones()->Retencion(0)->impuesto(), "ISR");
  EXPECT_EQ(c->Complemento()->ChildAt(0)->LocalName(), "TimbreFiscalDigital");
  // No approval in 3.2: the readers give "" and 0 and leave empty attributes.
  EXPECT_EQ(c->noAprobacion(), "");
  EXPECT_EQ(c->anoAprobacion(), 0);
  // This search has to follow the two reads, because they are what adds the attributes, in the
  // order in which they were called.
  EXPECT_NE(c->XML().find("noAprobacion=\"\" anoAprobacion=\"\""), std::string::npos);
}

TEST(Cfdv22_32Binding, WritersSkipEmptyValuesAndReformatAmounts) {
  auto c = b::NewComprobante22();
  c->Setserie("");
  EXPECT_FALSE(c->HasAttribute("serie"));
  c->Setserie("A");
  // Since empty values are skipped, a setter cannot clear what was set before: "A" stays.
  c->Setserie("");
  EXPECT_EQ(c->serie(), "A");
  c->Settotal("1234.5");
  EXPECT_EQ(c->total(), "1234.50");
  // Emptiness is tested before formatting. FormatImporte turns "" into "0.00", so without that
  // test this call would overwrite 1234.50.
  c->Settotal("");
  EXPECT_EQ(c->total(), "1234.50");
  // Text that is not a number is not skipped: it replaces the earlier total with "0.00".
  c->Settotal("abc");
  EXPECT_EQ(c->total(), "0.00");
  c->SetsubTotal("-3");
  EXPECT_EQ(c->subTotal(), "-3.00");
  // 0 counts as empty for this number and writes nothing. The attribute is checked before the
  // getter runs, because reading a missing one leaves it behind empty.
  c->SetanoAprobacion(0);
  EXPECT_FALSE(c->HasAttribute("anoAprobacion"));
  EXPECT_EQ(c->anoAprobacion(), 0);
  c->SetanoAprobacion(2011);
  EXPECT_EQ(c->anoAprobacion(), 2011);
  c->SetAttribute("anoAprobacion", "dos mil");
  EXPECT_THROW(c->anoAprobacion(), xml::EConvertError);

  // Other amounts and quantities are text, written as given.
  auto concepto = c->Conceptos()->Add();
  concepto->Setcantidad("1.5");
  concepto->Setimporte("7");
  auto traslado = c->Impuestos()->Traslados()->Add();
  traslado->Settasa("16");
  // The same attribute name is handled differently by element: importe of a Concepto is an amount
  // and "7" becomes "7.00", while importe of a Traslado keeps its six decimals. The total of
  // transferred taxes is an amount again, so 10.123456 is cut to 10.12.
  traslado->Setimporte("10.123456");
  c->Impuestos()->SettotalImpuestosTrasladados("10.123456");
  EXPECT_EQ(concepto->cantidad(), "1.5");
  EXPECT_EQ(concepto->importe(), "7.00");
  EXPECT_EQ(traslado->tasa(), "16");
  EXPECT_EQ(traslado->importe(), "10.123456");
  EXPECT_EQ(c->Impuestos()->totalImpuestosTrasladados(), "10.12");

  // Regimen is written even when empty.
  auto regimen = c->Emisor()->RegimenFiscal()->Add();
  regimen->SetRegimen("");
  EXPECT_EQ(regimen->XML(), "<RegimenFiscal Regimen=\"\"/>");
}

TEST(Cfdv22_32Binding, FormatImporteUsesTwoDecimalsAndAPointWhateverTheLocale) {
  // A locale with "," as decimal separator.
  zzz::test::CommaLocale comma;
  // The table proves its point only while the comma locale is in force; formatting that followed
  // it would give "1234,50".
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  // Halves round away from zero: 0.125 gives 0.13 and -0.005 gives -0.01. The nearest double to
  // 2.675 lies just below it, so rounding the binary value directly would give 2.67 and not the
  // expected 2.68. A negative that rounds to zero loses its sign. Values keep 15 significant
  // digits, so 123456789012345.67 becomes 123456789012346.00, and with 16 integer digits the
  // result switches to exponent form.
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"1234.5", "1234.50"}, {"abc", "0.00"},   {"-3", "-3.00"},        {" 7 ", "7.00"},
      {"1e3", "1000.00"},    {"0.125", "0.13"}, {"2.675", "2.68"},      {"-0.001", "0.00"},
      {"1,5", "0.00"},       {"", "0.00"},      {"+12.345", "12.35"}, {"-0.005", "-0.01"}, {"99.995", "100.00"},   {"nan", "0.00"},
      {"123456789012345.67", "123456789012346.00"}, {"1234567890123456", "1.23456789012346E15"},
  };
  for (const auto& k : kCases) {
    // The trace names the input in a failure message, since all the cases share one assertion.
    SCOPED_TRACE(k.in);
    EXPECT_EQ(b::FormatImporte(k.in), k.out);
  }
}

}  // namespace
