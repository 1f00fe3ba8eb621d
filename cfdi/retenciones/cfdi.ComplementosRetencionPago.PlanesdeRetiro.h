// The retirement-plans complement 1.1 of a retention document: built from
// the [Planesderetiro] and [Planesderetiro_Concepto<n>] sections of the
// Retenciones INI text, and read back from the document (printing, the
// original string).
//
// Thread safety: the answer belongs to the calling thread.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.ComplementosRetencionPago.PlanesdeRetiro_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"
#include "platform/IniFiles.h"

namespace cfdi {

inline constexpr std::string_view kNsPlanesderetiro11 =
    "http://www.sat.gob.mx/esquemas/retencionpago/1/planesderetiro11";
inline constexpr std::string_view kXsdPlanesderetiro11 =
    "http://www.sat.gob.mx/esquemas/retencionpago/1/planesderetiro11/planesderetiro11.xsd";

// The complement's XML text (prefixed "planesderetiro11:", no declaration
// inside); declares "planesderetiro11" on `root` and appends its pair to the
// root's xsi:schemaLocation. Version, SistemaFinanc,
// MontIntRealesDevengAniooInmAnt, HuboRetirosAnioInmAntPer and
// HuboRetirosAnioInmAnt are required texts (missing: "**¡ERROR!**"); the
// other amounts and NumReferencia are written only when given (the drafts
// write a zero amount as a bare key). One AportacionesODepositos per
// [Planesderetiro_Concepto<n>] from n = 1 while its TipoAportacionODeposito
// is not empty; the first gap ends the walk. Never refuses a text.
std::string PlanesderetiroFromIni(const inifiles::TMemIniFile& ini,
                                  const cfdi::Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones& root);

// The bound root of a new document holding `text`, the XML text of one
// planesderetiro11:Planesderetiro element as taken from a parsed retention
// document (its prefix may be declared only on the Retenciones root, which
// the text lacks). The parser's EDOMParseError and the cast's EIntfCastError
// (another root) reach the caller.
ComplementosRetencionPago::PlanesdeRetiro_DataBinding::IXMLPlanesderetiro PlanesderetiroFromXml(
    std::string_view text);

}  // namespace cfdi
