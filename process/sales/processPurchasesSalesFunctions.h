// The checks, the line calculation and the local time of sales and purchase
// documents, for the processes of other subsystems:
//   ValidatePurchaseMaster   a header's master data (contact, currency and
//                            rates, open period, business unit, account)
//   ValidatePurchaseDetail   a line's taxes, auxiliaries, currency and the
//                            batch or serial its item's kardex asks for
//   ItemCalc                 a line's prices, taxes and totals recomputed
//                            and written back
//   DateTimeZone             the wall time of a place named by its zip code
//
// The object keeps nothing between calls; every operation reads what it
// needs. Values enter statements as literals. The checks and the calculation
// answer "OK" or "Error: …" and never raise for missing rows or Null keys;
// a check whose read is refused fails as that check (the open period, the
// currency), and the checks raise a lost link (dac::EDBConnectionError),
// never answer it.
//
// Thread safety: one object per session, on the session's thread.
#pragma once

#include <string>

#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::sales {

class TprocessPurchasesSalesFunctions {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The reference of the statements that carry the object's name.
  std::string Name;

  // The header `MasterId` of purchases_sales_master: "OK", or the first
  // check that failed as its Spanish message ("Error: No tiene contacto",
  // …). The settings [PurchasesSales] SI_Express (skips the open period and
  // the receivable/payable account) and [Invoice] Invoice_BU (adds the
  // business unit) are the document's company's, read from its
  // legal_entities row. A header not found, or one without company or date,
  // answers "Error: …"; a database failure answers its text.
  std::string ValidatePurchaseMaster(const std::string& MasterId);

  // The line `DetailId` of purchases_sales_detail: "OK", or "Error: Línea
  // <Line>" and the first check that failed. With the line's company's
  // SI_Express "on" every line passes. Missing rows and keys answer as above.
  std::string ValidatePurchaseDetail(const std::string& DetailId);

  // Recomputes and writes the line `DetailId`: the item's currency (the
  // company's local one when empty) and its rate on the document's day (1
  // without a rate on record; kept when the header's Ext_Source_Total is not
  // 0), the local and document unit prices (six decimals), and for a sales
  // ("S…") or purchase ("P…") document the subtotal, the IEPS, IVA and
  // retentions and the totals. Arithmetic is exact decimal; every amount is
  // rounded half away from zero to the document currency's decimals
  // (sat_moneda.Decimales of its code, else the entity's [PurchasesSales]
  // Decimals, default 2). Answers "OK" after the line is written, or
  // "Error: …" with nothing written.
  std::string ItemCalc(const std::string& DetailId);

  // `DateTime` is a wall time in the program's zone (server.ini
  // [ZelkorZureZaz] TimeZone, America/Mexico_City by default); the answer is
  // the same moment as wall time where `zipCode` lies (its state in the
  // global sat_codigopostal: BCN America/Tijuana; BCS, NAY, SIN
  // America/Mazatlan; CHH America/Chihuahua; SON America/Hermosillo; ROO
  // America/Cancun; any other state the program's zone). An empty zip code
  // is the session company's. A zip code not in the catalogue, or none,
  // answers `DateTime` unchanged. Raises kvx::EKVXError when a statement
  // fails.
  TDateTime DateTimeZone(TDateTime DateTime, const std::string& zipCode);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::sales
