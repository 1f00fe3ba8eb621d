// The currency-exchange complement (divisas:Divisas 1.0): built from the
// [Sat_Divisas] section of a CFDI INI text, and its part of the original
// string.
//
// Thread safety: every call works on its own objects.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsDivisas = "http://www.sat.gob.mx/divisas";
inline constexpr std::string_view kXsdDivisas = "http://www.sat.gob.mx/sitio_internet/cfd/divisas/divisas.xsd";

// The complement's XML text: `version` "1.0" and `tipoOperacion` as the INI
// text gives it (left out when empty). Adds the schema pair and the "divisas"
// prefix to `root`. Always builds.
std::string DivisasFromIni(inifiles::TMemIniFile& ini, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                           std::string_view id_documento);

// The original-string part: "|" version "|" operation type, both required.
std::string CadenaDivisas(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
