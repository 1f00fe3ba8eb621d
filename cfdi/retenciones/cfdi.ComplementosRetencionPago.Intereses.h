// The interest complement 1.0 of a retention document (intereses:Intereses),
// built from the [Intereses] section of the Retenciones INI text.
//
// Thread safety: every call works on its own objects and on the caller's
// root.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"
#include "platform/IniFiles.h"

namespace cfdi {

inline constexpr std::string_view kNsIntereses = "http://www.sat.gob.mx/esquemas/retencionpago/1/intereses";
// The trailing blank is part of the pair as the documents carry it: the
// root's xsi:schemaLocation then ends in a blank.
inline constexpr std::string_view kXsdIntereses =
    "http://www.sat.gob.mx/esquemas/retencionpago/1/intereses/intereses.xsd ";

// The complement's XML text (prefixed "intereses:", no declaration inside);
// appends the interest pair to `root`'s xsi:schemaLocation and declares
// "intereses" on it. Version, SistFinanciero, RetiroAORESRetInt and
// OperFinancDerivad are required texts; MontIntNominal, MontIntReal and
// Perdida required amounts in the plain number text. A missing or unreadable
// required value is written as "**¡ERROR!**". Never refuses a text.
std::string InteresesFromIni(const inifiles::TMemIniFile& ini,
                             const cfdi::Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones& root);

}  // namespace cfdi
