// The processes that post one journal per released record and nothing
// else of treasury: sales quotations ("SQ", row 5), sales orders ("SO",
// row 6), purchase quotations ("PQ", row 11) of `purchases_sales_master`,
// and the fixed assets' depreciation and amortization entries
// (`fixed_assets_depreciation_amortization`, row 37). Each is a row of the
// member table in the .cpp; the classes below only name their row.
//
// Statuses (process/KVX.Status.SourceDocuments.h): a record at 10 (a
// document also at 12, journal only) gets the journal of its company's
// script ("SalesQuotation", "SalesOrder", "PurchasesQuotation",
// "FixedAssetsDepreciation") and ends at 70 with "Post Journals:<answer>",
// or 9 when it failed. A document without a
// script row ends at 70 with "OK"; a fixed-asset entry without one at 9
// with the reason. Documents are taken lowest `Number` first; fixed-asset
// entries of type "LRA" whose `Date` has come (the ledger's now,
// process/KVX.LocalTime.h), oldest first; 100 per cycle.
// A document's `Currency_Exchange` of 0 (or Null) is stored as 1.
// A sales order at 70 commits its stock through the installed inventory
// step (processDocumentStatuses.h: DocumentInventorySteps); not installed,
// its `Last_Status` names the step ("… no disponible").
//
// What the processes guarantee: one record, one transaction (exchange
// rate, journal, inventory step, status); a failed step rolls it all back
// and writes 9 with the reason; a lost link is no step's failure: the pass
// ends and the record waits at its status for the next one. Values enter
// statements as literals.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace dac {
class TDataSet;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::sales {

struct TJournalOnlyMember;

class TProcessJournalOnlyRecords {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The reference the statements of one record carry (empty from the
  // entity worker).
  std::string Name;

  // At most 100 of the member's records at 10, each through Execute.
  // Answers ""; raises only a lost link (dac::EDBConnectionError), the
  // record it met left as it was (a selection that cannot be opened is
  // logged).
  std::string Execute_Bulk();

  // The journal step of record `CurrentId`, at 10 (a document also at 12:
  // Execute_Bulk takes only 10, a caller may pass a document at 12). A
  // record that cannot be read, is not there, is not the member's or is at
  // another status is left as it is. Answers ""; raises a lost link.
  std::string Execute(const std::string& CurrentId);

 protected:
  explicit TProcessJournalOnlyRecords(const TJournalOnlyMember& member) : member_(member) {}

 private:
  struct TOutcome;
  TOutcome Steps(dac::TDataSet& record);

  const TJournalOnlyMember& member_;
  TKVXUserSession* FKVXUserSession = nullptr;
};

class TprocessSalesQuotation : public TProcessJournalOnlyRecords {
 public:
  TprocessSalesQuotation();
};
class TProcessSalesOrders : public TProcessJournalOnlyRecords {
 public:
  TProcessSalesOrders();
};
class TprocessPurchasesQuotation : public TProcessJournalOnlyRecords {
 public:
  TprocessPurchasesQuotation();
};
class TProcessFixedAssetsItems : public TProcessJournalOnlyRecords {
 public:
  TProcessFixedAssetsItems();
};

}  // namespace kvx::process::sales
