// The payroll complement 1.1 (Nomina, namespace http://www.sat.gob.mx/nomina)
// of stored and received payroll CFDI: read back through its binding, and its
// part of the original string. The system never writes this complement.
//
// Thread safety: everything is local to one call.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Complementos.Nomina11_DataBinding.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNomina11Namespace = "http://www.sat.gob.mx/nomina";

// The payroll part of the original string of one Nomina element, exactly as
// nomina11.xslt gives it (elements matched by namespace and local name): the
// 1.0 fields for Version "1.0", the 1.1 fields for "1.1", "" for any other.
std::string CadenaNomina11(const xml::IXMLNode& element);
std::string CadenaNomina11(xml::TXMLElementView element);

// The bound root of a new document holding `text` (the XML text of a payroll
// 1.1 Nomina element, with or without a prefix). The parser's EDOMParseError
// and the cast's EIntfCastError (a root not locally named "Nomina") reach the
// caller.
cfdi::Complementos::Nomina11_DataBinding::IXMLNomina Nomina11FromXml(const std::string& text);

}  // namespace cfdi::complementos
