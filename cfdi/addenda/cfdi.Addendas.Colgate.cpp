#include "cfdi/addenda/cfdi.Addendas.Colgate.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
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

// A text whose setter skips "", with the markup around it: `open`
// ("<outer><inner>"), the text escaped, `close` ("</inner></outer>");
// `empty` ("<outer/>") for "". The markup may run on to the next value.
inline void AppendHolding(TTextAppender& out, std::string_view open, std::string_view text, std::string_view close,
                          std::string_view empty) {
  if (text.empty())
    out.Append(empty);
  else
    out.AppendEscaped(open, text, close);
}

// Two such elements holding the same text one after the other: `open`, the
// text escaped, `middle` (the first's close and the second's open), the
// escaped text again, `close`; `empty` (both "<outer/>") for "".
inline void AppendHoldingTwice(TTextAppender& out, std::string_view open, std::string_view text,
                               std::string_view middle, std::string_view close, std::string_view empty) {
  if (text.empty())
    out.Append(empty);
  else
    out.AppendEscapedTwice(open, text, middle, close);
}

// An element holding texts whose setters skip "": `open` ("<outer>"), each
// text present with its tags, `close` ("</outer>"); `empty` ("<outer/>")
// when every text is "".
struct THeld {
  std::string_view open, text, close;
};
void AppendHoldingAll(TTextAppender& out, std::string_view open, std::initializer_list<THeld> texts,
                      std::string_view close, std::string_view empty) {
  bool any = false;
  for (const THeld& held : texts) any = any || !held.text.empty();
  if (!any) {
    out.Append(empty);
    return;
  }
  out.Append(open);
  for (const THeld& held : texts) AppendHolding(out, held.open, held.text, held.close, "");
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

// What the header reads of [Addenda_Colgate] and of the document.
enum EHeaderKey {
  kOrder, kInformation, kDeliveryNote, kDeliveryDate, kBuyerGln, kSellerGln, kSellerId, kCreatorGln, kCreatorName,
  kCreatorStreet, kCreatorCity, kCreatorPostalCode, kCustomsId, kCustomsGln, kCustomsDate, kCustomsName, kCustomsCity,
  kCurrencyCode, kRateOfChange, kPaymentDays
};
constexpr std::string_view kHeaderKeys[] = {"OrderIdentification_ReferenceIdentification_0_Text",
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
                                            "PaymentTerms_NetPayment_PaymentTimePeriod_TimePeriodDue_Value"};
enum EDocumentAttribute { kSerie, kFolio, kSubTotal, kTotal };
constexpr TAttributeNames kDocumentAttributes({"Serie", "Folio", "SubTotal", "Total"});

// A document-level tax: its type when AmeceTaxType knows it, then `texts`.
void AppendTax(TTextAppender& out, std::string_view impuesto, std::initializer_list<THeld> texts) {
  AppendHolding(out, "<tax type=\"", AmeceTaxType(impuesto), "\">", "<tax>");
  for (const THeld& held : texts) AppendHolding(out, held.open, held.text, held.close, "");
}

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
    out.AppendEscaped("><longText>", long_text, "</longText></tradeItemDescriptionInformation><invoicedQuantity");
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
// write nothing for "", a text set (SetText) is written even when empty, an
// element left without content is closed in one tag; the document read
// through element views.
std::string AddendaColgateFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                  const cfdv33::IXMLComprobante& root, kvx::TDateTime) {
  std::string_view keys[std::size(kHeaderKeys)];
  AddendaSection(ini, "Colgate").Values(kHeaderKeys, keys);
  const xml::TXMLElementView document = root->View();
  const std::string_view ns = document.NamespaceURI();
  const char* ignored;
  const TFoundElement found_document{document, cfdi::sellado::detail::SplitName(document.NameZ(), ignored)};
  const TPickedAttributes<4> comprobante(document, kDocumentAttributes);
  std::string text;
  text.reserve(kHeaderRoom + ConceptElementCount(root) * kLineRoom);
  {
    TTextAppender out(text);
    out.Append(
        "<requestForPayment type=\"SimpleInvoiceType\" contentVersion=\"1.3.1\" documentStructureVersion=\"AMC7.1\" "
        "documentStatus=\"ORIGINAL\"><requestForPaymentIdentification><entityType>INVOICE</entityType>");
    // Serie and Folio joined: attribute values hold no NUL, so each is
    // escaped alone.
    if (!comprobante[kSerie].empty() || !comprobante[kFolio].empty()) {
      out.Append("<uniqueCreatorIdentification>");
      out.AppendEscaped(comprobante[kSerie]);
      out.AppendEscaped(comprobante[kFolio]);
      out.Append("</uniqueCreatorIdentification>");
    }
    out.Append(
        "</requestForPaymentIdentification><specialInstruction code=\"PUR\"><text>MIRO</text>"
        "</specialInstruction>");
    AppendHolding(out, "<orderIdentification><referenceIdentification type=\"ON\">", keys[kOrder],
                  "</referenceIdentification></orderIdentification>", "");
    AppendHolding(out, "<AdditionalInformation><referenceIdentification type=\"ATZ\">", keys[kInformation],
                  "</referenceIdentification></AdditionalInformation>", "");
    out.Append("<DeliveryNote><referenceIdentification>");
    out.AppendEscaped(keys[kDeliveryNote]);
    out.Append("</referenceIdentification>");
    AppendHolding(out, "<ReferenceDate>", keys[kDeliveryDate], "</ReferenceDate>", "");
    out.Append("</DeliveryNote>");
    AppendHolding(out, "<buyer><gln>", keys[kBuyerGln], "</gln></buyer>", "<buyer/>");
    AppendHoldingAll(out, "<seller>",
                     {{"<gln>", keys[kSellerGln], "</gln>"},
                      {"<alternatePartyIdentification type=\"SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY\">",
                       keys[kSellerId], "</alternatePartyIdentification>"}},
                     "</seller>", "<seller/>");
    out.Append("<InvoiceCreator>");
    AppendHolding(out, "<gln>", keys[kCreatorGln], "</gln>", "");
    AppendHoldingAll(out, "<nameAndAddress>",
                     {{"<name>", keys[kCreatorName], "</name>"},
                      {"<streetAddressOne>", keys[kCreatorStreet], "</streetAddressOne>"},
                      {"<city>", keys[kCreatorCity], "</city>"},
                      {"<postalCode>", keys[kCreatorPostalCode], "</postalCode>"}},
                     "</nameAndAddress>", "<nameAndAddress/>");
    out.Append("</InvoiceCreator>");
    if (!keys[kCustomsId].empty()) {
      out.Append("<Customs>");
      AppendHolding(out, "<gln>", keys[kCustomsGln], "</gln>", "");
      AppendHolding(out, "<alternatePartyIdentification type=\"TN\">", keys[kCustomsId],
                    "</alternatePartyIdentification>", "");
      AppendHolding(out, "<ReferenceDate>", keys[kCustomsDate], "</ReferenceDate>", "");
      AppendHoldingAll(out, "<nameAndAddress>",
                       {{"<name>", keys[kCustomsName], "</name>"}, {"<city>", keys[kCustomsCity], "</city>"}},
                       "</nameAndAddress>", "<nameAndAddress/>");
      out.Append("</Customs>");
    }
    AppendHolding(out, "<currency currencyISOCode=\"", keys[kCurrencyCode], "\">", "<currency>");
    out.Append("<currencyFunction>BILLING_CURRENCY</currencyFunction><rateOfChange>");
    out.AppendEscaped(keys[kRateOfChange].empty() ? std::string_view("1.0") : keys[kRateOfChange]);
    out.Append(
        "</rateOfChange></currency><paymentTerms paymentTermsEvent=\"DATE_OF_INVOICE\" "
        "PaymentTermsRelationTime=\"REFERENCE_AFTER\"><netPayment netPaymentTermsType=\"BASIC_NET\">"
        "<paymentTimePeriod>");
    AppendHolding(out, "<timePeriodDue timePeriod=\"DAYS\"><value>", keys[kPaymentDays], "</value></timePeriodDue>",
                  "<timePeriodDue timePeriod=\"DAYS\"/>");
    out.Append(
        "</paymentTimePeriod></netPayment></paymentTerms><allowanceCharge allowanceChargeType=\"ALLOWANCE_GLOBAL\" "
        "settlementType=\"OFF_INVOICE\"><specialServicesType>AJ</specialServicesType><monetaryAmountOrPercentage>"
        "<rate base=\"INVOICE_VALUE\"><percentage>0.00</percentage></rate></monetaryAmountOrPercentage>"
        "</allowanceCharge>");

    // The lines are most of the addenda: one per concept.
    ForEachConceptPicked(root, ini, "Colgate", kConceptAttributes,
                         [&](int n, const TFoundElement& concepto_element, const TPickedAttributes<5>& concepto,
                             const TAddendaSection& line_ini) {
                           AppendLine(out, n, concepto_element, ns, concepto, line_ini);
                         });

    AppendHolding(out, "<totalAmount><Amount>", comprobante[kSubTotal], "</Amount></totalAmount>", "<totalAmount/>");
    out.Append(
        "<TotalAllowanceCharge allowanceOrChargeType=\"ALLOWANCE\"><specialServicesType>AJ</specialServicesType>"
        "<Amount>0.00</Amount></TotalAllowanceCharge>");
    AppendHolding(out, "<baseAmount><Amount>", comprobante[kSubTotal], "</Amount></baseAmount>", "<baseAmount/>");
    ForEachTax(found_document, ns, "Retenciones", "Retencion", kTaxAttributes,
               [&](const TPickedAttributes<3>& retencion) {
                 AppendTax(out, retencion[kImpuesto], {{"<taxAmount>", retencion[kTaxImporte], "</taxAmount>"}});
                 out.Append("<taxCategory>RETENIDO</taxCategory></tax>");
               });
    ForEachTax(found_document, ns, "Traslados", "Traslado", kTaxAttributes,
               [&](const TPickedAttributes<3>& traslado) {
                 AppendTax(out, traslado[kImpuesto],
                           {{"<taxPercentage>", traslado[kTasaOCuota], "</taxPercentage>"},
                            {"<taxAmount>", traslado[kTaxImporte], "</taxAmount>"}});
                 out.Append("<taxCategory>TRANSFERIDO</taxCategory></tax>");
               });
    AppendHolding(out, "<payableAmount><Amount>", comprobante[kTotal], "</Amount></payableAmount>",
                  "<payableAmount/>");
    out.Append("</requestForPayment>");
  }
  return text;
}

}  // namespace cfdi::addenda
