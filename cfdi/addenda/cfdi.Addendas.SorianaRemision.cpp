#include "cfdi/addenda/cfdi.Addendas.SorianaRemision.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Currency.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr std::string_view kId = "Remision1";
constexpr std::string_view kRoot = "DSCargaRemisionProv";
// Room the text is given ahead: the delivery note and the order, and each
// article (its markup is some 200 bytes besides the identification).
constexpr size_t kHeaderRoom = 2048, kArticleRoom = 256;

bool IsIva(std::string_view impuesto) { return impuesto == "002" || impuesto == "IVA"; }

// Digits after the point of an amount as the CFDI writes it.
int DecimalsOf(std::string_view amount) {
  const size_t point = amount.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(amount.size() - point - 1);
}

// The document's transferred IVA: "0" without any, the one transfer's
// Importe as stored, or the exact sum of several written with the most
// decimals any of them has.
std::string DocumentIva(xml::TXMLElementView document, std::string_view ns) {
  std::vector<std::string_view> importes;
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    if (IsIva(AttributeOf(traslado, "Impuesto"))) importes.push_back(AttributeOf(traslado, "Importe"));
  });
  if (importes.empty()) return "0";
  if (importes.size() == 1) return std::string(importes.front());
  kvx::Currency sum;
  int decimals = 0;
  for (const std::string_view importe : importes) {
    const std::optional<kvx::Currency> amount = kvx::Currency::Parse(importe);
    if (!amount)
      throw EAddendaError("Addenda SorianaRemision: Traslado Importe='" + std::string(importe) + "' no es un importe");
    try {
      sum += *amount;
    } catch (const std::overflow_error&) {
      throw EAddendaError("Addenda SorianaRemision: Traslado Importe='" + std::string(importe) +
                          "' lleva el IVA fuera del rango de los números");
    }
    decimals = std::max(decimals, DecimalsOf(importe));
  }
  return sum.ToString(std::min(decimals, kvx::Currency::kDecimals));
}

// The rate of the concept's own first IVA transfer, "0" when it has none
// or that transfer is exempt (TipoFactor "Exento", which has no rate).
std::string_view ConceptIvaRate(xml::TXMLElementView concepto, std::string_view ns) {
  std::optional<std::string_view> rate;
  ForEachTax(concepto, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    if (!rate && IsIva(AttributeOf(traslado, "Impuesto"))) rate = AttributeOf(traslado, "TasaOCuota");
  });
  return rate && !rate->empty() ? *rate : "0";
}

}  // namespace

void UnwrapAddendaSorianaRemision(std::string& text) {
  const std::string with_namespace = "<DSCargaRemisionProv xmlns=\"" + std::string(cfdi::sellado::kNsCfd2) + "\">";
  const TUnwrapEdit edits[] = {{"<Addenda>", ""}, {"</Addenda>", ""}, {"<DSCargaRemisionProv>", with_namespace}};
  UnwrapAddenda(text, edits);
}

// Written as text in the form the format's binding
// (cfdi.Addendas.SorianaRemision_DataBinding) gives once unwrapped, its
// setters writing nothing for "", the document read through element views.
std::string AddendaSorianaRemisionFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                          const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "SorianaRemision");
  const std::string_view proveedor = section.Value("DSCargaRemisionProv_Remision_Proveedor");
  const std::string_view tienda = section.Value("DSCargaRemisionProv_Remision_Tienda");
  const std::string_view folio_pedido = section.Value("DSCargaRemisionProv_Pedido_FolioPedido");
  const xml::TXMLElementView document = root->View();
  const std::string_view ns = document.NamespaceURI();
  const TElementAttributes comprobante(document);
  const std::string iva = DocumentIva(document, ns);
  const std::string_view serie = AttributeOf(comprobante, "Serie");
  const std::string numero = serie.empty() ? std::string(AttributeOf(comprobante, "Folio"))
                                           : std::string(serie) + "-" + std::string(AttributeOf(comprobante, "Folio"));

  // The delivery note's and the order's identification, the same in the
  // order and in every article.
  std::string identification;
  TElementWriter ids(identification);
  ids.TextChild("Proveedor", proveedor);
  ids.TextChild("Remision", numero);
  ids.TextChild("FolioPedido", folio_pedido);
  ids.TextChild("Tienda", tienda);

  // The order's article count comes before the articles: taken as the
  // count of cfdi:Conceptos' children (in a stamped CFDI all of them
  // concepts), the text made again with the count of the lines written when
  // that was not it.
  const auto write = [&](int count) {
    std::string text;
    text.reserve(kHeaderRoom + count * (kArticleRoom + identification.size()));
    TElementWriter w(text);
    w.Start(kRoot);
    w.Attribute("xmlns", cfdi::sellado::kNsCfd2);
    w.Start("Remision");
    w.Attribute("Id", kId);
    w.Attribute("RowOrder", "0");
    w.TextChild("Proveedor", proveedor);
    w.TextChild("Remision", numero);
    w.TextChild("Consecutivo", "0");
    w.TextChild("FechaRemision", kvx::FormatDateTime("yyyy-mm-dd", day) + "T00:00:00");
    w.TextChild("Tienda", tienda);
    w.TextChild("TipoMoneda", "1");
    w.TextChild("TipoBulto", section.Value("DSCargaRemisionProv_Remision_TipoBulto"));
    w.TextChild("EntregaMercancia", section.Value("DSCargaRemisionProv_Remision_EntregaMercancia"));
    w.TextChild("CumpleReqFiscales", "true");
    w.TextChild("CantidadBultos", section.Value("DSCargaRemisionProv_Remision_CantidadBultos"));
    w.TextChild("Subtotal", AttributeOf(comprobante, "SubTotal"));
    const std::string_view descuento = AttributeOf(comprobante, "Descuento");
    w.TextChild("Descuentos", descuento.empty() ? "0" : descuento);
    w.TextChild("IEPS", "0");
    w.TextChild("IVA", iva);
    w.TextChild("OtrosImpuestos", "0");
    w.TextChild("Total", AttributeOf(comprobante, "Total"));
    w.TextChild("CantidadPedidos", "1");
    w.TextChild("FechaEntregaMercancia", section.Value("DSCargaRemisionProv_Remision_FechaEntregaMercancia"));
    w.TextChild("Cita", section.Value("DSCargaRemisionProv_Remision_Cita"));
    w.TextChild("FolioNotaEntrada", section.Value("DSCargaRemisionProv_Remision_FolioNotaEntrada"));
    w.End();

    w.Start("Pedidos");
    w.Attribute("Id", kId);
    w.Attribute("RowOrder", "1");
    w.Elements(identification);
    w.TextChild("CantidadArticulos", std::to_string(count));
    w.TextChild("PedidoEmitidoProveedor", section.Value("DSCargaRemisionProv_Pedido_PedidoEmitidoProveedor"));
    w.End();

    // One Articulos per concept, most of the addenda: fixed markup around its
    // values, an element left out for "".
    std::string& articles = w.Content();
    const int lines =
        ForEachConceptView(root, [&](int n, xml::TXMLElementView concepto, const TConceptAttributes& attributes) {
          articles += "<Articulos Id=\"";
          articles += kId;
          articles += "\" RowOrder=\"";
          AppendWholeNumber(articles, n);
          articles += "\">";
          articles += identification;
          AppendOptionalTextElement(articles, "<Codigo>", AttributeOf(attributes, "NoIdentificacion"), "</Codigo>");
          AppendOptionalTextElement(articles, "<CantidadUnidadCompra>", AttributeOf(attributes, "Cantidad"),
                                    "</CantidadUnidadCompra>");
          AppendOptionalTextElement(articles, "<CostoNetoUnidadCompra>", AttributeOf(attributes, "ValorUnitario"),
                                    "</CostoNetoUnidadCompra>");
          articles += "<PorcentajeIEPS>0</PorcentajeIEPS>";
          AppendOptionalTextElement(articles, "<PorcentajeIVA>", ConceptIvaRate(concepto, ns), "</PorcentajeIVA>");
          articles += "</Articulos>";
        });
    w.End();
    return std::pair<std::string, int>(std::move(text), lines);
  };
  const int guess = ConceptElementCount(root);
  auto [text, lines] = write(guess);
  if (lines != guess) text = write(lines).first;
  return text;
}

}  // namespace cfdi::addenda
