// The fuel account statement 1.2 (EstadoDeCuentaCombustible in
// http://www.sat.gob.mx/EstadoDeCuentaCombustible12): its part of the
// original string of the CFDI 3.3 that carry it. The system never writes a
// statement.
//
// Thread safety: pure functions over the caller's document.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsEcc12 = "http://www.sat.gob.mx/EstadoDeCuentaCombustible12";

// The statement's fields as ecc12.xslt gives them, for any prefix or a
// default namespace: those of 1.1 with TipoCombustible after Cantidad, no TAR
// nor NoIdentificacion, and the rate read as TasaOCuota (a 1.1 spelling
// TasaoCuota is not read: the field stays empty). An element that is not the
// statement of this namespace gives its text (the built-in rule).
std::string CadenaEcc12(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
