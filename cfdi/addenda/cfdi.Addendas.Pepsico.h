// The Pepsico addenda: <RequestCFD tipo="AddendaPCO" version="2.0" idPedido>
// with <Documento folioUUID tipoDoc="1"/> (folioUUID the INI text's, not
// the stamp's), <Proveedor idProveedor/> and <Recepciones> holding, per
// concept of the stamped CFDI, one <Recepcion idRecepcion> (the same value
// on every one) with one <Concepto cantidad descripcion unidad valorUnitario
// importe/>, the concept's texts as stored. Keys of `Addenda_Pepsico`:
// IdPedido, Documento_FolioUUID, Proveedor_IdProveedor, IdRecepcion; always
// written. No namespace.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaPepsicoFromIni(inifiles::TMemIniFile& ini,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

// The binding's text made the fragment: every "<Addenda>", then every
// "</Addenda>", removed.
void UnwrapAddendaPepsico(std::string& text);

}  // namespace cfdi::addenda
