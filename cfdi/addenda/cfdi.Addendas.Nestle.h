// The Nestle addenda: <Encabezado poNumber FacturaOriginalNC
// NumeroOB10Cliente FechaEntrega GR/> and <Envio calle noExterior colonia
// localidad municipio estado pais codigoPostal/> from `Addenda_Nestle`
// (keys Encabezado_<X>, Envio_<X>, always written), then per concept of the
// stamped CFDI one <Detalle poLineNumber Codigo descripcion UnidadMedida
// PrecioUnitario Cantidad Total/>: PoLineNumber and Codigo from
// `Addenda_Nestle_Concepto<n>`, the concept's Descripcion and Unidad as
// stored, its ValorUnitario and Importe as amounts (half to even at the
// fourth decimal, written in their shortest form) and its Cantidad as a
// whole number ("2.000000" is 2). No wrapper, no namespace: the binding's
// text with its wrapper removed.
//
// A Cantidad with a fraction, or an amount that is no number, is
// EAddendaError naming the concept and the value: the format cannot carry
// it, and no count is truncated.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaNestleFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
