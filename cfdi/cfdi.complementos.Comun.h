// What every complement builder does to the Comprobante it builds into.
#pragma once

#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

// Appends " <uri> <xsd>" to the root's xsi:schemaLocation and declares
// `prefix` for `uri` on it.
void AddComplementNamespace(xml::TXMLNode& root, std::string_view prefix, std::string_view uri,
                            std::string_view xsd);

}  // namespace cfdi::complementos
