#include "cfdi/addenda/cfdi.Addendas.HomeDepot.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "cfdi/addenda/cfdi.Addendas.Amece71.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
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
std::string Percentage(int position, const TElementAttributes& traslado) {
  const std::string_view tasa = AttributeOf(traslado, "TasaOCuota");
  const std::optional<kvx::Currency> rate = kvx::Currency::Parse(tasa);
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
  if (!rate || rate->Raw() > kLimit || rate->Raw() < -kLimit)
    throw EAddendaError("Addenda HomeDepot: Traslado " + std::to_string(position) + " (" +
                        std::string(AttributeOf(traslado, "Impuesto")) + ") TasaOCuota='" + std::string(tasa) +
                        "' no es una tasa");
  return kvx::Currency::FromRaw(rate->Raw() * 100).ToString();
}

// A child holding one Amount, as the form's SetAmount writes it.
void AmountChild(TElementWriter& w, std::string_view name, std::string_view amount) {
  w.Start(name);
  w.TextElement("Amount", amount);
  w.End();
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
  out.Append("</taxAmount></tradeItemTaxAmount></tradeItemTaxInformation><totalLineAmount><grossAmount><Amount>");
  // The amount escaped once, written twice.
  const size_t from = out.Mark();
  out.AppendEscaped(concepto[kImporte]);
  const size_t to = out.Mark();
  out.Append("</Amount></grossAmount><netAmount><Amount>");
  out.AppendAgain(from, to);
  out.Append("</Amount></netAmount></totalLineAmount></lineItem>");
}

// A reference with its type, as the form's list items write one.
void Reference(TElementWriter& w, std::string_view list, std::string_view type, std::string_view text) {
  w.Start(list);
  w.Start("referenceIdentification");
  w.Attribute("type", type);
  w.Text(text);
  w.End();
  w.End();
}

}  // namespace

// Written as text in the form Home Depot's binding of the model
// (cfdi.Addendas.Amece71_DataBinding) gives, the document read through
// element views.
std::string AddendaHomeDepotFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                    const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "HomeDepot");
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
  w.Attribute("DeliveryDate", kvx::FormatDateTime("yyyy-mm-dd", day));

  w.Start("requestForPaymentIdentification");
  w.TextElement("entityType", "INVOICE");
  w.TextElement("uniqueCreatorIdentification",
                std::string(AttributeOf(comprobante, "Serie")) + std::string(AttributeOf(comprobante, "Folio")));
  w.End();

  if (const std::string_view order = section.Value("Pedido-Numero"); !order.empty())
    Reference(w, "orderIdentification", "ON", order);
  if (const std::string_view approval = section.Value("Pedido-NoAprobacion"); !approval.empty())
    Reference(w, "AdditionalInformation", "ATZ", approval);
  w.Start("buyer");
  w.TextElement("gln", section.Value("Comprador-GLN"));
  w.End();
  w.Start("seller");
  w.TextElement("gln", section.Value("Proveedor-GLN"));
  if (const std::string_view number = section.Value("Proveedor-Numero"); !number.empty()) {
    w.Start("alternatePartyIdentification");
    w.Attribute("type", "SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY");
    w.Text(number);
    w.End();
  }
  w.End();

  w.Start("currency");
  w.Attribute("currencyISOCode", section.Value("Moneda"));
  w.TextElement("currencyFunction", "BILLING_CURRENCY");
  const std::string_view rate = section.Value("TipoCambio");
  w.TextElement("rateOfChange", rate.empty() ? "1.0" : rate);
  w.End();

  // The lines are most of the addenda: one per concept.
  {
    TTextAppender lines(w.Content());
    ForEachConceptPicked(root, ini, "HomeDepot", kConceptAttributes,
                         [&](int n, const TFoundElement&, const TPickedAttributes<6>& concepto,
                             const TAddendaSection& line_ini) { AppendLine(lines, n, concepto, line_ini); });
  }

  w.Start("TotalAllowanceCharge");
  w.Attribute("allowanceOrChargeType", "ALLOWANCE");
  w.TextElement("Amount", "0.00");
  w.End();
  AmountChild(w, "baseAmount", AttributeOf(comprobante, "SubTotal"));

  ForEachTax(document, ns, "Retenciones", "Retencion", [&](const TElementAttributes& retencion) {
    w.Start("tax");
    w.OptionalAttribute("type", AmeceTaxType(AttributeOf(retencion, "Impuesto")));
    w.TextElement("taxPercentage", "");
    w.TextElement("taxAmount", AttributeOf(retencion, "Importe"));
    w.TextElement("taxCategory", "RETENIDO");
    w.End();
  });
  int position = 0;
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    w.Start("tax");
    w.OptionalAttribute("type", AmeceTaxType(AttributeOf(traslado, "Impuesto")));
    w.TextElement("taxPercentage", Percentage(++position, traslado));
    w.TextElement("taxAmount", AttributeOf(traslado, "Importe"));
    w.TextElement("taxCategory", "TRANSFERIDO");
    w.End();
  });
  AmountChild(w, "payableAmount", AttributeOf(comprobante, "Total"));
  w.End();
  return text;
}

}  // namespace cfdi::addenda
