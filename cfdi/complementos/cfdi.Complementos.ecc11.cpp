/*
 * Walks a fuel statement from the root down to the taxes of each concept and appends the listed
 * attributes to one string. The caller's three lists set both the fields and their order, so a new
 * version needs only lists and a namespace, while a change to the walk alters the string of every
 * version that calls it.
 */
#include "cfdi/complementos/cfdi.Complementos.ecc11.h"

namespace cfdi::complementos {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

std::string CadenaEstadoDeCuentaCombustible(const xml::IXMLNode& element, std::string_view ns,
                                            std::initializer_list<sellado::TCampo> raiz,
                                            std::initializer_list<sellado::TCampo> concepto,
                                            std::initializer_list<sellado::TCampo> traslado) {
  const TXMLElementView node = element->View();
  // Another element of that name is not the transform's: its built-in rule.
  if (!sellado::IsElement(node, ns, "EstadoDeCuentaCombustible")) return node.InnerText();
  std::string c;
  CadenaCampos(c, node, raiz);
  // The nesting puts each concept's taxes right after its own fields: two concepts with one tax
  // each give concept 1, tax 1, concept 2, tax 2. Conceptos and Traslados are only passed through
  // and add no fields themselves.
  ForEachChild(node, ns, ns, "Conceptos", [&](TXMLElementView conceptos, const TAtributos&) {
    ForEachChild(conceptos, ns, ns, "ConceptoEstadoDeCuentaCombustible", [&](TXMLElementView k, const TAtributos& a) {
      CadenaCampos(c, a, concepto);
      ForEachChild(k, ns, ns, "Traslados", [&](TXMLElementView traslados, const TAtributos&) {
        ForEachChild(traslados, ns, ns, "Traslado",
                     [&](TXMLElementView, const TAtributos& t) { CadenaCampos(c, t, traslado); });
      });
    });
  });
  return c;
}

std::string CadenaEcc11(const xml::IXMLNode& element) {
  return CadenaEstadoDeCuentaCombustible(
      element, kNsEcc11,
      {{"Version", true}, {"TipoOperacion", true}, {"NumeroDeCuenta", true}, {"SubTotal", true}, {"Total", true}},
      {{"Identificador", true},
       {"Fecha", true},
       {"Rfc", true},
       {"ClaveEstacion", true},
       {"TAR", false},
       {"Cantidad", true},
       {"NoIdentificacion", true},
       {"Unidad", false},
       {"NombreCombustible", true},
       {"FolioOperacion", true},
       {"ValorUnitario", true},
       {"Importe", true}},
      {{"Impuesto", true}, {"TasaoCuota", true}, {"Importe", true}});
}

}  // namespace cfdi::complementos
