// The transport complement Carta Porte 2.0 (namespace
// http://www.sat.gob.mx/CartaPorte20) of a stamped CFDI, read back through its
// binding for the printed CFDI.
//
// Thread safety: everything is local to one call.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.complementos.CartaPorte20_DataBinding.h"

namespace cfdi::complementos {

inline constexpr std::string_view kCartaPorte20Namespace = "http://www.sat.gob.mx/CartaPorte20";

// The bound root of a new document holding `text` (the XML text of one
// CartaPorte element, whatever its prefix, with its namespace declared in
// the text). The root keeps its document alive. The parser's EDOMParseError
// and the cast's EIntfCastError (a root that is no CartaPorte of that
// namespace) reach the caller.
CartaPorte20_DataBinding::IXMLCartaPorte CartaPorte20FromXml(std::string_view text);

}  // namespace cfdi::complementos
