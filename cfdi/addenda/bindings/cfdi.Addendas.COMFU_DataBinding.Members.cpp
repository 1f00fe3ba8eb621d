// The hand-written member of cfdi.Addendas.COMFU_DataBinding.
#include "cfdi/addenda/bindings/cfdi.Addendas.COMFU_DataBinding.h"

namespace cfdi::Addendas::COMFU_DataBinding {

// COMFU's format names the attribute with a trailing blank, so its lines
// carry ' CentrodeCostos ="…"'; an XML reader sees "CentrodeCostos".
void TXMLAddenda_FacturaInterfactura_Encabezado_Cuerpo::SetCentrodeCostos(std::string_view value) {
  SetAttribute("CentrodeCostos ", value);
}

}  // namespace cfdi::Addendas::COMFU_DataBinding
