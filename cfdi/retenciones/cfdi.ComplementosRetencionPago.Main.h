// The complements of a retention document (dividends 1.0, interest 1.0,
// retirement plans 1.1): which ones its Retenciones INI text asks for, and
// their insertion into the document built by RetencionesIni2Xml.
//
// Thread safety: pure functions; every call owns its documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cfdi {

// The complement bit set (fixed values).
inline constexpr uint32_t kRetencionDividendos = 0x2;
inline constexpr uint32_t kRetencionIntereses = 0x4;
inline constexpr uint32_t kRetencionPlanesderetiro = 0x8;

// The complements the text carries (the presence rules of
// cfdi/KVX.RetencionesIni.h); 0 for none.
uint32_t RetentionComplementsInIni(std::string_view ini_text);

// `xml_text` (a retenciones:Retenciones as RetencionesIni2Xml writes it) with
// the complements the INI text asks for inside retenciones:Complemento
// (created as the root's last child). They are built in the order dividends,
// interest, retirement plans, each put first in the Complemento, so the last
// built stands first; each adds its prefix declaration and schema pair to the
// root. No complement: `xml_text` unchanged. A text that does not parse
// raises the XML layer's EDOMParseError.
std::string InsertRetentionComplementsIntoXml(const std::string& xml_text, std::string_view ini_text);

}  // namespace cfdi
