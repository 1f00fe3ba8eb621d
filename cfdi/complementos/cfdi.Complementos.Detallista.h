// The retail complement (detallista:detallista) of a CFDI 3.3: built from the
// CFDI INI text, and its part of the original string.
//
// The INI keys (section and key names matched without regard to case):
//   [Detallista]  NumPedido (asks for the complement; the order's reference),
//                 FechaPedido, NumContraRecibo, FechaContraRecibo, GLNcliente,
//                 NumDepartamento, GLNproveedor, Numproveedor, ImporteenLetra,
//                 PorcentajeDescuento, ImporteDescuento
//   [Concepto<n>] Cantidad (a line item while given; the run ends at the first
//                 gap), CodigoBarras, SKUCliente, Descripcion, Unidad,
//                 ValorUnitario, Importe
//   [Comprobante] Total
// Values are written as given (cleaned as every CFDI value is), the
// description trimmed and cut to its first 35 characters. An element the
// schema makes optional is left out when its value is not given; a value the
// schema requires and the INI text does not give (the buyer's and seller's
// GLN, a line's barcode, unit and amount) is written as "**¡ERROR!**", so
// the document is refused before sealing.
//
// Thread safety: every call works on its own objects.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsDetallista = "http://www.sat.gob.mx/detallista";
inline constexpr std::string_view kXsdDetallista = "http://www.sat.gob.mx/sitio_internet/cfd/detallista/detallista.xsd";

// The complement's XML text, every element prefixed "detallista:" and no
// namespace declaration inside; adds the schema pair and the "detallista"
// prefix to `root`. "" (root untouched) when [Detallista] NumPedido is not
// given. `id_documento` is not used (the dispatcher's builder form).
std::string DetallistaFromIni(inifiles::TMemIniFile& ini,
                              const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                              std::string_view id_documento);

// The builder's last step: the elements the binding writes bare (list items
// and everything below them) get the "detallista:" prefix. Tags are matched
// by whole name ("rate" never touches a "rateOfChange"), and a tag that
// already has the prefix is left alone, so applying it twice changes nothing.
std::string PrefixDetallistaTags(std::string text);

// The complement's fields as detallista.xslt gives them, for any prefix:
// documentStructureVersion, every order reference, the order's date (when
// present), the buyer's GLN, the seller's GLN and identification, the total
// amount, then the service type of every TotalAllowanceCharge and their
// amounts. Element values are their texts with blanks folded.
std::string CadenaDetallista(const xml::IXMLNode& element);

}  // namespace cfdi::complementos
