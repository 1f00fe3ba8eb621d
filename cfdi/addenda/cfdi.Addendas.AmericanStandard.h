// The AmericanStandard addenda: <AmericanStandard xmlns="…/esquemas"> with
// its thirteen header children always written, in the format's order, from
// `Addenda_AmericanStandard` (po's tipo the fixed "PO"), then <detalle> with
// one <linea id="n"> per line section `Addenda_AmericanStandard_Concepto<n>`
// while its CodigoMaterial is not empty (no detalle without lines).
// codigoMaterial and fechaEmbarque are written without surrounding blanks.
// Reads only the INI store.
//
// Whole numbers: NumeroProveedor (0 to 4294967295) and MaterialServicio (0
// to 255) give 0 when empty; IdUnidadNegocio and IdPlanta (0 to 255) must be
// given, IdUnidadNegocio checked first. A value outside that, or more than
// 255 lines, is EAddendaError naming it: the format cannot carry it.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.AmericanStandard_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kAmericanStandardNamespace =
    cfdi::Addendas::AmericanStandard_DataBinding::kTargetNamespace;

std::string AddendaAmericanStandardFromIni(inifiles::TMemIniFile& ini,
                                           const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                           const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                           kvx::TDateTime day);

}  // namespace cfdi::addenda
