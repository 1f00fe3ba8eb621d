// The concept complements of a CFDI 3.3: which kinds a CFDI INI text asks
// for, and the XML text with each concept's complement in place. One kind
// exists, "por cuenta de terceros" (cfdi.ComplementoConceptos.PorCuentadeTerceros).
// The emission calls InsertConceptComplementsIntoXml after the document
// complements are in place and before it loads and seals the document.
//
// Thread safety: pure functions.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace inifiles {
class TMemIniFile;
}
namespace kvx {
class TCfdiIni;
}

namespace cfdi::complementosconceptos {

enum class TComplementoConcepto { PorCuentadeTerceros };
using TComplementosConceptos = std::set<TComplementoConcepto>;

// The kinds the INI text asks for: PorCuentadeTerceros when, for some n with
// [Concepto1] to [Concepto<n>] each having a Cantidad,
// [Concepto<n>ComplementoConceptoPorCuentadeTerceros] has a non-empty `rfc`.
TComplementosConceptos ConceptComplementsInIni(std::string_view ini_text);
// The same over the text already loaded as it stands (kvx::TCfdiIni::Switches).
TComplementosConceptos ConceptComplementsInIni(const inifiles::TMemIniFile& ini);

// `xml_text` (the cfdi:Comprobante built from `ini_text`) with every concept
// complement that the INI text asks for in place of its concept's
// placeholder; the text unchanged when none is asked for. The INI values
// are cleaned as the document's own were ("|" to "/", control characters
// other than line breaks dropped). A text that does not parse or is not a
// CFDI 3.3 raises the XML layer's error.
std::string InsertConceptComplementsIntoXml(const std::string& xml_text, std::string_view ini_text);
// The same over the INI text read once for the document (kvx::TCfdiIni).
std::string InsertConceptComplementsIntoXml(const std::string& xml_text, kvx::TCfdiIni& ini);

}  // namespace cfdi::complementosconceptos
