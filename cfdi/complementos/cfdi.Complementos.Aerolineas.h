// The airline complement (aerolineas:Aerolineas) of a stored or received
// CFDI: its part of the original string. The system never writes it; its
// element model is bindings/cfdi.Complementos.Aerolineas_DataBinding.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsAerolineas = "http://www.sat.gob.mx/aerolineas";

// The complement's fields as aerolineas.xslt gives them, for any prefix:
// Version and TUA, then for each OtrosCargos its TotalCargos and each
// Cargo's CodigoCargo and Importe, every one required (an absent or empty
// value is an empty field). Read in place: nothing is created in the
// document. Another element gives its text (the transforms' built-in rule).
std::string CadenaAerolineas(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
