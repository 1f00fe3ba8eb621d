// The original string of a document's stamp (tfd:TimbreFiscalDigital): the
// text the tax authority's seal in the stamp signs, and the stamp's string
// printed on the document.
//
// The stamp is every child of the root's cfdi:Complemento whose qualified
// name is exactly "tfd:TimbreFiscalDigital" (another prefix, or a stamp
// outside cfdi:Complemento, is not found). For one stamp the string equals
// what cadenaoriginal_TFD_1_0.xslt / cadenaoriginal_TFD_1_1.xslt give for it:
// values decoded and folded by normalize-space, an absent required value as an
// empty field; the stamp's own seal is not part of it.
//
// A failure while the string is formed gives "**¡ERROR!** al generar la
// cadena " followed by the failure's message, never a partial string.
//
// Thread safety: called on the thread that owns the document. Neither raises.
#pragma once

#include <string>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::sellado {

// The 1.0 stamp of a CFD 2.2 / CFDI 3.2 document (the shared binding's root):
// "||" version "|" UUID "|" FechaTimbrado "|" selloCFD "|" noCertificadoSAT
// "||". With several stamps the last one counts. No stamp: "".
std::string CadenaTfd10(const xml::IXMLNode& comprobante);

// The 1.1 stamp of a CFDI 3.3 (the CFDI 3.3 binding's root): "||" Version "|"
// UUID "|" FechaTimbrado "|" RfcProvCertif ("|" Leyenda only when present)
// "|" SelloCFD "|" NoCertificadoSAT "||". Several stamps follow one another,
// each closed by "||". No stamp: "|".
std::string CadenaTfd11(const xml::IXMLNode& comprobante);

}  // namespace cfdi::sellado
