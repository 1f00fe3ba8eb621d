// The Lowes addenda: <Lowes xmlns="…"> (a bare host name) with <Proveedor
// id/>, <Orden id articulos/>, <Comprobante moneda serie folio subtotal/>
// and <Articulos> holding, per concept of the stamped CFDI, one <Articulo id
// upc cantidad uom valorUnitario importe iva ieps/>: id, upc, uom, iva and
// ieps from `Addenda_Lowes_Concepto<n>`, cantidad, valorUnitario and importe
// the concept's texts as stored. Header keys of `Addenda_Lowes`:
// Proveedor_Id and Orden_Id (whole numbers of 32 bits, required), and
// Comprobante_Moneda, Comprobante_Serie, Comprobante_Folio (the INI text's,
// not the CFDI's). Every attribute is written.
//
// Totals ("." as the decimal point whatever the host's locale):
// `articulos` the sum of the quantities in double precision, written in the
// general number form of 15 significant digits (editexp::FormatGeneral15:
// "3.5", "1E-6", "1234567890.12346"); `subtotal` the exact sum of the
// amounts, each rounded half to even at the fourth decimal, written in its
// shortest form. An id that is no whole number, an amount or quantity that
// is no number, or one that takes its total past what the total can hold,
// is EAddendaError naming it: a total is never computed over a value
// counted as 0, nor wrapped around.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Lowes_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kLowesNamespace = cfdi::Addendas::Lowes_DataBinding::kTargetNamespace;

std::string AddendaLowesFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
