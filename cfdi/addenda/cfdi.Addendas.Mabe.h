// The Mabe addenda: <mabe:Factura xmlns:mabe="…/cfd/addenda/v1" xmlns:xsi
// xsi:schemaLocation="<ns> <ns>/mabev1.xsd"> summing up the stamped CFDI
// for the receiving company Mabe. Attributes given "" are never written.
//
//   mabe:Factura     version "1.0"; tipoDocumento "FACTURA" for "I", "NOTA
//                    CREDITO" for "E"; folio = key Semana, else the CFDI's
//                    Folio; fecha = the building day (yyyy-mm-dd);
//                    ordenCompra, referencia1, referencia2 from their keys
//   mabe:Moneda      tipoMoneda, tipoCambio (keys Moneda_TipoMoneda,
//                    Moneda_TipoCambio); importeConLetra = the CFDI's Total
//                    in words in the CFDI's Moneda (kvx::AmountToWords:
//                    empty or "MXN" gives pesos "m.n.", "USD" dollars)
//   mabe:Proveedor   codigo, only when Proveedor_Codigo holds a value
//   mabe:Entrega     plantaEntrega, calle, noExterior, noInterior,
//                    codigoPostal, only when Entrega_PlantaEntrega holds one
//   mabe:Detalles    one bare Detalle per concept: noLineaArticulo (1, 2,
//                    ...), codigoArticulo, descripcion (its first 50
//                    characters), unidad ("No aplica" written "N/A"),
//                    cantidad, precioSinIva, importeSinIva
//   mabe:Descuentos  tipo "DESCUENTO", descripcion "No aplica", importe,
//                    only when the CFDI has Descuento
//   mabe:Subtotal, then mabe:Traslados (one bare Traslado per transfer of
//                    the document's taxes, its own rate) and
//                    mabe:Retenciones (one bare Retencion per retention,
//                    rate "0" on the first, "0.00" on the others), then
//                    mabe:Total
//
// Failure (EAddendaError naming the value): a document other than an invoice
// or a credit note (TipoDeComprobante not "I" or "E"), a Total that is not a
// number. A Total of a thousand million or more raises the words'
// numw::EConvertError.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

// The format's namespace; its schema is kMabeNamespace + "/mabev1.xsd".
inline constexpr std::string_view kMabeNamespace = "http://www.zelkorzurezaz.mx/cfd/addenda/v1";

std::string AddendaMabeFromIni(inifiles::TMemIniFile& ini,
                               const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                               const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
