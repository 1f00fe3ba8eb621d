/*
 * Builds the Nestle fragment from two sources: the header and delivery address come from the INI
 * store, the detail lines from the concepts of the stamped CFDI, joined with the INI line section
 * of the same number. Amounts and quantities are converted before they are written, and a value
 * the format cannot carry ends the build with an exception. The result is the serialized tree
 * without its wrapper.
 */
#include "cfdi/addenda/cfdi.Addendas.Nestle.h"

#include "cfdi/addenda/bindings/cfdi.Addendas.Nestle_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace nestle = cfdi::Addendas::Nestle_DataBinding;

namespace {

// Names the INI sections and also goes into the conversion errors, so both speak of the same
// company.
constexpr std::string_view kCompany = "Nestle";
constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};

}  // namespace

std::string AddendaNestleFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, kCompany);
  const auto value = [&](std::string_view key) { return section.Value(key); };

  const nestle::IXMLAddenda addenda = nestle::NewAddendaNestle();
  const nestle::IXMLAddenda_Encabezado encabezado = addenda->Encabezado();
  encabezado->SetpoNumber(value("Encabezado_PoNumber"));
  encabezado->SetFacturaOriginalNC(value("Encabezado_FacturaOriginalNC"));
  encabezado->SetNumeroOB10Cliente(value("Encabezado_NumeroOB10Cliente"));
  encabezado->SetFechaEntrega(value("Encabezado_FechaEntrega"));
  encabezado->SetGR(value("Encabezado_GR"));
  const nestle::IXMLAddenda_Envio envio = addenda->Envio();
  envio->Setcalle(value("Envio_Calle"));
  envio->SetnoExterior(value("Envio_NoExterior"));
  envio->Setcolonia(value("Envio_Colonia"));
  envio->Setlocalidad(value("Envio_Localidad"));
  envio->Setmunicipio(value("Envio_Municipio"));
  envio->Setestado(value("Envio_Estado"));
  envio->Setpais(value("Envio_Pais"));
  envio->SetcodigoPostal(value("Envio_CodigoPostal"));

  // The stamped document's concepts are read through views: a binding's
  // getter would add an absent attribute to them.
  ForEachConceptElement(
      root, ini, kCompany, [&](int n, const TConceptAttributes& concepto, const TAddendaSection& line) {
        // The section name serves only the error texts below, where it tells which concept holds
        // the bad value.
        const std::string where = ConceptSection(n);
        // Read in the order they are written, so the first bad one is named.
        const kvx::Currency precio =
            AddendaAmount({kCompany, where, "ValorUnitario", AttributeOf(concepto, "ValorUnitario")});
        // "2.000000" gives 2, while "2.5" throws instead of becoming 2.
        const int32_t cantidad = WholeQuantity({kCompany, where, "Cantidad", AttributeOf(concepto, "Cantidad")});
        // Ties go to the even fourth decimal: "10.12345" becomes 10.1234 and "10.12355" becomes
        // 10.1236.
        const kvx::Currency total = AddendaAmount({kCompany, where, "Importe", AttributeOf(concepto, "Importe")});
        // Added only after the three conversions have succeeded. A failure in one of them leaves
        // the whole function, so the caller gets no text with some of the lines missing.
        const nestle::IXMLAddenda_Detalle detalle = addenda->Detalle()->Add();
        detalle->SetpoLineNumber(line.Value("PoLineNumber"));
        detalle->SetCodigo(line.Value("Codigo"));
        detalle->Setdescripcion(AttributeOf(concepto, "Descripcion"));
        detalle->SetUnidadMedida(AttributeOf(concepto, "Unidad"));
        detalle->SetPrecioUnitario(precio);
        detalle->SetCantidad(cantidad);
        detalle->SetTotal(total);
      });
  std::string text = addenda->XML();
  UnwrapAddenda(text, kUnwrap);
  return text;
}

}  // namespace cfdi::addenda
