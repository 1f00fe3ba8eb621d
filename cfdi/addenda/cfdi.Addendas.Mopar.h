// The Mopar addenda: <factura> in no namespace with tipoDocumento,
// TipoDocumentoFiscal, version, folioFiscal, fecha and montoTotal, then
// <moneda tipoMoneda>, <proveedor codigo nombre>, <destino codigo nombre>
// and one <otrosCargos codigo monto>, all always written from
// `Addenda_Mopar`; then <partes> with one <part cantidad unidadDeMedida
// precioUnitario montoDeLinea> per line section `Addenda_Mopar_Concepto<n>`
// while its Cantidad is not empty, with <references> only when one of
// OrdenCompra, ReleaseRequisicion, ammendment holds a value (each written
// only then). Values copied as the INI text holds them. Reads only the INI
// store.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaMoparFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
