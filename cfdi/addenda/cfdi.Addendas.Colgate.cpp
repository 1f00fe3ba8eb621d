/*
 * Fills a requestForPayment tree from fixed literals, the company's INI section and the stamped
 * CFDI, then serializes it and strips the wrapper element. The CFDI is reached only through views,
 * and the root's attributes and namespace, fetched once at the start, serve the later
 * document-level reads. Each concept is paired with its numbered INI section and becomes one line,
 * with LineTax adding its tax; the document's own taxes follow in a separate pass. Serializing has
 * to come last, since the text is a snapshot of the tree.
 */
#include "cfdi/addenda/cfdi.Addendas.Colgate.h"

#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Colgate_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Text.h"

namespace cfdi::addenda {

namespace colgate = cfdi::Addendas::Colgate_DataBinding;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

// Matching is exact, so the opening tag is removed only while the binding writes it bare: an
// attribute or a namespace declaration on it would leave it in the fragment.
constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};
// Units are not bytes: "ñ" counts as one here though it takes two bytes in UTF-8.
constexpr size_t kLongTextUnits = 35;

// The line's tax: its own concept's first IVA transfer, when it has one.
void LineTax(const colgate::IXMLAddenda_requestForPayment_lineItem& line, xml::TXMLElementView concepto,
             std::string_view ns) {
  // ForEachTax has no way to stop early, so this flag turns the callback into a no-op after the
  // first IVA transfer. With the transfers IEPS, IVA, IVA only the second is written. Add runs
  // after the test, so a concept without IVA gets no empty tax element.
  bool written = false;
  ForEachTax(concepto, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    if (written || !IsIvaTax(AttributeOf(traslado, "Impuesto"))) return;
    written = true;
    const auto tax = line->tradeItemTaxInformation()->Add();
    tax->SettaxTypeDescription("VAT");
    const auto amount = tax->tradeItemTaxAmount();
    amount->SettaxPercentage(AttributeOf(traslado, "TasaOCuota"));
    amount->SettaxAmount(AttributeOf(traslado, "Importe"));
  });
}

}  // namespace

void UnwrapAddendaColgate(std::string& text) { UnwrapAddenda(text, kUnwrap); }

std::string AddendaColgateFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                  const cfdv33::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Colgate");
  // The stamped document is only read, through views: a binding's getter
  // would add an absent attribute or element to it.
  const xml::TXMLElementView document = root->View();
  // Child lookups compare namespaces with this one, so elements are found whatever prefix the CFDI
  // uses. It is a view, to be used only while the document stays unchanged.
  const std::string_view ns = document.NamespaceURI();
  const TElementAttributes comprobante(document);
  const colgate::IXMLAddenda addenda = colgate::NewAddendaColgate();
  const auto request = addenda->requestForPayment();
  request->Settype("SimpleInvoiceType");
  request->SetcontentVersion("1.3.1");
  request->SetdocumentStructureVersion("AMC7.1");
  request->SetdocumentStatus("ORIGINAL");

  const auto identification = request->requestForPaymentIdentification();
  identification->SetentityType("INVOICE");
  // Joined without a separator: Serie "A" and Folio "123" give "A123". An absent attribute reads
  // as empty, so without Serie the result is just "123".
  identification->SetuniqueCreatorIdentification(
      std::string(AttributeOf(comprobante, "Serie")).append(AttributeOf(comprobante, "Folio")));

  const auto instruction = request->specialInstruction()->Add();
  instruction->Setcode("PUR");
  instruction->Settext("MIRO");

  // Add sits inside the test so that an empty key leaves no element carrying only its type. The 0
  // in the key is a fixed part of its name: nothing loops over further numbers.
  if (const std::string_view order = section.Value("OrderIdentification_ReferenceIdentification_0_Text");
      !order.empty()) {
    const auto reference = request->orderIdentification()->referenceIdentification()->Add();
    reference->SetText(order);
    reference->Settype("ON");
  }
  if (const std::string_view info = section.Value("AdditionalInformation_0_Text"); !info.empty()) {
    const auto reference = request->AdditionalInformation()->Add();
    reference->SetText(info);
    reference->Settype("ATZ");
  }

  // Unlike the order reference above, this one is added without a test; with an empty key only its
  // text is missing.
  const auto note = request->DeliveryNote();
  note->referenceIdentification()->Add()->SetText(section.Value("DeliveryNote_ReferenceIdentification_2_Text"));
  note->SetReferenceDate(section.Value("DeliveryNote_ReferenceIdentification_2_ReferenceDate"));

  request->buyer()->Setgln(section.Value("Buyer_GLN"));
  const auto seller = request->seller();
  seller->Setgln(section.Value("Seller_GLN"));
  // The getter itself creates alternatePartyIdentification, so it must not be called before the id
  // is known to hold a value.
  if (const std::string_view id = section.Value("Seller_AlternatePartyIdentification_0_Text"); !id.empty()) {
    const auto party = seller->alternatePartyIdentification();
    party->Settype("SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY");
    party->SetText(id);
  }

  const auto creator = request->InvoiceCreator();
  creator->Setgln(section.Value("InvoiceCreator_GLN"));
  const auto creator_address = creator->nameAndAddress();
  creator_address->Setname(section.Value("InvoiceCreator_NameAndAddress_1_Name"));
  creator_address->SetstreetAddressOne(section.Value("InvoiceCreator_NameAndAddress_1_StreetAddressOne"));
  creator_address->Setcity(section.Value("InvoiceCreator_NameAndAddress_1_City"));
  creator_address->SetpostalCode(section.Value("InvoiceCreator_NameAndAddress_1_PostalCode"));

  // The party id alone decides whether Customs exists: with Customs_0_GLN filled but this key
  // empty, the whole block is left out, GLN, date and address included.
  if (const std::string_view customs_id = section.Value("Customs_0_AlternatePartyIdentification_2_Text");
      !customs_id.empty()) {
    const auto customs = request->Customs()->Add();
    customs->Setgln(section.Value("Customs_0_GLN"));
    const auto party = customs->alternatePartyIdentification();
    party->SetText(customs_id);
    party->Settype("TN");
    customs->SetReferenceDate(section.Value("Customs_0_ReferenceDate"));
    const auto address = customs->nameAndAddress();
    address->Setname(section.Value("Customs_0_NameAndAddress_2_Name"));
    address->Setcity(section.Value("Customs_0_NameAndAddress_2_City"));
  }

  const auto currency = request->currency()->Add();
  currency->SetcurrencyISOCode(section.Value("Currency_CurrencyISOCode"));
  currency->currencyFunction()->Add("BILLING_CURRENCY");
  const std::string_view rate = section.Value("Currency_RateOfChange");
  // The setter writes nothing for an empty value, so without this default the rate would be
  // missing. Only an empty key falls back; any other text is passed on unchecked.
  currency->SetrateOfChange(rate.empty() ? "1.0" : rate);

  const auto terms = request->paymentTerms();
  terms->SetpaymentTermsEvent("DATE_OF_INVOICE");
  terms->SetPaymentTermsRelationTime("REFERENCE_AFTER");
  terms->netPayment()->SetnetPaymentTermsType("BASIC_NET");
  const auto due = terms->netPayment()->paymentTimePeriod()->timePeriodDue();
  due->SettimePeriod("DAYS");
  due->Setvalue(section.Value("PaymentTerms_NetPayment_PaymentTimePeriod_TimePeriodDue_Value"));

  // A constant zero allowance that reads nothing from the CFDI. TotalAllowanceCharge below is a
  // constant zero too, so a change to one has to be matched in the other.
  const auto allowance = request->allowanceCharge()->Add();
  allowance->SetallowanceChargeType("ALLOWANCE_GLOBAL");
  allowance->SetsettlementType("OFF_INVOICE");
  allowance->SetspecialServicesType("AJ");
  const auto allowance_rate = allowance->monetaryAmountOrPercentage()->rate();
  allowance_rate->Setbase("INVOICE_VALUE");
  allowance_rate->Setpercentage("0.00");

  // The number n, from 1, is both the line's number and the suffix of its section: the third
  // concept reads Addenda_Colgate_Concepto3. The concepts drive the loop, so one without a section
  // still gives a line, with its INI values empty.
  ForEachConceptView(
      root, ini, "Colgate",
      [&](int n, xml::TXMLElementView concepto, const TConceptAttributes& attributes, const TAddendaSection& line_ini) {
        const auto value = [&](std::string_view name) { return AttributeOf(attributes, name); };
        const auto line = request->lineItem()->Add();
        line->Settype("SimpleInvoiceLineItemType");
        line->Setnumber(n);
        line->tradeItemIdentification()->Setgtin(line_ini.Value("TradeItemIdentification_Gtin"));
        const auto description = line->tradeItemDescriptionInformation();
        description->Setlanguage("ES");
        description->SetlongText(kvx::Utf16Left(value("Descripcion"), kLongTextUnits));
        const auto quantity = line->invoicedQuantity();
        quantity->SetText(value("Cantidad"));
        quantity->SetunitOfMeasure(value("Unidad"));
        // Gross and net take the same unit price, and the line totals below both take Importe, as
        // no line discount is read.
        line->grossPrice()->SetAmount(value("ValorUnitario"));
        line->netPrice()->SetAmount(value("ValorUnitario"));
        const auto reference = line->AdditionalInformation()->referenceIdentification();
        // Only the text depends on the key; the reference and its type are set for each line.
        if (const std::string_view text = line_ini.Value("AdditionalInformation_1_ReferenceIdentification_3_Text");
            !text.empty())
          reference->SetText(text);
        reference->Settype("ON");
        LineTax(line, concepto, ns);
        const auto total = line->totalLineAmount();
        total->grossAmount()->SetAmount(value("Importe"));
        total->netAmount()->SetAmount(value("Importe"));
      });

  // This total and baseAmount both carry SubTotal, the figure before taxes, while payableAmount
  // carries Total: with 100.00 plus 16.00 of IVA they are 100.00, 100.00 and 116.00.
  request->totalAmount()->SetAmount(AttributeOf(comprobante, "SubTotal"));
  const auto total_allowance = request->TotalAllowanceCharge()->Add();
  total_allowance->SetallowanceOrChargeType("ALLOWANCE");
  total_allowance->SetspecialServicesType("AJ");
  total_allowance->SetAmount("0.00");
  request->baseAmount()->SetAmount(AttributeOf(comprobante, "SubTotal"));

  // Only direct children of the root are searched, so the taxes inside the concepts are not
  // counted again here. Retentions get no percentage because a CFDI 3.3 document-level Retencion
  // has only Impuesto and Importe. This pass runs before the transfers because Add appends in call
  // order.
  ForEachTax(document, ns, "Retenciones", "Retencion", [&](const TElementAttributes& retencion) {
    const auto tax = request->tax()->Add();
    tax->Settype(AmeceTaxType(AttributeOf(retencion, "Impuesto")));
    tax->SettaxAmount(AttributeOf(retencion, "Importe"));
    tax->SettaxCategory("RETENIDO");
  });
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    const auto tax = request->tax()->Add();
    tax->Settype(AmeceTaxType(AttributeOf(traslado, "Impuesto")));
    // The rate goes over as the CFDI's text, such as 0.160000, with no conversion.
    tax->SettaxPercentage(AttributeOf(traslado, "TasaOCuota"));
    tax->SettaxAmount(AttributeOf(traslado, "Importe"));
    tax->SettaxCategory("TRANSFERIDO");
  });
  request->payableAmount()->SetAmount(AttributeOf(comprobante, "Total"));

  // Serialized from the wrapper and not from the request, which is why the wrapper's tags have to
  // be cut out of the text afterwards.
  std::string text = addenda->XML();
  UnwrapAddendaColgate(text);
  return text;
}

}  // namespace cfdi::addenda
