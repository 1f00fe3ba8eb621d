/*
 * Builds the text of a document's stamps in one walk over the parsed tree: Timbres gathers the
 * stamp elements in document order, and each CadenaTfd function appends their attributes in a
 * fixed order that is part of the result. Both answer an ErrorMark text in place of whatever was
 * built when something is thrown.
 */
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"

#include <vector>

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

std::vector<TXMLElementView> Timbres(const xml::IXMLNode& comprobante) {
  std::vector<TXMLElementView> out;
  if (!comprobante) return out;
  TXMLElementView root = comprobante->View();
  // The root's own namespace selects Complemento, so no version's address is written here.
  const std::string_view ns = root.NamespaceURI();
  for (TXMLElementView complemento : ChildElements(root, ns, ns, "Complemento"))
    for (TXMLElementView child : ChildElements(complemento))
      if (child.Name() == "tfd:TimbreFiscalDigital") out.push_back(child);
  return out;
}

// A string that could not be formed is never handed on in part: the mark
// stops sealing, stamping and printing with it, as for the document's own
// string.
std::string ErrorMark(const std::exception& e) { return "**¡ERROR!** al generar la cadena " + std::string(e.what()); }

}  // namespace

std::string CadenaTfd10(const xml::IXMLNode& comprobante) {
  std::string result;
  try {
    for (TXMLElementView tfd : Timbres(comprobante)) {
      std::string c = "|";
      CadenaRequerido(c, tfd, "version");
      CadenaRequerido(c, tfd, "UUID");
      CadenaRequerido(c, tfd, "FechaTimbrado");
      CadenaRequerido(c, tfd, "selloCFD");
      CadenaRequerido(c, tfd, "noCertificadoSAT");
      // Assigned, not appended: a second stamp replaces the first one's text, and without stamps
      // the result stays empty.
      result = c + "||";
    }
  } catch (const std::exception& e) {
    return ErrorMark(e);
  }
  return result;
}

std::string CadenaTfd11(const xml::IXMLNode& comprobante) {
  // The opening bar stands outside the loop, so it appears once, and alone when there is no stamp.
  // Each field brings its own bar, so a second stamp starts directly after the first one's closing
  // "||".
  std::string result = "|";
  try {
    for (TXMLElementView tfd : Timbres(comprobante)) {
      CadenaRequerido(result, tfd, "Version");
      CadenaRequerido(result, tfd, "UUID");
      CadenaRequerido(result, tfd, "FechaTimbrado");
      CadenaRequerido(result, tfd, "RfcProvCertif");
      CadenaOpcional(result, tfd, "Leyenda");
      CadenaRequerido(result, tfd, "SelloCFD");
      CadenaRequerido(result, tfd, "NoCertificadoSAT");
      result += "||";
    }
  } catch (const std::exception& e) {
    return ErrorMark(e);
  }
  return result;
}

}  // namespace cfdi::sellado
