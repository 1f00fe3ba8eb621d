// The CFDI INI text of a sales document: the form in which the sales-invoice
// process queues a sales invoice ("SI", income voucher), credit note ("SC",
// credit-note voucher) or transfer ("ST", transfer voucher) for the emission.
//
// The text is built from the document (`purchases_sales_master`), its lines
// (`purchases_sales_detail`, by `Line` then `Id`), its company, customer,
// business unit, currency, related CFDI, items and their customer aliases,
// and the document's and lines' complement rows; sections in order:
//   [Comprobante] [Detallista] [CfdiRelacionados] [CfdiRelacionado<n>]
//   [Emisor] [EmisorExpedidoEn] [Receptor] [EntregarEn] [Concepto<n>]
//   [Impuestos] [Extras], the foreign-trade sections (cce...), [Sat_INE],
//   the third-party sections of concept n and [LeyendasFiscalesLeyenda1].
// Numbers are written with "." whatever the host's locale; amounts in the
// currency's decimals (SAT catalogue `sat_moneda`), summed taxes rounded half
// away from zero to the entity's `[PurchasesSales] Decimals` first.
//
// A value the writer cannot supply soundly is written with the mark
// "**¡ERROR!**" (no certificate or one outside its validity, an unknown
// business unit or currency, a related CFDI that is not there, a transferred
// tax the CFDI cannot carry, goods without identification, a CFD 2.2
// entity), so that the emission refuses the document with a reason.
//
// Thread safety: runs on the caller's thread with the caller's database
// object (which belongs to that thread).
#pragma once

#include <string>
#include <string_view>

#include "base/KVX.Database0.h"

namespace kvx::process::sales {

// Every statement this routine runs carries this reference (fixed: it names
// the routine in the database's error texts).
inline constexpr std::string_view kCfdi33IniReference = "TServiceCFDI.Cfdi33CreateIniB64";

// The document's CFDI INI text (lines joined by CR LF, one after the last
// line too; a line break inside a value written as the "**CR**" mark, see
// cfdi/KVX.CfdiIniText.h), as the Base64 of its UTF-8 bytes on one line
// (kvx::StringToBase64UTF8; read back with kvx::Base64ToStringUTF8).
//
// Raises kvx::EXDataHttpException (status 999, error code "9") for every
// failure, with its message; no partial text:
//   "Id:" + document_id + " purchases_sales_master not found"
//   "Error: PAC Selection"    the entity's `entities` row (global database)
//                             named by `database_config` is missing
//   the database's "Error: ..." answer of a statement that failed, or the
//   data layer's message (a column the schema lacks).
//   "amount out of range"     a sum of taxes, or its rounding, passes the
//                             range of money
std::string Cfdi33CreateIniB64(TKVXDatabase0& database, std::string_view document_id);

}  // namespace kvx::process::sales
