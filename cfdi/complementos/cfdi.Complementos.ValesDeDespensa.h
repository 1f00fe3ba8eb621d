// The meal-voucher complement (ValesDeDespensa in
// http://www.sat.gob.mx/valesdedespensa): its part of the original string of
// the CFDI 3.3 and 3.2 that carry it. The system never writes it; the
// tables' writer reads it through its binding.
//
// Thread safety: pure functions over the caller's document.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsValesDeDespensa = "http://www.sat.gob.mx/valesdedespensa";

// The complement's fields as valesdedespensa.xslt gives them, for any prefix
// or a default namespace: version, tipoOperacion, registroPatronal (when
// present), numeroDeCuenta and total, then of each Concepto of Conceptos
// identificador, fecha, rfc, curp, nombre, numSeguridadSocial (when present)
// and importe. An element that is not the complement of this namespace gives
// its text (the built-in rule).
std::string CadenaValesDeDespensa(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
