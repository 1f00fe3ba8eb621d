#include "cfdi/addenda/cfdi.Addendas.SorianaRemision.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "cfdi/addenda/bindings/cfdi.Addendas.SorianaRemision_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "cfdi/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Currency.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace soriana = cfdi::Addendas::SorianaRemision_DataBinding;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr std::string_view kId = "Remision1";
// Where the articles go among DSCargaRemisionProv's children until the text
// is made.
constexpr std::string_view kArticlesPlace = "*articulos*";
constexpr std::string_view kArticlesPlaceText = "<*articulos*/>";

bool IsIva(const std::string& impuesto) { return impuesto == "002" || impuesto == "IVA"; }

// Digits after the point of an amount as the CFDI writes it.
int DecimalsOf(std::string_view amount) {
  const size_t point = amount.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(amount.size() - point - 1);
}

// The document's transferred IVA: "0" without any, the one transfer's
// Importe as stored, or the exact sum of several written with the most
// decimals any of them has.
std::string DocumentIva(const cfdv33::IXMLComprobante& root) {
  const auto traslados = root->Impuestos()->Traslados();
  std::vector<std::string> importes;
  for (int i = 0; i < traslados->Count(); ++i)
    if (const auto traslado = traslados->Traslado(i); IsIva(traslado->Impuesto()))
      importes.push_back(traslado->Importe());
  if (importes.empty()) return "0";
  if (importes.size() == 1) return importes.front();
  kvx::Currency sum;
  int decimals = 0;
  for (const std::string& importe : importes) {
    const std::optional<kvx::Currency> amount = kvx::Currency::Parse(importe);
    if (!amount) throw EAddendaError("Addenda SorianaRemision: Traslado Importe='" + importe + "' no es un importe");
    sum += *amount;
    decimals = std::max(decimals, DecimalsOf(importe));
  }
  return sum.ToString(std::min(decimals, kvx::Currency::kDecimals));
}

// The rate of the concept's own IVA transfer, "0" when it has none.
std::string ConceptIvaRate(const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto) {
  const auto traslados = concepto->Impuestos()->Traslados();
  for (int i = 0; i < traslados->Count(); ++i)
    if (const auto traslado = traslados->Traslado(i); IsIva(traslado->Impuesto())) return traslado->TasaOCuota();
  return "0";
}

}  // namespace

void UnwrapAddendaSorianaRemision(std::string& text) {
  const std::string with_namespace = "<DSCargaRemisionProv xmlns=\"" + std::string(cfdi::sellado::kNsCfd2) + "\">";
  const TUnwrapEdit edits[] = {{"<Addenda>", ""}, {"</Addenda>", ""}, {"<DSCargaRemisionProv>", with_namespace}};
  UnwrapAddenda(text, edits);
}

std::string AddendaSorianaRemisionFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                                          const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "SorianaRemision");
  const std::string_view proveedor = section.Value("DSCargaRemisionProv_Remision_Proveedor");
  const std::string_view tienda = section.Value("DSCargaRemisionProv_Remision_Tienda");
  const std::string_view folio_pedido = section.Value("DSCargaRemisionProv_Pedido_FolioPedido");
  const soriana::IXMLAddendaType addenda = soriana::NewAddendaSorianaRemision();
  const soriana::IXMLDSCargaRemisionProvType carga = addenda->DSCargaRemisionProv();
  const std::string iva = DocumentIva(root);
  const std::string serie = root->Serie();
  const std::string numero = serie.empty() ? root->Folio() : serie + "-" + root->Folio();

  const soriana::IXMLRemisionType remision = carga->Remision();
  remision->SetId(kId);
  remision->SetRowOrder("0");
  remision->SetProveedor(proveedor);
  remision->SetRemision(numero);
  remision->SetConsecutivo("0");
  remision->SetFechaRemision(kvx::FormatDateTime("yyyy-mm-dd", day) + "T00:00:00");
  remision->SetTienda(tienda);
  remision->SetTipoMoneda("1");
  remision->SetTipoBulto(section.Value("DSCargaRemisionProv_Remision_TipoBulto"));
  remision->SetEntregaMercancia(section.Value("DSCargaRemisionProv_Remision_EntregaMercancia"));
  remision->SetCumpleReqFiscales("true");
  remision->SetCantidadBultos(section.Value("DSCargaRemisionProv_Remision_CantidadBultos"));
  remision->SetSubtotal(root->SubTotal());
  const std::string descuento = root->Descuento();
  remision->SetDescuentos(descuento.empty() ? "0" : descuento);
  remision->SetIEPS("0");
  remision->SetIVA(iva);
  remision->SetOtrosImpuestos("0");
  remision->SetTotal(root->Total());
  remision->SetCantidadPedidos("1");
  remision->SetFechaEntregaMercancia(section.Value("DSCargaRemisionProv_Remision_FechaEntregaMercancia"));
  remision->SetCita(section.Value("DSCargaRemisionProv_Remision_Cita"));
  remision->SetFolioNotaEntrada(section.Value("DSCargaRemisionProv_Remision_FolioNotaEntrada"));

  const soriana::IXMLPedidosType pedido = carga->Pedidos()->Add();
  pedido->SetId(kId);
  pedido->SetRowOrder("1");
  pedido->SetProveedor(proveedor);
  pedido->SetRemision(numero);
  pedido->SetFolioPedido(folio_pedido);
  pedido->SetTienda(tienda);
  pedido->SetCantidadArticulos(std::to_string(root->Conceptos()->Count()));
  pedido->SetPedidoEmitidoProveedor(section.Value("DSCargaRemisionProv_Pedido_PedidoEmitidoProveedor"));

  // One Articulos per concept, most of the addenda: written as text, in the
  // form the binding's setters gave (nothing for an empty value), into the
  // place kept for them after the order.
  carga->AddChild(kArticlesPlace);
  std::string articles;
  ForEachConcept(root, ini, "SorianaRemision",
                 [&](int n, const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto, const TAddendaSection&) {
                   TElementWriter w(articles);
                   w.Start("Articulos");
                   w.Attribute("Id", kId);
                   w.Attribute("RowOrder", std::to_string(n));
                   w.TextChild("Proveedor", proveedor);
                   w.TextChild("Remision", numero);
                   w.TextChild("FolioPedido", folio_pedido);
                   w.TextChild("Tienda", tienda);
                   w.TextChild("Codigo", concepto->NoIdentificacion());
                   w.TextChild("CantidadUnidadCompra", concepto->Cantidad());
                   w.TextChild("CostoNetoUnidadCompra", concepto->ValorUnitario());
                   w.TextChild("PorcentajeIEPS", "0");
                   w.TextChild("PorcentajeIVA", ConceptIvaRate(concepto));
                   w.End();
                 });

  std::string text = addenda->XML();
  text.replace(text.find(kArticlesPlaceText), kArticlesPlaceText.size(), articles);
  UnwrapAddendaSorianaRemision(text);
  return text;
}

}  // namespace cfdi::addenda
