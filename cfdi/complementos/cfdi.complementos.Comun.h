// What every complement builder does to the Comprobante it builds into.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

// Appends " <uri> <xsd>" to the root's xsi:schemaLocation and declares
// `prefix` for `uri` on it.
void AddComplementNamespace(xml::TXMLNode& root, std::string_view prefix, std::string_view uri,
                            std::string_view xsd);

// Foreign trade 1.0 and 1.1 write an address and their goods alike, each in
// its own namespace `ns`: the fields of every Domicilio child of `parent`, and
// of every Mercancia of every Mercancias child of `root` with its
// DescripcionesEspecificas, in document order.
void CadenaDomiciliosComercioExterior(std::string& cadena, xml::TXMLElementView parent, std::string_view ns);
void CadenaMercanciasComercioExterior(std::string& cadena, xml::TXMLElementView root, std::string_view ns);

}  // namespace cfdi::complementos
