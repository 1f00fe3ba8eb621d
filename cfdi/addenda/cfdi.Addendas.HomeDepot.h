// The Home Depot addenda: the AMECE 7.1 requestForPayment (Home Depot's form
// of the model, cfdi.Addendas.Amece71_DataBinding: the document element
// itself, every value written even when empty) from the keys of
// `Addenda_HomeDepot`, the lines' `Addenda_HomeDepot_Concepto<n>` and the
// stamped CFDI, in the format's order:
//
//   the header (SimpleInvoiceType, 1.3.1, AMC7.1, ORIGINAL, DeliveryDate
//   the building day "yyyy-mm-dd"); INVOICE and Serie + Folio;
//   orderIdentification (Pedido-Numero, ON) and AdditionalInformation
//   (Pedido-NoAprobacion, ATZ) only when given; buyer/gln (Comprador-GLN),
//   seller/gln (Proveedor-GLN) and its alternatePartyIdentification
//   (Proveedor-Numero) only when given; one currency (Moneda,
//   BILLING_CURRENCY, TipoCambio or "1.0"); one lineItem per concept: gtin
//   SKU-HomeDepot, or the concept's NoIdentificacion when CodigoArticulos is
//   exactly GLOBAL_TRADE_ITEM_IDENTIFICATION (otherwise the code goes to an
//   alternateTradeItemIdentification BUYER_ASSIGNED), longText the
//   description's first 35 UTF-16 units, quantity and unit, price, pallet
//   (Cantidad-Paleta, Descripcion-Paleta) and line tax (Tipo-Impuesto,
//   Porcentaje-Impuesto, Monto-Impuesto) always, amounts; TotalAllowanceCharge
//   ALLOWANCE 0.00; baseAmount; one tax per retention (empty taxPercentage,
//   RETENIDO) then per transfer (TasaOCuota x 100, shortest form,
//   TRANSFERIDO), typed by AmeceTaxType; payableAmount.
//
// Failure (EAddendaError naming the transfer): a TasaOCuota that is empty or
// not a number (read with "." whatever the process's locale).
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaHomeDepotFromIni(inifiles::TMemIniFile& ini,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                    kvx::TDateTime day);

}  // namespace cfdi::addenda
