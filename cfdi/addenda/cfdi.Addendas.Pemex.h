// The Pemex addenda: <pm:Addenda_Pemex xmlns:pm="…/facturaelectronica/addenda/v2"
// xsi:schemaLocation="<ns> addenda-pemex-v2.xsd"> with nine text children
// (CONTRATO, O_SURTIMIENTO, C_GESTOR, POSICIONAP, ENTRADA, CEJECUTOR,
// RECEPSAP, EJERCICIO, NREMISION) from the keys of the same names of
// `Addenda_Pemex`, always written, without surrounding blanks; an empty one
// is "<pm:X></pm:X>". The fragment does not declare "xsi": the CFDI root
// does. Reads only the INI store.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Pemex_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kPemexNamespace = cfdi::Addendas::Pemex_DataBinding::kTargetNamespace;

std::string AddendaPemexFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
