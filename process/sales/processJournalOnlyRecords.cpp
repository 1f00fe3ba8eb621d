/*
 * Posts the ledger journal of records that need no payment or collection record: quotations, sales
 * orders and fixed-asset depreciation entries. Execute_Bulk selects ids and Execute takes them one
 * at a time under RunLockedRecord, where Steps looks up the company's script and calls the journal
 * engine. For sales orders Execute then runs the hooks from DocumentInventorySteps, the same ones
 * the document processes use. A failure text returned from the locked callback discards the work,
 * and nullopt keeps it. The session must be set before either entry point is called.
 */
#include "process/sales/processJournalOnlyRecords.h"

#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LockedRecord.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.Statements.h"
#include "process/journals/processGLCreateJournals.h"
#include "process/sales/processDocumentStatuses.h"

namespace kvx::process::sales {

struct TJournalOnlyMember {
  const char* reference;  // class name, selection reference
  const char* table;      // the records' table
  const char* type;       // purchases_sales_master.Type_Code; "" for fixed assets
  const char* script;     // journals_config.Type_Code and JournalScriptCode
  // Also decides which selection Execute_Bulk builds and whether Execute compares Type_Code and
  // reads the exchange rate.
  bool document;          // a document: no script is 70 "OK", exchange rate 0 stored as 1
  bool inventory;         // commits its stock after 70
  // Read by Execute alone; the bulk selection takes records at 10 whatever this says.
  bool journal_only;      // a record at 12 (journal only) posts as one at 10 does
};

namespace {

using S = TSalesDocumentStatus;
using fields::Text;
using fields::Whole;

constexpr char kSavepoint[] = "journal_only";
constexpr char kPerPass[] = "100";

const TJournalOnlyMember kSalesQuotations{"TprocessSalesQuotation", "purchases_sales_master", "SQ", "SalesQuotation",
                                          true, false, true};
// The one row with the inventory flag set, so the stock hooks in Execute run for sales orders
// alone.
const TJournalOnlyMember kSalesOrders{"TProcessSalesOrders", "purchases_sales_master", "SO", "SalesOrder", true, true,
                                      true};
const TJournalOnlyMember kPurchasesQuotations{"TprocessPurchasesQuotation", "purchases_sales_master", "PQ",
                                              "PurchasesQuotation", true, false, true};
// The empty type is not compared with anything, because `document` is false. A missing script is a
// failure for these entries, not an "OK".
const TJournalOnlyMember kFixedAssets{"TProcessFixedAssetsItems", "fixed_assets_depreciation_amortization", "",
                                      "FixedAssetsDepreciation", false, false, false};
// The depreciation entries the ledger posts; other types are kept apart.
constexpr char kPostedDepreciation[] = "LRA";

}  // namespace

// Has no inventory flag, unlike its namesake in the document processes: here the member row
// decides, whichever way Steps reached 70.
struct TProcessJournalOnlyRecords::TOutcome {
  int status = StatusValue(S::Failed);
  std::string text;
};

TprocessSalesQuotation::TprocessSalesQuotation() : TProcessJournalOnlyRecords(kSalesQuotations) {}
TProcessSalesOrders::TProcessSalesOrders() : TProcessJournalOnlyRecords(kSalesOrders) {}
TprocessPurchasesQuotation::TprocessPurchasesQuotation() : TProcessJournalOnlyRecords(kPurchasesQuotations) {}
TProcessFixedAssetsItems::TProcessFixedAssetsItems() : TProcessJournalOnlyRecords(kFixedAssets) {}

std::string TProcessJournalOnlyRecords::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string released = SQLLiteral(S::Released);
  // Depreciation entries dated after LedgerNow wait for a later pass, and [Id] settles the order
  // of equal dates where the limit cuts. The date and type conditions belong to this selection
  // alone: for these entries Execute checks just the status.
  const std::string sql =
      member_.document
          ? "SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Type_Code]=" + SQLLiteral(member_.type) +
                " AND [Status]=" + released + " ORDER BY [Number] LIMIT " + kPerPass
          : "SELECT [Id] FROM *database*.[fixed_assets_depreciation_amortization] WHERE [Status]=" + released +
                " AND [Depreciation_Amortization_Type]=" + SQLLiteral(kPostedDepreciation) +
                " AND [Date]<=" + SQLDateTimeLiteral(LedgerNow(s)) + " ORDER BY [Date], [Id] LIMIT " + kPerPass;
  std::vector<std::string> ids;
  const std::string answer =
      StatementsAnswer([&] { ids = TStatements(s, member_.reference, TAnswerForm::Plain).SelectIds(sql); });
  // On a failed selection the pass ends with a log entry, since there is no record on which to
  // store the reason.
  if (!IsExactlyOk(answer)) {
    eventlog::Log(std::string(member_.reference) + " " + s.EntityId() + ": records not selected: " + answer, "Err");
    return "";
  }
  // One record's failure does not stop the loop: Execute answers "" for it and the next id
  // follows.
  for (const std::string& id : ids) Execute(id);
  return "";
}

std::string TProcessJournalOnlyRecords::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  // Table and document flag come from the member row, so the same frame locks either a sales
  // document or a depreciation entry.
  const TLockedRecordFrame frame{member_.table,     kSavepoint, member_.reference,
                                 Name,              "record",   member_.document,
                                 StatusValue(S::Failed)};
  RunLockedRecord(s, frame, CurrentId, [&](dac::TUniQuery& record) -> std::optional<std::string> {
    const int64_t status = Whole(record, "Status");
    const bool posts = status == StatusValue(S::Released) ||
                       (member_.journal_only && status == StatusValue(S::JournalOnly));
    // The `document` test stands first so that Type_Code is not read from a depreciation row. A
    // record that fails either check is left unwritten.
    if (!posts || (member_.document && Text(record, "Type_Code") != member_.type)) return std::nullopt;
    TOutcome outcome;
    try {
      // Only a rate that is 0 (or Null) means "none": a rate below 1
      // (JPY against the peso, say) is a rate.
      const TStatements db(s, member_.reference, TAnswerForm::Plain);
      const std::string where = "[Id]=" + SQLLiteral(Text(record, "Id"));
      // Depreciation rows skip this, and the field is not read from them. For documents it
      // precedes Steps, whose engine is handed the id and not this row.
      if (member_.document && fields::Amount(record, "Currency_Exchange").IsZero())
        db.Execute(SQLUpdateStatement(member_.table, {{"Currency_Exchange", "1"}}, where));
      outcome = Steps(record);
      if (IsError(outcome.text)) outcome.status = StatusValue(S::Failed);
      if (outcome.status != StatusValue(S::Failed)) {
        // The status goes in before the stock hooks run; a hook that fails takes this update back
        // with it.
        db.Execute(SQLUpdateStatement(
            member_.table, {{"Status", SQLLiteral(outcome.status)}, {"Last_Status", SQLLiteral(outcome.text)}}, where));
        if (member_.inventory) {
          // The hooks run inside the conditions of this chain, so their order is the order of the
          // branches. The second is reached only if the first is installed and answered exactly
          // "OK"; a missing first hook therefore leaves both undone and just sets the note.
          const sales::TDocumentInventorySteps& steps = sales::DocumentInventorySteps();
          std::string note;
          if (!steps.Fill_Purchases_Sales_Inventory) {
            note = " (TProcessInventoryPS.Fill_Purchases_Sales_Inventory no disponible)";
          } else if (const std::string a = steps.Fill_Purchases_Sales_Inventory(s, CurrentId); !IsExactlyOk(a)) {
            // A failed statement's answer without the statement.
            outcome = {StatusValue(S::Failed),
                       "Error: Inventory:Fill_Purchases_Sales_Inventory:" + std::string(WithoutStatement(a))};
          } else if (!steps.CreatePSI_To_InventoryTransactions) {
            note = " (TProcessInventoryPS.CreatePSI_To_InventoryTransactions no disponible)";
          } else if (const std::string b = steps.CreatePSI_To_InventoryTransactions(s, CurrentId); !IsExactlyOk(b)) {
            outcome = {StatusValue(S::Failed),
                       "Error: Inventory:CreatePSI_To_InventoryTransactions:" + std::string(WithoutStatement(b))};
          }
          // Writes Last_Status a second time, now with the note: an order without a script ends as
          // "OK (... no disponible)", one with a journal as "Post Journals:OK (... no
          // disponible)".
          if (!note.empty() && outcome.status != StatusValue(S::Failed)) {
            db.Execute(SQLUpdateStatement(member_.table, {{"Last_Status", SQLLiteral(outcome.text + note)}}, where));
          }
        }
      }
    } catch (const dac::EDBConnectionError&) {
      // The record waits for the next pass (the frame raises it on).
      throw;
    } catch (const EKVXError& e) {
      // Replaces an outcome that may already be stored as 70, so an exception from a stock hook
      // also undoes the journal.
      outcome = {StatusValue(S::Failed), "Error: except " + FailureMessage(e)};
    }
    if (outcome.status == StatusValue(S::Failed)) return outcome.text;
    // Success and "nothing to do" leave the same way; the difference is in what was written
    // before.
    return std::nullopt;
  });
  return "";
}

// Makes one decision and at most one journal, and writes no status itself: Execute stores the
// result. The lookup needs script and company to match, so a script set up for another company
// does not count.
TProcessJournalOnlyRecords::TOutcome TProcessJournalOnlyRecords::Steps(dac::TDataSet& record) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string company = Text(record, "Company");
  dac::TUniQuery q;
  TStatements(s, Name, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[journals_config] WHERE [Type_Code]=" + SQLLiteral(member_.script) +
                     " AND [Company]=" + SQLLiteral(company));
  if (q.IsEmpty()) {
    // No journal is made, yet 70 counts as success, so a sales order still goes on to its stock
    // hooks.
    if (member_.document) return {StatusValue(S::Posted), "OK"};
    return {StatusValue(S::Failed),
            std::string("Post Journals:Error: No existe configuración - journals_config ") + member_.script + " " +
                company};
  }
  journals::TProcessGLCreateJournals engine;
  engine.SetKVXUserSession(&s);
  // Must be set before Create_Journals, which is not given the script as an argument.
  engine.JournalScriptCode = member_.script;
  const std::string posted = engine.Create_Journals(Text(record, "Id"), company, false, "");
  // The engine's answer is kept in both cases: "OK" gives 70 with "Post Journals:OK", while an
  // answer IsOk rejects gives 9 with that answer as the reason.
  return {StatusValue(IsOk(posted) ? S::Posted : S::Failed), "Post Journals:" + posted};
}

}  // namespace kvx::process::sales
