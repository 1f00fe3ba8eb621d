#include "cfdi/addenda/cfdi.Addendas.Colgate.h"

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Colgate_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace colgate = cfdi::Addendas::Colgate_DataBinding;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};
constexpr size_t kLongTextUnits = 35;
// Where the lines go among requestForPayment's children until the text is made.
constexpr std::string_view kLinesPlace = "*lines*";
constexpr std::string_view kLinesPlaceText = "<*lines*/>";

// One lineItem, as the binding's lineItem, its children and their setters
// write it, in this order.
void AppendLine(std::string& out, int n, const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto,
                const TAddendaSection& line_ini) {
  TElementWriter w(out);
  w.Start("lineItem");
  w.Attribute("type", "SimpleInvoiceLineItemType");
  w.Attribute("number", xml::FromInt(n));
  w.Start("tradeItemIdentification");
  w.TextChild("gtin", line_ini.Value("TradeItemIdentification_Gtin"));
  w.End();
  w.Start("tradeItemDescriptionInformation");
  w.Attribute("language", "ES");
  w.TextChild("longText", kvx::Utf16Left(concepto->Descripcion(), kLongTextUnits));
  w.End();
  // The quantity's text is set before its unit; the attribute still stands
  // in the start tag.
  const std::string cantidad = concepto->Cantidad();
  const std::string unit = concepto->Unidad();
  w.Start("invoicedQuantity");
  if (!unit.empty()) w.Attribute("unitOfMeasure", unit);
  w.Text(cantidad);
  w.End();
  const std::string unit_price = concepto->ValorUnitario();
  for (std::string_view price : {"grossPrice", "netPrice"}) {
    w.Start(price);
    w.TextChild("Amount", unit_price);
    w.End();
  }
  w.Start("AdditionalInformation");
  w.Start("referenceIdentification");
  w.Attribute("type", "ON");
  if (const std::string_view text = line_ini.Value("AdditionalInformation_1_ReferenceIdentification_3_Text");
      !text.empty())
    w.Text(text);
  w.End();
  w.End();
  // The line's tax: its own concept's IVA transfer, when it has one.
  const auto traslados = concepto->Impuestos()->Traslados();
  for (int i = 0; i < traslados->Count(); ++i) {
    const auto traslado = traslados->Traslado(i);
    if (!IsIvaTax(traslado->Impuesto())) continue;
    w.Start("tradeItemTaxInformation");
    w.TextChild("taxTypeDescription", "VAT");
    w.Start("tradeItemTaxAmount");
    w.TextChild("taxPercentage", traslado->TasaOCuota());
    w.TextChild("taxAmount", traslado->Importe());
    w.End();
    w.End();
    break;
  }
  const std::string importe = concepto->Importe();
  w.Start("totalLineAmount");
  for (std::string_view amount : {"grossAmount", "netAmount"}) {
    w.Start(amount);
    w.TextChild("Amount", importe);
    w.End();
  }
  w.End();
  w.End();
}

}  // namespace

void UnwrapAddendaColgate(std::string& text) { UnwrapAddenda(text, kUnwrap); }

std::string AddendaColgateFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                  const cfdv33::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Colgate");
  const colgate::IXMLAddenda addenda = colgate::NewAddendaColgate();
  const auto request = addenda->requestForPayment();
  request->Settype("SimpleInvoiceType");
  request->SetcontentVersion("1.3.1");
  request->SetdocumentStructureVersion("AMC7.1");
  request->SetdocumentStatus("ORIGINAL");

  const auto identification = request->requestForPaymentIdentification();
  identification->SetentityType("INVOICE");
  identification->SetuniqueCreatorIdentification(root->Serie() + root->Folio());

  const auto instruction = request->specialInstruction()->Add();
  instruction->Setcode("PUR");
  instruction->Settext("MIRO");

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

  const auto note = request->DeliveryNote();
  note->referenceIdentification()->Add()->SetText(section.Value("DeliveryNote_ReferenceIdentification_2_Text"));
  note->SetReferenceDate(section.Value("DeliveryNote_ReferenceIdentification_2_ReferenceDate"));

  request->buyer()->Setgln(section.Value("Buyer_GLN"));
  const auto seller = request->seller();
  seller->Setgln(section.Value("Seller_GLN"));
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
  currency->SetrateOfChange(rate.empty() ? "1.0" : rate);

  const auto terms = request->paymentTerms();
  terms->SetpaymentTermsEvent("DATE_OF_INVOICE");
  terms->SetPaymentTermsRelationTime("REFERENCE_AFTER");
  terms->netPayment()->SetnetPaymentTermsType("BASIC_NET");
  const auto due = terms->netPayment()->paymentTimePeriod()->timePeriodDue();
  due->SettimePeriod("DAYS");
  due->Setvalue(section.Value("PaymentTerms_NetPayment_PaymentTimePeriod_TimePeriodDue_Value"));

  const auto allowance = request->allowanceCharge()->Add();
  allowance->SetallowanceChargeType("ALLOWANCE_GLOBAL");
  allowance->SetsettlementType("OFF_INVOICE");
  allowance->SetspecialServicesType("AJ");
  const auto allowance_rate = allowance->monetaryAmountOrPercentage()->rate();
  allowance_rate->Setbase("INVOICE_VALUE");
  allowance_rate->Setpercentage("0.00");

  // The lines are most of the addenda: written as text, one per concept,
  // into the place kept for them among requestForPayment's children.
  request->AddChild(kLinesPlace);
  std::string lines;
  ForEachConcept(root, ini, "Colgate",
                 [&](int n, const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto, const TAddendaSection& line_ini) {
                   AppendLine(lines, n, concepto, line_ini);
                 });

  request->totalAmount()->SetAmount(root->SubTotal());
  const auto total_allowance = request->TotalAllowanceCharge()->Add();
  total_allowance->SetallowanceOrChargeType("ALLOWANCE");
  total_allowance->SetspecialServicesType("AJ");
  total_allowance->SetAmount("0.00");
  request->baseAmount()->SetAmount(root->SubTotal());

  const auto impuestos = root->Impuestos();
  const auto retenciones = impuestos->Retenciones();
  for (int i = 0; i < retenciones->Count(); ++i) {
    const auto retencion = retenciones->Retencion(i);
    const auto tax = request->tax()->Add();
    tax->Settype(AmeceTaxType(retencion->Impuesto()));
    tax->SettaxAmount(retencion->Importe());
    tax->SettaxCategory("RETENIDO");
  }
  const auto traslados = impuestos->Traslados();
  for (int i = 0; i < traslados->Count(); ++i) {
    const auto traslado = traslados->Traslado(i);
    const auto tax = request->tax()->Add();
    tax->Settype(AmeceTaxType(traslado->Impuesto()));
    tax->SettaxPercentage(traslado->TasaOCuota());
    tax->SettaxAmount(traslado->Importe());
    tax->SettaxCategory("TRANSFERIDO");
  }
  request->payableAmount()->SetAmount(root->Total());

  std::string text = addenda->XML();
  const size_t place = text.find(kLinesPlaceText);
  text.replace(place, kLinesPlaceText.size(), lines);
  UnwrapAddendaColgate(text);
  return text;
}

}  // namespace cfdi::addenda
