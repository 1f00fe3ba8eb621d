// The original string of a Retenciones 1.0 document: the text its SHA-1 seal
// signs.
//
// It equals, byte for byte, what the tax authority's transform
// esquemas/retencionpago/1/retenciones.xslt gives for the same document, with
// the dividends 1.0, interest 1.0 and retirement-plans 1.1 complements: the
// walk reads the parsed document in the transform's order (values decoded,
// blanks folded per value by normalize-space, required fields written even
// when absent or empty, optional ones only when present), between "||"
// frames. Another element inside retenciones:Complemento gives its text, as
// the transform's built-in rule does.
//
// Result: the string, or "**¡ERROR!** al generar la cadena " followed by the
// failure's message, " ErrorDebugZelkor:" and the step that failed (2: the
// text does not parse, or its root is not a Retenciones 1.0). Never a partial
// string; raises nothing. Nothing is created in the document.
//
// Thread safety: pure function; every call owns its document.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::sellado {

std::string CadenaOriginalRetenciones(std::string_view xml_text);

}  // namespace cfdi::sellado
