/*
 * Builds the original string of the digital stamps in a Comprobante, in two field layouts. Both
 * functions take the stamps from Timbres and append the fields in a fixed order. With several
 * stamps, CadenaTfd10 keeps only the last one read, while CadenaTfd11 joins them all in one
 * string.
 */
#include "cfdi/cfdi.Sellado.CadenaOriginalTFD.h"

#include <vector>

#include "cfdi/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

// Looks for Complemento in the root's own namespace, so no document version is fixed here. A null
// document gives an empty list.
std::vector<xml::IXMLNode> Timbres(const xml::IXMLNode& comprobante) {
  std::vector<xml::IXMLNode> out;
  if (!comprobante) return out;
  const std::string ns = comprobante->NamespaceURI();
  for (const xml::IXMLNode& complemento : ChildElements(*comprobante, ns, "Complemento"))
    for (const xml::IXMLNode& child : ChildElements(*complemento))
      if (child->NodeName() == "tfd:TimbreFiscalDigital") out.push_back(child);
  return out;
}

}  // namespace

std::string CadenaTfd10(const xml::IXMLNode& comprobante) {
  std::string result;
  try {
    for (const xml::IXMLNode& tfd : Timbres(comprobante)) {
      // Built aside and assigned only when complete, so a failure halfway cannot leave a partial
      // string in `result`.
      std::string c = "|";
      CadenaRequerido(c, *tfd, "version");
      CadenaRequerido(c, *tfd, "UUID");
      CadenaRequerido(c, *tfd, "FechaTimbrado");
      CadenaRequerido(c, *tfd, "selloCFD");
      CadenaRequerido(c, *tfd, "noCertificadoSAT");
      result = c + "||";
    }
  } catch (const std::exception&) {
    // A stamp that cannot be read leaves the result of the ones before it.
  }
  return result;
}

std::string CadenaTfd11(const xml::IXMLNode& comprobante) {
  // With no stamp the result is this single bar, where CadenaTfd10 gives an empty text.
  std::string result = "|";
  try {
    for (const xml::IXMLNode& tfd : Timbres(comprobante)) {
      CadenaRequerido(result, *tfd, "Version");
      CadenaRequerido(result, *tfd, "UUID");
      CadenaRequerido(result, *tfd, "FechaTimbrado");
      CadenaRequerido(result, *tfd, "RfcProvCertif");
      CadenaOpcional(result, *tfd, "Leyenda");
      CadenaRequerido(result, *tfd, "SelloCFD");
      CadenaRequerido(result, *tfd, "NoCertificadoSAT");
      result += "||";
    }
  } catch (const std::exception&) {
    // Fields of a stamp read before a failure stay.
  }
  return result;
}

}  // namespace cfdi::sellado
