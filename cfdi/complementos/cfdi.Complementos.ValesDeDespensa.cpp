/*
 * Builds the original-string fields of a food voucher complement from its XML element: first the
 * root's own attributes, then those of each concept, appended to one string in the order listed.
 * An element of another name or namespace yields its plain text instead.
 */
#include "cfdi/complementos/cfdi.Complementos.ValesDeDespensa.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

std::string CadenaValesDeDespensa(const xml::IXMLNode& element) {
  constexpr std::string_view kNs = kNsValesDeDespensa;
  const TXMLElementView node = element->View();
  // Another element of that name is not the transform's: its built-in rule.
  if (!sellado::IsElement(node, kNs, "ValesDeDespensa")) return node.InnerText();
  std::string c;
  CadenaCampos(c, node,
               {{"version", true},
                {"tipoOperacion", true},
                {"registroPatronal", false},
                {"numeroDeCuenta", true},
                {"total", true}});
  // Conceptos is only a container, so its attributes are ignored and the fields come from each
  // Concepto inside it. Both lambdas append to the same string by reference.
  ForEachChild(node, kNs, kNs, "Conceptos", [&](TXMLElementView conceptos, const TAtributos&) {
    ForEachChild(conceptos, kNs, kNs, "Concepto", [&](TXMLElementView, const TAtributos& a) {
      CadenaCampos(c, a,
                   {{"identificador", true},
                    {"fecha", true},
                    {"rfc", true},
                    {"curp", true},
                    {"nombre", true},
                    {"numSeguridadSocial", false},
                    {"importe", true}});
    });
  });
  return c;
}

}  // namespace cfdi::complementos
