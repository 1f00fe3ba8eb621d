// The Colgate addenda on documents the stamped fixtures do not cover: each
// line's tax is its own concept's IVA transfer (none without one, and a
// document without transfers still gets its addenda), descriptions cut to
// 35 UTF-16 units without splitting a character, the document's number.
// The case folders (cases/Colgate/) hold the stamped documents.
#include "cfdi/addenda/cfdi.Addendas.Colgate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoundCfdi33.h"

namespace {

using cfdi::addenda::AddendaColgateFromIni;
using zzz::test::BuildOn;
using zzz::test::Cfdi33;
using zzz::test::Concepto;

const std::string kIni = "[Addenda_Colgate]\nDeliveryNote_ReferenceIdentification_2_Text=DN-1\n";

// The texts of every <name>...</name> of the text, in order.
std::vector<std::string> Texts(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
    out.push_back(text.substr(at + open.size(), text.find(close, at) - at - open.size()));
  return out;
}

TEST(AddendaColgateFromIni, EachLineCarriesItsOwnConceptsIva) {
  const std::string xml = Cfdi33(
      "Serie=\"A\" Folio=\"123\" TipoDeComprobante=\"I\" SubTotal=\"300.00\" Total=\"336.00\"",
      "<cfdi:Conceptos>" +
          Concepto("Cantidad=\"1\" Descripcion=\"Uno\" ValorUnitario=\"100.00\" Importe=\"100.00\"",
                   {"Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"16.00\""}) +
          Concepto("Cantidad=\"1\" Descripcion=\"Dos\" ValorUnitario=\"100.00\" Importe=\"100.00\"",
                   {"Impuesto=\"003\" TipoFactor=\"Tasa\" TasaOCuota=\"0.080000\" Importe=\"8.00\"",
                    "Impuesto=\"IVA\" TipoFactor=\"Tasa\" TasaOCuota=\"0.080000\" Importe=\"8.00\""}) +
          Concepto("Cantidad=\"1\" Descripcion=\"Tres\" ValorUnitario=\"100.00\" Importe=\"100.00\"",
                   {"Impuesto=\"003\" TipoFactor=\"Tasa\" TasaOCuota=\"0.040000\" Importe=\"4.00\""}) +
          "</cfdi:Conceptos>");
  const std::string out = BuildOn(&AddendaColgateFromIni, xml, kIni);
  EXPECT_EQ(Texts(out, "uniqueCreatorIdentification"), std::vector<std::string>{"A123"});
  EXPECT_EQ(Texts(out, "tradeItemTaxInformation"),
            (std::vector<std::string>{
                "<taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount><taxPercentage>0.160000"
                "</taxPercentage><taxAmount>16.00</taxAmount></tradeItemTaxAmount>",
                "<taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount><taxPercentage>0.080000"
                "</taxPercentage><taxAmount>8.00</taxAmount></tradeItemTaxAmount>"}))
      << out;
  EXPECT_EQ(out.find("<tax "), std::string::npos) << "no document-level taxes: no tax element";
  EXPECT_EQ(out.find("Addenda"), std::string::npos) << out;
}

TEST(AddendaColgateFromIni, LongTextCutTo35Utf16Units) {
  struct Case {
    std::string descripcion, long_text;
  };
  const std::string a33(33, 'a'), a34(34, 'a'), a35(35, 'a');
  const std::vector<Case> cases = {
      {a35, a35},
      {a35 + "bcdef", a35},
      {a34 + "é" + "xyz", a34 + "é"},
      {a34 + "😀b", a34},
      {a33 + "😀b", a33 + "😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descripcion);
    const std::string out = BuildOn(
        &AddendaColgateFromIni,
        Cfdi33("Folio=\"123\" TipoDeComprobante=\"I\"",
               "<cfdi:Conceptos>" + Concepto("Cantidad=\"1\" Descripcion=\"" + c.descripcion + "\"") + "</cfdi:Conceptos>"),
        kIni);
    EXPECT_EQ(Texts(out, "longText"), std::vector<std::string>{c.long_text});
    EXPECT_EQ(Texts(out, "uniqueCreatorIdentification"), std::vector<std::string>{"123"});
  }
}

// A line whose values are missing, empty or need escaping, in the form the
// binding writes: empty elements closed in one tag, a quantity set to ""
// with both tags, no unit attribute, no tax without an IVA transfer.
TEST(AddendaColgateFromIni, SparseLineInTheBindingsForm) {
  const std::string xml = Cfdi33(
      "Folio=\"7\" TipoDeComprobante=\"I\"",
      "<cfdi:Conceptos>" +
          Concepto("Cantidad=\"\" Descripcion=\"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\" Importe=\"5.00\"") +
          "</cfdi:Conceptos>");
  const std::string out = BuildOn(
      &AddendaColgateFromIni, xml,
      kIni + "[Addenda_Colgate_Concepto1]\nAdditionalInformation_1_ReferenceIdentification_3_Text=R&1\n");
  const size_t from = out.find("<lineItem "), to = out.find("</lineItem>");
  ASSERT_NE(to, std::string::npos) << out;
  EXPECT_EQ(out.substr(from, to - from),
            "<lineItem type=\"SimpleInvoiceLineItemType\" number=\"1\">"
                "<tradeItemIdentification/><tradeItemDescriptionInformation language=\"ES\"><longText>a &lt;b&gt; "
                "&amp; &quot;c&quot; &apos;d&apos;</longText></tradeItemDescriptionInformation><invoicedQuantity>"
                "</invoicedQuantity><grossPrice/><netPrice/><AdditionalInformation><referenceIdentification "
                "type=\"ON\">R&amp;1</referenceIdentification></AdditionalInformation><totalLineAmount><grossAmount>"
                "<Amount>5.00</Amount></grossAmount><netAmount><Amount>5.00</Amount></netAmount></totalLineAmount>")
      << out;
}

}  // namespace
