#include "cfdi/addenda/cfdi.Addendas.Mabe.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/KVX.Numbers.h"
#include "cfdi/addenda/bindings/cfdi.Addendas.Mabe_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace mabe = cfdi::Addendas::Mabe_DataBinding;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr size_t kDescripcionChars = 50;
// Where the lines go inside Detalles until the text is made.
constexpr std::string_view kLinesPlace = "*lines*";

std::string TipoDocumento(const std::string& tipo) {
  if (tipo == "I") return "FACTURA";
  if (tipo == "E") return "NOTA CREDITO";
  throw EAddendaError("Addenda Mabe: TipoDeComprobante='" + tipo +
                      "' no es una factura (I) ni una nota de crédito (E)");
}

// The CFDI's Total in words, in the CFDI's own currency. The total is read
// with "." whatever the process's locale, rounded to four decimals with
// ties to even.
std::string ImporteConLetra(const cfdv33::IXMLComprobante& root) {
  const std::string total = root->Total();
  const std::optional<kvx::Currency> amount = kvx::Currency::Parse(total, kvx::RoundingMode::HalfEven);
  if (!amount) throw EAddendaError("Addenda Mabe: Total='" + total + "' no es un importe");
  return kvx::AmountToWords(*amount, root->Moneda());
}

}  // namespace

std::string AddendaMabeFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                               const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "Mabe");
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
  factura->SettipoDocumento(TipoDocumento(root->TipoDeComprobante()));
  const std::string_view semana = section.Value("Semana");
  factura->Setfolio(semana.empty() ? root->Folio() : std::string(semana));
  factura->Setfecha(kvx::FormatDateTime("yyyy-mm-dd", day));
  factura->SetordenCompra(section.Value("OrdenCompra"));
  factura->Setreferencia1(section.Value("Referencia1"));
  factura->Setreferencia2(section.Value("Referencia2"));

  const mabe::IXMLMonedaType moneda = factura->Moneda();
  moneda->SettipoMoneda(section.Value("Moneda_TipoMoneda"));
  moneda->SettipoCambio(section.Value("Moneda_TipoCambio"));
  moneda->SetimporteConLetra(ImporteConLetra(root));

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

  // One bare Detalle per concept, written as text in the form the binding's
  // setters gave (no attribute for an empty value) into a place kept in
  // Detalles, which the first line makes where the binding made it.
  std::string lines, lines_place;
  ForEachConcept(root, ini, "Mabe", [&](int n, const cfdv33::IXMLComprobante_Conceptos_Concepto& concepto,
                                        const TAddendaSection&) {
    if (lines_place.empty()) lines_place = "<" + factura->Detalles()->AddChild(kLinesPlace)->NodeName() + "/>";
    TElementWriter w(lines);
    const auto attribute = [&](std::string_view name, std::string_view value) {
      if (!value.empty()) w.Attribute(name, value);
    };
    w.Start("Detalle");
    attribute("noLineaArticulo", std::to_string(n));
    attribute("codigoArticulo", concepto->NoIdentificacion());
    attribute("descripcion", kvx::Utf8Left(concepto->Descripcion(), kDescripcionChars));
    const std::string unidad = concepto->Unidad();
    attribute("unidad", unidad == "No aplica" ? "N/A" : unidad);
    attribute("cantidad", concepto->Cantidad());
    attribute("precioSinIva", concepto->ValorUnitario());
    attribute("importeSinIva", concepto->Importe());
    w.End();
  });

  if (const std::string descuento = root->Descuento(); !descuento.empty()) {
    const mabe::IXMLDescuentosType descuentos = factura->Descuentos();
    descuentos->Settipo("DESCUENTO");
    descuentos->Setdescripcion("No aplica");
    descuentos->Setimporte(descuento);
  }
  factura->Subtotal()->Setimporte(root->SubTotal());

  const cfdv33::IXMLComprobante_Impuestos impuestos = root->Impuestos();
  const auto traslados = impuestos->Traslados();
  for (int i = 0; i < traslados->Count(); ++i) {
    const auto from = traslados->Traslado(i);
    const mabe::IXMLTrasladoType traslado = factura->Traslados()->Add();
    traslado->Settipo(from->Impuesto());
    traslado->Settasa(from->TasaOCuota());
    traslado->Setimporte(from->Importe());
  }
  // A CFDI retention carries no rate: the format's fixed ones, "0" on the
  // first and "0.00" on every later one.
  const auto retenciones = impuestos->Retenciones();
  for (int i = 0; i < retenciones->Count(); ++i) {
    const auto from = retenciones->Retencion(i);
    const mabe::IXMLRetencionType retencion = factura->Retenciones()->Add();
    retencion->Settipo(from->Impuesto());
    retencion->Settasa(i == 0 ? "0" : "0.00");
    retencion->Setimporte(from->Importe());
  }
  factura->Total()->Setimporte(root->Total());
  factura->DeclareNamespace("mabe", kMabeNamespace);
  std::string text = factura->XML();
  if (!lines_place.empty()) text.replace(text.find(lines_place), lines_place.size(), lines);
  return text;
}

}  // namespace cfdi::addenda
