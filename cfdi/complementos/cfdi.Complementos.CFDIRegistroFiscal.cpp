/*
 * Writes the two fields of the fiscal registry complement, or the plain text of any other element.
 */
#include "cfdi/complementos/cfdi.Complementos.CFDIRegistroFiscal.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

std::string CadenaRegistroFiscal(const xml::IXMLNode& element) {
  const xml::TXMLElementView node = element->View();
  if (!sellado::IsElement(node, kNsRegistroFiscal, "CFDIRegistroFiscal")) return node.InnerText();
  std::string cadena;
  // Version "1.0" without a Folio gives "|1.0|".
  sellado::CadenaCampos(cadena, node, {{"Version", true}, {"Folio", true}});
  return cadena;
}

}  // namespace cfdi::complementos
