// The Soriana delivery-note addenda: <DSCargaRemisionProv> in the tax
// authority's CFD 2 namespace (declared as its default) holding, in this
// order, the delivery note, its one order and one article per concept. A
// value given "" is never written (the element is left out).
//
//   Remision   Id "Remision1", RowOrder "0"; Proveedor; Remision (the
//              delivery-note number: "<Serie>-<Folio>", the Folio alone
//              without Serie); Consecutivo "0"; FechaRemision (the building
//              day, "yyyy-mm-ddT00:00:00"); Tienda; TipoMoneda "1";
//              TipoBulto; EntregaMercancia; CumpleReqFiscales "true";
//              CantidadBultos; Subtotal; Descuentos (the CFDI's, else "0");
//              IEPS "0"; IVA; OtrosImpuestos "0"; Total; CantidadPedidos
//              "1"; FechaEntregaMercancia (as given); Cita; FolioNotaEntrada
//   Pedidos    Id "Remision1", RowOrder "1"; Proveedor; Remision;
//              FolioPedido; Tienda; CantidadArticulos (the concepts);
//              PedidoEmitidoProveedor
//   Articulos  Id "Remision1", RowOrder 1, 2, ...; Proveedor; Remision;
//              FolioPedido; Tienda; Codigo (NoIdentificacion);
//              CantidadUnidadCompra (Cantidad); CostoNetoUnidadCompra
//              (ValorUnitario); PorcentajeIEPS "0"; PorcentajeIVA
//
// The keys are DSCargaRemisionProv_Remision_<field> and
// DSCargaRemisionProv_Pedido_<field> of `Addenda_SorianaRemision`. IVA is the
// sum of the document's transferred IVA ("002" or "IVA"; one transfer: its
// Importe as stored; several: exact, with the most decimals among them; none:
// "0"); an article's PorcentajeIVA is the TasaOCuota of its own concept's IVA
// transfer ("0" without one). Amounts and rates keep the CFDI's text.
//
// Failure (EAddendaError naming the value): with several IVA transfers, an
// Importe that is not an amount.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaSorianaRemisionFromIni(inifiles::TMemIniFile& ini,
                                          const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                          const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                          kvx::TDateTime day);

// The binding's text made the fragment: every "<Addenda>" and every
// "</Addenda>" removed, then "<DSCargaRemisionProv>" given the CFD 2
// namespace as its default.
void UnwrapAddendaSorianaRemision(std::string& text);

}  // namespace cfdi::addenda
