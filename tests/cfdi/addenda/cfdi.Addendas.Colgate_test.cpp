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

// One key is enough for these tests, since most of what they check comes from the document. The
// text ends with a line end so that a test can append a concept's section to it.
const std::string kIni = "[Addenda_Colgate]\nDeliveryNote_ReferenceIdentification_2_Text=DN-1\n";

// The texts of every <name>...</name> of the text, in order.
std::vector<std::string> Texts(const std::string& text, const std::string& name) {
  // The opening tag is matched without attributes, so an element that carries some is not found.
  // What lies between the tags is returned as written, child markup and escapes included, and an
  // element nested in another of its own name is not supported. For longText holding ab at
  // position 0, the opening tag takes 10 characters and the closing one starts at 12, so the
  // length is 12 - 0 - 10 = 2.
  std::vector<std::string> out;
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1))
    out.push_back(text.substr(at + open.size(), text.find(close, at) - at - open.size()));
  return out;
}

// Three lines cover the choices: an IVA transfer under its code 002, one spelled IVA that comes
// after a 003 transfer, and a 003 transfer alone. The total follows from them: 300.00 + 16.00 +
// 8.00 + 8.00 + 4.00 = 336.00.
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
  // The document's number is Serie followed directly by Folio, with no separator.
  EXPECT_EQ(Texts(out, "uniqueCreatorIdentification"), std::vector<std::string>{"A123"});
  // Two blocks for three lines: the third concept has no IVA transfer, so its line carries no tax
  // block at all, not an empty one. The parentheses around the vector keep the macro from
  // splitting its arguments at the commas inside the braces.
  EXPECT_EQ(Texts(out, "tradeItemTaxInformation"),
            (std::vector<std::string>{
                "<taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount><taxPercentage>0.160000"
                "</taxPercentage><taxAmount>16.00</taxAmount></tradeItemTaxAmount>",
                "<taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount><taxPercentage>0.080000"
                "</taxPercentage><taxAmount>8.00</taxAmount></tradeItemTaxAmount>"}))
      << out;
  // The concepts' transfers are not summed into document taxes; those come from the document's own
  // cfdi:Impuestos, absent here. The space after the name keeps taxAmount and its like from
  // matching.
  EXPECT_EQ(out.find("<tax "), std::string::npos) << "no document-level taxes: no tax element";
  // The builder returns the content alone, starting at requestForPayment, without the Addenda
  // element that the model has as its root.
  EXPECT_EQ(out.find("Addenda"), std::string::npos) << out;
}

// The limit counts UTF-16 units, neither bytes nor characters: an accented letter such as é is one
// unit though two bytes in UTF-8, and an emoji is two units, a surrogate pair that must be kept or
// dropped whole.
TEST(AddendaColgateFromIni, LongTextCutTo35Utf16Units) {
  struct Case {
    std::string descripcion, long_text;
  };
  // ASCII padding, one unit for each letter, puts the character under test right at the limit.
  const std::string a33(33, 'a'), a34(34, 'a'), a35(35, 'a');
  // In order: 35 units stay whole; 40 are cut to 35; 34 + 1 for é fills the limit and only xyz
  // goes; 34 + 2 for the emoji would make 36, so it is dropped and the b after it does not take
  // its place; 33 + 2 makes exactly 35, so the emoji stays and the b goes.
  const std::vector<Case> cases = {
      {a35, a35},
      {a35 + "bcdef", a35},
      {a34 + "é" + "xyz", a34 + "é"},
      {a34 + "😀b", a34},
      {a33 + "😀b", a33 + "😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descripcion);
    // The description goes into the attribute as it stands, so a case added above must not hold
    // characters that XML reserves, unless already escaped.
    const std::string out = BuildOn(
        &AddendaColgateFromIni,
        Cfdi33("Folio=\"123\" TipoDeComprobante=\"I\"",
               "<cfdi:Conceptos>" + Concepto("Cantidad=\"1\" Descripcion=\"" + c.descripcion + "\"") + "</cfdi:Conceptos>"),
        kIni);
    EXPECT_EQ(Texts(out, "longText"), std::vector<std::string>{c.long_text});
    // Without a Serie the number is the Folio alone.
    EXPECT_EQ(Texts(out, "uniqueCreatorIdentification"), std::vector<std::string>{"123"});
  }
}

// A line whose values are missing, empty or need escaping, in the form the
// binding writes: empty elements closed in one tag, a quantity set to ""
// with both tags, no unit attribute, no tax without an IVA transfer.
TEST(AddendaColgateFromIni, SparseLineInTheBindingsForm) {
  // Cantidad is present but empty, while Unidad, ValorUnitario and the taxes are absent, because
  // the two situations are written differently. The description is escaped here only to be valid
  // XML; the builder reads the plain characters.
  const std::string xml = Cfdi33(
      "Folio=\"7\" TipoDeComprobante=\"I\"",
      "<cfdi:Conceptos>" +
          Concepto("Cantidad=\"\" Descripcion=\"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;\" Importe=\"5.00\"") +
          "</cfdi:Conceptos>");
  // The number at the end of the section name ties it to a line: Concepto1 feeds the first
  // concept. Its ampersand is raw, as INI text has no escaping, and must come out escaped.
  const std::string out = BuildOn(
      &AddendaColgateFromIni, xml,
      kIni + "[Addenda_Colgate_Concepto1]\nAdditionalInformation_1_ReferenceIdentification_3_Text=R&1\n");
  // The slice runs from the start tag up to, but not including, the closing tag, which is why the
  // expected text ends at totalLineAmount. The check on the closing tag comes first so that a
  // missing line fails with the whole output shown.
  const size_t from = out.find("<lineItem "), to = out.find("</lineItem>");
  ASSERT_NE(to, std::string::npos) << out;
  // An absent Gtin or ValorUnitario leaves its parent element closed in one tag, with no child.
  // The empty Cantidad was set, so it gets both tags. The single Importe of 5.00 fills the gross
  // and the net amount alike.
  EXPECT_EQ(out.substr(from, to - from),
            "<lineItem type=\"SimpleInvoiceLineItemType\" number=\"1\">"
                "<tradeItemIdentification/><tradeItemDescriptionInformation language=\"ES\"><longText>a &lt;b&gt; "
                "&amp; &quot;c&quot; &apos;d&apos;</longText></tradeItemDescriptionInformation><invoicedQuantity>"
                "</invoicedQuantity><grossPrice/><netPrice/><AdditionalInformation><referenceIdentification "
                "type=\"ON\">R&amp;1</referenceIdentification></AdditionalInformation><totalLineAmount><grossAmount>"
                "<Amount>5.00</Amount></grossAmount><netAmount><Amount>5.00</Amount></netAmount></totalLineAmount>")
      << out;
}

// Every value the addenda writes, from the INI text and from the document,
// escaped in its place; a tax of no known kind without its type.
TEST(AddendaColgateFromIni, EveryWrittenValueEscaped) {
  using zzz::test::Markup;
  // The same helper serves the input document and the expected output, because a value is escaped
  // alike in an attribute and in a text.
  constexpr auto E = &zzz::test::EscapedMarkup;
  // Each value has its own tag, so one written in the wrong place or escaped twice breaks the
  // comparison. The description also shows that the cut to 35 units is made before escaping: plain
  // it has 16 characters and stays whole, whereas its escaped form has 46 and would be cut. The
  // withheld tax has an Impuesto of no known kind, the one marked value that does not reach the
  // output.
  const std::string xml = Cfdi33(
      "Serie=\"" + E("se") + "\" Folio=\"" + E("fo") + "\" TipoDeComprobante=\"I\" SubTotal=\"" + E("st") +
          "\" Total=\"" + E("to") + "\"",
      "<cfdi:Conceptos>" +
          Concepto("Cantidad=\"" + E("ca") + "\" Unidad=\"" + E("un") + "\" Descripcion=\"" + E("ds") +
                       "\" ValorUnitario=\"" + E("vu") + "\" Importe=\"" + E("im") + "\"",
                   {"Impuesto=\"002\" TasaOCuota=\"" + E("ct") + "\" Importe=\"" + E("cm") + "\""}) +
          "</cfdi:Conceptos><cfdi:Impuestos><cfdi:Retenciones><cfdi:Retencion Impuesto=\"" + E("ri") + "\" Importe=\"" +
          E("rm") + "\"/></cfdi:Retenciones><cfdi:Traslados><cfdi:Traslado " + "Impuesto=\"002\" TasaOCuota=\"" +
          E("tt") + "\" Importe=\"" + E("tm") + "\"/></cfdi:Traslados></cfdi:Impuestos>");
  // The section line must come first, since the keys appended below belong to the section opened
  // last.
  std::string ini = "[Addenda_Colgate]\n";
  // Every key's own name is its tag, so the expected text can ask for a value by the key that
  // supplied it. A key added here needs its place in the expected text too.
  for (const char* key : {"OrderIdentification_ReferenceIdentification_0_Text",
                          "AdditionalInformation_0_Text",
                          "DeliveryNote_ReferenceIdentification_2_Text",
                          "DeliveryNote_ReferenceIdentification_2_ReferenceDate",
                          "Buyer_GLN",
                          "Seller_GLN",
                          "Seller_AlternatePartyIdentification_0_Text",
                          "InvoiceCreator_GLN",
                          "InvoiceCreator_NameAndAddress_1_Name",
                          "InvoiceCreator_NameAndAddress_1_StreetAddressOne",
                          "InvoiceCreator_NameAndAddress_1_City",
                          "InvoiceCreator_NameAndAddress_1_PostalCode",
                          "Customs_0_AlternatePartyIdentification_2_Text",
                          "Customs_0_GLN",
                          "Customs_0_ReferenceDate",
                          "Customs_0_NameAndAddress_2_Name",
                          "Customs_0_NameAndAddress_2_City",
                          "Currency_CurrencyISOCode",
                          "Currency_RateOfChange",
                          "PaymentTerms_NetPayment_PaymentTimePeriod_TimePeriodDue_Value"})
    ini += std::string(key) + "=" + Markup(key) + "\n";
  // The line's own values go in a section of their own, opened after the general keys are
  // complete. They stand raw, as the keys above do.
  ini += "[Addenda_Colgate_Concepto1]\nTradeItemIdentification_Gtin=" + Markup("gtin") +
         "\nAdditionalInformation_1_ReferenceIdentification_3_Text=" + Markup("ref") + "\n";
  // The whole text is compared, so the order of elements and the fixed values count as much as the
  // escaping. Some values appear twice: SubTotal gives totalAmount and baseAmount, ValorUnitario
  // both prices, Importe both line amounts. The withheld tax comes before the transferred one and
  // has no type attribute, while the 002 transfer is typed VAT. Dates and amounts pass through as
  // texts, since markup in their place comes out intact.
  EXPECT_EQ(BuildOn(&AddendaColgateFromIni, xml, ini),
            "<requestForPayment type=\"SimpleInvoiceType\" contentVersion=\"1.3.1\" "
            "documentStructureVersion=\"AMC7.1\" documentStatus=\"ORIGINAL\">"
            "<requestForPaymentIdentification><entityType>INVOICE</entityType>"
            "<uniqueCreatorIdentification>" +
                E("se") + E("fo") +
                "</uniqueCreatorIdentification></requestForPaymentIdentification><specialInstruction "
                "code=\"PUR\"><text>MIRO</text></specialInstruction><orderIdentification>"
                "<referenceIdentification type=\"ON\">" +
                E("OrderIdentification_ReferenceIdentification_0_Text") +
                "</referenceIdentification></orderIdentification><AdditionalInformation>"
                "<referenceIdentification type=\"ATZ\">" +
                E("AdditionalInformation_0_Text") +
                "</referenceIdentification></AdditionalInformation><DeliveryNote><referenceIdentification>" +
                E("DeliveryNote_ReferenceIdentification_2_Text") + "</referenceIdentification><ReferenceDate>" +
                E("DeliveryNote_ReferenceIdentification_2_ReferenceDate") +
                "</ReferenceDate></DeliveryNote><buyer><gln>" + E("Buyer_GLN") + "</gln></buyer><seller><gln>" +
                E("Seller_GLN") +
                "</gln><alternatePartyIdentification type=\"SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY\">" +
                E("Seller_AlternatePartyIdentification_0_Text") +
                "</alternatePartyIdentification></seller><InvoiceCreator><gln>" + E("InvoiceCreator_GLN") +
                "</gln><nameAndAddress><name>" + E("InvoiceCreator_NameAndAddress_1_Name") +
                "</name><streetAddressOne>" + E("InvoiceCreator_NameAndAddress_1_StreetAddressOne") +
                "</streetAddressOne><city>" + E("InvoiceCreator_NameAndAddress_1_City") + "</city><postalCode>" +
                E("InvoiceCreator_NameAndAddress_1_PostalCode") +
                "</postalCode></nameAndAddress></InvoiceCreator><Customs><gln>" + E("Customs_0_GLN") +
                "</gln><alternatePartyIdentification type=\"TN\">" +
                E("Customs_0_AlternatePartyIdentification_2_Text") + "</alternatePartyIdentification><ReferenceDate>" +
                E("Customs_0_ReferenceDate") + "</ReferenceDate><nameAndAddress><name>" +
                E("Customs_0_NameAndAddress_2_Name") + "</name><city>" + E("Customs_0_NameAndAddress_2_City") +
                "</city></nameAndAddress></Customs><currency currencyISOCode=\"" + E("Currency_CurrencyISOCode") +
                "\"><currencyFunction>BILLING_CURRENCY</currencyFunction><rateOfChange>" + E("Currency_RateOfChange") +
                "</rateOfChange></currency><paymentTerms paymentTermsEvent=\"DATE_OF_INVOICE\" "
                "PaymentTermsRelationTime=\"REFERENCE_AFTER\"><netPayment "
                "netPaymentTermsType=\"BASIC_NET\"><paymentTimePeriod><timePeriodDue timePeriod=\"DAYS\">"
                "<value>" +
                E("PaymentTerms_NetPayment_PaymentTimePeriod_TimePeriodDue_Value") +
                "</value></timePeriodDue></paymentTimePeriod></netPayment></paymentTerms><allowanceCharge "
                "allowanceChargeType=\"ALLOWANCE_GLOBAL\" settlementType=\"OFF_INVOICE\">"
                "<specialServicesType>AJ</specialServicesType><monetaryAmountOrPercentage><rate "
                "base=\"INVOICE_VALUE\"><percentage>0.00</percentage></rate></monetaryAmountOrPercentage>"
                "</allowanceCharge><lineItem type=\"SimpleInvoiceLineItemType\" number=\"1\">"
                "<tradeItemIdentification><gtin>" +
                E("gtin") +
                "</gtin></tradeItemIdentification><tradeItemDescriptionInformation language=\"ES\">"
                "<longText>" +
                E("ds") + "</longText></tradeItemDescriptionInformation><invoicedQuantity unitOfMeasure=\"" + E("un") +
                "\">" + E("ca") + "</invoicedQuantity><grossPrice><Amount>" + E("vu") +
                "</Amount></grossPrice><netPrice><Amount>" + E("vu") +
                "</Amount></netPrice><AdditionalInformation><referenceIdentification type=\"ON\">" + E("ref") +
                "</referenceIdentification></AdditionalInformation><tradeItemTaxInformation>"
                "<taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount><taxPercentage>" +
                E("ct") + "</taxPercentage><taxAmount>" + E("cm") +
                "</taxAmount></tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount>"
                "<Amount>" +
                E("im") + "</Amount></grossAmount><netAmount><Amount>" + E("im") +
                "</Amount></netAmount></totalLineAmount></lineItem><totalAmount><Amount>" + E("st") +
                "</Amount></totalAmount><TotalAllowanceCharge allowanceOrChargeType=\"ALLOWANCE\">"
                "<specialServicesType>AJ</specialServicesType><Amount>0.00</Amount></TotalAllowanceCharge>"
                "<baseAmount><Amount>" +
                E("st") + "</Amount></baseAmount><tax><taxAmount>" + E("rm") +
                "</taxAmount><taxCategory>RETENIDO</taxCategory></tax><tax type=\"VAT\"><taxPercentage>" + E("tt") +
                "</taxPercentage><taxAmount>" + E("tm") +
                "</taxAmount><taxCategory>TRANSFERIDO</taxCategory></tax><payableAmount><Amount>" + E("to") +
                "</Amount></payableAmount></requestForPayment>");
}

}  // namespace
