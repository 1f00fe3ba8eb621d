/*
 * Turns the stamped CFDI and the INI sections into an AMECE 7.1 request for payment. Header and
 * parties come first, then one line per concept, then totals and taxes, in the order the format
 * asks for. CFDI values are read through views and copied as text; only the transfer rates are
 * computed. A rate that cannot be converted throws, and no addenda is returned.
 */
#include "cfdi/addenda/cfdi.Addendas.HomeDepot.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Amece71_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"

namespace cfdi::addenda {

namespace amece = cfdi::Addendas::Amece71_DataBinding;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

// Counted in UTF-16 units, so an accented letter takes one and a character outside the basic
// plane, such as an emoji, takes two.
constexpr size_t kLongTextUnits = 35;
// Compared exactly with CodigoArticulos: another case or a trailing blank makes the line take the
// other branch.
constexpr std::string_view kGtinKeyword = "GLOBAL_TRADE_ITEM_IDENTIFICATION";

// The transfer's rate as a percentage: read with "." to four decimals, times
// 100, in its shortest form (0.160000 gives 16, 0.265000 26.5).
std::string Percentage(int position, const TElementAttributes& traslado) {
  // Copied to a string because both the parser and the error message use it.
  const std::string tasa(AttributeOf(traslado, "TasaOCuota"));
  const std::optional<kvx::Currency> rate = kvx::Currency::Parse(tasa);
  // The largest raw value that can be multiplied by 100 without overflowing 64 bits. The same
  // bound is applied to negative rates, and the test has to come before the multiplication, since
  // signed overflow is undefined.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
  if (!rate || rate->Raw() > kLimit || rate->Raw() < -kLimit)
    throw EAddendaError("Addenda HomeDepot: Traslado " + std::to_string(position) + " (" +
                        std::string(AttributeOf(traslado, "Impuesto")) + ") TasaOCuota='" + tasa + "' no es una tasa");
  // The raw value counts ten-thousandths, so the product is exact: 0.265000 is raw 2650, times 100
  // is 265000, which reads 26.5. No floating point is involved.
  return kvx::Currency::FromRaw(rate->Raw() * 100).ToString();
}

}  // namespace

std::string AddendaHomeDepotFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                    const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "HomeDepot");
  // The stamped document is only read, through views: a binding's getter
  // would add an absent attribute or element to it.
  const xml::TXMLElementView document = root->View();
  // The tax elements are looked up in the document's own namespace, so nothing here fixes a CFDI
  // namespace.
  const std::string_view ns = document.NamespaceURI();
  // Serves Serie, Folio, SubTotal and Total below.
  const TElementAttributes comprobante(document);
  const amece::IXMLrequestForPayment request = amece::NewAddendaAmece71();
  request->Settype("SimpleInvoiceType");
  request->SetcontentVersion("1.3.1");
  request->SetdocumentStructureVersion("AMC7.1");
  request->SetdocumentStatus("ORIGINAL");
  request->SetDeliveryDate(kvx::FormatDateTime("yyyy-mm-dd", day));

  const auto identification = request->requestForPaymentIdentification();
  identification->SetentityType("INVOICE");
  // Joined without a separator: Serie "A" and Folio "123" give "A123", and an empty Serie leaves
  // the Folio alone.
  identification->SetuniqueCreatorIdentification(
      std::string(AttributeOf(comprobante, "Serie")).append(AttributeOf(comprobante, "Folio")));

  // The test comes before the binding is touched, because orderIdentification() would itself
  // create the element and leave it empty in the output.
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
  // Same rule as for the order: alternatePartyIdentification() is called only once there is a
  // number to put in it.
  if (const std::string_view number = section.Value("Proveedor-Numero"); !number.empty()) {
    const auto party = seller->alternatePartyIdentification();
    party->Settype("SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY");
    party->SetText(number);
  }

  const auto currency = request->currency()->Add();
  currency->SetcurrencyISOCode(section.Value("Moneda"));
  currency->currencyFunction()->Add("BILLING_CURRENCY");
  const std::string_view rate = section.Value("TipoCambio");
  // Only an empty rate is replaced; a given one is written as it stands, without a check that it
  // is a number.
  currency->SetrateOfChange(rate.empty() ? "1.0" : rate);

  // The callback runs once per concept, with the concept's attributes and the INI section of that
  // line. It captures by reference, which holds because the call ends before the function goes on.
  ForEachConceptElement(root, ini, "HomeDepot",
                        [&](int n, const TConceptAttributes& attributes, const TAddendaSection& line_ini) {
                          const auto value = [&](std::string_view name) { return AttributeOf(attributes, name); };
                          const auto line = request->lineItem()->Add();
                          line->Settype("SimpleInvoiceLineItemType");
                          line->Setnumber(n);
                          const auto item = line->tradeItemIdentification();
                          // Set first in both cases. When the keyword matches, the next setter
                          // overwrites it with NoIdentificacion and the SKU does not appear;
                          // otherwise the SKU stays and NoIdentificacion goes to the alternate
                          // identification.
                          item->Setgtin(line_ini.Value("SKU-HomeDepot"));
                          if (line_ini.Value("CodigoArticulos") == kGtinKeyword) {
                            item->Setgtin(value("NoIdentificacion"));
                          } else {
                            const auto alternate = line->alternateTradeItemIdentification()->Add();
                            alternate->SetText(value("NoIdentificacion"));
                            alternate->Settype("BUYER_ASSIGNED");
                          }
                          const auto description = line->tradeItemDescriptionInformation();
                          description->Setlanguage("ES");
                          // The cut is made on the plain value, before serialising, so it cannot
                          // split an escape such as "&amp;".
                          description->SetlongText(kvx::Utf16Left(value("Descripcion"), kLongTextUnits));
                          const auto quantity = line->invoicedQuantity();
                          quantity->SetText(value("Cantidad"));
                          quantity->SetunitOfMeasure(value("Unidad"));
                          line->grossPrice()->SetAmount(value("ValorUnitario"));
                          const auto pallet = line->palletInformation();
                          pallet->SetpalletQuantity(line_ini.Value("Cantidad-Paleta"));
                          const auto pallet_description = pallet->description();
                          pallet_description->Settype("EXCHANGE_PALLETS");
                          pallet_description->SetText(line_ini.Value("Descripcion-Paleta"));
                          pallet->transport()->SetmethodOfPayment("PREPAID_BY_SELLER");
                          const auto tax = line->tradeItemTaxInformation()->Add();
                          // The line's tax comes from the INI section alone and is not compared
                          // with the taxes of the CFDI.
                          tax->SettaxTypeDescription(line_ini.Value("Tipo-Impuesto"));
                          const auto tax_amount = tax->tradeItemTaxAmount();
                          tax_amount->SettaxPercentage(line_ini.Value("Porcentaje-Impuesto"));
                          tax_amount->SettaxAmount(line_ini.Value("Monto-Impuesto"));
                          const auto total = line->totalLineAmount();
                          // Gross and net both take Importe, so a line's discount is not shown as
                          // a difference between them.
                          total->grossAmount()->SetAmount(value("Importe"));
                          total->netAmount()->SetAmount(value("Importe"));
                        });

  const auto allowance = request->TotalAllowanceCharge()->Add();
  allowance->SetallowanceOrChargeType("ALLOWANCE");
  allowance->SetAmount("0.00");
  request->baseAmount()->SetAmount(AttributeOf(comprobante, "SubTotal"));

  // Retentions go first because both passes add to the same tax list, and the order of adding is
  // the order of output.
  ForEachTax(document, ns, "Retenciones", "Retencion", [&](const TElementAttributes& retencion) {
    const auto tax = request->tax()->Add();
    // With no AMECE type for the tax, the type attribute is left unset and the entry is still
    // written with its amount.
    if (const std::string_view type = AmeceTaxType(AttributeOf(retencion, "Impuesto")); !type.empty())
      tax->Settype(type);
    // The retention's rate is not read, so a missing or odd one cannot make the addenda fail.
    tax->SettaxPercentage("");
    tax->SettaxAmount(AttributeOf(retencion, "Importe"));
    tax->SettaxCategory("RETENIDO");
  });
  // Counts transfers from 1 and serves only to name the faulty one in Percentage's error.
  int position = 0;
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    const auto tax = request->tax()->Add();
    if (const std::string_view type = AmeceTaxType(AttributeOf(traslado, "Impuesto")); !type.empty())
      tax->Settype(type);
    tax->SettaxPercentage(Percentage(++position, traslado));
    tax->SettaxAmount(AttributeOf(traslado, "Importe"));
    tax->SettaxCategory("TRANSFERIDO");
  });
  // Total is copied from the CFDI, not worked out from the lines and taxes above.
  request->payableAmount()->SetAmount(AttributeOf(comprobante, "Total"));
  return request->XML();
}

}  // namespace cfdi::addenda
