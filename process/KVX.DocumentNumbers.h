// The company's document counters: one `next_numbers` row per company
// (unique by `Company`), one column per numbered kind, each holding the
// last number given (Null: none given yet, read as 0). Every writer of the
// row takes its numbers here, processes and add-ons alike; the unit needs no
// header of an area.
//
// One statement form raises a counter: an INSERT of the company's row that,
// when the row is there, updates it instead (ON DUPLICATE KEY UPDATE). It
// takes the row's lock whether the row was there or not, so a second
// connection waits for it: two callers never get the same number, and none
// deadlock over a row both found missing (as a read followed by a write
// would). The number taken is handed back through the connection's
// LAST_INSERT_ID(expr), which no other connection can change: it is right
// even outside a transaction. Inside one, the lock holds until it ends, and
// a number of a unit of work that rolls back is given again.
//
// A counter's column is a constant of this unit, never an outside value.
// A failed statement raises as the caller's runner does (process/KVX.Statements.h);
// the runner must be built on a session (the new row's Id is its NewId10).
//
// Thread safety: through one session, on its thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvx::process {

class TStatements;

// A column of `next_numbers`. Only this unit's constants name one (the
// constructor runs at compile time), so no outside text reaches the
// statement as a column name.
class TDocumentCounter {
 public:
  consteval explicit TDocumentCounter(std::string_view column) : column_(column) {}
  std::string_view Column() const { return column_; }
  bool operator==(const TDocumentCounter&) const = default;

 private:
  std::string_view column_;
};

// The counters, by the column names stored rows carry (fixed: the front end
// numbers its documents from the same columns).
namespace counters {
inline constexpr TDocumentCounter kSalesQuotation{"Sales_Quotation"};
inline constexpr TDocumentCounter kSalesOrder{"Sales_Order"};
inline constexpr TDocumentCounter kSalesShipment{"Sales_Shipment"};
inline constexpr TDocumentCounter kSalesInvoice{"Sales_Invoice"};
inline constexpr TDocumentCounter kSalesCreditNote{"Sales_CreditNote"};
inline constexpr TDocumentCounter kPurchaseOrder{"Purchase_Order"};
inline constexpr TDocumentCounter kPurchaseReceipt{"Purchase_Receipt"};
inline constexpr TDocumentCounter kPurchaseInvoice{"Purchase_Invoice"};
inline constexpr TDocumentCounter kPurchaseCreditNote{"Purchase_CreditNote"};
inline constexpr TDocumentCounter kInventoryTransactions{"Inventory_Transactions"};
inline constexpr TDocumentCounter kTreasuryPayment{"Treasury_Payment"};
inline constexpr TDocumentCounter kTreasuryCollect{"Treasury_Collect"};
inline constexpr TDocumentCounter kSatPayments{"Sat_Payments"};
inline constexpr TDocumentCounter kRetentionPayments{"Sat_Cfdi_Retenciones_Pagos"};
}  // namespace counters

// The next number of `counter` of company `company`: the counter raised by
// one (a Null counter counts as 0), or the company's row made with the
// counter at 1 (its other counters Null). With `count`, a block of that many
// consecutive numbers: the counter raised by `count` at once and the first
// of them answered. A `count` below 1 is the caller's fault and raises
// kvx::EKVXError before anything is written.
int64_t NextDocumentNumber(const TStatements& db, const std::string& company, TDocumentCounter counter,
                           int64_t count = 1);

// A document that brings its own `number` (a folio): the counter is raised
// to it when lower and never lowered, so the numbers given later follow it;
// the company's row is made with the counter at `number` when missing.
void FollowDocumentNumber(const TStatements& db, const std::string& company, TDocumentCounter counter, int64_t number);

// The company's row under its lock (made, every counter Null, when
// missing), no number taken: for a caller that checks something under the
// lock before it takes one (two conversions of one company take turns, so
// the second meets the first's document). The counters keep their values.
void LockDocumentNumbers(const TStatements& db, const std::string& company);

}  // namespace kvx::process
