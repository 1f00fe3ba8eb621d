/*
 * Builds the foreign trade complement's part of the original string. The root's attributes come
 * first, then issuer, receiver, addressees and goods, with each element written before its
 * children. Elements are matched by namespace and local name, and the order of the names in each
 * list is the order of the fields in the string.
 */
#include "cfdi/cfdi.complementos.CCE10.h"

#include "cfdi/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {
constexpr std::string_view kNs = kNsComercioExterior10;
}

// `element` must not be null, as it is used without a check.
std::string CadenaComercioExterior10(const xml::IXMLNode& element) {
  const TXMLElementView root = element->View();
  // Any other element contributes its plain text, without field bars.
  if (!sellado::IsElement(root, kNs, "ComercioExterior")) return root.InnerText();
  std::string c;
  // True marks a required field, written empty when absent; false marks one that then leaves
  // nothing. Version "1.0", no TipoOperacion and TotalUSD "5" give "|1.0||5".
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
  // An Emisor without Curp adds nothing, not even an empty field.
  ForEachChild(root, kNs, kNs, "Emisor",
               [&](TXMLElementView, const TAtributos& a) { CadenaCampos(c, a, {{"Curp", false}}); });
  ForEachChild(root, kNs, kNs, "Receptor", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"Curp", false}, {"NumRegIdTrib", true}});
  });
  // Each addressee is followed by its own address before the next addressee starts, which keeps
  // the two together in the string.
  ForEachChild(root, kNs, kNs, "Destinatario", [&](TXMLElementView d, const TAtributos& a) {
    CadenaCampos(c, a, {{"NumRegIdTrib", false}, {"Rfc", false}, {"Curp", false}, {"Nombre", false}});
    ForEachChild(d, kNs, kNs, "Domicilio", [&](TXMLElementView, const TAtributos& dom) {
      // Four of the ten fields are required, so an address element without attributes still adds
      // "||||".
      CadenaCampos(c, dom,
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
  });
  // Mercancias only groups the goods and writes no field of its own.
  ForEachChild(root, kNs, kNs, "Mercancias", [&](TXMLElementView ms, const TAtributos&) {
    ForEachChild(ms, kNs, kNs, "Mercancia", [&](TXMLElementView m, const TAtributos& a) {
      CadenaCampos(c, a,
                   {{"NoIdentificacion", true},
                    {"FraccionArancelaria", false},
                    {"CantidadAduana", false},
                    {"UnidadAduana", false},
                    {"ValorUnitarioAduana", false},
                    {"ValorDolares", true}});
      // Nested in the walk over the goods so that the descriptions directly follow the item they
      // belong to.
      ForEachChild(m, kNs, kNs, "DescripcionesEspecificas", [&](TXMLElementView, const TAtributos& d) {
        CadenaCampos(c, d, {{"Marca", true}, {"Modelo", false}, {"SubModelo", false}, {"NumeroSerie", false}});
      });
    });
  });
  return c;
}

}  // namespace cfdi::complementos
