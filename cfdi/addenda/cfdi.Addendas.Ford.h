// The Ford addenda: <fomadd:addenda xmlns:fomadd="…/cfdi/addenda"
// xsi:schemaLocation="<ns> <ns>/cfdiAddendaFord_1_0.xsd"> holding
// <fomadd:FOMASN version="1.0"> with <fomadd:GSDB> always and one
// <fomadd:ASN> per non-empty ASN1 … ASN5 of `Addenda_Ford`, in key order.
// The fragment does not declare "xsi": the CFDI root does. Reads only the
// INI store.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Ford_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kFordNamespace = cfdi::Addendas::Ford_DataBinding::kTargetNamespace;

std::string AddendaFordFromIni(inifiles::TMemIniFile& ini,
                               const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                               const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
