/*
 * Builds the Soriana delivery note from the stamped CFDI and one INI section. The document's
 * attributes, its taxes and the note number are gathered first; then the note, its single order
 * and one article per concept are written, repeating the supplier, store and note number so that
 * the records belong together. The CFDI is reached through views only, which leaves it unchanged.
 * The serialized text finally loses its wrapper and gains the namespace.
 */
#include "cfdi/addenda/cfdi.Addendas.SorianaRemision.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "cfdi/addenda/bindings/cfdi.Addendas.SorianaRemision_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Currency.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;
namespace soriana = cfdi::Addendas::SorianaRemision_DataBinding;

namespace {

// The one Id carried by the note, its order and all its articles.
constexpr std::string_view kId = "Remision1";

// "002" is the tax code of CFDI 3.3 and "IVA" the name used by earlier CFDI versions. The
// comparison is exact, so "iva" does not count.
bool IsIva(std::string_view impuesto) { return impuesto == "002" || impuesto == "IVA"; }

// Digits after the point of an amount as the CFDI writes it.
int DecimalsOf(std::string_view amount) {
  // Trailing zeros count: "123.4500" has 4, "15" has 0.
  const size_t point = amount.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(amount.size() - point - 1);
}

// The document's transferred IVA: "0" without any, the one transfer's
// Importe as stored, or the exact sum of several written with the most
// decimals any of them has.
std::string DocumentIva(xml::TXMLElementView document, std::string_view ns) {
  // The views point into the document's own text, so they hold only while the document is left
  // unchanged.
  std::vector<std::string_view> importes;
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    if (IsIva(AttributeOf(traslado, "Impuesto"))) importes.push_back(AttributeOf(traslado, "Importe"));
  });
  if (importes.empty()) return "0";
  // Returned before any parsing, so a single "16.00" keeps its two decimals and the errors below
  // concern sums only.
  if (importes.size() == 1) return std::string(importes.front());
  kvx::Currency sum;
  int decimals = 0;
  for (const std::string_view importe : importes) {
    const std::optional<kvx::Currency> amount = kvx::Currency::Parse(importe);
    if (!amount)
      throw EAddendaError("Addenda SorianaRemision: Traslado Importe='" + std::string(importe) + "' no es un importe");
    // An overflow is turned into EAddendaError so that the caller meets the same error type as for
    // an unreadable Importe. The value named is the one whose addition left the range.
    try {
      sum += *amount;
    } catch (const std::overflow_error&) {
      throw EAddendaError("Addenda SorianaRemision: Traslado Importe='" + std::string(importe) +
                          "' lleva el IVA fuera del rango de los números");
    }
    decimals = std::max(decimals, DecimalsOf(importe));
  }
  // "10.50" and "3.125" have 2 and 3 decimals, so their sum is written as "13.625". The cap keeps
  // the request within the decimals Currency holds when an Importe is written with more.
  return sum.ToString(std::min(decimals, kvx::Currency::kDecimals));
}

// The rate of the concept's own first IVA transfer, "0" when it has none
// or that transfer is exempt (TipoFactor "Exento", which has no rate).
std::string_view ConceptIvaRate(xml::TXMLElementView concepto, std::string_view ns) {
  std::optional<std::string_view> rate;
  ForEachTax(concepto, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    // The first IVA transfer settles the rate even if its TasaOCuota is empty, because an optional
    // holding an empty view still counts as set. An exempt transfer followed by one of "0.160000"
    // therefore gives "0", not the later rate.
    if (!rate && IsIva(AttributeOf(traslado, "Impuesto"))) rate = AttributeOf(traslado, "TasaOCuota");
  });
  // The result is either a view into the document or the literal, so it must be used while the
  // document lives.
  return rate && !rate->empty() ? *rate : "0";
}

}  // namespace

void UnwrapAddendaSorianaRemision(std::string& text) {
  // Declared as the default, so the records inside the element belong to the namespace without a
  // declaration of their own.
  const std::string with_namespace = "<DSCargaRemisionProv xmlns=\"" + std::string(cfdi::sellado::kNsCfd2) + "\">";
  // The third edit matches the bare start tag only. Setting an attribute on DSCargaRemisionProv
  // would stop the match and leave the fragment without its namespace.
  const TUnwrapEdit edits[] = {{"<Addenda>", ""}, {"</Addenda>", ""}, {"<DSCargaRemisionProv>", with_namespace}};
  UnwrapAddenda(text, edits);
}

std::string AddendaSorianaRemisionFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                          const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "SorianaRemision");
  // Supplier and store recur on all three kinds of record, the order number on the order and its
  // articles, so they are read once here.
  const std::string_view proveedor = section.Value("DSCargaRemisionProv_Remision_Proveedor");
  const std::string_view tienda = section.Value("DSCargaRemisionProv_Remision_Tienda");
  const std::string_view folio_pedido = section.Value("DSCargaRemisionProv_Pedido_FolioPedido");
  // The stamped document is only read, through views: a binding's getter
  // would add an absent attribute or element to it.
  const xml::TXMLElementView document = root->View();
  // Passed on to the tax walks, so the tax elements are looked up in the namespace the document
  // itself uses.
  const std::string_view ns = document.NamespaceURI();
  const TElementAttributes comprobante(document);
  // Computed before the tree is started, so an unreadable Importe ends the build before anything
  // is written.
  const std::string iva = DocumentIva(document, ns);
  const std::string_view serie = AttributeOf(comprobante, "Serie");
  // Serie "A" with Folio "123" gives "A-123"; without a Serie it is "123", with no leading dash.
  const std::string numero = serie.empty() ? std::string(AttributeOf(comprobante, "Folio"))
                                           : std::string(serie) + "-" + std::string(AttributeOf(comprobante, "Folio"));

  const soriana::IXMLAddendaType addenda = soriana::NewAddendaSorianaRemision();
  const soriana::IXMLDSCargaRemisionProvType carga = addenda->DSCargaRemisionProv();
  const soriana::IXMLRemisionType remision = carga->Remision();
  remision->SetId(kId);
  remision->SetRowOrder("0");
  remision->SetProveedor(proveedor);
  remision->SetRemision(numero);
  remision->SetConsecutivo("0");
  // The time is a fixed midnight: whatever time of day the argument carries is dropped by the date
  // format.
  remision->SetFechaRemision(kvx::FormatDateTime("yyyy-mm-dd", day) + "T00:00:00");
  remision->SetTienda(tienda);
  remision->SetTipoMoneda("1");
  remision->SetTipoBulto(section.Value("DSCargaRemisionProv_Remision_TipoBulto"));
  remision->SetEntregaMercancia(section.Value("DSCargaRemisionProv_Remision_EntregaMercancia"));
  remision->SetCumpleReqFiscales("true");
  remision->SetCantidadBultos(section.Value("DSCargaRemisionProv_Remision_CantidadBultos"));
  remision->SetSubtotal(AttributeOf(comprobante, "SubTotal"));
  const std::string_view descuento = AttributeOf(comprobante, "Descuento");
  // An absent Descuento reads as empty, and an empty value would leave the element out, so "0" is
  // put in its place.
  remision->SetDescuentos(descuento.empty() ? "0" : descuento);
  remision->SetIEPS("0");
  remision->SetIVA(iva);
  remision->SetOtrosImpuestos("0");
  remision->SetTotal(AttributeOf(comprobante, "Total"));
  remision->SetCantidadPedidos("1");
  remision->SetFechaEntregaMercancia(section.Value("DSCargaRemisionProv_Remision_FechaEntregaMercancia"));
  remision->SetCita(section.Value("DSCargaRemisionProv_Remision_Cita"));
  remision->SetFolioNotaEntrada(section.Value("DSCargaRemisionProv_Remision_FolioNotaEntrada"));

  // The order counts the articles written below: the concepts.
  const int articles = ForEachConceptView(root, [](int, xml::TXMLElementView, const TConceptAttributes&) {});
  const soriana::IXMLPedidosType pedido = carga->Pedidos()->Add();
  pedido->SetId(kId);
  pedido->SetRowOrder("1");
  pedido->SetProveedor(proveedor);
  pedido->SetRemision(numero);
  pedido->SetFolioPedido(folio_pedido);
  pedido->SetTienda(tienda);
  pedido->SetCantidadArticulos(std::to_string(articles));
  pedido->SetPedidoEmitidoProveedor(section.Value("DSCargaRemisionProv_Pedido_PedidoEmitidoProveedor"));

  // Walks the same concepts as the count above, so three concepts give CantidadArticulos "3" and
  // articles with RowOrder 1 to 3. A filter added to one walk must be added to the other.
  ForEachConceptView(root, [&](int n, xml::TXMLElementView concepto, const TConceptAttributes& attributes) {
    const soriana::IXMLArticulosType articulo = carga->Articulos()->Add();
    articulo->SetId(kId);
    articulo->SetRowOrder(std::to_string(n));
    articulo->SetProveedor(proveedor);
    articulo->SetRemision(numero);
    articulo->SetFolioPedido(folio_pedido);
    articulo->SetTienda(tienda);
    // A concept without NoIdentificacion yields an empty text here, and the article then has no
    // Codigo element.
    articulo->SetCodigo(AttributeOf(attributes, "NoIdentificacion"));
    articulo->SetCantidadUnidadCompra(AttributeOf(attributes, "Cantidad"));
    articulo->SetCostoNetoUnidadCompra(AttributeOf(attributes, "ValorUnitario"));
    articulo->SetPorcentajeIEPS("0");
    // Taken from this concept's own taxes, so articles of one note can carry different rates; the
    // document's IVA total plays no part.
    articulo->SetPorcentajeIVA(ConceptIvaRate(concepto, ns));
  });

  std::string text = addenda->XML();
  UnwrapAddendaSorianaRemision(text);
  return text;
}

}  // namespace cfdi::addenda
