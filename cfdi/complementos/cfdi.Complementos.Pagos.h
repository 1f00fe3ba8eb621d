// The payments complement 1.0 ("pago10:Pagos") of a payment CFDI 3.3: built
// from the CFDI INI text, its part of the original string, and the reader of
// a stored complement.
//
// INI sections (this unit owns them):
//   [Pagos]                          Version: "1.0" builds the complement
//   [Pagos<n>]                       payment n = 1, 2, ...; the payments end
//                                    at the first without FormaDePagoP
//   [PagosDoctoRelacionado<n>.<m>]   its related documents; they end at the
//                                    first without ImpPagado
//   [PagosImpuestos<n>.<k>]          its tax nodes; they end at the first
//                                    with neither total
// Values are written as they stand (no trimming, no reformatting), except
// FechaPago ("/" becomes "-", empty gives the error mark) and NumParcialidad
// (a whole number; anything else gives the error mark, so the document is
// refused before it is sealed rather than sent with an invented number).
//
// Thread safety: pure functions; the caller's store and document belong to
// the calling thread.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.Pagos_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kPagosNamespace = "http://www.sat.gob.mx/Pagos";
inline constexpr std::string_view kPagosSchemaLocation =
    "http://www.sat.gob.mx/sitio_internet/cfd/Pagos/Pagos10.xsd";

// The complement's XML text (root "pago10:Pagos", no namespace declaration,
// no XML declaration) from the INI text. When [Pagos] Version is exactly
// "1.0" the CFDI root `root` gets the payments schema pair appended to its
// xsi:schemaLocation and declares the prefix "pago10"; otherwise nothing is
// built, `root` is unchanged and the answer is "". A related document whose
// section has no IdDocumento gets `id_documento`. A failing XML operation
// raises the XML layer's error.
std::string PagosFromIni(inifiles::TMemIniFile& ini, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                         std::string_view id_documento);

// The complement's fields of the CFDI original string, exactly as the tax
// authority's Pagos10.xslt gives them: Version; per payment its fifteen
// attributes (CadPago, the bank's chain, in its own place, folded like every
// field), its related documents, then its tax nodes with their retentions
// and transfers. Elements are matched by namespace and local name, as the
// transform matches them.
std::string CadenaPagos(const xml::IXMLNode& element);

// The bound root of a stored complement's XML text; the root keeps its
// document alive. Raises the parser's error on a text that is not
// well-formed, and xml::EIntfCastError when the root is not named
// "pago10:Pagos".
cfdi::complementos::Pagos_DataBinding::IXMLPagos PagosFromXml(std::string_view xml_text);

}  // namespace cfdi::complementos
