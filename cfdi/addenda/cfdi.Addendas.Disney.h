// The Disney addenda: <Disney> in no namespace with <SupplierInformation
// ContactName PhoneNumber Email Number/> and <Transaction PurchaseOrder
// GoodReceipt CasualBuyerEmail/>, every attribute always written, in that
// order (an absent key gives ""), from the keys SupplierInformation_<name>
// and Transaction_<name> of `Addenda_Disney`; other keys are ignored. Reads
// only the INI store.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaDisneyFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

// The binding's text made the fragment: every "<Addenda>", then every
// "</Addenda>", removed.
void UnwrapAddendaDisney(std::string& text);

}  // namespace cfdi::addenda
