#include "cfdi/addenda/cfdi.Addendas.HomeDepot.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr size_t kLongTextUnits = 35;
// Room the text is given ahead: the header and taxes, and each line (its
// markup is some 850 bytes).
constexpr size_t kHeaderRoom = 2048, kLineRoom = 1024;
constexpr std::string_view kGtinKeyword = "GLOBAL_TRADE_ITEM_IDENTIFICATION";

// The transfer's rate as a percentage: read with "." to four decimals, times
// 100, in its shortest form (0.160000 gives 16, 0.265000 26.5).
// What the header and the taxes read of the document, its taxes and
// [Addenda_HomeDepot].
enum EDocumentAttribute { kSerie, kFolio, kSubTotal, kTotal };
constexpr TAttributeNames kDocumentAttributes({"Serie", "Folio", "SubTotal", "Total"});
enum ETaxAttribute { kImpuesto, kTasaOCuota, kTaxImporte };
constexpr TAttributeNames kTaxAttributes({"Impuesto", "TasaOCuota", "Importe"});
enum EHeaderKey { kOrder, kApproval, kBuyerGln, kSellerGln, kSellerNumber, kCurrency, kRateOfChange };
constexpr std::string_view kHeaderKeys[] = {"Pedido-Numero", "Pedido-NoAprobacion", "Comprador-GLN", "Proveedor-GLN",
                                            "Proveedor-Numero", "Moneda", "TipoCambio"};

std::string Percentage(int position, const TPickedAttributes<3>& traslado) {
  const std::string_view tasa = traslado[kTasaOCuota];
  const std::optional<kvx::Currency> rate = kvx::Currency::Parse(tasa);
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
  if (!rate || rate->Raw() > kLimit || rate->Raw() < -kLimit)
    throw EAddendaError("Addenda HomeDepot: Traslado " + std::to_string(position) + " (" +
                        std::string(traslado[kImpuesto]) + ") TasaOCuota='" + std::string(tasa) + "' no es una tasa");
  return kvx::Currency::FromRaw(rate->Raw() * 100).ToString();
}

// What a line reads of its concept and of its INI section.
enum EConceptAttribute { kNoIdentificacion, kDescripcion, kUnidad, kCantidad, kValorUnitario, kImporte };
constexpr TAttributeNames kConceptAttributes(
    {"NoIdentificacion", "Descripcion", "Unidad", "Cantidad", "ValorUnitario", "Importe"});
enum ELineKey { kCodigoArticulos, kSku, kCantidadPaleta, kDescripcionPaleta, kTipoImpuesto, kPorcentaje, kMonto };
constexpr std::string_view kLineKeys[] = {"CodigoArticulos",     "SKU-HomeDepot", "Cantidad-Paleta",
                                          "Descripcion-Paleta",  "Tipo-Impuesto", "Porcentaje-Impuesto",
                                          "Monto-Impuesto"};

// One lineItem, as the form's lineItem, its children and their setters
// write it, in this order: every setter of this form writes, "" too (an
// element with both tags, an empty attribute), so the line is fixed markup
// around its values.
void AppendLine(TTextAppender& out, int n, const TPickedAttributes<6>& concepto, const TAddendaSection& line_ini) {
  std::string_view keys[std::size(kLineKeys)];
  line_ini.Values(kLineKeys, keys);
  out.Append("<lineItem type=\"SimpleInvoiceLineItemType\" number=\"");
  out.AppendWholeNumber(n);
  // The gtin is the line's SKU, or the concept's NoIdentificacion set over
  // it; otherwise NoIdentificacion is the buyer's alternate identification.
  const bool gtin_is_code = keys[kCodigoArticulos] == kGtinKeyword;
  const std::string_view code = concepto[kNoIdentificacion];
  out.Append("\"><tradeItemIdentification><gtin>");
  out.AppendEscaped(gtin_is_code ? code : keys[kSku]);
  if (gtin_is_code) {
    out.Append("</gtin></tradeItemIdentification><tradeItemDescriptionInformation language=\"ES\"><longText>");
  } else {
    out.Append("</gtin></tradeItemIdentification><alternateTradeItemIdentification type=\"BUYER_ASSIGNED\">");
    out.AppendEscaped(code);
    out.Append("</alternateTradeItemIdentification><tradeItemDescriptionInformation language=\"ES\"><longText>");
  }
  out.AppendEscaped(kvx::Utf16LeftView(concepto[kDescripcion], kLongTextUnits));
  // The quantity's text is set before its unit; the attribute still stands
  // in the start tag.
  out.Append("</longText></tradeItemDescriptionInformation><invoicedQuantity unitOfMeasure=\"");
  out.AppendEscaped(concepto[kUnidad]);
  out.Append("\">");
  out.AppendEscaped(concepto[kCantidad]);
  out.Append("</invoicedQuantity><grossPrice><Amount>");
  out.AppendEscaped(concepto[kValorUnitario]);
  out.Append("</Amount></grossPrice><palletInformation><palletQuantity>");
  out.AppendEscaped(keys[kCantidadPaleta]);
  out.Append("</palletQuantity><description type=\"EXCHANGE_PALLETS\">");
  out.AppendEscaped(keys[kDescripcionPaleta]);
  out.Append(
      "</description><transport><methodOfPayment>PREPAID_BY_SELLER</methodOfPayment></transport>"
      "</palletInformation><tradeItemTaxInformation><taxTypeDescription>");
  out.AppendEscaped(keys[kTipoImpuesto]);
  out.Append("</taxTypeDescription><tradeItemTaxAmount><taxPercentage>");
  out.AppendEscaped(keys[kPorcentaje]);
  out.Append("</taxPercentage><taxAmount>");
  out.AppendEscaped(keys[kMonto]);
  // The amount escaped once, written twice.
  out.AppendEscapedTwice(
      "</taxAmount></tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount><Amount>",
      concepto[kImporte], "</Amount></grossAmount><netAmount><Amount>",
      "</Amount></netAmount></totalLineAmount></lineItem>");
}

// A document-level tax: its type when AmeceTaxType knows it, its rate and
// amount, its category.
void AppendTax(TTextAppender& out, std::string_view impuesto, std::string_view percentage, std::string_view amount,
               std::string_view category_end) {
  if (const std::string_view type = AmeceTaxType(impuesto); type.empty())
    out.Append("<tax>");
  else
    out.AppendEscaped("<tax type=\"", type, "\">");
  out.AppendEscaped("<taxPercentage>", percentage, "</taxPercentage>");
  out.AppendEscaped("<taxAmount>", amount, "</taxAmount>");
  out.Append(category_end);
}

}  // namespace

// Written as text in the form Home Depot's binding of the model
// (cfdi.Addendas.Amece71_DataBinding) gives, every setter writing "" too;
// the document read through element views.
std::string AddendaHomeDepotFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                    const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  std::string_view keys[std::size(kHeaderKeys)];
  AddendaSection(ini, "HomeDepot").Values(kHeaderKeys, keys);
  const xml::TXMLElementView document = root->View();
  const std::string_view ns = document.NamespaceURI();
  const char* ignored;
  const TFoundElement found_document{document, cfdi::sellado::detail::SplitName(document.NameZ(), ignored)};
  const TPickedAttributes<4> comprobante(document, kDocumentAttributes);
  std::string text;
  text.reserve(kHeaderRoom + ConceptElementCount(root) * kLineRoom);
  {
    TTextAppender out(text);
    out.AppendEscaped(
        "<requestForPayment type=\"SimpleInvoiceType\" contentVersion=\"1.3.1\" documentStructureVersion=\"AMC7.1\" "
        "documentStatus=\"ORIGINAL\" DeliveryDate=\"",
        kvx::FormatDateTime("yyyy-mm-dd", day),
        "\"><requestForPaymentIdentification><entityType>INVOICE</entityType><uniqueCreatorIdentification>");
    // Serie and Folio joined: attribute values hold no NUL, so each is
    // escaped alone.
    out.AppendEscaped(comprobante[kSerie]);
    out.AppendEscaped(comprobante[kFolio]);
    out.Append("</uniqueCreatorIdentification></requestForPaymentIdentification>");
    if (!keys[kOrder].empty())
      out.AppendEscaped("<orderIdentification><referenceIdentification type=\"ON\">", keys[kOrder],
                        "</referenceIdentification></orderIdentification>");
    if (!keys[kApproval].empty())
      out.AppendEscaped("<AdditionalInformation><referenceIdentification type=\"ATZ\">", keys[kApproval],
                        "</referenceIdentification></AdditionalInformation>");
    out.AppendEscaped("<buyer><gln>", keys[kBuyerGln], "</gln></buyer>");
    out.AppendEscaped("<seller><gln>", keys[kSellerGln], "</gln>");
    if (!keys[kSellerNumber].empty())
      out.AppendEscaped("<alternatePartyIdentification type=\"SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY\">",
                        keys[kSellerNumber], "</alternatePartyIdentification>");
    out.AppendEscaped("</seller><currency currencyISOCode=\"", keys[kCurrency],
                      "\"><currencyFunction>BILLING_CURRENCY</currencyFunction>");
    out.AppendEscaped("<rateOfChange>",
                      keys[kRateOfChange].empty() ? std::string_view("1.0") : keys[kRateOfChange],
                      "</rateOfChange></currency>");

    // The lines are most of the addenda: one per concept.
    ForEachConceptPicked(root, ini, "HomeDepot", kConceptAttributes,
                         [&](int n, const TFoundElement&, const TPickedAttributes<6>& concepto,
                             const TAddendaSection& line_ini) { AppendLine(out, n, concepto, line_ini); });

    out.AppendEscaped(
        "<TotalAllowanceCharge allowanceOrChargeType=\"ALLOWANCE\"><Amount>0.00</Amount></TotalAllowanceCharge>"
        "<baseAmount><Amount>",
        comprobante[kSubTotal], "</Amount></baseAmount>");
    ForEachTax(found_document, ns, "Retenciones", "Retencion", kTaxAttributes,
               [&](const TPickedAttributes<3>& retencion) {
                 AppendTax(out, retencion[kImpuesto], "", retencion[kTaxImporte],
                           "<taxCategory>RETENIDO</taxCategory></tax>");
               });
    int position = 0;
    ForEachTax(found_document, ns, "Traslados", "Traslado", kTaxAttributes,
               [&](const TPickedAttributes<3>& traslado) {
                 AppendTax(out, traslado[kImpuesto], Percentage(++position, traslado), traslado[kTaxImporte],
                           "<taxCategory>TRANSFERIDO</taxCategory></tax>");
               });
    out.AppendEscaped("<payableAmount><Amount>", comprobante[kTotal], "</Amount></payableAmount></requestForPayment>");
  }
  return text;
}

}  // namespace cfdi::addenda
