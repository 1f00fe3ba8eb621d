// The fiscal-registry complement (registrofiscal:CFDIRegistroFiscal) of a
// received CFDI: only its part of the original string; the system never
// writes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsRegistroFiscal = "http://www.sat.gob.mx/registrofiscal";

// "|" Version "|" Folio, both required (an absent one is an empty field).
std::string CadenaRegistroFiscal(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
