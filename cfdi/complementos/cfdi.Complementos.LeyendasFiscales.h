// The fiscal legends complement 1.0 (leyendasFisc:LeyendasFiscales) of a CFDI
// 3.3: built from the numbered [LeyendasFiscalesLeyenda<n>] sections of the
// CFDI INI text, and its part of the original string.
//
// Each section (n from 1; the run ends at the first section without
// textoLeyenda) is one legend: textoLeyenda, disposicionFiscal and norma (the
// last two left out when not given). Section and key names match without
// regard to case; values are written as given, cleaned as every CFDI value
// is.
//
// Thread safety: every call works on its own objects.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsLeyendasFiscales = "http://www.sat.gob.mx/leyendasFiscales";
inline constexpr std::string_view kXsdLeyendasFiscales =
    "http://www.sat.gob.mx/sitio_internet/cfd/leyendasFiscales/leyendasFisc.xsd";

// The complement's XML text, its elements prefixed "leyendasFisc:" and no
// namespace declaration inside; adds the schema pair and the "leyendasFisc"
// prefix to `root`. "" (root untouched) when [LeyendasFiscalesLeyenda1] gives
// no textoLeyenda. `id_documento` is not used (the dispatcher's builder
// form).
std::string LeyendasFiscalesFromIni(inifiles::TMemIniFile& ini,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                    std::string_view id_documento);

// The builder's last step: the binding writes the elements bare in the
// default namespace; their tags (whole names only) get "leyendasFisc:" and
// the root loses its default-namespace declaration. Applying it twice
// changes nothing.
std::string PrefixLeyendasTags(std::string text);

// The complement's fields as leyendasFisc.xslt gives them, for any prefix:
// version, then each legend's disposicionFiscal and norma (when present) and
// textoLeyenda.
std::string CadenaLeyendasFiscales(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
