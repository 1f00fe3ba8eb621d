/*
 * Writes the currency-exchange element from a single INI key, and reads its two attributes back
 * for the original string. The builder has no test for whether the complement is wanted, so the
 * caller must decide that before calling: each call adds the namespace to the Comprobante.
 */
#include "cfdi/complementos/cfdi.complementos.Divisas.h"

#include "cfdi/bindings/cfdi.complementos.Divisas_DataBinding.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

std::string DivisasFromIni(inifiles::TMemIniFile& ini, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                           std::string_view /*id_documento*/) {
  const std::string tipo = ini.ReadString("Sat_Divisas", "tipoOperacion", "");
  Divisas_DataBinding::IXMLDivisas divisas = Divisas_DataBinding::NewDivisas();
  AddComplementNamespace(*root, "divisas", kNsDivisas, kXsdDivisas);
  divisas->Setversion("1.0");
  // A missing value is left out without the error mark.
  if (!tipo.empty()) divisas->SettipoOperacion(tipo);
  return divisas->XML();
}

std::string CadenaDivisas(const xml::IXMLNode& element) {
  const xml::TXMLElementView node = element->View();
  // Another element of that name is not the transform's: its built-in rule.
  if (!sellado::IsElement(node, kNsDivisas, "Divisas")) return node.InnerText();
  std::string cadena;
  sellado::CadenaCampos(cadena, node, {{"version", true}, {"tipoOperacion", true}});
  return cadena;
}

}  // namespace cfdi::complementos
