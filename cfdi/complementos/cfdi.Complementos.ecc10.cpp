/*
 * Supplies the 1.0 namespace and field lists to the walk in the ecc11 unit, which appends them in
 * the order listed here; the attribute names begin in lower case, unlike those of 1.1 and 1.2.
 */
#include "cfdi/complementos/cfdi.Complementos.ecc10.h"

#include "cfdi/complementos/cfdi.Complementos.ecc11.h"

namespace cfdi::complementos {

std::string CadenaEcc10(const xml::IXMLNode& element) {
  return CadenaEstadoDeCuentaCombustible(
      element, kNsEcc10, {{"tipoOperacion", true}, {"numeroDeCuenta", true}, {"subTotal", false}, {"total", true}},
      {{"identificador", true},
       {"fecha", true},
       {"rfc", true},
       {"claveEstacion", true},
       {"cantidad", true},
       {"nombreCombustible", true},
       {"folioOperacion", true},
       {"valorUnitario", true},
       {"importe", true}},
      {{"impuesto", true}, {"tasa", true}, {"importe", true}});
}

}  // namespace cfdi::complementos
