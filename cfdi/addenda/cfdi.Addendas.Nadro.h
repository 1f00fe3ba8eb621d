// The Nadro addenda: one <DatosNadro> per line section
// `Addenda_Nadro_Concepto<n>` while its TotalOC is not empty, each with
// Orden, Plazo, EntregaEntrante, PosicionOC, TotalOC and CodEAN always
// written in that order (Piezas never), standing with no wrapper and no
// namespace. Without lines the text is "<Addenda/>". Reads only the INI
// store; the same sections give the same text for any CFDI.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaNadroFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

// The binding's text made the fragment: every "<Addenda>", then every
// "</Addenda>", removed.
void UnwrapAddendaNadro(std::string& text);

}  // namespace cfdi::addenda
