/*
 * Builds the Mopar fragment from the INI store alone. The header values come from the company
 * section, then a walk over the numbered line sections adds the parts, and the finished tree is
 * returned as text. The CFDI arguments and the day stay unnamed because no value here depends on
 * them. Values pass through as text, so nothing is parsed or rounded on the way.
 */
#include "cfdi/addenda/cfdi.Addendas.Mopar.h"

#include "cfdi/addenda/bindings/cfdi.Addendas.MoparPPY_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace mopar = cfdi::Addendas::MoparPPY_DataBinding;

std::string AddendaMoparFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Mopar");
  const auto value = [&](std::string_view key) { return section.Value(key); };

  mopar::IXMLFactura factura = mopar::NewAddendaMopar();
  factura->SettipoDocumento(value("TipoDocumento"));
  factura->SetTipoDocumentoFiscal(value("TipoDocumentoFiscal"));
  factura->Setversion(value("Version"));
  factura->SetfolioFiscal(value("FolioFiscal"));
  factura->Setfecha(value("Fecha"));
  factura->SetmontoTotal(value("MontoTotal"));
  factura->moneda()->SettipoMoneda(value("TipoMoneda"));
  factura->proveedor()->Setcodigo(value("CodigoProveedor"));
  factura->proveedor()->Setnombre(value("NombreProveedor"));
  factura->destino()->Setcodigo(value("CodigoDestino"));
  factura->destino()->Setnombre(value("NombreDestino"));
  // The charges are a list in the binding, but Add runs once whatever the keys hold, so one entry
  // stands even when both values are empty.
  const mopar::IXMLFactura_otrosCargos cargos = factura->otrosCargos()->Add();
  cargos->Setcodigo(value("CodigoOtrosCargos"));
  cargos->Setmonto(value("MontoOtrosCargos"));

  // Cantidad is the key that keeps the walk going: with it empty in section 3, section 4 is not
  // reached, whatever its other keys hold.
  ForEachIniLine(ini, "Mopar", "Cantidad", [&](int, const TAddendaSection& line) {
    const mopar::IXMLFactura_partes_part part = factura->partes()->Add();
    part->Setcantidad(line.Value("Cantidad"));
    part->SetunidadDeMedida(line.Value("UnidadMedida"));
    part->SetprecioUnitario(line.Value("PrecioUnitario"));
    part->SetmontoDeLinea(line.Value("MontoLinea"));
    const std::string_view orden = line.Value("OrdenCompra"), release = line.Value("ReleaseRequisicion"),
                           ammendment = line.Value("ammendment");
    // Leaves only this line's callback, so the walk goes on with the next section. The test must
    // stay ahead of references(), since asking the binding for the element creates it and would
    // leave an empty one in the part.
    if (orden.empty() && release.empty() && ammendment.empty()) return;
    const mopar::IXMLFactura_partes_part_references references = part->references();
    if (!orden.empty()) references->SetordenCompra(orden);
    if (!release.empty()) references->SetreleaseRequisicion(release);
    if (!ammendment.empty()) references->Setammendment(ammendment);
  });
  return factura->XML();
}

}  // namespace cfdi::addenda
