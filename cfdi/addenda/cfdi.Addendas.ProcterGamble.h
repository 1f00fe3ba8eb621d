// The ProcterGamble addenda: an AMECE 7.1 requestForPayment carrying header
// data only (fixed document values, the creator's identification, one order
// reference, two additional references, one delivery-note reference, the
// buyer, the currency and an optional shipment detail), filled from the
// section `Addenda_ProcterGamble` of the CFDI INI text on the binding
// cfdi.Addendas.ProcterGamble_DataBinding, in the default namespace of the
// tax authority's CFD 2.
//
// Thread safety: no shared state.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

// The buyer's GLN the receiver takes today: a fixed text, not a real number.
inline constexpr std::string_view kProcterGambleBuyerGln = "XXXXXXXXXXXXX";

// The fragment: <requestForPayment xmlns="…cfd/2" type="SimpleInvoiceType"
// contentVersion="1.3.1" documentStructureVersion="AMC7.1"
// documentStatus="ORIGINAL"> with, in this order, requestForPaymentIdentification
// (entityType "INVOICE", uniqueCreatorIdentification), orderIdentification
// (one referenceIdentification, type "ON"), AdditionalInformation (two
// referenceIdentification, the first of type "IV"), DeliveryNote (one
// referenceIdentification), buyer (gln, contactInformation/
// personOrDepartmentName/text), currency (currencyISOCode, currencyFunction
// "BILLING_CURRENCY") and shipmentDetail when its key holds a value. Empty
// attributes and text children are left out; the reference items are written
// even when empty. Values are escaped by the XML layer. Reads only the INI
// store.
std::string AddendaProcterGambleFromIni(inifiles::TMemIniFile& ini,
                                        const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                        const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                        kvx::TDateTime day);

// The binding's text made the fragment: "<Addenda>" and "</Addenda>"
// removed, and the default namespace declaration put first on
// requestForPayment ("<requestForPayment type=" becomes
// "<requestForPayment xmlns=\"…\" type=").
void UnwrapAddendaProcterGamble(std::string& text);

}  // namespace cfdi::addenda
