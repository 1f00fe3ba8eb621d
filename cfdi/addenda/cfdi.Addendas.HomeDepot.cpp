#include "cfdi/addenda/cfdi.Addendas.HomeDepot.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Amece71_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace amece = cfdi::Addendas::Amece71_DataBinding;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr size_t kLongTextUnits = 35;
constexpr std::string_view kGtinKeyword = "GLOBAL_TRADE_ITEM_IDENTIFICATION";

// The transfer's rate as a percentage: read with "." to four decimals, times
// 100, in its shortest form (0.160000 gives 16, 0.265000 26.5).
std::string Percentage(int position, const cfdv33::IXMLComprobante_Impuestos_Traslados_Traslado& traslado) {
  const std::string tasa = traslado->TasaOCuota();
  const std::optional<kvx::Currency> rate = kvx::Currency::Parse(tasa);
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
  if (!rate || rate->Raw() > kLimit || rate->Raw() < -kLimit)
    throw EAddendaError("Addenda HomeDepot: Traslado " + std::to_string(position) + " (" + traslado->Impuesto() +
                        ") TasaOCuota='" + tasa + "' no es una tasa");
  return kvx::Currency::FromRaw(rate->Raw() * 100).ToString();
}

// Where the lines go among requestForPayment's children until the text is made.
constexpr std::string_view kLinesPlace = "*lines*";
constexpr std::string_view kLinesPlaceText = "<*lines*/>";

// One lineItem, as the binding's lineItem, its children and their setters
// write it, in this order: every setter of this form writes, "" too (an
// element with both tags, an empty attribute).
void AppendLine(std::string& out, int n, const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto,
                const TAddendaSection& line_ini) {
  TElementWriter w(out);
  auto text_child = [&](std::string_view name, std::string_view text) {
    w.Start(name);
    w.Text(text);
    w.End();
  };
  w.Start("lineItem");
  w.Attribute("type", "SimpleInvoiceLineItemType");
  w.Attribute("number", xml::FromInt(n));
  // The gtin is the line's SKU, or the concept's NoIdentificacion set over
  // it; otherwise NoIdentificacion is the buyer's alternate identification.
  const std::string_view sku = line_ini.Value("SKU-HomeDepot");
  const bool gtin_is_code = line_ini.Value("CodigoArticulos") == kGtinKeyword;
  const std::string code = concepto->NoIdentificacion();
  w.Start("tradeItemIdentification");
  text_child("gtin", gtin_is_code ? std::string_view(code) : sku);
  w.End();
  if (!gtin_is_code) {
    w.Start("alternateTradeItemIdentification");
    w.Attribute("type", "BUYER_ASSIGNED");
    w.Text(code);
    w.End();
  }
  w.Start("tradeItemDescriptionInformation");
  w.Attribute("language", "ES");
  text_child("longText", kvx::Utf16Left(concepto->Descripcion(), kLongTextUnits));
  w.End();
  // The quantity's text is set before its unit; the attribute still stands
  // in the start tag.
  const std::string cantidad = concepto->Cantidad();
  w.Start("invoicedQuantity");
  w.Attribute("unitOfMeasure", concepto->Unidad());
  w.Text(cantidad);
  w.End();
  w.Start("grossPrice");
  text_child("Amount", concepto->ValorUnitario());
  w.End();
  w.Start("palletInformation");
  text_child("palletQuantity", line_ini.Value("Cantidad-Paleta"));
  w.Start("description");
  w.Attribute("type", "EXCHANGE_PALLETS");
  w.Text(line_ini.Value("Descripcion-Paleta"));
  w.End();
  w.Start("transport");
  text_child("methodOfPayment", "PREPAID_BY_SELLER");
  w.End();
  w.End();
  w.Start("tradeItemTaxInformation");
  text_child("taxTypeDescription", line_ini.Value("Tipo-Impuesto"));
  w.Start("tradeItemTaxAmount");
  text_child("taxPercentage", line_ini.Value("Porcentaje-Impuesto"));
  text_child("taxAmount", line_ini.Value("Monto-Impuesto"));
  w.End();
  w.End();
  const std::string importe = concepto->Importe();
  w.Start("totalLineAmount");
  for (std::string_view amount : {"grossAmount", "netAmount"}) {
    w.Start(amount);
    text_child("Amount", importe);
    w.End();
  }
  w.End();
  w.End();
}

}  // namespace

std::string AddendaHomeDepotFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                    const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "HomeDepot");
  const amece::IXMLrequestForPayment request = amece::NewAddendaAmece71();
  request->Settype("SimpleInvoiceType");
  request->SetcontentVersion("1.3.1");
  request->SetdocumentStructureVersion("AMC7.1");
  request->SetdocumentStatus("ORIGINAL");
  request->SetDeliveryDate(kvx::FormatDateTime("yyyy-mm-dd", day));

  const auto identification = request->requestForPaymentIdentification();
  identification->SetentityType("INVOICE");
  identification->SetuniqueCreatorIdentification(root->Serie() + root->Folio());

  if (const std::string_view order = section.Value("Pedido-Numero"); !order.empty()) {
    const auto reference = request->orderIdentification()->referenceIdentification()->Add();
    reference->SetText(order);
    reference->Settype("ON");
  }
  if (const std::string_view approval = section.Value("Pedido-NoAprobacion"); !approval.empty()) {
    const auto reference = request->AdditionalInformation()->Add();
    reference->SetText(approval);
    reference->Settype("ATZ");
  }
  request->buyer()->Setgln(section.Value("Comprador-GLN"));
  const auto seller = request->seller();
  seller->Setgln(section.Value("Proveedor-GLN"));
  if (const std::string_view number = section.Value("Proveedor-Numero"); !number.empty()) {
    const auto party = seller->alternatePartyIdentification();
    party->Settype("SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY");
    party->SetText(number);
  }

  const auto currency = request->currency()->Add();
  currency->SetcurrencyISOCode(section.Value("Moneda"));
  currency->currencyFunction()->Add("BILLING_CURRENCY");
  const std::string_view rate = section.Value("TipoCambio");
  currency->SetrateOfChange(rate.empty() ? "1.0" : rate);

  // The lines are most of the addenda: written as text, one per concept,
  // into the place kept for them among requestForPayment's children.
  request->AddChild(kLinesPlace);
  std::string lines;
  ForEachConcept(root, ini, "HomeDepot",
                 [&](int n, const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto, const TAddendaSection& line_ini) {
                   AppendLine(lines, n, concepto, line_ini);
                 });

  const auto allowance = request->TotalAllowanceCharge()->Add();
  allowance->SetallowanceOrChargeType("ALLOWANCE");
  allowance->SetAmount("0.00");
  request->baseAmount()->SetAmount(root->SubTotal());

  const auto impuestos = root->Impuestos();
  const auto retenciones = impuestos->Retenciones();
  for (int i = 0; i < retenciones->Count(); ++i) {
    const auto retencion = retenciones->Retencion(i);
    const auto tax = request->tax()->Add();
    if (const std::string_view type = AmeceTaxType(retencion->Impuesto()); !type.empty()) tax->Settype(type);
    tax->SettaxPercentage("");
    tax->SettaxAmount(retencion->Importe());
    tax->SettaxCategory("RETENIDO");
  }
  const auto traslados = impuestos->Traslados();
  for (int i = 0; i < traslados->Count(); ++i) {
    const auto traslado = traslados->Traslado(i);
    const auto tax = request->tax()->Add();
    if (const std::string_view type = AmeceTaxType(traslado->Impuesto()); !type.empty()) tax->Settype(type);
    tax->SettaxPercentage(Percentage(i + 1, traslado));
    tax->SettaxAmount(traslado->Importe());
    tax->SettaxCategory("TRANSFERIDO");
  }
  request->payableAmount()->SetAmount(root->Total());
  std::string text = request->XML();
  const size_t place = text.find(kLinesPlaceText);
  text.replace(place, kLinesPlaceText.size(), lines);
  return text;
}

}  // namespace cfdi::addenda
