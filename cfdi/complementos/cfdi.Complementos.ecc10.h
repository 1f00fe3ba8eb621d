// The fuel account statement 1.0 (EstadoDeCuentaCombustible in
// http://www.sat.gob.mx/ecc): its part of the original string of the CFDI
// 3.2 and CFD 2.2 that carry it. The system never writes a statement.
//
// Thread safety: pure functions over the caller's document.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsEcc10 = "http://www.sat.gob.mx/ecc";

// The statement's fields as ecc.xslt gives them, for any prefix or a default
// namespace: tipoOperacion, numeroDeCuenta, subTotal (when present) and
// total, then of each concept its nine fields, each followed by impuesto,
// tasa and importe of every Traslado of its Traslados. An element that is not
// the statement of this namespace gives its text (the built-in rule).
std::string CadenaEcc10(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
