/*
 * Runs the walk of the ecc11 unit with the 1.2 namespace and field lists. A statement of 1.0 or
 * 1.1 passed in here fails the namespace match and comes back as its inner text.
 */
#include "cfdi/complementos/cfdi.Complementos.ecc12.h"

#include "cfdi/complementos/cfdi.Complementos.ecc11.h"

namespace cfdi::complementos {

std::string CadenaEcc12(const xml::IXMLNode& element) {
  return CadenaEstadoDeCuentaCombustible(
      element, kNsEcc12,
      {{"Version", true}, {"TipoOperacion", true}, {"NumeroDeCuenta", true}, {"SubTotal", true}, {"Total", true}},
      {{"Identificador", true},
       {"Fecha", true},
       {"Rfc", true},
       {"ClaveEstacion", true},
       {"Cantidad", true},
       {"TipoCombustible", true},
       {"Unidad", false},
       {"NombreCombustible", true},
       {"FolioOperacion", true},
       {"ValorUnitario", true},
       {"Importe", true}},
      {{"Impuesto", true}, {"TasaOCuota", true}, {"Importe", true}});
}

}  // namespace cfdi::complementos
