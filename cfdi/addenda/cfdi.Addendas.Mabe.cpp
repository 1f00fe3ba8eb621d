#include "cfdi/addenda/cfdi.Addendas.Mabe.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/KVX.Numbers.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/addenda/cfdi.Addendas.ElementWriter.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

constexpr size_t kDescripcionChars = 50;
// Room the text is given ahead: the header and taxes, and each Detalle (its
// markup is some 130 bytes).
constexpr size_t kHeaderRoom = 2048, kLineRoom = 256;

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

// Written as text in the form the format's binding
// (cfdi.Addendas.Mabe_DataBinding) gives, its setters writing nothing for "",
// the document read through element views.
std::string AddendaMabeFromIni(inifiles::TMemIniFile& ini, const cfdv33::IXMLComprobante_Addenda&,
                               const cfdv33::IXMLComprobante& root, kvx::TDateTime day) {
  const TAddendaSection section = AddendaSection(ini, "Mabe");
  const xml::TXMLElementView document = root->View();
  const std::string_view ns = document.NamespaceURI();
  const TElementAttributes comprobante(document);
  const std::string_view tipo_documento = TipoDocumento(AttributeOf(comprobante, "TipoDeComprobante"));
  const std::string importe_con_letra = ImporteConLetra(comprobante);
  const std::string_view semana = section.Value("Semana");

  std::string text;
  text.reserve(kHeaderRoom + ConceptElementCount(root) * kLineRoom);
  TElementWriter w(text);
  w.Start("mabe:Factura");
  w.Attribute("xmlns:mabe", kMabeNamespace);
  w.Attribute("xmlns:xsi", xml::kXsiNamespace);
  std::string schema_location(kMabeNamespace);
  schema_location.append(" ").append(kMabeNamespace).append("/mabev1.xsd");
  w.Attribute("xsi:schemaLocation", schema_location);
  w.Attribute("version", "1.0");
  w.Attribute("tipoDocumento", tipo_documento);
  w.OptionalAttribute("folio", semana.empty() ? AttributeOf(comprobante, "Folio") : semana);
  w.Attribute("fecha", kvx::FormatDateTime("yyyy-mm-dd", day));
  w.OptionalAttribute("ordenCompra", section.Value("OrdenCompra"));
  w.OptionalAttribute("referencia1", section.Value("Referencia1"));
  w.OptionalAttribute("referencia2", section.Value("Referencia2"));

  w.Start("mabe:Moneda");
  w.OptionalAttribute("tipoMoneda", section.Value("Moneda_TipoMoneda"));
  w.OptionalAttribute("tipoCambio", section.Value("Moneda_TipoCambio"));
  w.OptionalAttribute("importeConLetra", importe_con_letra);
  w.End();

  if (const std::string_view codigo = section.Value("Proveedor_Codigo"); !codigo.empty()) {
    w.Start("mabe:Proveedor");
    w.Attribute("codigo", codigo);
    w.End();
  }
  if (const std::string_view planta = section.Value("Entrega_PlantaEntrega"); !planta.empty()) {
    w.Start("mabe:Entrega");
    w.Attribute("plantaEntrega", planta);
    w.OptionalAttribute("calle", section.Value("Entrega_Calle"));
    w.OptionalAttribute("noExterior", section.Value("Entrega_NoExterior"));
    w.OptionalAttribute("noInterior", section.Value("Entrega_NoInterior"));
    w.OptionalAttribute("codigoPostal", section.Value("Entrega_CodigoPostal"));
    w.End();
  }

  // One bare Detalle per concept; Detalles only with a concept.
  const int lines = ForEachConceptView(root, [&](int n, xml::TXMLElementView, const TConceptAttributes& concepto) {
    if (n == 1) w.Start("mabe:Detalles");
    w.Start("Detalle");
    w.Attribute("noLineaArticulo", std::to_string(n));
    w.OptionalAttribute("codigoArticulo", AttributeOf(concepto, "NoIdentificacion"));
    w.OptionalAttribute("descripcion", kvx::Utf8LeftView(AttributeOf(concepto, "Descripcion"), kDescripcionChars));
    const std::string_view unidad = AttributeOf(concepto, "Unidad");
    w.OptionalAttribute("unidad", unidad == "No aplica" ? "N/A" : unidad);
    w.OptionalAttribute("cantidad", AttributeOf(concepto, "Cantidad"));
    w.OptionalAttribute("precioSinIva", AttributeOf(concepto, "ValorUnitario"));
    w.OptionalAttribute("importeSinIva", AttributeOf(concepto, "Importe"));
    w.End();
  });
  if (lines > 0) w.End();

  if (const std::string_view descuento = AttributeOf(comprobante, "Descuento"); !descuento.empty()) {
    w.Start("mabe:Descuentos");
    w.Attribute("tipo", "DESCUENTO");
    w.Attribute("descripcion", "No aplica");
    w.Attribute("importe", descuento);
    w.End();
  }
  w.Start("mabe:Subtotal");
  w.OptionalAttribute("importe", AttributeOf(comprobante, "SubTotal"));
  w.End();

  // Each list only with an item.
  int traslado_number = 0;
  ForEachTax(document, ns, "Traslados", "Traslado", [&](const TElementAttributes& traslado) {
    if (++traslado_number == 1) w.Start("mabe:Traslados");
    w.Start("Traslado");
    w.OptionalAttribute("tipo", AttributeOf(traslado, "Impuesto"));
    w.OptionalAttribute("tasa", AttributeOf(traslado, "TasaOCuota"));
    w.OptionalAttribute("importe", AttributeOf(traslado, "Importe"));
    w.End();
  });
  if (traslado_number > 0) w.End();
  // A CFDI retention carries no rate: the format's fixed ones, "0" on the
  // first and "0.00" on every later one.
  int retencion_number = 0;
  ForEachTax(document, ns, "Retenciones", "Retencion", [&](const TElementAttributes& retencion) {
    if (++retencion_number == 1) w.Start("mabe:Retenciones");
    w.Start("Retencion");
    w.OptionalAttribute("tipo", AttributeOf(retencion, "Impuesto"));
    w.Attribute("tasa", retencion_number == 1 ? "0" : "0.00");
    w.OptionalAttribute("importe", AttributeOf(retencion, "Importe"));
    w.End();
  });
  if (retencion_number > 0) w.End();
  w.Start("mabe:Total");
  w.OptionalAttribute("importe", AttributeOf(comprobante, "Total"));
  w.End();
  w.End();
  return text;
}

}  // namespace cfdi::addenda
