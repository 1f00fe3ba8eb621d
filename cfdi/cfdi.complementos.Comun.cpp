/*
 * Registers a complement on a document's root by adding its schema location and declaring its
 * namespace prefix.
 */
#include "cfdi/cfdi.complementos.Comun.h"

#include <string>

namespace cfdi::complementos {

void AddComplementNamespace(xml::TXMLNode& root, std::string_view prefix, std::string_view uri,
                            std::string_view xsd) {
  // The existing text is extended, not replaced, so locations added for other complements stay.
  std::string location = root.AttributeText("xsi:schemaLocation");
  location += ' ';
  location += uri;
  location += ' ';
  location += xsd;
  root.SetAttribute("xsi:schemaLocation", location);
  root.DeclareNamespace(prefix, uri);
}

}  // namespace cfdi::complementos
