// The Colgate addenda: the AMECE 7.1 requestForPayment (Colgate's form of
// the model, cfdi.Addendas.Colgate_DataBinding) in no namespace, from the
// keys of `Addenda_Colgate`, the lines' `Addenda_Colgate_Concepto<n>` and the
// stamped CFDI, in the format's order:
//
//   the fixed header (SimpleInvoiceType, 1.3.1, AMC7.1, ORIGINAL; INVOICE
//   and Serie + Folio; specialInstruction PUR/MIRO); orderIdentification
//   (ON), AdditionalInformation (ATZ) and Customs (TN), each only when its
//   key holds a value; DeliveryNote, buyer, seller, InvoiceCreator; one
//   currency (BILLING_CURRENCY, rateOfChange or "1.0"); paymentTerms;
//   allowanceCharge ALLOWANCE_GLOBAL; one lineItem per concept (gtin and
//   reference from its section, longText the description's first 35 UTF-16
//   units, quantity, unit, prices, its own concept's IVA transfer as its
//   tradeItemTaxInformation, none without one); totalAmount,
//   TotalAllowanceCharge, baseAmount; one tax per retention (RETENIDO) then
//   per transfer (TRANSFERIDO), typed by AmeceTaxType; payableAmount.
//
// Values are copied as the INI text and the CFDI give them; an empty one is
// left out (the form's setters write nothing for "").
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaColgateFromIni(inifiles::TMemIniFile& ini,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

// The binding's text made the fragment: every "<Addenda>" and every
// "</Addenda>" removed.
void UnwrapAddendaColgate(std::string& text);

}  // namespace cfdi::addenda
