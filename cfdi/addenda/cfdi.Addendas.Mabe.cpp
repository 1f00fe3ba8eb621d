#include "cfdi/addenda/cfdi.Addendas.Mabe.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/KVX.Numbers.h"
#include "cfdi/addenda/bindings/cfdi.Addendas.Mabe_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;
namespace mabe = cfdi::Addendas::Mabe_DataBinding;

namespace {

constexpr size_t kDescripcionChars = 50;

std::string_view TipoDocumento(std::string_view tipo) {
  if (tipo == "I") return "FACTURA";
  if (tipo == "E") return "NOTA CREDITO";
  throw EAddendaError("Addenda Mabe: TipoDeComprobante='" + std::string(tipo) +
                      "' no es una factura (I) ni una nota de crédito (E)");
}

// The CFDI's Total in words, in the CFDI's own currency. The total is read
// with "." whatever the process's locale, rounded to four decimals with
// ties to even.
std::string ImporteConLetra(const TElementAttributes& comprobante) {
  const std::string_view total = AttributeOf(comprobante, "Total");
  const std::optional<kvx::Currency> amount = kvx::Currency::Parse(total, kvx::RoundingMode::HalfEven);
  if (!amount) throw EAddendaError("Addenda Mabe: Total='" + std::string(total) + "' no es un importe");
  try {
    return kvx::AmountToWords(*amount, AttributeOf(comprobante, "Moneda"));
  } catch (const std::overflow_error&) {
    // The words are of the size: the lowest amount has none in range.
    throw EAddendaError("Addenda Mabe: Total='" + std::string(total) + "' fuera del rango de los números");
  }
}

}  // namespace

std::string AddendaMabeFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                               const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "Mabe");
  // The stamped document is only read, through views: a binding's getter
  // would add an absent attribute or element to it.
  const xml::TXMLElementView document = root->View();
  const std::string_view ns = document.NamespaceURI();
  const TElementAttributes comprobante(document);
  const std::string_view tipo_documento = TipoDocumento(AttributeOf(comprobante, "TipoDeComprobante"));
  const std::string importe_con_letra = ImporteConLetra(comprobante);

  const mabe::IXMLFacturaType factura = mabe::NewAddendaMabe();
  // "mabe" is declared first, in its place, and bound to the format's
  // namespace once the document is complete: the items of Detalles, Traslados
  // and Retenciones, added in between, stay bare and in no namespace, as the
  // format has them.
  factura->DeclareNamespace("mabe", "");
  factura->DeclareNamespace("xsi", xml::kXsiNamespace);
  factura->SetAttribute("xsi:schemaLocation",
                        std::string(kMabeNamespace) + " " + std::string(kMabeNamespace) + "/mabev1.xsd");

  factura->Setversion("1.0");
  factura->SettipoDocumento(tipo_documento);
  const std::string_view semana = section.Value("Semana");
  factura->Setfolio(semana.empty() ? AttributeOf(comprobante, "Folio") : semana);
  factura->Setfecha(kvx::FormatDateTime("yyyy-mm-dd", day));
  factura->SetordenCompra(section.Value("OrdenCompra"));
  factura->Setreferencia1(section.Value("Referencia1"));
  factura->Setreferencia2(section.Value("Referencia2"));

  const mabe::IXMLMonedaType moneda = factura->Moneda();
  moneda->SettipoMoneda(section.Value("Moneda_TipoMoneda"));
  moneda->SettipoCambio(section.Value("Moneda_TipoCambio"));
  moneda->SetimporteConLetra(importe_con_letra);

  if (const std::string_view codigo = section.Value("Proveedor_Codigo"); !codigo.empty())
    factura->Proveedor()->Setcodigo(codigo);
  if (const std::string_view planta = section.Value("Entrega_PlantaEntrega"); !planta.empty()) {
    const mabe::IXMLEntregaType entrega = factura->Entrega();
    entrega->SetplantaEntrega(planta);
    entrega->Setcalle(section.Value("Entrega_Calle"));
    entrega->SetnoExterior(section.Value("Entrega_NoExterior"));
    entrega->SetnoInterior(section.Value("Entrega_NoInterior"));
    entrega->SetcodigoPostal(section.Value("Entrega_CodigoPostal"));
  }

  ForEachConceptView(root, [&](int n, xml::TXMLElementView, const TConceptAttributes& concepto) {
    const mabe::IXMLDetalleType detalle = factura->Detalles()->Add();
    detalle->SetnoLineaArticulo(std::to_string(n));
    detalle->SetcodigoArticulo(AttributeOf(concepto, "NoIdentificacion"));
    detalle->Setdescripcion(kvx::Utf8LeftView(AttributeOf(concepto, "Descripcion"), kDescripcionChars));
    const std::string_view unidad = AttributeOf(concepto, "Unidad");
    detalle->Setunidad(unidad == "No aplica" ? "N/A" : unidad);
    detalle->Setcantidad(AttributeOf(concepto, "Cantidad"));
    detalle->SetprecioSinIva(AttributeOf(concepto, "ValorUnitario"));
    detalle->SetimporteSinIva(AttributeOf(concepto, "Importe"));
  });

  if (const std::string_view descuento = AttributeOf(comprobante, "Descuento"); !descuento.empty()) {
    const mabe::IXMLDescuentosType descuentos = factura->Descuentos();
    descuentos->Settipo("DESCUENTO");
    descuentos->Setdescripcion("No aplica");
    descuentos->Setimporte(descuento);
  }
  factura->Subtotal()->Setimporte(AttributeOf(comprobante, "SubTotal"));

  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& from) {
    const mabe::IXMLTrasladoType traslado = factura->Traslados()->Add();
    traslado->Settipo(AttributeOf(from, "Impuesto"));
    traslado->Settasa(AttributeOf(from, "TasaOCuota"));
    traslado->Setimporte(AttributeOf(from, "Importe"));
  });
  // A CFDI retention carries no rate: the format's fixed ones, "0" on the
  // first and "0.00" on every later one.
  int retencion_number = 0;
  ForEachTax(document, ns, "Retenciones", "Retencion", [&](const TElementAttributes& from) {
    const mabe::IXMLRetencionType retencion = factura->Retenciones()->Add();
    retencion->Settipo(AttributeOf(from, "Impuesto"));
    retencion->Settasa(++retencion_number == 1 ? "0" : "0.00");
    retencion->Setimporte(AttributeOf(from, "Importe"));
  });
  factura->Total()->Setimporte(AttributeOf(comprobante, "Total"));
  factura->DeclareNamespace("mabe", kMabeNamespace);
  return factura->XML();
}

}  // namespace cfdi::addenda
