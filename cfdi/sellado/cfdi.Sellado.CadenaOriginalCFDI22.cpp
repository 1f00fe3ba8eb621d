/*
 * Hands the document to the walk shared with CFDI 3.x, giving it the CFD 2 namespace to match.
 */
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI22.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"

namespace cfdi::sellado {

std::string CadenaOriginalCFD22(const xml::IXMLNode& comprobante) {
  return detail::CadenaOriginalCFDI3xCFD2x(comprobante, kNsCfd2);
}

}  // namespace cfdi::sellado
