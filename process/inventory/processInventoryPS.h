// TProcessInventoryPS: a sales or purchase document's stock movements. No
// queue of its own: the document processes create one around a document they
// move (sales orders, shipments, purchase orders, receptions, purchase
// invoices) and direct callers use its line-splitting operations.
//
// Map: Validate_Purchases_Sales_Detail (can the lines be inventoried),
// Fill_Purchases_Sales_Inventory (the document's `purchases_sales_inventory`
// rows rebuilt), CreatePSI_To_InventoryTransactions (those rows queued as
// one inventory transaction for the kardex posting); Split_Identification
// (one line per serial number) and Split_SS (a shipment's lines spread over
// the stock batches on hand) with their helpers; the copies of a line and
// of a document's inventory rows.
//
// What the operations guarantee:
// - Each writing operation is one unit of work (a transaction, or a
//   savepoint inside the caller's): it lands whole, or, on an error answer
//   or an exception, leaves the document and the queue as they were.
// - The transaction step queues only what the document's earlier
//   transactions of the same kind have not carried yet (per action,
//   warehouse, item, batch and serial), so a document handled again moves
//   its stock once: no difference, no transaction and no number taken.
// - Numbers come from `next_numbers.Inventory_Transactions` of the company,
//   raised under the row's lock: concurrent callers never share one.
// - Ids and values enter statements as literals.
//
// Thread safety: one object per caller, on the caller's thread and session.
#pragma once

#include <string>
#include <string_view>

#include "core/KVX.Currency.h"

namespace dac {
class TUniQuery;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inventory {

class TProcessInventoryPS {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Checks document `Purchases_sales_Id`'s lines: every item exists, and an
  // inventoried item of a purchase order (PO) or reception (PR) has its
  // warehouse and inventory account for that kind. Answers "OK" or the
  // error text naming the lines ("Error: Productos no dados de alta de la(s)
  // línea(s): 1, 3, "). Writes nothing. Raises only a lost link
  // (dac::EDBConnectionError), which ends the caller's pass, not its
  // document.
  std::string Validate_Purchases_Sales_Detail(const std::string& Purchases_sales_Id);

  // Validates, then replaces the document's `purchases_sales_inventory` rows
  // by one row per line of a kept item (kardex types 0 to 3): PO "Ordered",
  // PR "In", SO "Committed", SS "Out" in the document's warehouse, the value
  // in local currency. Answers "OK", the validation's answer (the old rows
  // stay), or "Error: " and the reason of a failed step (nothing changed);
  // a lost link is raised.
  std::string Fill_Purchases_Sales_Inventory(const std::string& Purchases_sales_Id);

  // Queues the document's inventory rows, less what its earlier transactions
  // of that kind carried, as one pending inventory transaction numbered from
  // the company's counter: a key carried before goes as one line of its
  // difference, a key no longer there gives its quantity back. The date is
  // the document's when the company parameter [processInventoryTransaction]
  // UsePurchasesSales_DateTime (of the parameters the caller loaded) is
  // true, else now. Answers "OK" (written, or nothing left to queue),
  // " No record found purchases_sales_master <id>", "Can not Open
  // datasetPS_Inventory <id>" or, for a document without rows and without
  // earlier transactions, " No record found datasetPS_Inventory <id>"
  // (nothing written). Raises when a statement fails, leaving nothing
  // written and no number taken.
  std::string CreatePSI_To_InventoryTransactions(const std::string& PS_Id);

  // Gives each serial number of a line's comma-separated `Identification`
  // a line of its own of quantity 1 (the line keeps the first, clones take
  // the next line numbers). A line whose serial count differs from its
  // quantity answers "Error: La cantidad no coincide con los números de serie
  // registrados Línea: <Line>". Answers "OK" or an error text (any failure
  // too, as "Error: " and its reason, but a lost link, which is raised); on
  // an error nothing is changed.
  std::string Split_Identification(const std::string& Purchases_sales_Id);
  // The number of commas in `Identification`.
  static int CountIdentificationValue(const std::string& Identification);
  // The piece of the comma-separated list after `Position` commas (the last
  // piece trimmed, and repeated for positions past it); "" for a negative
  // position.
  static std::string Identification_number(const std::string& Identification, int Position);
  // Copies detail line `Source_Detail_Id` into a new line (new Id, Status 0
  // when the table has it, every other column as the source's) and answers
  // the new Id. Raises when the source line is not there or a statement
  // fails.
  std::string Clone_purchases_sales_detail(const std::string& Source_Detail_Id);

  // Checks the stock (Validatestock), then spreads each line of a kept item
  // over the kardex entries of the item in the document's company and
  // warehouse with stock on hand, oldest first: the line takes the first
  // entry's batch and serial, clones take the next ones; what a line takes
  // is no longer there for the next lines. Answers "OK", the check's error,
  // "Error: No seencontraron suficientes lotes para al inventario línea:
  // <Line>" when the entries run out, or "Error: " and a failure's reason (a
  // lost link is raised); on any error nothing is changed.
  std::string Split_SS(const std::string& Purchases_sales_Id);
  // Answers "OK", or "Error: Cantidad insuficiente para la línea : <Line>"
  // for the first line of an item with an inventory control (not "NOTINV")
  // whose quantity exceeds the stock of its item in the document's company
  // and warehouse (each line against the whole stock). Raises when a
  // statement fails.
  std::string Validatestock(const std::string& Purchases_sales_Id);
  // The stock on hand of item `Item_id` in warehouse `WareHouse_Id` of
  // company `Company`: the sum over its kardex entries, 0 without any.
  // Raises when the statement fails.
  Currency CheckKardexStock(const std::string& Company, const std::string& Item_id, const std::string& WareHouse_Id);

  // Copies document `SourcePO_Id`'s inventory rows to document
  // `TargetPO_Id` (new Id, Status 0, Purchases_Inventory_Id the source
  // row's Id, the rest as the source's) beside the rows the target has.
  // Answers ""; raises when a statement fails, copying nothing.
  std::string ClonePO_InventoryTransactions(const std::string& SourcePO_Id, const std::string& TargetPO_Id);

 private:
  // The statements of operation `op` (its name is their reference): Open
  // and Exec raise EKVXError with the database's answer when one fails.
  void Open(dac::TUniQuery& q, const std::string& sql, std::string_view op);
  void Exec(const std::string& sql, std::string_view op);
  // Before a unit of work of its own: read committed, so rows read after a
  // lock are the newest (a caller's open transaction keeps its level).
  void ReadCommittedUnlessNested();

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inventory
