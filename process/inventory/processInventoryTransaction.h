// TProcessInventoryTransaction: the kardex posting (row 4 of the process
// table), queued inventory transactions into running quantities and value.
//
// Map: Execute_Bulk_v2 (every pending transaction by Number, all
// companies), Execute_Master_v2 (one transaction in one database
// transaction), Execute_Detail_v2 (one line's movement worked out against
// its entry's balances).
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
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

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

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inventory
