// The concept complement "por cuenta de terceros" 1.1 built from a CFDI INI
// text: a concept sold on behalf of a third party carries, inside its
// cfdi:ComplementoConcepto, the third party's RFC, fiscal address, customs
// entry, part, property account and taxes.
//
// INI sections of concept n ("Concepto<n>ComplementoConceptoPorCuentadeTerceros"
// followed by nothing, "InformacionFiscalTercero", "InformacionAduanera",
// "Parte", "CuentaPredial", "ImpuestosRetenciones", "ImpuestosTraslados"); the
// first one's `rfc` asks for the complement. Values are used as read: nothing
// is checked or marked here, the schema and the provider judge them.
//
// Thread safety: pure functions; the caller's store and document belong to
// the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"

namespace cfdi::complementoconceptos {

inline constexpr std::string_view kTercerosNamespace = "http://www.sat.gob.mx/terceros";
inline constexpr std::string_view kTercerosSchemaLocation =
    "http://www.sat.gob.mx/sitio_internet/cfd/terceros/terceros11.xsd";

// One built complement and the position (from 0) of its concept in the
// document.
struct TFragmentoConcepto {
  int Posicion = 0;
  std::string Xml;
};
using TFragmentosConcepto = std::vector<TFragmentoConcepto>;

// The name of the empty element that holds a concept's place until its
// complement is pasted in: "*complementoConcepto" + position + "*", written
// by the document as "<cfdi:*complementoConcepto0*/>".
std::string ConceptPlaceholderName(int position);

// For n from 1 while [Concepto<n>] has a Cantidad: when concept n asks for
// the complement, builds it, appends its text (PrefixTercerosTags applied) to
// `fragmentos` with position n - 1, and puts the placeholder into that
// concept's cfdi:ComplementoConcepto. When any concept asks, the document's
// root declares the "terceros" prefix and lists the terceros schema after its
// present xsi:schemaLocation. `comprobante` must hold the concepts built from
// the same INI text: a missing concept raises the XML layer's error.
//
// The complement's Impuestos is always written (the schema requires it);
// a Traslado is written only from a tax the INI text gives in full (the
// first of 1, 2, 3 with both `impuesto` and `tasa`): no tax is made up for a
// third party whose taxes were not given.
void PorCuentadeTercerosFromIni(const inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& comprobante,
                                TFragmentosConcepto& fragmentos);

// Gives every repeated element of a built complement the "terceros:" prefix:
// replaces, in this order and everywhere, "<Retencion", "<Traslado",
// "<Parte", "<InformacionAduanera" by the same with "terceros:" after "<",
// and "/Parte>" by "/terceros:Parte>". Text already prefixed is unchanged.
std::string PrefixTercerosTags(std::string_view xml);

}  // namespace cfdi::complementoconceptos
