// Taddon_feltrux_processFiles: the Feltrux client's queued workbooks, run by
// the entity worker when [INMOBILIARIA] ProcessFiles is "on":
//   Cobranza      an "INM_Cobros" request: each sheet row a payment applied
//                 to the pending instalments of its contract and of the
//                 contract collected with it, oldest due date first, one
//                 money movement per instalment touched
//   ListaPrecios  an "INM_Precio" request: the cash price of each unit still
//                 "Disponible" updated, units not yet known registered
//
// Each request is one unit of work: its rows and its outcome (70 done, 9
// failed, the answer in Last_Status_Info) land together. A payment row is
// converted and checked before anything of it is written, and works under
// a savepoint of its own, so a refused row changes nothing and the rows
// after it are still applied; a run that dies leaves the request at 10 with
// nothing applied, to be worked once more. Workbooks come through the one
// attachment road (common/KVX.AttachmentSheets.h).
//
// Thread safety: one object per queue run, on the entity worker's thread;
// the static conversions are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace dac {
class TVirtualTable;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TUnitOfWork;
class TRequest;
}  // namespace kvx::process

namespace kvx::addons {

// The queue types (Process_Type) the add-on works.
inline constexpr std::string_view kFeltruxCollections = "INM_Cobros";
inline constexpr std::string_view kFeltruxPriceLists = "INM_Precio";

// A unit named on a price list: the building before the first "-" ("" when
// there is none) and the apartment, at most 6 characters after it.
struct TFeltruxUnit {
  std::string building;
  std::string apartment;
};

class Taddon_feltrux_processFiles {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The collection requests, then the price-list requests, each queued at
  // 10; answers "OK" or the failed answers, each after a "|". A lost link or
  // a failed commit raises (the request stays queued).
  std::string Execute_Bulk();

  // Works request `vid` (see above) and answers its answer; "Error: No recs"
  // when it is gone or no longer queued.
  std::string Cobranza(const std::string& vid);
  std::string ListaPrecios(const std::string& vid);

  // --- the cell conversions (pure)
  // `Importe`: "," thousands dropped, "." decimals, rounded to four
  // decimals; "" (blanks aside) is 0; nullopt for a text that is no amount.
  static std::optional<Currency> AmountCell(std::string_view shown);
  // `Fecha`: a day as DateCellText reads it (process/KVX.CellLiteral.h).
  static std::optional<TDateTime> DateCell(std::string_view shown);
  // `Contrato`: a whole contract number above 0, read as an amount is.
  static std::optional<int64_t> ContractCell(std::string_view shown);
  // `Inmueble` split into building and apartment.
  static TFeltruxUnit UnitCell(std::string_view shown);
  // `Superficie`: the plain decimal before the first "m" ("85.5m2", blanks
  // around it aside), rounded to four decimals; 0 when there is no "m" or
  // no such number there ("85,5m2").
  static Currency AreaCell(std::string_view shown);
  // An amount as the answers write it: thousands separated, two decimals.
  static std::string AmountText(Currency value);

 private:
  // Applies the payment of the current record of `datasetExcel` to contract
  // `vId_Contrato`; answers "OK" or the refusal. `vId` takes no part.
  std::string AplicarPago(const std::string& vId, const std::string& vId_Contrato);
  // One money movement of `Importe` for instalment `Id` of contract
  // `Id_Contrato`, dated `paid`.
  void GrabaMovtoDinero(Currency Importe, const std::string& Id, const std::string& FormaPago, int NumRecibo,
                        const std::string& Id_Contrato, const std::string& Company, TDateTime paid);
  // The payments of the request's workbooks; the answer of the request.
  std::string CollectPayments(const process::TRequest& request, process::TUnitOfWork& work);
  std::string LoadPriceLists(const process::TRequest& request);
  std::string ApplyPriceRecord(const std::string& company);
  // The request's frame: locked, worked by `body` under a savepoint,
  // finished and committed.
  template <class Body>
  std::string WorkRequest(const std::string& vid, const char* reference, Body body);
  std::string Cell(std::string_view column) const;

  TKVXUserSession* FKVXUserSession = nullptr;
  dac::TVirtualTable* datasetExcel = nullptr;
  Currency vImporte_Total;
  std::string id_Group;
  std::string vId_Contrato;
  std::string vId_Contacto;
};

}  // namespace kvx::addons
