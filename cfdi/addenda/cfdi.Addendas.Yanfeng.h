// The Yanfeng addenda: <YFAI:AddendaYFAI xmlns:xsi="…" xsi:schemaLocation=
// "<ns> <ns>/YFAI-Addenda.xsd" xmlns:YFAI="…/suppliers"> with
// <YFAI:Factura Plant FiscalDoc CompanyCode CompanyName/>, <YFAI:Moneda
// Currency/>, <YFAI:Proveedor SuppCode/> and <YFAI:Pur PurchaseOrder
// DeliveryNote/>: eight attributes from the keys of the same names of
// `Addenda_YanFeng`, always written, without surrounding blanks. Reads only
// the INI store.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/addenda/bindings/cfdi.Addendas.Yanfeng_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

inline constexpr std::string_view kYanfengNamespace = cfdi::Addendas::Yanfeng_DataBinding::kTargetNamespace;

std::string AddendaYanFengFromIni(inifiles::TMemIniFile& ini,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda
