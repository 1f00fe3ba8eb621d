// The COMFU addenda: <if:FacturaInterfactura TipoDocumento="Factura"> with
// <if:Encabezado Total FolioOrdenCompra> (from `Addenda_COMFU`, always
// written, Total first) holding one <if:Cuerpo Cantidad Concepto
// CentrodeCostos Renglon></if:Cuerpo> per concept of the stamped CFDI: its
// Cantidad and Descripcion as stored, the section's CentrodeCostos (written
// ' CentrodeCostos =', the format's name keeps a trailing blank) and the
// line number from 1. Every element uses the prefix "if", which the
// dispatcher declares on cfdi:Addenda from this company's row (namespace and
// schema location below); the fragment declares nothing. A CFDI without
// concepts is EAddendaError: the format's body lines cannot be left out.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kComfuNamespace = "http://www.zelkorzurezaz.mx/Schemas/Documentos";
inline constexpr std::string_view kComfuSchemaLocation =
    "http://www.zelkorzurezaz.mx/Schemas/Documentos/DocumentoInterfactura.xsd";

std::string AddendaComfuFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

// The binding's text made the fragment, in order: "<if:Addenda>" and
// "</if:Addenda>" removed, "<Cuerpo" made "<if:Cuerpo", and every "/>" made
// "></if:Cuerpo>" (only the body lines are empty elements). Values cannot
// match: the writer escapes "<" and ">".
void UnwrapAddendaComfu(std::string& text);

}  // namespace cfdi::addenda
