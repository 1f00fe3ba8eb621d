// The Deloitte addenda: one empty <AddendaDeloitte xmlns="…"> whose eight
// attributes noPedido, moneda, mailContactoDeloitte, oficina, origenFactura,
// numeroProveedor, mailProveedor and nombreContactoProveedor are always
// written, in that order, from the keys of `Addenda_Deloitte` of the same
// names with a capital initial (an absent key gives ""). `Moneda` is the INI
// text's, not the CFDI's. The namespace has the path "/CFD/Addenda/Receptor".
// Reads only the INI store.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Deloitte_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kDeloitteNamespace = cfdi::Addendas::Deloitte_DataBinding::kTargetNamespace;

std::string AddendaDeloitteFromIni(inifiles::TMemIniFile& ini,
                                   const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                   const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
