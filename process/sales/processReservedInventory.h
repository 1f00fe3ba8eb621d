// Stock set aside for sales orders: every sales order ("SO") at 10 reserves
// the quantity of each of its lines on the stock row the line names
// (inventory_stock.Reserved_Quantity, with the order in Purchases_sales_Id)
// when what the row has free (Ending_Inventory less Reserved_Quantity)
// covers it. Entities switch it on with the database parameter [Inventory]
// ReservedSO "on"; the sales-order process (which commits stock through the
// inventory transactions) is then meant to be switched off.
//
// Outcomes in the order's Status and Last_Status:
//   70 "OK"   every line with a stock row reserved (lines without one pass)
//   9  the first line that could not be reserved, with its place
//      ("… INV-TRANS No.<order> Ln.<line>"), or the error that stopped the
//      work ("Error: <place> (DAT)…", "(DBs)…", "(SYS)…")
//
// What the process guarantees:
// - One order, one transaction: all its lines reserved and 70, or none and
//   9 with the reason. An order is read under its lock and only while it is
//   still a sales order at 10, so no order is reserved twice.
// - A lost link, or a commit that fails, is no failure of the order: its
//   reservations and outcome are undone together and it waits at 10 for
//   the next pass.
// - Each reservation is one conditional update that checks, in the same
//   statement, that the row is usable and covers the quantity.
// - Values enter statements as literals.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::sales {

class TprocessReservedInventory {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Every sales order at 10, lowest Number first, through Execute. Answers
  // "OK" when each answered "OK…", else "|" and each other answer in turn.
  // A selection that cannot be opened answers its error. A lost link is
  // raised (dac::EDBConnectionError), ending the pass.
  std::string Execute_Bulk();

  // The order `CurrentId`: answers "OK" once its outcome is written (a line
  // that could not be reserved included), "OK" with nothing done for an
  // order that is not a sales order at 10, the error when even the
  // outcome could not be written ("Error: Updating error status"), or
  // "Error: <place> (DBs)…" when the commit failed (the order still at 10).
  // Raises a lost link, the order left at 10.
  std::string Execute(const std::string& CurrentId);

 private:
  void WriteFailure(const std::string& id, const std::string& text, std::string& answer);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::sales
