#include "cfdi/addenda/cfdi.Addendas.Colgate.h"

#include <string>
#include <string_view>

#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};
constexpr size_t kLongTextUnits = 35;
// Room the text is given ahead: the header and taxes, and each line (its
// markup is some 700 bytes).
constexpr size_t kHeaderRoom = 2048, kLineRoom = 896;

// A child holding one Amount, as the form's SetAmount writes it.
void AmountChild(TElementWriter& w, std::string_view name, std::string_view amount) {
  w.Start(name);
  w.TextChild("Amount", amount);
  w.End();
}

// A text whose setter skips "", with the markup around it: `open`
// ("<outer><inner>"), the text escaped, `close` ("</inner></outer>");
// `empty` ("<outer/>") for "". The markup may run on to the next value.
inline void AppendHolding(TTextAppender& out, std::string_view open, std::string_view text, std::string_view close,
                          std::string_view empty) {
  if (text.empty()) {
    out.Append(empty);
    return;
  }
  out.Append(open);
  out.AppendEscaped(text);
  out.Append(close);
}

// Two such elements holding the same text one after the other: `open`, the
// text escaped, `middle` (the first's close and the second's open), the
// escaped text again, `close`; `empty` (both "<outer/>") for "".
inline void AppendHoldingTwice(TTextAppender& out, std::string_view open, std::string_view text,
                               std::string_view middle, std::string_view close, std::string_view empty) {
  if (text.empty()) {
    out.Append(empty);
    return;
  }
  out.Append(open);
  const size_t from = out.Mark();
  out.AppendEscaped(text);
  const size_t to = out.Mark();
  out.Append(middle);
  out.AppendAgain(from, to);
  out.Append(close);
}

// What a line reads of its concept, of the concept's transfers and of its
// INI section.
enum EConceptAttribute { kDescripcion, kUnidad, kCantidad, kValorUnitario, kImporte };
constexpr TAttributeNames kConceptAttributes({"Descripcion", "Unidad", "Cantidad", "ValorUnitario", "Importe"});
enum ETaxAttribute { kImpuesto, kTasaOCuota, kTaxImporte };
constexpr TAttributeNames kTaxAttributes({"Impuesto", "TasaOCuota", "Importe"});
enum ELineKey { kGtin, kReference };
constexpr std::string_view kLineKeys[] = {"TradeItemIdentification_Gtin",
                                          "AdditionalInformation_1_ReferenceIdentification_3_Text"};

// One lineItem, as the form's lineItem, its children and their setters
// write it, in this order: fixed markup around its values, an element left
// out or closed in one tag where a setter skipped "".
void AppendLine(TTextAppender& out, int n, const TFoundElement& concepto_element, std::string_view ns,
                const TPickedAttributes<5>& concepto, const TAddendaSection& line_ini) {
  std::string_view keys[std::size(kLineKeys)];
  line_ini.Values(kLineKeys, keys);
  out.Append("<lineItem type=\"SimpleInvoiceLineItemType\" number=\"");
  out.AppendWholeNumber(n);
  // Each piece of markup runs up to the next value.
  AppendHolding(out, "\"><tradeItemIdentification><gtin>", keys[kGtin],
                "</gtin></tradeItemIdentification><tradeItemDescriptionInformation language=\"ES\"",
                "\"><tradeItemIdentification/><tradeItemDescriptionInformation language=\"ES\"");
  // The quantity's text is set before its unit; the attribute still stands
  // in the start tag. The text is set even when empty.
  if (const std::string_view long_text = kvx::Utf16LeftView(concepto[kDescripcion], kLongTextUnits);
      long_text.empty()) {
    out.Append("/><invoicedQuantity");
  } else {
    out.Append("><longText>");
    out.AppendEscaped(long_text);
    out.Append("</longText></tradeItemDescriptionInformation><invoicedQuantity");
  }
  AppendHolding(out, " unitOfMeasure=\"", concepto[kUnidad], "\">", ">");
  out.AppendEscaped(concepto[kCantidad]);
  AppendHoldingTwice(out, "</invoicedQuantity><grossPrice><Amount>", concepto[kValorUnitario],
                     "</Amount></grossPrice><netPrice><Amount>",
                     "</Amount></netPrice><AdditionalInformation><referenceIdentification type=\"ON\"",
                     "</invoicedQuantity><grossPrice/><netPrice/><AdditionalInformation>"
                     "<referenceIdentification type=\"ON\"");
  AppendHolding(out, ">", keys[kReference], "</referenceIdentification></AdditionalInformation>",
                "/></AdditionalInformation>");
  // The line's tax: its own concept's first IVA transfer, when it has one.
  bool taxed = false;
  ForEachTax(concepto_element, ns, "Traslados", "Traslado", kTaxAttributes,
             [&](const TPickedAttributes<3>& traslado) {
               if (taxed || !IsIvaTax(traslado[kImpuesto])) return;
               taxed = true;
               const std::string_view rate = traslado[kTasaOCuota], amount = traslado[kTaxImporte];
               if (rate.empty() && amount.empty()) {
                 out.Append(
                     "<tradeItemTaxInformation><taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount/>"
                     "</tradeItemTaxInformation>");
               } else {
                 out.Append(
                     "<tradeItemTaxInformation><taxTypeDescription>VAT</taxTypeDescription><tradeItemTaxAmount>");
                 AppendHolding(out, "<taxPercentage>", rate, "</taxPercentage>", "");
                 AppendHolding(out, "<taxAmount>", amount, "</taxAmount>", "");
                 out.Append("</tradeItemTaxAmount></tradeItemTaxInformation>");
               }
             });
  AppendHoldingTwice(out, "<totalLineAmount><grossAmount><Amount>", concepto[kImporte],
                     "</Amount></grossAmount><netAmount><Amount>", "</Amount></netAmount></totalLineAmount></lineItem>",
                     "<totalLineAmount><grossAmount/><netAmount/></totalLineAmount></lineItem>");
}

}  // namespace

void UnwrapAddendaColgate(std::string& text) { UnwrapAddenda(text, kUnwrap); }

// Written as text in the form Colgate's binding of the model
// (cfdi.Addendas.Colgate_DataBinding) gives once unwrapped: its setters
// write nothing for "", a text set (SetText) is written even when empty;
// the document read through element views.
std::string AddendaColgateFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                  const cfdv33::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Colgate");
  const xml::TXMLElementView document = root->View();
  const std::string_view ns = document.NamespaceURI();
  const TElementAttributes comprobante(document);
  std::string text;
  text.reserve(kHeaderRoom + ConceptElementCount(root) * kLineRoom);
  TElementWriter w(text);
  w.Start("requestForPayment");
  w.Attribute("type", "SimpleInvoiceType");
  w.Attribute("contentVersion", "1.3.1");
  w.Attribute("documentStructureVersion", "AMC7.1");
  w.Attribute("documentStatus", "ORIGINAL");

  w.Start("requestForPaymentIdentification");
  w.TextChild("entityType", "INVOICE");
  w.TextChild("uniqueCreatorIdentification",
              std::string(AttributeOf(comprobante, "Serie")) + std::string(AttributeOf(comprobante, "Folio")));
  w.End();

  w.Start("specialInstruction");
  w.Attribute("code", "PUR");
  w.TextChild("text", "MIRO");
  w.End();

  if (const std::string_view order = section.Value("OrderIdentification_ReferenceIdentification_0_Text");
      !order.empty()) {
    w.Start("orderIdentification");
    w.Start("referenceIdentification");
    w.Attribute("type", "ON");
    w.Text(order);
    w.End();
    w.End();
  }
  if (const std::string_view info = section.Value("AdditionalInformation_0_Text"); !info.empty()) {
    w.Start("AdditionalInformation");
    w.Start("referenceIdentification");
    w.Attribute("type", "ATZ");
    w.Text(info);
    w.End();
    w.End();
  }

  w.Start("DeliveryNote");
  w.Start("referenceIdentification");
  w.Text(section.Value("DeliveryNote_ReferenceIdentification_2_Text"));
  w.End();
  w.TextChild("ReferenceDate", section.Value("DeliveryNote_ReferenceIdentification_2_ReferenceDate"));
  w.End();

  w.Start("buyer");
  w.TextChild("gln", section.Value("Buyer_GLN"));
  w.End();
  w.Start("seller");
  w.TextChild("gln", section.Value("Seller_GLN"));
  if (const std::string_view id = section.Value("Seller_AlternatePartyIdentification_0_Text"); !id.empty()) {
    w.Start("alternatePartyIdentification");
    w.Attribute("type", "SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY");
    w.Text(id);
    w.End();
  }
  w.End();

  w.Start("InvoiceCreator");
  w.TextChild("gln", section.Value("InvoiceCreator_GLN"));
  w.Start("nameAndAddress");
  w.TextChild("name", section.Value("InvoiceCreator_NameAndAddress_1_Name"));
  w.TextChild("streetAddressOne", section.Value("InvoiceCreator_NameAndAddress_1_StreetAddressOne"));
  w.TextChild("city", section.Value("InvoiceCreator_NameAndAddress_1_City"));
  w.TextChild("postalCode", section.Value("InvoiceCreator_NameAndAddress_1_PostalCode"));
  w.End();
  w.End();

  if (const std::string_view customs_id = section.Value("Customs_0_AlternatePartyIdentification_2_Text");
      !customs_id.empty()) {
    w.Start("Customs");
    w.TextChild("gln", section.Value("Customs_0_GLN"));
    w.Start("alternatePartyIdentification");
    w.Attribute("type", "TN");
    w.Text(customs_id);
    w.End();
    w.TextChild("ReferenceDate", section.Value("Customs_0_ReferenceDate"));
    w.Start("nameAndAddress");
    w.TextChild("name", section.Value("Customs_0_NameAndAddress_2_Name"));
    w.TextChild("city", section.Value("Customs_0_NameAndAddress_2_City"));
    w.End();
    w.End();
  }

  w.Start("currency");
  w.OptionalAttribute("currencyISOCode", section.Value("Currency_CurrencyISOCode"));
  w.TextChild("currencyFunction", "BILLING_CURRENCY");
  const std::string_view rate = section.Value("Currency_RateOfChange");
  w.TextChild("rateOfChange", rate.empty() ? "1.0" : rate);
  w.End();

  w.Start("paymentTerms");
  w.Attribute("paymentTermsEvent", "DATE_OF_INVOICE");
  w.Attribute("PaymentTermsRelationTime", "REFERENCE_AFTER");
  w.Start("netPayment");
  w.Attribute("netPaymentTermsType", "BASIC_NET");
  w.Start("paymentTimePeriod");
  w.Start("timePeriodDue");
  w.Attribute("timePeriod", "DAYS");
  w.TextChild("value", section.Value("PaymentTerms_NetPayment_PaymentTimePeriod_TimePeriodDue_Value"));
  w.End();
  w.End();
  w.End();
  w.End();

  w.Start("allowanceCharge");
  w.Attribute("allowanceChargeType", "ALLOWANCE_GLOBAL");
  w.Attribute("settlementType", "OFF_INVOICE");
  w.TextChild("specialServicesType", "AJ");
  w.Start("monetaryAmountOrPercentage");
  w.Start("rate");
  w.Attribute("base", "INVOICE_VALUE");
  w.TextChild("percentage", "0.00");
  w.End();
  w.End();
  w.End();

  // The lines are most of the addenda: one per concept.
  {
    TTextAppender lines(w.Content());
    ForEachConceptPicked(root, ini, "Colgate", kConceptAttributes,
                         [&](int n, const TFoundElement& concepto_element, const TPickedAttributes<5>& concepto,
                             const TAddendaSection& line_ini) {
                           AppendLine(lines, n, concepto_element, ns, concepto, line_ini);
                         });
  }

  const std::string_view subtotal = AttributeOf(comprobante, "SubTotal");
  AmountChild(w, "totalAmount", subtotal);
  w.Start("TotalAllowanceCharge");
  w.Attribute("allowanceOrChargeType", "ALLOWANCE");
  w.TextChild("specialServicesType", "AJ");
  w.TextChild("Amount", "0.00");
  w.End();
  AmountChild(w, "baseAmount", subtotal);

  ForEachTax(document, ns, "Retenciones", "Retencion", [&](const TElementAttributes& retencion) {
    w.Start("tax");
    w.OptionalAttribute("type", AmeceTaxType(AttributeOf(retencion, "Impuesto")));
    w.TextChild("taxAmount", AttributeOf(retencion, "Importe"));
    w.TextChild("taxCategory", "RETENIDO");
    w.End();
  });
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    w.Start("tax");
    w.OptionalAttribute("type", AmeceTaxType(AttributeOf(traslado, "Impuesto")));
    w.TextChild("taxPercentage", AttributeOf(traslado, "TasaOCuota"));
    w.TextChild("taxAmount", AttributeOf(traslado, "Importe"));
    w.TextChild("taxCategory", "TRANSFERIDO");
    w.End();
  });
  AmountChild(w, "payableAmount", AttributeOf(comprobante, "Total"));
  w.End();
  return text;
}

}  // namespace cfdi::addenda
