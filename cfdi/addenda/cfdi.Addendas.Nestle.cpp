#include "cfdi/addenda/cfdi.Addendas.Nestle.h"

#include <iterator>

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace {

constexpr std::string_view kCompany = "Nestle";
// What a line section gives a Detalle, in its order.
constexpr std::string_view kLineKeys[] = {"PoLineNumber", "Codigo"};

}  // namespace

std::string AddendaNestleFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, kCompany);
  const auto value = [&](std::string_view key) { return section.Value(key); };

  // The binding's document unwrapped, written directly: every attribute,
  // even empty, in the format's order.
  std::string text;
  text.reserve(4096);  // a few lines' worth: grown a few times, not at every line
  text += "<Encabezado";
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

  // One Detalle per concept, written as the markup it is around its escaped
  // values.
  TNumberedNames concepts{std::string(kConceptSectionPrefix)};
  ForEachConceptElement(root, ini, kCompany, [&](int n, const TConceptAttributes& concepto, const TAddendaSection& line) {
    const std::string_view where = concepts.Name(n);
    // Read in the order they are written, so the first bad one is named.
    const kvx::Currency precio = AddendaAmount({kCompany, where, "ValorUnitario", AttributeOf(concepto, "ValorUnitario")});
    const int32_t cantidad = WholeQuantity({kCompany, where, "Cantidad", AttributeOf(concepto, "Cantidad")});
    const kvx::Currency total = AddendaAmount({kCompany, where, "Importe", AttributeOf(concepto, "Importe")});
    std::string_view values[std::size(kLineKeys)];
    line.Values(kLineKeys, values);
    text += "<Detalle poLineNumber=\"";
    xml::AppendEscaped(text, values[0]);
    text += "\" Codigo=\"";
    xml::AppendEscaped(text, values[1]);
    text += "\" descripcion=\"";
    xml::AppendEscaped(text, AttributeOf(concepto, "Descripcion"));
    text += "\" UnidadMedida=\"";
    xml::AppendEscaped(text, AttributeOf(concepto, "Unidad"));
    text += "\" PrecioUnitario=\"";
    xml::AppendCurrency(text, precio);
    text += "\" Cantidad=\"";
    kvx::Currency::FromInt(cantidad).AppendTo(text);
    text += "\" Total=\"";
    xml::AppendCurrency(text, total);
    text += "\"/>";
  });
  return text;
}

}  // namespace cfdi::addenda
