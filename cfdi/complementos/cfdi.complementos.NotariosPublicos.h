// The notaries-public complement (notariospublicos:NotariosPublicos) of a
// stored or received CFDI: its part of the original string. The system never
// writes it; its element model is
// bindings/cfdi.complementos.NotariosPublicos_DataBinding.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsNotariosPublicos = "http://www.sat.gob.mx/notariospublicos";

// The complement's fields as notariospublicos.xslt gives them, for any
// prefix: Version; each property of DescInmuebles; the operation; the
// notary; the alienating party (CoproSocConyugalE, the single party, the
// co-owners) and the acquiring one the same way. A value the transform
// requires is an empty field when absent or empty; an optional one is left
// out only when absent. Values parsed and folded as the transform folds
// them, whatever the string's length. Read in place: nothing is created in
// the document. Another element gives its text (the transforms' built-in
// rule).
std::string CadenaNotariosPublicos(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
