// The Cinepolis addenda: <CinepolisRecepcion xmlns="…"> with the text
// children idProveedor, NotaRecepcion and Contrato, always written in that
// order (an absent key gives "<X></X>"), from the keys IdProveedor,
// NotaRecepcion and Contrato of `Addenda_Cinepolis`. The namespace is a host
// and the path "/schemas/mx/cfd/addenda", with no scheme. Reads only the INI
// store.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Cinepolis_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kCinepolisNamespace = cfdi::Addendas::Cinepolis_DataBinding::kTargetNamespace;

std::string AddendaCinepolisFromIni(inifiles::TMemIniFile& ini,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                    kvx::TDateTime day);

}  // namespace cfdi::addenda
