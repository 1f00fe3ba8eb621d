// The retirement-plans complement 1.1 of a retention document, read back
// from the document (printing, the original string).
//
// Thread safety: the answer belongs to the calling thread.
#pragma once

#include <string_view>

#include "cfdi/bindings/cfdi.ComplementosRetencionPago.PlanesdeRetiro_DataBinding.h"

namespace cfdi {

// The bound root of a new document holding `text`, the XML text of one
// planesderetiro11:Planesderetiro element as taken from a parsed retention
// document (its prefix may be declared only on the Retenciones root, which
// the text lacks). The parser's EDOMParseError and the cast's EIntfCastError
// (another root) reach the caller.
ComplementosRetencionPago::PlanesdeRetiro_DataBinding::IXMLPlanesderetiro PlanesderetiroFromXml(
    std::string_view text);

}  // namespace cfdi
