// The original string of a CFDI 3.2 (and 3.0): the text the issuer's seal
// (SHA-1) signs, as the received-CFDI validator forms it again.
//
// It equals, byte for byte, what the tax authority's transform gives for the
// document: cadenaoriginal_3_2.xslt, or cadenaoriginal_3_0.xslt for a document
// whose `version` is "3.0". Values are read from the parsed document
// (decoded, blanks folded per value by normalize-space; required fields
// written even when absent, optional ones only when present); complements
// come from CadenaComplementos.
//
// Input: the root of the shared CFD 2.2 / CFDI 3.2 binding (any node of the
// document element will do), elements in the CFDI 3 namespace.
// Result: the string, or "**¡ERROR!** al generar la cadena " followed by the
// failure's message; never a partial string; raises nothing; creates nothing.
//
// Thread safety: called on the thread that owns the document.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::sellado {

std::string CadenaOriginalCFDI32(const xml::IXMLNode& comprobante);

namespace detail {
// The walk shared by the CFDI 3.x and CFD 2.x strings: `ns` is the document
// namespace the transform matches (CFDI 3 or CFD 2).
std::string CadenaOriginalCFDI3xCFD2x(const xml::IXMLNode& comprobante, std::string_view ns);
}  // namespace detail

}  // namespace cfdi::sellado
