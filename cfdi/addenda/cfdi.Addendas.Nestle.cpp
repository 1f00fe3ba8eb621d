#include "cfdi/addenda/cfdi.Addendas.Nestle.h"

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace {

constexpr std::string_view kCompany = "Nestle";
constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};

}  // namespace

void UnwrapAddendaNestle(std::string& text) { UnwrapAddenda(text, kUnwrap); }

std::string AddendaNestleFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, kCompany);
  const auto value = [&](std::string_view key) { return section.Value(key); };

  // The binding's document unwrapped, written directly: every attribute,
  // even empty, in the format's order.
  std::string text = "<Encabezado";
  AppendAttribute(text, "poNumber", value("Encabezado_PoNumber"));
  AppendAttribute(text, "FacturaOriginalNC", value("Encabezado_FacturaOriginalNC"));
  AppendAttribute(text, "NumeroOB10Cliente", value("Encabezado_NumeroOB10Cliente"));
  AppendAttribute(text, "FechaEntrega", value("Encabezado_FechaEntrega"));
  AppendAttribute(text, "GR", value("Encabezado_GR"));
  text += "/><Envio";
  AppendAttribute(text, "calle", value("Envio_Calle"));
  AppendAttribute(text, "noExterior", value("Envio_NoExterior"));
  AppendAttribute(text, "colonia", value("Envio_Colonia"));
  AppendAttribute(text, "localidad", value("Envio_Localidad"));
  AppendAttribute(text, "municipio", value("Envio_Municipio"));
  AppendAttribute(text, "estado", value("Envio_Estado"));
  AppendAttribute(text, "pais", value("Envio_Pais"));
  AppendAttribute(text, "codigoPostal", value("Envio_CodigoPostal"));
  text += "/>";

  ForEachConceptElement(root, ini, kCompany, [&](int n, const TConceptAttributes& concepto, const TAddendaSection& line) {
    const std::string where = ConceptSection(n);
    // Read in the order they are written, so the first bad one is named.
    const kvx::Currency precio = AddendaAmount({kCompany, where, "ValorUnitario", AttributeOf(concepto, "ValorUnitario")});
    const int32_t cantidad = WholeQuantity({kCompany, where, "Cantidad", AttributeOf(concepto, "Cantidad")});
    const kvx::Currency total = AddendaAmount({kCompany, where, "Importe", AttributeOf(concepto, "Importe")});
    text += "<Detalle";
    AppendAttribute(text, "poLineNumber", line.Value("PoLineNumber"));
    AppendAttribute(text, "Codigo", line.Value("Codigo"));
    AppendAttribute(text, "descripcion", AttributeOf(concepto, "Descripcion"));
    AppendAttribute(text, "UnidadMedida", AttributeOf(concepto, "Unidad"));
    AppendAttribute(text, "PrecioUnitario", xml::FromCurrency(precio));
    AppendAttribute(text, "Cantidad", std::to_string(cantidad));
    AppendAttribute(text, "Total", xml::FromCurrency(total));
    text += "/>";
  });
  return text;
}

}  // namespace cfdi::addenda
