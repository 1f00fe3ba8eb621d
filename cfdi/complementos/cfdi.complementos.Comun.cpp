/*
 * Holds what the complements have in common: registering a namespace on the Comprobante, and the
 * address and goods parts of the foreign trade strings. The two walks append to the caller's
 * string, so the place of the call decides where their fields land, and the namespace argument
 * decides which version's elements match.
 */
#include "cfdi/complementos/cfdi.complementos.Comun.h"

#include <string>

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

void AddComplementNamespace(xml::TXMLNode& root, std::string_view prefix, std::string_view uri,
                            std::string_view xsd) {
  // The attribute is a list of namespace and schema pairs parted by spaces, so the present text is
  // read and extended to keep the pairs already there. Calling this twice with the same pair lists
  // it twice.
  std::string location = root.AttributeText("xsi:schemaLocation");
  location += ' ';
  location += uri;
  location += ' ';
  location += xsd;
  root.SetAttribute("xsi:schemaLocation", location);
  root.DeclareNamespace(prefix, uri);
}

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

void CadenaDomiciliosComercioExterior(std::string& c, TXMLElementView parent, std::string_view ns) {
  ForEachChild(parent, ns, ns, "Domicilio", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"Calle", true},
                  {"NumeroExterior", false},
                  {"NumeroInterior", false},
                  {"Colonia", false},
                  {"Localidad", false},
                  {"Referencia", false},
                  {"Municipio", false},
                  {"Estado", true},
                  {"Pais", true},
                  {"CodigoPostal", true}});
  });
}

void CadenaMercanciasComercioExterior(std::string& c, TXMLElementView root, std::string_view ns) {
  ForEachChild(root, ns, ns, "Mercancias", [&](TXMLElementView ms, const TAtributos&) {
    ForEachChild(ms, ns, ns, "Mercancia", [&](TXMLElementView m, const TAtributos& a) {
      CadenaCampos(c, a,
                   {{"NoIdentificacion", true},
                    {"FraccionArancelaria", false},
                    {"CantidadAduana", false},
                    {"UnidadAduana", false},
                    {"ValorUnitarioAduana", false},
                    {"ValorDolares", true}});
      // Run inside the item's callback, so the descriptions follow the goods they belong to and
      // come before the next Mercancia.
      ForEachChild(m, ns, ns, "DescripcionesEspecificas", [&](TXMLElementView, const TAtributos& d) {
        CadenaCampos(c, d, {{"Marca", true}, {"Modelo", false}, {"SubModelo", false}, {"NumeroSerie", false}});
      });
    });
  });
}

}  // namespace cfdi::complementos
