/*
 * Writes the airline complement's fields in a fixed order, going from the root to each OtrosCargos
 * and from there to its charges.
 */
#include "cfdi/complementos/cfdi.Complementos.Aerolineas.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

std::string CadenaAerolineas(const xml::IXMLNode& element) {
  constexpr std::string_view kNs = kNsAerolineas;
  const TXMLElementView node = element->View();
  if (!sellado::IsElement(node, kNs, "Aerolineas")) return node.InnerText();
  std::string c;
  CadenaCampos(c, node, {{"Version", true}, {"TUA", true}});
  // The transform writes TotalCargos whenever OtrosCargos is there, with or
  // without charges in it.
  ForEachChild(node, kNs, kNs, "OtrosCargos", [&](TXMLElementView otros, const TAtributos& a) {
    // A TotalCargos of "30" with charges A1 for "10" and B2 for "20" gives "|30|A1|10|B2|20".
    CadenaCampos(c, a, {{"TotalCargos", true}});
    ForEachChild(otros, kNs, kNs, "Cargo", [&](TXMLElementView, const TAtributos& cargo) {
      CadenaCampos(c, cargo, {{"CodigoCargo", true}, {"Importe", true}});
    });
  });
  // Without OtrosCargos the string ends after TUA.
  return c;
}

}  // namespace cfdi::complementos
