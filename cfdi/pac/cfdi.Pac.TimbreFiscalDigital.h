// The stamp record (the tax authority's TimbreFiscalDigital element) built
// from a provider's answer and placed as the last child of the document's
// Complemento, for providers that answer with the stamp's values only.
//
// Thread safety: pure functions; each call works on its own documents.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/cfdi.Main.Stamping.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::pac {

// The CFDI 3.3 text (no XML declaration) with a TimbreFiscalDigital 1.1
// record as the last child of cfdi:Complemento; "" when the answer holds no
// stamp (TieneTimbre false) or the root's version is not "3.3". Attribute
// order fixed: xmlns:tfd, xsi:schemaLocation, Version, UUID, FechaTimbrado,
// RfcProvCertif, Leyenda (only when not empty), SelloCFD, NoCertificadoSAT,
// SelloSAT. A text that is not XML raises xml::EDOMParseError.
std::string InsertTimbreFiscalDigital11(std::string_view cfdi_xml, const TPACRespuestaTimbrado& answer);

// The text of the 1.1 stamp record; adds the placeholder child
// "*complemento*" to `complemento` (replaced by the record's text afterwards).
std::string BuildTimbreFiscalDigital11Node(const TPACRespuestaTimbrado& answer,
                                           const xml::IXMLNode& complemento);

// The Retenciones 1.0 text with a TimbreFiscalDigital 1.0 record as the last
// child of its Complemento; "" when the answer holds no stamp. No version is
// checked. A text that is not XML raises xml::EDOMParseError.
std::string InsertTimbreFiscalDigital10Retenciones(std::string_view retencion_xml,
                                                   const TPACRespuestaTimbrado& answer);

// The text of the 1.0 stamp record; adds the placeholder child
// "*timbreFiscalDigital*" to `complemento`.
std::string BuildTimbreFiscalDigital10Node(const TPACRespuestaTimbrado& answer,
                                           const xml::IXMLNode& complemento);

}  // namespace cfdi::pac
