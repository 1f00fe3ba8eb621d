// The dividends complement 1.0 of a retention document
// (dividendos:Dividendos), built from the [Dividendos], [DividOUtil] and
// [Remanente] sections of the Retenciones INI text.
//
// Thread safety: every call works on its own objects and on the caller's
// root.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"
#include "platform/IniFiles.h"

namespace cfdi {

inline constexpr std::string_view kNsDividendos = "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos";
inline constexpr std::string_view kXsdDividendos =
    "http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos/dividendos.xsd";

// The complement's XML text (prefixed "dividendos:", no declaration inside);
// appends the dividends pair to `root`'s xsi:schemaLocation and declares
// "dividendos" on it. Version is required; DividOUtil is written only when
// one of CveTipDivOUtil, MontISRAcredRetMexico, MontISRAcredRetExtranjero and
// TipoSocDistrDiv is not blank, Remanente only when ProporcionRem is not
// blank. A required value that is missing is written as "**¡ERROR!**", which
// stops the document before it is sealed. Never refuses a text.
std::string DividendosFromIni(const inifiles::TMemIniFile& ini,
                              const cfdi::Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones& root);

}  // namespace cfdi
