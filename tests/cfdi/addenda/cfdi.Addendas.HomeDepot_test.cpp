// The Home Depot addenda on documents the stamped fixtures do not cover: the
// document's taxes (retentions first, an unknown tax without type, the
// transfer rate as a percentage read with "." under any locale, a rate that
// is no number named), the building day, the number without series and the
// description cut. The case folders (cases/HomeDepot/) hold the stamped
// documents.
#include "cfdi/addenda/cfdi.Addendas.HomeDepot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BoundCfdi33.h"
#include "core/KVX.DateTime.h"
#include "support/CommaLocale.h"

namespace {

using cfdi::addenda::AddendaHomeDepotFromIni;
using zzz::test::BuildOn;
using zzz::test::Cfdi33;
using zzz::test::Concepto;

// Passed to the builder as the building day, so DeliveryDate is the same on every run:
// EncodeDate(2024, 3, 5) must come out as "2024-03-05" in the expected texts below. Changing this
// day means changing those texts too.
const kvx::TDateTime kDay = kvx::EncodeDate(2024, 3, 5);
// The main section with a single key, for tests whose subject lies elsewhere. The final line break
// matters: the lines test appends further sections straight to this text, and their headers must
// start on a line of their own.
const std::string kIni = "[Addenda_HomeDepot]\nPedido-Numero=PO-1\n";

// Builds one transfer from its arguments exactly as given. Nothing is escaped here, so a caller
// with special characters must pass them already escaped; and nothing is checked, which lets a
// test put a rate such as "abc" or "" into the document.
std::string Traslado(const std::string& impuesto, const std::string& tasa, const std::string& importe) {
  return "<cfdi:Traslado Impuesto=\"" + impuesto + "\" TipoFactor=\"Tasa\" TasaOCuota=\"" + tasa + "\" Importe=\"" +
         importe + "\"/>";
}

// Puts the caller's transfers after two fixed retentions: 001, which the addenda types as LAC, and
// 004, which gets no type. Retentions carry no rate, so their taxPercentage is expected empty.
std::string Taxes(const std::string& traslados) {
  return "<cfdi:Impuestos><cfdi:Retenciones><cfdi:Retencion Impuesto=\"001\" Importe=\"10.00\"/>"
         "<cfdi:Retencion Impuesto=\"004\" Importe=\"1.00\"/></cfdi:Retenciones><cfdi:Traslados>" +
         traslados + "</cfdi:Traslados></cfdi:Impuestos>";
}

// The output is compared only at its two ends: the head up to the identification, and the tail
// from the first tax to the closing tag. What lies between is left to the other tests, so a change
// there does not break this one.
TEST(AddendaHomeDepotFromIni, DocumentTaxesRetentionsFirstRatesAsPercentages) {
  // The transfers mix numeric codes and names: 002 and IVA must both give VAT, 003 and IEPS both
  // GST. The payable amount is expected to equal Total, 150.50, which is 100.00 plus transfers of
  // 50.50; the retentions of 11.00 are not taken off.
  const std::string xml =
      Cfdi33("Folio=\"77\" TipoDeComprobante=\"I\" SubTotal=\"100.00\" Total=\"150.50\"",
             Taxes(Traslado("002", "0.160000", "16.00") + Traslado("IEPS", "0.080000", "8.00") +
                   Traslado("003", "0.265000", "26.50") + Traslado("IVA", "0.000000", "0.00")));
  // Rates become percentages without trailing zeros: 0.160000 gives 16, 0.265000 gives 26.5 and
  // 0.000000 gives 0, not an empty element. Amounts keep the document's own text, so 0.00 stays
  // 0.00.
  const std::string tail =
      "<tax type=\"LAC\"><taxPercentage></taxPercentage><taxAmount>10.00</taxAmount><taxCategory>RETENIDO"
      "</taxCategory></tax><tax><taxPercentage></taxPercentage><taxAmount>1.00</taxAmount><taxCategory>RETENIDO"
      "</taxCategory></tax><tax type=\"VAT\"><taxPercentage>16</taxPercentage><taxAmount>16.00</taxAmount>"
      "<taxCategory>TRANSFERIDO</taxCategory></tax><tax type=\"GST\"><taxPercentage>8</taxPercentage><taxAmount>8.00"
      "</taxAmount><taxCategory>TRANSFERIDO</taxCategory></tax><tax type=\"GST\"><taxPercentage>26.5</taxPercentage>"
      "<taxAmount>26.50</taxAmount><taxCategory>TRANSFERIDO</taxCategory></tax><tax type=\"VAT\"><taxPercentage>0"
      "</taxPercentage><taxAmount>0.00</taxAmount><taxCategory>TRANSFERIDO</taxCategory></tax>"
      "<payableAmount><Amount>150.50</Amount></payableAmount></requestForPayment>";
  // The document has a Folio and no Serie, so the creator identification is 77 alone, with no
  // separator before it.
  const std::string head =
      "<requestForPayment type=\"SimpleInvoiceType\" contentVersion=\"1.3.1\" documentStructureVersion=\"AMC7.1\" "
      "documentStatus=\"ORIGINAL\" DeliveryDate=\"2024-03-05\"><requestForPaymentIdentification><entityType>INVOICE"
      "</entityType><uniqueCreatorIdentification>77</uniqueCreatorIdentification></requestForPaymentIdentification>";
  // The same input must give the same text in both passes. Under a comma locale, locale-dependent
  // parsing could stop at the "." of 0.160000, and locale-dependent formatting could write 26,5.
  for (const bool comma : {false, true}) {
    SCOPED_TRACE(comma ? "comma locale" : "C locale");
    // Declared inside the loop so that the locale object lives for one pass only and is destroyed
    // before the next begins.
    std::optional<zzz::test::CommaLocale> locale;
    // The && keeps emplace from running in the first pass, so no locale object exists there. When
    // the comma locale does not become active, the second pass is skipped rather than failed.
    if (comma && !locale.emplace().Active()) continue;
    const std::string out = BuildOn(&AddendaHomeDepotFromIni, xml, kIni, kDay);
    // A search backwards from position 0 can only match at the very start, so this is a prefix
    // test, and a head found further on does not count.
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    // Must stop the test, not just record a failure: with an output shorter than the tail, the
    // unsigned subtraction below would wrap round and substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  }
}

// The first transfer is valid and the bad one comes second, so the message must say "Traslado 2
// (003)": transfers are counted from 1 and the two retentions before them are not included. "0,16"
// is refused because the comma is no decimal sign here.
TEST(AddendaHomeDepotFromIni, RateThatIsNoNumberIsNamed) {
  for (const std::string tasa : {"abc", "", "0,16"}) {
    try {
      // The result is dropped, since only the exception matters.
      BuildOn(&AddendaHomeDepotFromIni,
              Cfdi33("TipoDeComprobante=\"I\"", Taxes(Traslado("002", "0.16", "1.00") + Traslado("003", tasa, "2.00"))),
              kIni, kDay);
      // Without this line, a build that accepted the bad rate would leave the try block quietly
      // and the test would pass.
      ADD_FAILURE() << "no error for '" << tasa << "'";
    } catch (const cfdi::addenda::EAddendaError& e) {
      // The message quotes the rate as it stood in the document, so an empty one shows as ''. An
      // exception of another type is not caught here, and the test framework reports it as a
      // failure.
      EXPECT_EQ(std::string(e.what()), "Addenda HomeDepot: Traslado 2 (003) TasaOCuota='" + tasa + "' no es una tasa");
    }
  }
}

// Tries both sides of the limit: 35 characters must pass whole and 36 must lose the last one, so
// both descriptions give the same longText. The text is plain ASCII, so the test does not tell
// bytes from other units.
TEST(AddendaHomeDepotFromIni, LongTextCutTo35Units) {
  // Parentheses are needed: with braces, 35 and 'a' would be taken as a list of two characters,
  // not as a count and a character to repeat.
  const std::string a35(35, 'a');
  for (const std::string& descripcion : {a35, a35 + "b"}) {
    const std::string out = BuildOn(
        &AddendaHomeDepotFromIni,
        Cfdi33("Folio=\"1\" TipoDeComprobante=\"I\"",
               "<cfdi:Conceptos>" + Concepto("Cantidad=\"1\" Descripcion=\"" + descripcion + "\"") + "</cfdi:Conceptos>"),
        kIni, kDay);
    // The closing tag is part of the searched text, so an uncut description fails: its "b" would
    // stand between the last "a" and the tag.
    EXPECT_NE(out.find("<longText>" + a35 + "</longText>"), std::string::npos) << out;
  }
}

// Lines in the form the binding writes, where every setter writes: an empty
// value gives an element with both tags or an empty attribute; the gtin is
// the SKU, or NoIdentificacion set over it for the keyword, which otherwise
// goes to the buyer's alternate identification; values escaped.
TEST(AddendaHomeDepotFromIni, LinesInTheBindingsForm) {
  // The two concepts cover both ways of having no value: the first has an empty Cantidad and lacks
  // Unidad and ValorUnitario, the second lacks Descripcion and Importe. Absent and empty must be
  // written alike.
  const std::string xml = Cfdi33(
      "Folio=\"7\" TipoDeComprobante=\"I\"",
      "<cfdi:Conceptos>" + Concepto("NoIdentificacion=\"N&amp;1\" Cantidad=\"\" Descripcion=\"d\" Importe=\"5.00\"") +
          Concepto("NoIdentificacion=\"N2\" Cantidad=\"3\" Unidad=\"Caja\" ValorUnitario=\"1.50\"") + "</cfdi:Conceptos>");
  const std::string out = BuildOn(
      &AddendaHomeDepotFromIni, xml,
      kIni + "[Addenda_HomeDepot_Concepto1]\nDescripcion-Paleta=<p>\n[Addenda_HomeDepot_Concepto2]\n"
             "SKU-HomeDepot=S2\nCodigoArticulos=GLOBAL_TRADE_ITEM_IDENTIFICATION\nTipo-Impuesto=VAT\n",
      kDay);
  // Cuts from the first line's opening tag to the start of the last closing tag, so the expected
  // text below holds the first line whole and the second without its final tag.
  const size_t from = out.find("<lineItem "), to = out.rfind("</lineItem>");
  ASSERT_NE(to, std::string::npos) << out;
  EXPECT_EQ(out.substr(from, to - from),
            "<lineItem type=\"SimpleInvoiceLineItemType\" number=\"1\"><tradeItemIdentification><gtin></gtin>"
            "</tradeItemIdentification><alternateTradeItemIdentification type=\"BUYER_ASSIGNED\">N&amp;1"
            "</alternateTradeItemIdentification><tradeItemDescriptionInformation language=\"ES\"><longText>d"
            "</longText></tradeItemDescriptionInformation><invoicedQuantity unitOfMeasure=\"\"></invoicedQuantity>"
            "<grossPrice><Amount></Amount></grossPrice><palletInformation><palletQuantity></palletQuantity>"
            "<description type=\"EXCHANGE_PALLETS\">&lt;p&gt;</description><transport><methodOfPayment>"
            "PREPAID_BY_SELLER</methodOfPayment></transport></palletInformation><tradeItemTaxInformation>"
            "<taxTypeDescription></taxTypeDescription><tradeItemTaxAmount><taxPercentage></taxPercentage><taxAmount>"
            "</taxAmount></tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount><Amount>5.00"
            "</Amount></grossAmount><netAmount><Amount>5.00</Amount></netAmount></totalLineAmount></lineItem>"
            "<lineItem type=\"SimpleInvoiceLineItemType\" number=\"2\"><tradeItemIdentification><gtin>N2</gtin>"
            "</tradeItemIdentification><tradeItemDescriptionInformation language=\"ES\"><longText></longText>"
            "</tradeItemDescriptionInformation><invoicedQuantity unitOfMeasure=\"Caja\">3</invoicedQuantity>"
            "<grossPrice><Amount>1.50</Amount></grossPrice><palletInformation><palletQuantity></palletQuantity>"
            "<description type=\"EXCHANGE_PALLETS\"></description><transport><methodOfPayment>PREPAID_BY_SELLER"
            "</methodOfPayment></transport></palletInformation><tradeItemTaxInformation><taxTypeDescription>VAT"
            "</taxTypeDescription><tradeItemTaxAmount><taxPercentage></taxPercentage><taxAmount></taxAmount>"
            "</tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount><Amount></Amount>"
            "</grossAmount><netAmount><Amount></Amount></netAmount></totalLineAmount>")
      << out;
}

// Every value the addenda writes, from the INI text and from the document,
// escaped in its place: the line's code as its alternate identification and
// as its gtin; a tax of no known kind without its type.
TEST(AddendaHomeDepotFromIni, EveryWrittenValueEscaped) {
  using zzz::test::Markup;
  // Input in the INI text uses Markup, while the CFDI's attributes and the expected output use
  // this escaped form. Calling both with the same tag ties a written value to its source, and a
  // different tag for each source makes swapped values show up.
  constexpr auto E = &zzz::test::EscapedMarkup;
  std::string conceptos;
  // The loop variable is a std::string, not a char pointer, because "ni" + n needs one string
  // operand to concatenate.
  for (const std::string n : {"1", "2"})
    conceptos += Concepto("NoIdentificacion=\"" + E("ni" + n) + "\" Cantidad=\"" + E("ca" + n) + "\" Unidad=\"" +
                          E("un" + n) + "\" Descripcion=\"" + E("ds" + n) + "\" ValorUnitario=\"" + E("vu" + n) +
                          "\" Importe=\"" + E("im" + n) + "\"");
  // The retention's Impuesto is itself a marked value, hence an unknown tax: it must come out
  // without a type, and its code appears nowhere in the output. The transfer keeps a real code and
  // rate, since a rate that is no number would raise the error tested above.
  const std::string xml =
      Cfdi33("Serie=\"" + E("se") + "\" Folio=\"" + E("fo") + "\" TipoDeComprobante=\"I\" SubTotal=\"" + E("st") +
                 "\" Total=\"" + E("to") + "\"",
             "<cfdi:Conceptos>" + conceptos +
                 "</cfdi:Conceptos><cfdi:Impuestos><cfdi:Retenciones><cfdi:Retencion Impuesto=\"" + E("ri") +
                 "\" Importe=\"" + E("rm") + "\"/></cfdi:Retenciones><cfdi:Traslados>" +
                 Traslado("002", "0.160000", E("tm")) + "</cfdi:Traslados></cfdi:Impuestos>");
  // Starts afresh instead of from kIni, because Pedido-Numero must carry a marked value here too.
  std::string ini = "[Addenda_HomeDepot]\n";
  // Each key's name doubles as its tag, so the expected text can name the key a value came from.
  for (const char* key : {"Pedido-Numero", "Pedido-NoAprobacion", "Comprador-GLN", "Proveedor-GLN", "Proveedor-Numero",
                          "Moneda", "TipoCambio"})
    ini += std::string(key) + "=" + Markup(key) + "\n";
  // Section numbers follow the concepts' order from 1, and the number is added to each tag, so a
  // value taken from the other line's section is noticed.
  for (const std::string n : {"1", "2"}) {
    ini += "[Addenda_HomeDepot_Concepto" + n + "]\n";
    for (const char* key : {"SKU-HomeDepot", "Cantidad-Paleta", "Descripcion-Paleta", "Tipo-Impuesto",
                            "Porcentaje-Impuesto", "Monto-Impuesto"})
      ini += std::string(key) + "=" + Markup(key + n) + "\n";
    ini += n == "1" ? "CodigoArticulos=" + Markup("co") + "\n" : "CodigoArticulos=GLOBAL_TRADE_ITEM_IDENTIFICATION\n";
  }
  // Compares the whole addenda, so the order of elements and the fixed texts are held as well.
  // Serie and Folio are joined with nothing between them, baseAmount is SubTotal, payableAmount is
  // Total, and the allowance is 0.00 for this document without a discount.
  EXPECT_EQ(BuildOn(&AddendaHomeDepotFromIni, xml, ini, kDay),
            "<requestForPayment type=\"SimpleInvoiceType\" contentVersion=\"1.3.1\" "
            "documentStructureVersion=\"AMC7.1\" documentStatus=\"ORIGINAL\" "
            "DeliveryDate=\"2024-03-05\"><requestForPaymentIdentification><entityType>"
            "INVOICE</entityType><uniqueCreatorIdentification>" +
                E("se") + E("fo") +
                "</uniqueCreatorIdentification></requestForPaymentIdentification><orderIdentification>"
                "<referenceIdentification type=\"ON\">" +
                E("Pedido-Numero") +
                "</referenceIdentification></orderIdentification><AdditionalInformation>"
                "<referenceIdentification type=\"ATZ\">" +
                E("Pedido-NoAprobacion") + "</referenceIdentification></AdditionalInformation><buyer><gln>" +
                E("Comprador-GLN") + "</gln></buyer><seller><gln>" + E("Proveedor-GLN") +
                "</gln><alternatePartyIdentification type=\"SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY\">" +
                E("Proveedor-Numero") + "</alternatePartyIdentification></seller><currency currencyISOCode=\"" +
                E("Moneda") + "\"><currencyFunction>BILLING_CURRENCY</currencyFunction><rateOfChange>" +
                E("TipoCambio") +
                "</rateOfChange></currency><lineItem type=\"SimpleInvoiceLineItemType\" number=\"1\">"
                "<tradeItemIdentification><gtin>" +
                E("SKU-HomeDepot1") +
                "</gtin></tradeItemIdentification><alternateTradeItemIdentification "
                "type=\"BUYER_ASSIGNED\">" +
                E("ni1") +
                "</alternateTradeItemIdentification><tradeItemDescriptionInformation language=\"ES\">"
                "<longText>" +
                E("ds1") + "</longText></tradeItemDescriptionInformation><invoicedQuantity unitOfMeasure=\"" +
                E("un1") + "\">" + E("ca1") + "</invoicedQuantity><grossPrice><Amount>" + E("vu1") +
                "</Amount></grossPrice><palletInformation><palletQuantity>" + E("Cantidad-Paleta1") +
                "</palletQuantity><description type=\"EXCHANGE_PALLETS\">" + E("Descripcion-Paleta1") +
                "</description><transport><methodOfPayment>PREPAID_BY_SELLER</methodOfPayment></transport>"
                "</palletInformation><tradeItemTaxInformation><taxTypeDescription>" +
                E("Tipo-Impuesto1") + "</taxTypeDescription><tradeItemTaxAmount><taxPercentage>" +
                E("Porcentaje-Impuesto1") + "</taxPercentage><taxAmount>" + E("Monto-Impuesto1") +
                "</taxAmount></tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount>"
                "<Amount>" +
                E("im1") + "</Amount></grossAmount><netAmount><Amount>" + E("im1") +
                "</Amount></netAmount></totalLineAmount></lineItem><lineItem "
                "type=\"SimpleInvoiceLineItemType\" number=\"2\"><tradeItemIdentification><gtin>" +
                E("ni2") +
                "</gtin></tradeItemIdentification><tradeItemDescriptionInformation language=\"ES\">"
                "<longText>" +
                E("ds2") + "</longText></tradeItemDescriptionInformation><invoicedQuantity unitOfMeasure=\"" +
                E("un2") + "\">" + E("ca2") + "</invoicedQuantity><grossPrice><Amount>" + E("vu2") +
                "</Amount></grossPrice><palletInformation><palletQuantity>" + E("Cantidad-Paleta2") +
                "</palletQuantity><description type=\"EXCHANGE_PALLETS\">" + E("Descripcion-Paleta2") +
                "</description><transport><methodOfPayment>PREPAID_BY_SELLER</methodOfPayment></transport>"
                "</palletInformation><tradeItemTaxInformation><taxTypeDescription>" +
                E("Tipo-Impuesto2") + "</taxTypeDescription><tradeItemTaxAmount><taxPercentage>" +
                E("Porcentaje-Impuesto2") + "</taxPercentage><taxAmount>" + E("Monto-Impuesto2") +
                "</taxAmount></tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount>"
                "<Amount>" +
                E("im2") + "</Amount></grossAmount><netAmount><Amount>" + E("im2") +
                "</Amount></netAmount></totalLineAmount></lineItem><TotalAllowanceCharge "
                "allowanceOrChargeType=\"ALLOWANCE\"><Amount>0.00</Amount></TotalAllowanceCharge>"
                "<baseAmount><Amount>" +
                E("st") + "</Amount></baseAmount><tax><taxPercentage></taxPercentage><taxAmount>" + E("rm") +
                "</taxAmount><taxCategory>RETENIDO</taxCategory></tax><tax type=\"VAT\"><taxPercentage>"
                "16</taxPercentage><taxAmount>" +
                E("tm") + "</taxAmount><taxCategory>TRANSFERIDO</taxCategory></tax><payableAmount><Amount>" + E("to") +
                "</Amount></payableAmount></requestForPayment>");
}

}  // namespace
