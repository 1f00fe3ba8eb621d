/*
 * Forms the donat element's share of the original string: both functions check the root's
 * namespace and local name, then pass CadenaCampos an attribute list whose order is the order of
 * the fields.
 */
#include "cfdi/complementos/cfdi.Complementos.Donatarias.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

std::string CadenaDonatarias(const xml::IXMLNode& element) {
  const xml::TXMLElementView node = element->View();
  if (!sellado::IsElement(node, kNsDonatarias, "Donatarias")) return node.InnerText();
  std::string c;
  // True marks a required field, so a missing leyenda still leaves its empty place.
  sellado::CadenaCampos(
      c, node, {{"version", true}, {"noAutorizacion", true}, {"fechaAutorizacion", true}, {"leyenda", true}});
  return c;
}

std::string CadenaDonatarias10(const xml::IXMLNode& element) {
  const xml::TXMLElementView node = element->View();
  if (!sellado::IsElement(node, kNsDonatarias, "Donatarias")) return node.InnerText();
  std::string c;
  sellado::CadenaCampos(c, node, {{"version", true}, {"noAutorizacion", true}, {"fechaAutorizacion", true}});
  return c;
}

}  // namespace cfdi::complementos
