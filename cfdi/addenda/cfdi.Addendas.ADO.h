// The ADO addenda: <Addenda> in no namespace holding <proveedor
// tipoAddenda="…"/> and <addenda valor="…"/>, each only when its key of
// `Addenda_ADO` (TipoAddenda, Valor) holds a value; with neither, "<Addenda/>".
// Reads only the INI store.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaADOFromIni(inifiles::TMemIniFile& ini,
                              const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                              const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
