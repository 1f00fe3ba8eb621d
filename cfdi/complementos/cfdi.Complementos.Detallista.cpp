#include "cfdi/complementos/cfdi.Complementos.Detallista.h"

#include <array>
#include <vector>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Complementos.Detallista_DataBinding.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Text.h"

namespace cfdi::complementos {

namespace det = cfdi::Complementos::Detallista_DataBinding;
using sellado::AppendNormalized;
using sellado::ChildElements;
using xml::TXMLElementView;

namespace {

constexpr std::string_view kNs = kNsDetallista;
// The schema's limit of a line's description.
constexpr size_t kLongTextMax = 35;

// A value of the INI text as it may enter the document (the store may come
// from anywhere: a control character would break the XML, a bar the string).
std::string Value(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return kvx::CadenaClean(ini.ReadString(section, key, ""));
}

// A value the schema requires: the mark when the INI text does not give it.
std::string Required(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return kvx::ValueOrErrorMark(Value(ini, section, key));
}

void LineItem(const det::IXMLDetallista_lineItem& item, const inifiles::TMemIniFile& ini, const std::string& section,
              int number) {
  item->Settype("SimpleInvoiceLineItemType");
  item->Setnumber(number);
  item->tradeItemIdentification()->Setgtin(Required(ini, section, "CodigoBarras"));
  det::IXMLDetallista_lineItem_alternateTradeItemIdentification sku = item->alternateTradeItemIdentification()->Add();
  sku->Settype("BUYER_ASSIGNED");
  sku->SetText(Value(ini, section, "SKUCliente"));
  const std::string descripcion = kvx::Utf8Left(kvx::TrimControls(Value(ini, section, "Descripcion")), kLongTextMax);
  if (!descripcion.empty()) {
    det::IXMLDetallista_lineItem_tradeItemDescriptionInformation info = item->tradeItemDescriptionInformation();
    info->Setlanguage("ES");
    info->SetlongText(descripcion);
  }
  det::IXMLDetallista_lineItem_invoicedQuantity quantity = item->invoicedQuantity();
  quantity->SetunitOfMeasure(Required(ini, section, "Unidad"));
  quantity->SetText(Value(ini, section, "Cantidad"));
  if (const std::string price = Value(ini, section, "ValorUnitario"); !price.empty()) {
    item->grossPrice()->SetAmount(price);
    item->netPrice()->SetAmount(price);
  }
  det::IXMLDetallista_lineItem_totalLineAmount total = item->totalLineAmount();
  const std::string importe = Value(ini, section, "Importe");
  if (!importe.empty()) total->grossAmount()->SetAmount(importe);
  total->netAmount()->SetAmount(kvx::ValueOrErrorMark(importe));
}

// The elements the binding writes bare in a built complement: list items and
// everything below them.
constexpr std::array<std::string_view, 22> kBareTags = {"specialInstruction",
                                                        "text",
                                                        "referenceIdentification",
                                                        "allowanceCharge",
                                                        "specialServicesType",
                                                        "monetaryAmountOrPercentage",
                                                        "rate",
                                                        "percentage",
                                                        "lineItem",
                                                        "tradeItemIdentification",
                                                        "gtin",
                                                        "alternateTradeItemIdentification",
                                                        "tradeItemDescriptionInformation",
                                                        "longText",
                                                        "invoicedQuantity",
                                                        "grossPrice",
                                                        "Amount",
                                                        "netPrice",
                                                        "totalLineAmount",
                                                        "grossAmount",
                                                        "netAmount",
                                                        "TotalAllowanceCharge"};

// The first element of the path `outer`/`inner` below `node`, both in the
// complement's namespace, in document order (an empty view when none): what
// XPath's string() reads of "detallista:outer/detallista:inner".
TXMLElementView First(TXMLElementView node, std::string_view outer, std::string_view inner) {
  for (TXMLElementView parent : ChildElements(node, kNs, kNs, outer)) {
    std::vector<TXMLElementView> found = ChildElements(parent, kNs, kNs, inner);
    if (!found.empty()) return found.front();
  }
  return {};
}

// XSLT's Requerido over an element: "|" and the element's text (the first
// one's) with blanks folded; "|" alone when there is none.
void Requerido(std::string& c, TXMLElementView element) {
  c += '|';
  if (element) AppendNormalized(c, element.InnerText());
}
// Opcional: the same, and nothing at all when there is no such element.
void Opcional(std::string& c, TXMLElementView element) {
  if (element) Requerido(c, element);
}

}  // namespace

std::string DetallistaFromIni(inifiles::TMemIniFile& ini,
                              const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                              std::string_view /*id_documento*/) {
  const std::string pedido = Value(ini, "Detallista", "NumPedido");
  if (pedido.empty()) return {};

  det::IXMLDetallista d = det::NewDetallista();
  AddComplementNamespace(*root, "detallista", kNs, kXsdDetallista);

  // The DOM appends each new child last: creating them in the schema's order
  // is what keeps the document in it.
  d->Settype("SimpleInvoiceType");
  d->SetcontentVersion("1.3.1");
  d->SetdocumentStructureVersion("AMC8.1");
  d->SetdocumentStatus("ORIGINAL");
  d->requestForPaymentIdentification()->SetentityType("INVOICE");

  if (const std::string letra = Value(ini, "Detallista", "ImporteenLetra"); !letra.empty()) {
    det::IXMLDetallista_specialInstruction instruction = d->specialInstruction()->Add();
    instruction->Setcode("ZZZ");
    instruction->Add(letra);
  }

  det::IXMLDetallista_orderIdentification order = d->orderIdentification();
  det::IXMLDetallista_orderIdentification_referenceIdentification reference = order->referenceIdentification()->Add();
  reference->Settype("ON");
  reference->SetText(pedido);
  if (const std::string fecha = Value(ini, "Detallista", "FechaPedido"); !fecha.empty()) order->SetReferenceDate(fecha);

  // The schema requires the additional reference even when no receipt number
  // is given (its text may be empty); the delivery note is optional.
  const std::string contrarecibo = Value(ini, "Detallista", "NumContraRecibo");
  det::IXMLDetallista_AdditionalInformation_referenceIdentification additional = d->AdditionalInformation()->Add();
  additional->Settype("DQ");
  additional->SetText(contrarecibo);
  if (!contrarecibo.empty()) {
    det::IXMLDetallista_DeliveryNote note = d->DeliveryNote();
    note->referenceIdentification()->Add(contrarecibo);
    if (const std::string fecha = Value(ini, "Detallista", "FechaContraRecibo"); !fecha.empty())
      note->SetReferenceDate(fecha);
  }

  det::IXMLDetallista_buyer buyer = d->buyer();
  buyer->Setgln(Required(ini, "Detallista", "GLNcliente"));
  if (const std::string departamento = Value(ini, "Detallista", "NumDepartamento"); !departamento.empty())
    buyer->contactInformation()->personOrDepartmentName()->Settext(departamento);

  const std::string gln_proveedor = Value(ini, "Detallista", "GLNproveedor");
  const std::string proveedor = Value(ini, "Detallista", "Numproveedor");
  if (!gln_proveedor.empty() || !proveedor.empty()) {
    det::IXMLDetallista_seller seller = d->seller();
    seller->Setgln(kvx::ValueOrErrorMark(gln_proveedor));
    det::IXMLDetallista_seller_alternatePartyIdentification party = seller->alternatePartyIdentification();
    party->Settype("SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY");
    party->SetText(proveedor);
  }

  det::IXMLDetallista_allowanceCharge allowance = d->allowanceCharge()->Add();
  allowance->SetallowanceChargeType("ALLOWANCE_GLOBAL");
  allowance->SetsettlementType("OFF_INVOICE");
  allowance->SetspecialServicesType("AJ");
  if (const std::string porcentaje = Value(ini, "Detallista", "PorcentajeDescuento"); !porcentaje.empty()) {
    det::IXMLDetallista_allowanceCharge_monetaryAmountOrPercentage_rate rate =
        allowance->monetaryAmountOrPercentage()->rate();
    rate->Setbase("INVOICE_VALUE");
    rate->Setpercentage(porcentaje);
  }

  for (int n = 1;; ++n) {
    const std::string section = "Concepto" + std::to_string(n);
    if (Value(ini, section, "Cantidad").empty()) break;
    LineItem(d->lineItem()->Add(), ini, section, n);
  }

  if (const std::string total = Value(ini, "Comprobante", "Total"); !total.empty()) d->totalAmount()->SetAmount(total);

  det::IXMLDetallista_TotalAllowanceCharge total_allowance = d->TotalAllowanceCharge()->Add();
  total_allowance->SetallowanceOrChargeType("ALLOWANCE");
  total_allowance->SetspecialServicesType("AJ");
  if (const std::string descuento = Value(ini, "Detallista", "ImporteDescuento"); !descuento.empty())
    total_allowance->SetAmount(descuento);

  return PrefixDetallistaTags(d->XML());
}

std::string PrefixDetallistaTags(std::string text) {
  for (std::string_view tag : kBareTags) {
    const std::string start = "<" + std::string(tag);
    const std::string prefixed = "<detallista:" + std::string(tag);
    // A start tag is the name followed by a blank, ">" or "/>"; a longer
    // name that begins with it is another element.
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
      const size_t after = at + start.size();
      if (after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '/'))
        text.replace(at, start.size(), prefixed);
    }
    text = kvx::ReplaceAll(text, "</" + std::string(tag) + ">", "</detallista:" + std::string(tag) + ">");
  }
  return text;
}

std::string CadenaDetallista(const xml::IXMLNode& element) {
  const TXMLElementView node = element->View();
  // Another element of that name is not the transform's: its built-in rule.
  if (!sellado::IsElement(node, kNs, "detallista")) return node.InnerText();
  std::string c;
  sellado::CadenaCampos(c, node, {{"documentStructureVersion", true}});
  for (TXMLElementView order : ChildElements(node, kNs, kNs, "orderIdentification"))
    for (TXMLElementView reference : ChildElements(order, kNs, kNs, "referenceIdentification")) Requerido(c, reference);
  Opcional(c, First(node, "orderIdentification", "ReferenceDate"));
  Requerido(c, First(node, "buyer", "gln"));
  Requerido(c, First(node, "seller", "gln"));
  Requerido(c, First(node, "seller", "alternatePartyIdentification"));
  Requerido(c, First(node, "totalAmount", "Amount"));
  const std::vector<TXMLElementView> totals = ChildElements(node, kNs, kNs, "TotalAllowanceCharge");
  for (TXMLElementView total : totals)
    for (TXMLElementView type : ChildElements(total, kNs, kNs, "specialServicesType")) Opcional(c, type);
  for (TXMLElementView total : totals)
    for (TXMLElementView amount : ChildElements(total, kNs, kNs, "Amount")) Opcional(c, amount);
  return c;
}

}  // namespace cfdi::complementos
