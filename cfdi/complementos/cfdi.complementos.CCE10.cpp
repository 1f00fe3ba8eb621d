/*
 * Builds the string part of foreign trade 1.0 by appending to one string: root attributes, then
 * the parties, then the goods. The address and goods walks are shared with 1.1 and receive this
 * version's namespace as an argument.
 */
#include "cfdi/complementos/cfdi.complementos.CCE10.h"

#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {
constexpr std::string_view kNs = kNsComercioExterior10;
}

std::string CadenaComercioExterior10(const xml::IXMLNode& element) {
  const TXMLElementView root = element->View();
  if (!sellado::IsElement(root, kNs, "ComercioExterior")) return root.InnerText();
  std::string c;
  CadenaCampos(c, root,
               {{"Version", true},
                {"TipoOperacion", true},
                {"ClaveDePedimento", false},
                {"CertificadoOrigen", false},
                {"NumCertificadoOrigen", false},
                {"NumeroExportadorConfiable", false},
                {"Incoterm", false},
                {"Subdivision", false},
                {"Observaciones", false},
                {"TipoCambioUSD", false},
                {"TotalUSD", false}});
  ForEachChild(root, kNs, kNs, "Emisor",
               [&](TXMLElementView, const TAtributos& a) { CadenaCampos(c, a, {{"Curp", false}}); });
  // NumRegIdTrib is required here but optional in 1.1, so the two versions' party lists can't be
  // merged.
  ForEachChild(root, kNs, kNs, "Receptor", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"Curp", false}, {"NumRegIdTrib", true}});
  });
  // The address is appended inside the callback, so each recipient's Domicilio follows its own
  // fields and comes before the next recipient.
  ForEachChild(root, kNs, kNs, "Destinatario", [&](TXMLElementView d, const TAtributos& a) {
    CadenaCampos(c, a, {{"NumRegIdTrib", false}, {"Rfc", false}, {"Curp", false}, {"Nombre", false}});
    CadenaDomiciliosComercioExterior(c, d, kNs);
  });
  CadenaMercanciasComercioExterior(c, root, kNs);
  return c;
}

}  // namespace cfdi::complementos
