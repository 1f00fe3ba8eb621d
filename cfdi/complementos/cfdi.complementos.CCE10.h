// Foreign trade 1.0 (ComercioExterior with Version "1.0"): read only, for the
// original string of received CFDI that carry it.
#pragma once

#include <string>
#include <string_view>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsComercioExterior10 = "http://www.sat.gob.mx/ComercioExterior";

// The complement's fields as ComercioExterior10.xslt gives them: the root's,
// then every Emisor, Receptor and Destinatario (with its Domicilio) present,
// then each Mercancia with its DescripcionesEspecificas, in document order.
std::string CadenaComercioExterior10(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
