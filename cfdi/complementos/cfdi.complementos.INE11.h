// The electoral complement INE 1.1 (ine:INE) of a CFDI 3.3: built from the
// [Sat_INE] section of the CFDI INI text, and its part of the original
// string.
//
// The INI keys (matched without regard to case): TipoProceso (asks for the
// complement), TipoComite, IdContabilidad, and one entity: Entidad_ClaveEntidad,
// Entidad_Ambito, Entidad_Contabilidad_IdContabilidad. Values are written as
// given (cleaned as every CFDI value is); the accounting ids as whole
// numbers ("007" is 7). An id that is not a whole number, and an entity given
// by its scope or accounting id without its ClaveEntidad, get "**¡ERROR!**"
// in the value, so the document is refused before sealing.
//
// Thread safety: every call works on its own objects.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsIne = "http://www.sat.gob.mx/ine";
inline constexpr std::string_view kXsdIne11 = "http://www.sat.gob.mx/sitio_internet/cfd/ine/ine11.xsd";

// The complement's XML text (root "ine:INE", no namespace declaration of its
// own); adds the schema pair and the "ine" prefix to `root`. "" (root
// untouched) when [Sat_INE] TipoProceso is not given. `id_documento` is not
// used (the dispatcher's builder form).
std::string IneFromIni(inifiles::TMemIniFile& ini, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                       std::string_view id_documento);

// The complement's fields as ine11.xslt gives them, for any prefix: Version,
// TipoProceso, TipoComite and IdContabilidad, then each Entidad's
// ClaveEntidad and Ambito with the IdContabilidad of each of its
// Contabilidad elements.
std::string CadenaIne(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
