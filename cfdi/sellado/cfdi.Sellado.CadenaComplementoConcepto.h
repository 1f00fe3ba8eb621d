// The original-string part of a concept's complements (cfdi:ComplementoConcepto)
// and of the local-taxes complement, as the published transforms give them:
// education (iedu), vehicle sale (ventavehiculos 1.0 and 1.1), third parties
// (terceros 1.0 and 1.1), local taxes (implocal) and IEPS crediting (aieps).
//
// Every entry is read: all customs entries of a vehicle and of a third party
// (those inside their parts included), all third parties, all retentions and
// transfers, both kinds of local tax. A third party's or a vehicle's parts add
// no fields of their own: the transforms give none.
//
// Thread safety: pure functions over one document.
#pragma once

#include <string>

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

// Which concept-complement templates the document's transform carries: they
// differ between the CFDI 3.3, CFDI 3.2 and CFD 2.2 transforms.
struct TTransformConcepto {
  // The vehicle-sale complement has a template (not in the first-generation
  // CFD 2.0 and CFDI 3.0 transforms: there it adds nothing).
  bool ventavehiculos = true;
  // Vehicle sale read by its 1.1 rules (`Niv` for a version "1.1" element);
  // false: by the 1.0 rules, which never give `Niv`.
  bool ventavehiculos11 = true;
  // The IEPS crediting complement has a template (CFDI 3.2 only); without one
  // it adds nothing.
  bool acreditamiento_ieps = false;
  // Third parties read by the 1.0 rules of the first-generation transforms
  // (name and customs office required, addresses and property accounts only
  // among direct children / at any depth as those rules say).
  bool terceros10 = false;
};

// Appends the part of `element` when it is one of the kinds above that the
// transform carries a template for, and answers true; false (nothing
// appended) for any other element. The transforms apply these templates
// wherever such an element stands: inside cfdi:ComplementoConcepto, inside
// cfdi:Complemento, or nested in an element they do not know.
bool CadenaPlantillaConcepto(std::string& cadena, TXMLElementView element, const TTransformConcepto& transform);

// The local-taxes part (implocal:ImpuestosLocales): version, both totals,
// each withheld and then each transferred local tax.
void CadenaImpLocal(std::string& cadena, TXMLElementView impuestos_locales);

}  // namespace cfdi::sellado
