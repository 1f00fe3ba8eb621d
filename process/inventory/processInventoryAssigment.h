// TprocessInventoryAssigment: a shipment's, reception's or sales credit
// note's stock assignment (row 3 of the process table) and the shipment's
// amounts recomputed after it.
//
// Map: Execute_Bulk (the cycle's call: opens the pending shipments and
// receptions and assigns none), Execute (one document: the number, the
// transaction, the walk of its lines by kind), Check_Assigment_Stock,
// Shipment_Amounts (each line's rate, prices, subtotal and taxes, then the
// document's totals).
//
// What an assignment guarantees:
// - One database transaction per document: its transaction number,
//   transaction rows, split lines, written-back serials and customs data,
//   reservations, amounts and status land together. A refusal or failure
//   rolls all of it back and writes only the document's Status 9 and the
//   reason into Last_Status.
// - The items of the document are locked in id order, then the stock rows
//   it draws from: two workers never reserve one available quantity twice.
// - Ids, serial numbers and customs data enter statements as literals.
//
// Amounts are exact decimals (kvx::Currency) rounded half to even to N
// decimals, N the company parameter [PurchasesSales] Decimals (default 2; a
// value that is not a whole number gives 2; N above 4 keeps the four
// decimals of the money type; N outside -20..20 is refused).
//
// Thread safety: one object per caller, on the caller's thread and session.
#pragma once

#include <string>

#include "core/KVX.Currency.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inventory {

class TprocessInventoryAssigment {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Opens the pending (10) shipments and receptions of every company and
  // assigns none of them: "OK", or the database's answer when the
  // selection fails. Writes nothing.
  std::string Execute_Bulk();

  // Assigns document `CurrentId` when the database parameter [Inventory]
  // processStock is "on" (otherwise "OK" and nothing written): queues one
  // pending inventory transaction ("Out" for a shipment, "In" for a
  // reception or sales credit note) numbered from the company's counter.
  // - A shipment (SS) first passes Check_Assigment_Stock, then draws each
  //   line of a kept item from its stock rows (the row the line names, else
  //   the current rows of its warehouse by the item's Inventory_Control,
  //   those by declaration oldest declaration first): a line needing several
  //   rows is split into lines of the same Line, each piece gets a
  //   transaction line and is reserved on its row (unless [Inventory]
  //   ReservedSO is "on"), the row's serial and customs data are written
  //   onto the document line; then Shipment_Amounts. Status 12.
  // - A reception (PR) gets one transaction line per line of a kept item of
  //   positive quantity, numbered by the line's position; serial and customs
  //   data from the line as the item's control asks. Status 12.
  // - A sales credit note (SC) gets one transaction line per line of an item
  //   kept by declaration ("PED"), its customs data from the item's stock
  //   rows of the warehouse, written onto the line as well. Status 10.
  // Answers "OK" when assigned, and also when it refused the document (9,
  // the reason in Last_Status): the stock check's message, "Error: Producto
  // <item> sin Pedimentos Ln.<line>", or "Error: Existencia insuficiente
  // Ln.<line> Item_Id:<item> Faltante=<quantity>" when the rows do not
  // cover a line. Answers "Error: INV-ASSIGN<number> ..." with "(DAT)",
  // "(DBs)" or "(SYS)" and the reason when a step fails (a document of
  // another kind or without warehouse, a line without item, an item of an
  // unknown control, a failed statement), the document then at 9 with that
  // answer ("Error: Updating error status" when even that fails). A lost
  // link is no failure of the document: it is raised
  // (dac::EDBConnectionError, its text opening with "(DBs)"), the document
  // left at 10 with nothing written.
  std::string Execute(const std::string& CurrentId);

  // "OK" when every line of shipment `CurrentId` fits into the stock it
  // would draw from (lines of one item added up, against the available
  // Ending_Inventory - Reserved_Quantity; "NOTINV" items pass; always "OK"
  // with [Inventory] ReservedSO "on"), else "Stock Error Ln:<line>
  // Item_Id:<item> Inventory Stock= <available> Quantity required=<quantity
  // of the item so far>", or "Can not open purchases master", "Can not open
  // purchases detail", "Can not open items", "No Item_ID Stock Error
  // Ln:<line>". Writes nothing; raises only a lost link.
  std::string Check_Assigment_Stock(const std::string& CurrentId);

  // Recomputes every line of document `Purchases_Sales_Id`, in order of
  // Line, then its totals, inside the caller's unit of work:
  // - the line's BaseItem_Currency_Id ("MXN" when empty) and its rate of
  //   the document's day for the line's company (1 for a local currency, a
  //   currency without `currencies` row, or no rate above 0);
  // - Local_Unit_Cost_Price = base price x rate, Document_Unit_Cost_Price =
  //   that / the document's Currency_Exchange (unless 0), Document_Subtotal
  //   = Quantity x that;
  // - the two sales taxes, IEPS on the taxable base, IVA on the base plus
  //   the line's IEPS, and the two retentions on the base, each at the
  //   `taxes` row's Percentage (a percentage: 16 is 16 %); a slot whose tax
  //   is not found (or, for sales taxes, neither IEPS nor IVA) keeps its
  //   amount. The taxable base is the subtotal less the document's
  //   Discount_Percentage, so taxes fall on the amount after discounts;
  // - the line's tax sums and Document_Total_Amount (subtotal + taxes -
  //   retentions); then the document's Total_Subtotal, Total_Discount
  //   (subtotal sum x discount percentage), Total_Tax_Sales,
  //   Total_Tax_Retentions and Total_Amount (line totals less the discount).
  // Every amount is rounded to N. Raises EKVXError ("(DAT)..." for a bad N,
  // "(DBs)..." for a failed statement).
  void Shipment_Amounts(const std::string& Purchases_Sales_Id);

  // numerator / denominator (in units; denominator not 0) rounded half to
  // even to `decimals` (-20 to 20; from 4 up to the money type's four).
  // Raises EKVXError "(DAT)..." outside that range and std::overflow_error
  // beyond the money type.
  static Currency RoundTo(__int128 numerator, __int128 denominator, int decimals);

 private:
  // Execute's work inside its database transaction; `context` follows the
  // line being handled, for the error answer.
  std::string Assign(const std::string& CurrentId, std::string& context);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inventory
