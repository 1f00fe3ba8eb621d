// The original string of a CFD 2.2 (and 2.0): a document with an approval
// number and year, in the CFD 2 namespace (its elements usually written
// without a prefix). The printed representation prints it.
//
// It equals, byte for byte, what cadenaoriginal_2_2.xslt gives (or
// cadenaoriginal_2_0.xslt for a document whose `version` is "2.0"); the walk
// is the CFDI 3.2 one (cfdi.Sellado.CadenaOriginalCFDI32) on the CFD 2
// namespace.
//
// Input: the root of the shared CFD 2.2 / CFDI 3.2 binding.
// Result: the string, or "**¡ERROR!** al generar la cadena " followed by the
// failure's message; raises nothing; creates nothing.
//
// Thread safety: called on the thread that owns the document.
#pragma once

#include <string>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::sellado {

std::string CadenaOriginalCFD22(const xml::IXMLNode& comprobante);

}  // namespace cfdi::sellado
