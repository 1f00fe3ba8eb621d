// The document processes of one design: shipments ("SS", row 7), purchase
// orders ("PO", row 12), receptions ("PR", row 13) and purchase invoices
// and credit notes ("PI", "PC", row 14) of `purchases_sales_master` carried
// through their statuses. Each member is a row of one table (the member
// table in the .cpp: selection, journal script, record type, the outcome of
// a journal-only document without script, reversal texts, inventory step);
// the classes below only name their row.
//
// Document statuses (process/KVX.Status.SourceDocuments.h), the outcome in
// Status and the step answers in Last_Status:
//   10 journal (when the company has a script), then the payment or
//      collection record -> 72 ("Post Journals:<answer> Create
//      Treasury:<answer>"), 9 when a step failed
//   11 no step of these processes -> 9 with the reason
//   12 journal only -> 70; without a script row shipments end at 70 "OK",
//      the purchase members at 9 with the reason
//   15 reversal journal -> 75 with the member's text, or 9
//   71 record only -> 72 or 9
// After 70 or 72 the document's inventory step runs (shipments, orders and
// receptions rebuild their inventory rows, then queue the transaction;
// purchase invoices queue the transaction only). A reversal runs none.
// A `Currency_Exchange` of 0 (or Null) is stored as 1 whatever the outcome.
//
// What the processes guarantee:
// - One document, one transaction: the exchange rate, the journal, the
//   record, the inventory step and the status land whole. A failed step
//   (an inventory step too) rolls all of it back and then writes 9 with the
//   reason (and the exchange rate of 1). A lost link is no step's failure:
//   the pass ends and the document waits at its status for the next one.
// - An inventory step that is not installed is named in Last_Status
//   ("… no disponible") and the outcome is kept: no stock is claimed moved.
// - Values enter statements as literals.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <functional>
#include <string>

namespace dac {
class TDataSet;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::sales {

// The inventory step of a moved document, installed once before the
// workers start by the inventory subsystem (a test installs its own). Each
// answers "OK" when it did its work or had none to do, anything else is the
// reason it failed; it may raise, and raises a lost link
// (dac::EDBConnectionError) rather than answer it. It runs inside the
// document's transaction and leaves that transaction to the caller.
struct TDocumentInventorySteps {
  std::function<std::string(TKVXUserSession&, const std::string& id)> Fill_Purchases_Sales_Inventory;
  std::function<std::string(TKVXUserSession&, const std::string& id)> CreatePSI_To_InventoryTransactions;
};
TDocumentInventorySteps& DocumentInventorySteps();

struct TDocumentMember;

class TProcessDocumentStatuses {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The reference the statements of one document carry (empty from the
  // entity worker).
  std::string Name;

  // At most 100 of the member's documents at 10, 11, 12, 15 or 71, lowest
  // Number first, each through Execute. Answers "": the outcomes are in the
  // documents. Raises only a lost link (dac::EDBConnectionError), the
  // document it met left as it was; a selection that cannot be opened is
  // logged.
  std::string Execute_Bulk();

  // The status step of document `CurrentId` (see above). A document that
  // cannot be read, is not there, is not the member's or has moved on is
  // left as it is. Answers ""; raises a lost link.
  std::string Execute(const std::string& CurrentId);

 protected:
  explicit TProcessDocumentStatuses(const TDocumentMember& member) : member_(member) {}

 private:
  struct TOutcome;
  TOutcome Steps(dac::TDataSet& document);
  std::string InventoryStep(const std::string& id);

  const TDocumentMember& member_;
  TKVXUserSession* FKVXUserSession = nullptr;
};

class TProcessSalesShipments : public TProcessDocumentStatuses {
 public:
  TProcessSalesShipments();
};
class TProcessPurchasesOrders : public TProcessDocumentStatuses {
 public:
  TProcessPurchasesOrders();
};
class TProcessPurchasesReceptions : public TProcessDocumentStatuses {
 public:
  TProcessPurchasesReceptions();
};
class TProcessPurchasesInvoices : public TProcessDocumentStatuses {
 public:
  TProcessPurchasesInvoices();
};

}  // namespace kvx::process::sales
