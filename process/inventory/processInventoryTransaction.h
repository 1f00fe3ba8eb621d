// TProcessInventoryTransaction: the kardex posting (row 4 of the process
// table), queued inventory transactions into running quantities and value.
//
// Map: Execute_Bulk_v2 (every pending transaction by Number, all
// companies), Execute_Master_v2 (one transaction in one database
// transaction), Execute_Detail_v2 (one line's movement worked out against
// its entry's balances). The stock-row posting (Execute_Bulk, Execute,
// Check_Stock) lives in processInventoryTransaction.Stock.cpp.
//
// What the posting guarantees:
// - A transaction is posted whole or not at all: its kardex entries,
//   movement rows, the marks 70/71 of the entries' last rows, the items'
//   costs and its own Status 70 land in one database transaction. A failure
//   rolls all of it back and raises; the next run posts it once.
// - A transaction with a line whose Action is not "In", "Out", "Cost",
//   "Ordered" or "Committed" is refused whole: Status 9, the line and the
//   action in Last_Status, nothing posted; the run goes on with the next.
// - Costing is the moving weighted average of each entry: an "In" adds its
//   quantity and value, an "Out" takes quantity x the entry's average
//   (rounded half to even to four decimals); the average is on-hand value /
//   on hand truncated to two decimals, and the residue stays on the
//   movement row (the entry's value is 0 whenever on hand is 0). Stock may
//   go negative: the kardex records what documents did.
// - An item's Average_Cost follows every line posted for it; Last_Cost only
//   an "In" line of positive quantity (value / quantity, truncated to two
//   decimals). An item without an `items` row is kept per warehouse and
//   item, and nothing of it is costed.
// - Several workers may post one queue: the header is claimed under a row
//   lock and its status checked again, each entry is created or locked
//   before its last row is read (entries in key order, then items in id
//   order), so each transaction is posted once and the balances come out as
//   one worker's would.
// - Ids and values enter statements as literals.
//
// The stock-row posting (Execute_Bulk, Execute) reads the same queue as
// transactions shaped by the inventory assignment: a direction from the
// header's Type_Code ("In"/"AP" in, "Out"/"AR" out, "Transfer" out of
// Warehouse_Id at 10 and into Warehouse_Id_Destination at 11, anything else
// out), lines without Action that name a stock row or identify it by the
// item's Inventory_Control. It guarantees:
// - One database transaction per posted transaction (per leg of a
//   transfer): the stock rows, valuation rows, items' costs and the new
//   status land together. Any refusal or failure rolls all of it back and
//   writes only Status 9 and the reason into Last_Status.
// - The items of a transaction are locked in id order before any stock or
//   valuation row is read, and those rows are read under lock: two workers
//   never fork a chain.
// - Valuation is the moving average of the item over all its warehouses;
//   an empty CostMethod means "average", any other refuses the transaction.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>
#include <utility>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inventory {

class TProcessInventoryTransaction {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Posts every transaction at Status 10 or 11, by ascending Number. Answers
  // "OK", or "|" and the answer of each refused transaction. Raises when a
  // transaction's posting fails (after its rollback); the transactions after
  // it wait for the next run.
  std::string Execute_Bulk_v2();
  // Posts transaction `AInvTransMasterId`: "OK" (now 70, or it was no longer
  // pending), or the refusal text (now 9). Raises when a statement fails,
  // leaving the transaction as it was.
  std::string Execute_Master_v2(const std::string& AInvTransMasterId);

  // The valuation method of the stock-row posting; "" (the default) and
  // "average" keep the moving average, any other value refuses.
  void SetCostMethod(std::string method) { FCostMethod = std::move(method); }
  const std::string& CostMethod() const { return FCostMethod; }

  // Posts every transaction at Status 10 or 11 into the stock rows, by
  // ascending Number, one leg of a transfer per call. Answers "OK", or "|"
  // and the answer of each transaction that did not answer "OK". Never
  // raises for a transaction's own failure.
  std::string Execute_Bulk();
  // Posts transaction `CurrentId` into the stock rows: "OK" when posted
  // (70, or 11 after a transfer's issuing leg), when it was no longer
  // pending, or when the stock check refused it (9, the check's answer in
  // Last_Status; with [Inventory] processStock "on", outgoing only). A
  // refused or failed transaction answers "Error: INV-TRANS..." with
  // "(DAT)", "(DBs)" or "(SYS)" and the reason, is left at 9 with that
  // answer, and nothing else of it is written ("Error: Updating error
  // status" when even that fails). A lost link is raised
  // (dac::EDBConnectionError): the transaction stays pending.
  std::string Execute(const std::string& CurrentId);
  // "OK" when every line of transaction `CurrentId` fits into its stock row
  // (lines drawing on one row added up, against its Ending_Inventory;
  // "NOTINV" items pass), else "INV-TRANS No.<n> Ln.<l>Quantity = <q>
  // Available Stock = <a>" for the first line that does not fit, or "Can not
  // Open inventory_transactions", "Can not open inventory_transactions_detail",
  // "Can not open items", "Item Id is null". Writes nothing; never raises.
  std::string Check_Stock(const std::string& CurrentId);

 private:
  // Execute's work inside its database transaction: "OK" or raises;
  // `context` follows the line being posted, for the error answer.
  std::string PostStock(const std::string& CurrentId, std::string& context);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::string FCostMethod;
};

}  // namespace kvx::process::inventory
