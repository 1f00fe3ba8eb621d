// The donation-receiver complement (donat:Donatarias) of a stored or
// received CFDI or CFD: its part of the original string. The system never
// writes it and keeps no element model of it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsDonatarias = "http://www.sat.gob.mx/donat";

// The fields as donat11.xslt gives them (the CFDI 3.3, 3.2 and CFD 2.2
// transforms), for any prefix: version, noAutorizacion, fechaAutorizacion,
// leyenda, each required (an absent or empty one is an empty field), names
// matched exactly, values parsed and folded as the transform folds them.
// Another element gives its text (the transforms' built-in rule).
std::string CadenaDonatarias(const xml::IXMLNode& element);

// The fields as donat.xslt gives them (the CFDI 3.0 and CFD 2.0 transforms):
// the same without leyenda, which that transform never reads.
std::string CadenaDonatarias10(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
