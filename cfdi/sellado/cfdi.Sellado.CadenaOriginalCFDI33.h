// The original string of a CFDI 3.3: the text the issuer's seal signs.
//
// It equals, byte for byte, what the tax authority's transform
// cadenaoriginal_3_3.xslt gives for the same document: the walk reads the
// parsed document (values decoded, blanks folded per value by normalize-space,
// required fields written even when absent, optional ones only when present)
// in the transform's order; complements come from CadenaComplementos.
//
// Emission relies on values without blanks, line breaks or entities (such as
// the certificate-number placeholder) passing through unchanged.
//
// Result: the string, or "**¡ERROR!** al generar la cadena " followed by the
// failure's message, " ErrorDebugZelkor:" and the step of the walk that
// failed (for example a complement whose string function is not available).
// Never a partial string; raises nothing. Reads only: nothing is created in
// the document.
//
// Thread safety: called on the thread that owns the document.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"

namespace cfdi::sellado {

std::string CadenaOriginalCFDI33(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& comprobante);

}  // namespace cfdi::sellado
