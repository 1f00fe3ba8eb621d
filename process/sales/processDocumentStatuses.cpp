/*
 * Moves sales and purchase documents on from their current status, with one engine shared by four
 * process classes that differ in their TDocumentMember row alone. Execute_Bulk collects ids
 * without a lock and hands them to Execute, which checks the row again inside RunLockedRecord
 * before it acts. Steps then runs the journal and treasury engines and reports a TOutcome; Execute
 * stores it and, when asked, calls InventoryStep. A text returned from the locked callback means
 * failure, while nullopt keeps whatever was written. SetKVXUserSession has to come first, because
 * both entry points dereference the session at once.
 */
#include "process/sales/processDocumentStatuses.h"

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
#include "process/KVX.Statements.h"
#include "process/journals/processGLCreateJournals.h"
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"

namespace kvx::process::sales {

// One row per process. The texts are read by the front end's users: fixed.
struct TDocumentMember {
  const char* reference;        // class name, selection reference
  // Paired with `scripts` by position: the type in slot 1 is posted with the script in slot 1, so
  // both arrays must be changed together.
  const char* types[2];         // Type_Code served ("" unused)
  const char* scripts[2];       // the journal script of each type
  const char* record_type;      // TypeCode of the payment or collection record
  bool journal_only_unscripted_ok;  // 12 without a script row: 70 "OK"
  const char* reversal_ok;      // "" : "Cancel: " and the engine's answer
  const char* reversal_failed;  // "" : "Post Cancel Journals Error: " and the answer
  bool fill_inventory;          // rebuild the inventory rows before the transaction
};

namespace {

using S = TSalesDocumentStatus;
using fields::Text;
using fields::Whole;

constexpr char kSavepoint[] = "document_status";
// Kept as text because it is joined straight into the LIMIT clause.
constexpr char kPerPass[] = "100";  // documents per cycle

// The two empty reversal texts make Steps store the engine's own answer after its prefix instead
// of a fixed sentence.
const TDocumentMember kShipments{"TProcessSalesShipments", {"SS", ""}, {"SalesShipments", ""},
                                 sales::kCollectionTypeCode, true, "", "", true};
const TDocumentMember kOrders{"TProcessPurchasesOrders", {"PO", ""}, {"PurchasesOrders", ""},
                              sales::kPaymentTypeCode, false, "Cancel Order OK", "Cancel Journals Error",
                              true};
const TDocumentMember kReceptions{"TProcessPurchasesReceptions", {"PR", ""}, {"PurchasesReceptions", ""},
                                  sales::kPaymentTypeCode, false, "Cancel Reception OK",
                                  "Cancel Journals Error", true};
// The one row with two types: a "PC" document matches slot 1 and is posted with
// "PurchasesCredits".
const TDocumentMember kInvoices{"TProcessPurchasesInvoices", {"PI", "PC"}, {"PurchasesInvoices", "PurchasesCredits"},
                                sales::kPaymentTypeCode, false, "Cancel Purchase OK",
                                "Cancel Journals Error", false};

bool Is(int64_t status, S code) { return status == StatusValue(code); }

// These five statuses must match the IN list of Execute_Bulk. One added there alone would be
// selected on each pass and skipped here; one added here alone would be reached by a direct
// Execute but not by the bulk run.
bool Served(int64_t status) {
  for (S code : {S::Released, S::NoStep, S::JournalOnly, S::ReversalAsked, S::CollectionOnlyPosted})
    if (Is(status, code)) return true;
  return false;
}

// The member's script for the document's type; "" when not its type.
std::string ScriptOf(const TDocumentMember& m, const std::string& type) {
  // The test for an empty slot comes first, so a document with a blank type does not match the
  // unused slot and is left alone.
  for (int i = 0; i < 2; ++i)
    if (*m.types[i] && type == m.types[i]) return m.scripts[i];
  return "";
}

// Gives the inside of the IN list: two literals with a comma for the invoices, a single one for
// the other members, since the unused slot is passed over.
std::string TypeList(const TDocumentMember& m) {
  std::string list;
  for (const char* t : m.types)
    if (*t) list += (list.empty() ? "" : ",") + SQLLiteral(t);
  return list;
}

}  // namespace

// Starts as failed, so a path through Steps that returns early without setting a status rolls the
// document back. `inventory` has effect only beside a status other than failed.
struct TProcessDocumentStatuses::TOutcome {
  int status = StatusValue(S::Failed);
  std::string text;
  bool inventory = false;
};

// One instance for the whole process, built on first use. The hooks are read without a lock, which
// is why they have to be in place before the workers run.
TDocumentInventorySteps& DocumentInventorySteps() {
  static TDocumentInventorySteps steps;
  return steps;
}

// The base class keeps a reference to the row, not a copy; the rows are namespace constants and so
// outlive the process objects.
TProcessSalesShipments::TProcessSalesShipments() : TProcessDocumentStatuses(kShipments) {}
TProcessPurchasesOrders::TProcessPurchasesOrders() : TProcessDocumentStatuses(kOrders) {}
TProcessPurchasesReceptions::TProcessPurchasesReceptions() : TProcessDocumentStatuses(kReceptions) {}
TProcessPurchasesInvoices::TProcessPurchasesInvoices() : TProcessDocumentStatuses(kInvoices) {}

std::string TProcessDocumentStatuses::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  std::vector<std::string> ids;
  const std::string answer = StatementsAnswer([&] {
    ids = TStatements(s, member_.reference, TAnswerForm::Plain)
              .SelectIds("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Type_Code] IN (" +
                         TypeList(member_) + ") AND [Status] IN (" + SQLLiteral(S::Released) + "," +
                         SQLLiteral(S::NoStep) + "," + SQLLiteral(S::JournalOnly) + "," + SQLLiteral(S::ReversalAsked) +
                         "," + SQLLiteral(S::CollectionOnlyPosted) + ") ORDER BY [Number] LIMIT " + kPerPass);
  });
  if (!IsExactlyOk(answer)) {
    eventlog::Log(std::string(member_.reference) + " " + s.EntityId() + ": documents not selected: " + answer, "Err");
    return "";
  }
  // The ids are candidates: a document that moved on since the selection is dropped by the check
  // in Execute. One that fails goes to 9, outside the selected statuses, so it does not take up a
  // place in the next pass.
  for (const std::string& id : ids) Execute(id);
  return "";
}

std::string TProcessDocumentStatuses::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TLockedRecordFrame frame{"purchases_sales_master", kSavepoint, member_.reference, Name, "document", true,
                                 StatusValue(S::Failed)};
  RunLockedRecord(s, frame, CurrentId, [&](dac::TUniQuery& document) -> std::optional<std::string> {
    // Judged on the locked row, since the id may come from an outdated selection or directly from
    // a caller. Returning nullopt here leaves the row unwritten.
    if (!Served(Whole(document, "Status")) || ScriptOf(member_, Text(document, "Type_Code")).empty())
      return std::nullopt;
    TOutcome outcome;
    try {
      // Only a rate that is 0 (or Null) means "none": a rate below 1
      // (JPY against the peso, say) is a rate.
      const TStatements db(s, member_.reference, TAnswerForm::Plain);
      const std::string where = "[Id]=" + SQLLiteral(Text(document, "Id"));
      // Stored before Steps because the engines there are handed the document's id, not this row.
      if (fields::Amount(document, "Currency_Exchange").IsZero())
        db.Execute(SQLUpdateStatement("purchases_sales_master", {{"Currency_Exchange", "1"}}, where));
      outcome = Steps(document);
      // An error text outweighs the status that Steps chose.
      if (IsError(outcome.text)) outcome.status = StatusValue(S::Failed);
      if (outcome.status != StatusValue(S::Failed)) {
        // Written before the inventory step, which therefore runs with the new status already in
        // the row; if that step fails, the update is undone with the rest.
        db.Execute(SQLUpdateStatement(
            "purchases_sales_master",
            {{"Status", SQLLiteral(outcome.status)}, {"Last_Status", SQLLiteral(outcome.text)}}, where));
        if (outcome.inventory) {
          const std::string answer = InventoryStep(CurrentId);
          // Three outcomes: not OK fails the document, exactly "OK" leaves Last_Status alone, and
          // "OK (...)" adds its note. substr(2) cuts the "OK", so "Post Journals:OK" becomes "Post
          // Journals:OK (... no disponible)".
          if (!IsOk(answer)) {
            outcome.status = StatusValue(S::Failed);
            outcome.text = "Error: Inventory:" + answer;
          } else if (!kvx::IsExactlyOk(answer)) {
            // The note of a step that is not installed.
            db.Execute(SQLUpdateStatement("purchases_sales_master",
                                          {{"Last_Status", SQLLiteral(outcome.text + answer.substr(2))}}, where));
          }
        }
      }
    } catch (const dac::EDBConnectionError&) {
      // The document waits for the next pass (the frame raises it on).
      throw;
    } catch (const EKVXError& e) {
      // Overrides an outcome that may already have been stored as a success, so an exception from
      // the inventory step also undoes the journal.
      outcome.status = StatusValue(S::Failed);
      outcome.text = "Error: except " + FailureMessage(e);
    }
    // Nothing of a failed step stays: the reason is written on its own.
    if (outcome.status == StatusValue(S::Failed)) return outcome.text;
    return std::nullopt;
  });
  return "";
}

TProcessDocumentStatuses::TOutcome TProcessDocumentStatuses::Steps(dac::TDataSet& document) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string id = Text(document, "Id");
  const std::string company = Text(document, "Company");
  const std::string script = ScriptOf(member_, Text(document, "Type_Code"));
  const int64_t status = Whole(document, "Status");
  TOutcome o;
  if (Is(status, S::NoStep)) {
    o.text = "Error: El estatus " + std::to_string(status) + " no tiene paso en " + member_.reference;
    return o;
  }
  // Not const: a company without a script row clears it below, and a document at 10 then goes on
  // to its treasury record without a journal.
  bool journal = Is(status, S::Released) || Is(status, S::JournalOnly);
  bool record = Is(status, S::Released) || Is(status, S::CollectionOnlyPosted);
  const bool reversal = Is(status, S::ReversalAsked);

  if (journal) {
    dac::TUniQuery q;
    TStatements(s, Name, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[journals_config] WHERE [Type_Code]=" + SQLLiteral(script) +
                       " AND [Company]=" + SQLLiteral(company));
    // For a document at 10 the text stays empty here, so a successful run ends with " Create
    // Treasury:OK" and no journal part. A reversal does not pass through this lookup and goes
    // straight to the engine.
    if (q.IsEmpty()) {
      journal = false;
      if (Is(status, S::JournalOnly)) {
        if (member_.journal_only_unscripted_ok) {
          // The final true requests the inventory step, so stock moves for such a shipment
          // although no journal was made.
          o = {StatusValue(S::Posted), "OK", true};
        } else {
          o.text = "Post Journals:Error: No existe configuración - journals_config " + script + " " + company;
        }
      }
    }
  }
  if (journal || reversal) {
    journals::TProcessGLCreateJournals engine;
    engine.SetKVXUserSession(&s);
    engine.JournalScriptCode = script;
    const std::string answer = engine.Create_Journals(id, company, reversal, "");
    if (reversal) {
      if (IsOk(answer)) {
        o.status = StatusValue(S::Cancelled);
        o.text = *member_.reversal_ok ? member_.reversal_ok : "Cancel: " + answer;
      } else {
        o.text = *member_.reversal_failed ? member_.reversal_failed : "Post Cancel Journals Error: " + answer;
      }
      // Leaves before the treasury part and with `inventory` still false.
      return o;
    }
    // Set before the answer is tested, so that a refusal reaches Last_Status with the engine's
    // reason.
    o.text = "Post Journals:" + answer;
    if (!IsOk(answer)) return o;
    // Final for a document at 12, provisional for one at 10: the record step below raises it to 72
    // or sets it back to failed.
    o.status = StatusValue(S::Posted);
    o.inventory = true;
  }
  if (record) {
    sales::TprocessTreasuryCreateFrom_Sales_Purchases treasury;
    treasury.SetKVXUserSession(&s);
    treasury.TypeCode = member_.record_type;
    const std::string answer = treasury.CreateTreasuryRecord(id);
    o.text += " Create Treasury:" + answer;
    if (!IsOk(answer)) {
      // Needed because the journal branch may already have set 70 and the inventory flag; without
      // the reset a journal would be kept without its record.
      o.status = StatusValue(S::Failed);
      o.inventory = false;
      return o;
    }
    o.status = StatusValue(S::CollectionMade);
    // Repeated here for documents at 71, or at 10 without a script, which did not pass through the
    // journal branch.
    o.inventory = true;
  }
  return o;
}

// "OK", "OK (… no disponible)" for a step not installed, or the failure
// (a failed statement's answer without the statement: it is stored on the
// document).
std::string TProcessDocumentStatuses::InventoryStep(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TDocumentInventorySteps& steps = DocumentInventorySteps();
  if (member_.fill_inventory) {
    // Without the rebuild hook the method ends here, so no transaction is queued from rows that
    // were not rebuilt.
    if (!steps.Fill_Purchases_Sales_Inventory)
      return "OK (TProcessInventoryPS.Fill_Purchases_Sales_Inventory no disponible)";
    const std::string answer = steps.Fill_Purchases_Sales_Inventory(s, id);
    // Stricter than the test on the engines' answers: an installed step that answers "OK" with
    // anything after it counts as failed.
    if (!IsExactlyOk(answer)) return "Fill_Purchases_Sales_Inventory:" + std::string(WithoutStatement(answer));
  }
  if (!steps.CreatePSI_To_InventoryTransactions)
    return "OK (TProcessInventoryPS.CreatePSI_To_InventoryTransactions no disponible)";
  const std::string answer = steps.CreatePSI_To_InventoryTransactions(s, id);
  if (!IsExactlyOk(answer)) return "CreatePSI_To_InventoryTransactions:" + std::string(WithoutStatement(answer));
  return "OK";
}

}  // namespace kvx::process::sales
