// TprocessInventoryAssigment: a shipment's, reception's or sales credit
// note's stock assignment (row 3 of the process table) and the shipment's
// amounts recomputed after it.
//
// Map: Execute_Bulk (the cycle's call: opens the pending shipments and
// receptions and assigns none), Shipment_Amounts (each line's rate, prices,
// subtotal and taxes, then the document's totals).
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
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inventory
