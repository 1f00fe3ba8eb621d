// TProcessTreasury's step of the entity worker's cycle: the four queues of
// Execute_Bulk, the posting of one record (Execute) with the contacts'
// advance balances, the application of a record to its documents and credit
// notes, and the requests to clear a paid-off mark.
//
// Every record is one unit of work: its journal, its status and text, the
// advance balance and the application land together or not at all, so a
// failure never leaves a journal without its record's status (which would
// post it again next cycle).
#include "process/treasury/processTreasury.h"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/processCFDIs_to_SI_PI.h"
#include "process/journals/processGLCreateJournals.h"
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"
#include "process/treasury/KVX.Status.Treasury.h"
#include "process/treasury/KVX.TreasuryText.h"

namespace kvx::process::treasury {

namespace {

using R = TTreasuryRecordStatus;
using fields::Amount;
using fields::Text;
using fields::Whole;

constexpr char kReferenceBulk[] = "TProcessTreasury.Execute_Bulk";
constexpr char kReferenceExecute[] = "TProcessTreasury.Execute";
constexpr char kReferenceApply[] = "TProcessTreasury.ApplyPP_to_PI";
constexpr char kReferenceCredit[] = "TProcessTreasury.Apply_Credit_Treasury_Paid_Payments";
constexpr char kReferenceCreditNote[] = "TProcessTreasury.ApplyPP_to_CreditNote";
constexpr char kReferenceUnMark[] = "TProcessTreasury.UnMarkTreasuryPaidOff";
// Shared by Execute and WriteRecordFailure. Their units never overlap, because Execute's unit has
// ended before the failure is written.
constexpr char kSavepoint[] = "treasury_record";
// The leading blank separates it from the ORDER BY it is appended to. Rows beyond the first
// hundred keep their status and are read in a later run.
constexpr char kPerRun[] = " LIMIT 100";
constexpr size_t kRequestsPerRun = 100;

using sales::kCollectionTypeCode;
using sales::kPaymentTypeCode;

// The journal script of a record (journals_config.Type_Code), fixed texts.
const char* ScriptOf(std::string_view type, bool in_advance) {
  // A type other than payment gets a collection script, so the caller must have checked the type
  // first, as Execute does.
  if (type == kPaymentTypeCode) return in_advance ? "TreasuryPaymentsInAdvance" : "TreasuryPayments";
  return in_advance ? "TreasuryCollectsInAdvance" : "TreasuryCollects";
}

// The Ids `select` answers; none (and a log line) when its statement
// fails, the link lost under it included: the queue is empty for this run
// and its rows stay queued, while the next queue's selection connects
// again. A link that cannot be made at all is raised.
template <class F>
std::vector<std::string> SelectedOrNone(TKVXUserSession& s, std::string_view queue, F&& select) {
  // Noted before the attempt, because afterwards a link lost under the statement looks the same as
  // one that was never there. Only the second case is raised again in the handler below.
  const dac::TUniConnection* link = s.KVXDatabase().DBConnection();
  const bool linked = link != nullptr && link->Connected();
  try {
    return std::forward<F>(select)(TStatements(s, kReferenceBulk, TAnswerForm::Plain));
  } catch (const EStatementFailed& e) {
    eventlog::Log("TProcessTreasury " + s.EntityId() + ": " + std::string(queue) + " not selected: " + e.what(), "Err");
  } catch (const dac::EDBConnectionError& e) {
    if (!linked) throw;
    eventlog::Log("TProcessTreasury " + s.EntityId() + ": " + std::string(queue) + " not selected: " + e.what(), "Err");
  }
  return {};
}
std::vector<std::string> QueueIds(TKVXUserSession& s, const std::string& sql, std::string_view queue) {
  return SelectedOrNone(s, queue, [&](const TStatements& db) { return db.SelectIds(sql); });
}
// The same for the rows of a request queue.
std::vector<std::string> QueueIds(TKVXUserSession& s, const TRequestSelection& rows, std::string_view queue) {
  return SelectedOrNone(s, queue, [&](const TStatements& db) { return TRequest::Selected(db, rows); });
}

// Paid off when the paid amount is within one unit of the total, or a user
// said so.
int PaidOff(Currency paid, Currency total, int64_t user_overwrite) {
  // With a total of 100.00, a paid amount of 99.00 is enough (99.00 + 1 >= 100.00), while 98.99 is
  // not. An overpaid document counts as paid off too. The user's mark of 1 wins whatever the
  // amounts say.
  return paid + Currency::FromInt(1) >= total || user_overwrite == 1 ? 1 : 0;
}

// The rate a record's line counts with in a document: 1 in the document's
// own currency, else the record's rate (0 when it has none).
Currency RateFor(dac::TDataSet& line, const std::string& document_currency) {
  // An amount of 10.00 in a record with rate 17.25 counts as 172.50 in a document of another
  // currency, and as 10.00 in a document of the record's own.
  if (Text(line, "Currency_Id") == document_currency) return Currency::FromInt(1);
  return Amount(line, "Currency_Exchange");
}

}  // namespace

// Works through the queues one after the other and answers "OK" even if single items failed, as
// their outcome is kept on the item or in the log. Only a lost connection, or an exception that an
// item's handler does not catch, ends the pass early.
std::string TProcessTreasury::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;

  // Each record commits its own work, so an Id list read first is enough.
  for (const std::string& id :
       QueueIds(s,
                "SELECT [Id] FROM *database*.[treasury_master] WHERE [Type_Code] IN (" + SQLLiteral(kPaymentTypeCode) +
                    ", " + SQLLiteral(kCollectionTypeCode) + ") AND [Status] IN (" + SQLLiteral(R::Queued) + ", " +
                    SQLLiteral(R::QueuedToo) + ", " + SQLLiteral(R::ApplyOnly) + ", " + SQLLiteral(R::CancelRequested) +
                    ") ORDER BY [Number], [Id]" + kPerRun,
                "records"))
    Execute(id);

  // Comes after the records on purpose of effect: applying a record computes the paid-off mark
  // anew, so a mark cleared here is not set again by a record of the same run.
  for (const std::string& id :
       QueueIds(s, TRequestSelection{std::string(queue::kUnMarkTrsy), {TProcessStatus::Queued}, "", kRequestsPerRun},
                "UnMarkTrsy requests")) {
    // The guard surrounds one request, so a failure is logged and the loop goes on to the next.
    // The connection error has its own handler in front, since without a link the remaining
    // requests could not be served either.
    try {
      UnMarkTreasuryPaidOff(id);
    } catch (const dac::EDBConnectionError&) {
      throw;  // the request stays queued; the pass ends
    } catch (const EKVXError& e) {
      eventlog::Log("TProcessTreasury " + s.EntityId() + ": UnMarkTrsy " + id + " waits: " + e.what(), "Err");
    }
  }

  for (const std::string& id :
       QueueIds(s,
                TRequestSelection{std::string(queue::kTrPayReq),
                                  {TProcessStatus::PaymentRequest, TProcessStatus::PaymentRequestAgain},
                                  "",
                                  kRequestsPerRun},
                "TrPayReq requests")) {
    try {
      // A new object for each request, so nothing it holds is carried over to the next.
      cfdis::TprocessCFDIs_to_SI_PI documents;
      documents.SetKVXUserSession(&s);
      documents.Execute_CurrentRec(id);
    } catch (const dac::EDBConnectionError&) {
      throw;  // the request stays queued; the pass ends
    } catch (const EKVXError& e) {
      // Raised only when the request's end did not land (its outcome, or
      // its unit's start or commit, refused): the request is still queued.
      eventlog::Log("TProcessTreasury " + s.EntityId() + ": TrPayReq " + id + " not ended, it waits: " + e.what(),
                    "Err");
    }
  }

  for (const std::string& id :
       QueueIds(s,
                "SELECT [Id] FROM *database*.[treasury_bank_statement] WHERE [Status]=" +
                    SQLLiteral(TBankStatementStatus::ToRecord) + " ORDER BY [DateTime], [Id]" + kPerRun,
                "statement lines"))
    RecordStatementLine(id);
  return "OK";
}

// Posts, releases or cancels one record in a single unit of work. The answer is the text stored in
// Last_Status, or empty when the record was not taken or could not be read. A failure inside the
// unit undoes it, and is then written by WriteRecordFailure in a unit of its own.
std::string TProcessTreasury::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceExecute, TAnswerForm::Plain);
  // Declared outside the try block because it must outlive the unit of work: it is filled in the
  // inner handler and written once that unit is gone.
  std::string failure;
  try {
    TUnitOfWork work(s, kSavepoint);
    dac::TUniQuery record;
    // The Id comes from a list read earlier without a lock. Reading the row again with FOR UPDATE
    // shows its present state and holds it until the unit ends, so two workers cannot post the
    // same record.
    if (!db.TrySelect(
            record, "SELECT * FROM *database*.[treasury_master] WHERE [Id]=" + SQLLiteral(CurrentId) + " FOR UPDATE") ||
        record.IsEmpty())
      return "";
    const std::string type = Text(record, "Type_Code");
    const int64_t status = Whole(record, "Status");
    // Repeats the conditions of the queue on the locked row. A record that was posted or changed
    // since the list was read is left as it is.
    if ((type != kPaymentTypeCode && type != kCollectionTypeCode) ||
        (status != StatusValue(R::Queued) && status != StatusValue(R::QueuedToo) &&
         status != StatusValue(R::ApplyOnly) && status != StatusValue(R::CancelRequested)))
      return "";
    const std::string company = Text(record, "Company");
    const bool reversal = status == StatusValue(R::CancelRequested);
    const bool in_advance = Whole(record, "Treasury_InAdvance") == 1;

    // Divides failures by who owns them. From here on an error belongs to the record and becomes
    // its Failed status; an error before this point means the record was not read, so it is only
    // logged and the record waits.
    try {
      dac::TUniQuery update;
      // A missing or zero share is taken as the whole document. This has to be stored before the
      // journal is created, so that the journal and the lines are based on the same values.
      TStatements(s, kReferenceExecute, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement("treasury_detail", {{"Percent_Partial_Payment", "1"}},
                                      "[Treasury_Id]=" + SQLLiteral(CurrentId) +
                                          " AND ([Percent_Partial_Payment] IS NULL OR "
                                          "[Percent_Partial_Payment]=0)"));

      // Failed is the starting value, so every path that does not reach a success keeps it.
      R next = R::Failed;
      std::string text;
      // Releases the record to its documents without calling the journal engine. The text stays
      // empty, and the advance balance of the contact is not touched.
      if (status == StatusValue(R::ApplyOnly)) {
        next = R::AppliedWithoutJournal;
      } else {
        journals::TProcessGLCreateJournals engine;
        engine.SetKVXUserSession(&s);
        engine.JournalScriptCode = ScriptOf(type, in_advance);
        const std::string posted = engine.Create_Journals(CurrentId, company, reversal, "");
        // A refusal by the engine is an answer, not an exception: the unit still commits, with the
        // Failed status and the engine's text, and the documents are left alone.
        if (IsOk(posted)) {
          if (in_advance) Update_Contact_InAdvance_Balance(CurrentId, reversal);
          next = reversal ? R::Cancelled : R::Posted;
          text = reversal ? "OK Cancel" : "OK";
        } else {
          text = "Post_Journals:" + posted;
        }
      }
      // Must come before the lines are applied, because RecomputePaidPayments selects records by
      // their stored status. Done later, a new payment would still be Queued and missing from the
      // sum, and a cancelled one would still be CancelRequested and counted.
      TStatements(s, kReferenceExecute, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement("treasury_master", {{"Status", SQLLiteral(next)}, {"Last_Status", SQLLiteral(text)}},
                                      "[Id]=" + SQLLiteral(Text(record, "Id"))));

      // Only a journal that was posted (or a release without one) changes
      // what the documents owe.
      if (next != R::Failed) {
        dac::TUniQuery lines;
        TStatements(s, kReferenceExecute, TAnswerForm::Plain)
            .Select(lines,
                    "SELECT [Id], [Purchases_Sales_Id], [Credit_Note_Id] FROM "
                    "*database*.[treasury_detail] WHERE [Treasury_Id]=" +
                        SQLLiteral(CurrentId) + " ORDER BY [Line], [Id]");
        // The documents are computed anew from all their payments, so two lines that name the same
        // invoice give the same result as one.
        for (lines.First(); !lines.Eof(); lines.Next()) {
          const std::string applied = ApplyPP_to_PI(Text(lines, "Purchases_Sales_Id"));
          // Raised as an exception because a plain return would lose the answer, and going on
          // would commit the journal without its application. Thrown, it undoes the whole unit and
          // becomes the record's failure text.
          if (!IsExactlyOk(applied)) throw EKVXError(applied);
        }
        // A second pass over the same rows for the credit notes. These are adjusted by each line's
        // amount instead of being summed anew, so the call needs the line's Id and the direction.
        for (lines.First(); !lines.Eof(); lines.Next()) {
          if (Text(lines, "Credit_Note_Id").empty()) continue;
          const std::string applied = Apply_Credit_Treasury_Paid_Payments(Text(lines, "Id"), reversal);
          if (!IsExactlyOk(applied)) throw EKVXError(applied);
        }
      }
      work.Commit();
      return text;
    } catch (const dac::EDBConnectionError&) {
      // Passed on ahead of the general handler, so a lost link is not written as the record's own
      // failure.
      throw;
    } catch (const std::exception& e) {
      failure = "Error: except " + FailureMessage(e);
    }
  } catch (const dac::EDBConnectionError&) {
    throw;  // the record stays queued; the pass ends
  } catch (const EKVXError& e) {
    eventlog::Log("TProcessTreasury " + s.EntityId() + ": record " + CurrentId + " not read, it waits: " + e.what(),
                  "Err");
    return "";
  }
  // Reached only when the inner handler has set the failure, since all other paths return or
  // throw. The first unit was never committed, so the record still has its queued status until
  // this call changes it.
  WriteRecordFailure(CurrentId, failure);
  return failure;
}

// Stores the failure in a new unit of work. If the database refuses that as well, the error is
// only logged: the record keeps its queued status and is tried again in a later run.
void TProcessTreasury::WriteRecordFailure(const std::string& id, const std::string& text) {
  TKVXUserSession& s = *FKVXUserSession;
  try {
    TUnitOfWork work(s, kSavepoint);
    dac::TUniQuery q;
    TStatements(s, kReferenceExecute, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("treasury_master",
                                    {{"Status", SQLLiteral(R::Failed)}, {"Last_Status", SQLLiteral(text)}},
                                    "[Id]=" + SQLLiteral(id)));
    work.Commit();
  } catch (const dac::EDBConnectionError&) {
    throw;  // the record stays queued; the pass ends
  } catch (const EKVXError& e) {
    eventlog::Log("TProcessTreasury " + s.EntityId() + ": record " + id + " failure not written, it waits: " + e.what(),
                  "Err");
  }
}

// Moves the contact's advance balance by the record's amount, up for a posting and down for a
// cancellation. It runs inside Execute's unit, so the balance is undone along with the journal. A
// missing record or contact changes nothing and does not stop the posting.
void TProcessTreasury::Update_Contact_InAdvance_Balance(const std::string& Id, bool Reversal) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceExecute, TAnswerForm::Plain);
  dac::TUniQuery record, contact;
  TStatements(s, kReferenceExecute, TAnswerForm::Plain)
      .Select(record, "SELECT * FROM *database*.[treasury_master] WHERE [Id]=" + SQLLiteral(Id));
  if (record.IsEmpty()) return;
  // A contact's Id is unique only within its company.
  TStatements(s, kReferenceExecute, TAnswerForm::Plain)
      .Select(contact, "SELECT * FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
                           SQLLiteral(Text(record, "Customer_Supplier_Contact_Legal_Entity_Id")) +
                           " AND [Company]=" + SQLLiteral(Text(record, "Company")) + " FOR UPDATE");
  if (contact.IsEmpty()) return;
  // Payments and collections keep separate balances. The same name is used to read the old value
  // and to write the new one.
  const char* column = Text(record, "Type_Code") == kPaymentTypeCode ? "Treasury_Payments_InAdvance_Balance"
                                                                     : "Treasury_Collects_InAdvance_Balance";
  const Currency amount = Amount(record, "Treasury_Amount");
  // The new value is computed here from the one read, which is why the contact was read with FOR
  // UPDATE: two records of one contact could otherwise both start from the same balance. 500.00
  // with an amount of 200.00 becomes 700.00, and a reversal brings it back to 500.00.
  TStatements(s, kReferenceExecute, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("contacts_legal_entities",
                                  {{column, SQLLiteral(Amount(contact, column) + (Reversal ? -amount : amount))}},
                                  "[Company]=" + SQLLiteral(Text(contact, "Company")) +
                                      " AND [Id]=" + SQLLiteral(Text(contact, "Id"))));
}

std::string TProcessTreasury::ApplyPP_to_PI(const std::string& Purchases_Sales_Id) {
  return RecomputePaidPayments(Purchases_Sales_Id, "Purchases_Sales_Id", kReferenceApply);
}

std::string TProcessTreasury::ApplyPP_to_CreditNote(const std::string& Credit_Note_Id) {
  return RecomputePaidPayments(Credit_Note_Id, "Credit_Note_Id", kReferenceCreditNote);
}

// Sums all payments that count for the document and overwrites the stored amount, so calling it
// again does no harm. The column name goes into the statement as it is, so it must be a fixed name
// from the code, as both callers pass.
std::string TProcessTreasury::RecomputePaidPayments(const std::string& Id, const char* column, const char* reference) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, reference, TAnswerForm::Plain);
  try {
    dac::TUniQuery document, lines;
    // The lock on the document makes two records that pay the same invoice wait for each other, so
    // the second sum is written after the first and not over it.
    db.Select(document,
              "SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(Id) + " FOR UPDATE");
    // No document is no error: a record line that names none must not make the whole record fail.
    if (document.IsEmpty()) return "OK";
    // A record with a requested cancellation still counts, because its journal stands until the
    // reversal is posted. Execute stores Cancelled before it calls this, and from then on the
    // payment drops out of the sum.
    db.Select(lines,
              "SELECT d.[Amount], m.[Currency_Id], m.[Currency_Exchange] FROM *database*.[treasury_detail] d "
              "JOIN *database*.[treasury_master] m ON m.[Id]=d.[Treasury_Id] WHERE d.[" +
                  std::string(column) + "]=" + SQLLiteral(Id) + " AND d.[Company]=" +
                  SQLLiteral(Text(document, "Company")) + " AND m.[Status] IN (" + SQLLiteral(R::Posted) + ", " +
                  SQLLiteral(R::AppliedWithoutJournal) + ", " + SQLLiteral(R::CancelRequested) + ")");
    const std::string currency = Text(document, "Currency_Id");
    // Each line is converted and rounded before it is added. A line of 100.00 in the document's
    // currency and one of 10.00 at rate 17.25 make 272.50. Without lines the result is zero, which
    // is how a cancelled payment is taken back.
    Currency paid;
    for (lines.First(); !lines.Eof(); lines.Next())
      paid += Currency::Mul(Amount(lines, "Amount"), RateFor(lines, currency), RoundingMode::HalfAwayFromZero);
    db.Execute(SQLUpdateStatement(
        "purchases_sales_master",
        {{"Treasury_Paid_Payments", SQLLiteral(paid)},
         {"Treasury_Paid_Off", SQLLiteral(PaidOff(paid, Amount(document, "Total_Amount"),
                                                  Whole(document, "Treasury_Paid_Off_User_Overwrite")))}},
        "[Id]=" + SQLLiteral(Text(document, "Id"))));
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const EKVXError& e) {
    // Errors are returned as text that names the step and the document. Execute throws that text
    // again, so it ends up in the record's Last_Status.
    return std::string("Error: ") + reference + " " + Id + ": " + e.what();
  }
}

// Adds one line's amount to what the credit note has stored, or takes it off for a reversal.
// Unlike the recomputed documents this is not repeatable: it must run once for each line and
// posting, and it relies on Execute's unit to undo it when a later step fails.
std::string TProcessTreasury::Apply_Credit_Treasury_Paid_Payments(const std::string& Id, bool Reversal) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceCredit, TAnswerForm::Plain);
  try {
    dac::TUniQuery line, credit;
    TStatements(s, kReferenceCredit, TAnswerForm::Plain)
        .Select(line,
                "SELECT d.[Amount], d.[Credit_Note_Id], m.[Currency_Id], m.[Currency_Exchange] FROM "
                "*database*.[treasury_detail] d LEFT JOIN *database*.[treasury_master] m ON "
                "m.[Id]=d.[Treasury_Id] WHERE d.[Id]=" +
                    SQLLiteral(Id));
    if (line.RecordCount() != 1) return "OK";
    TStatements(s, kReferenceCredit, TAnswerForm::Plain)
        .Select(credit, "SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=" +
                            SQLLiteral(Text(line, "Credit_Note_Id")) + " FOR UPDATE");
    // Also holds the credit note's row locked from the read to the update, so two lines that use
    // the same note cannot lose each other's amount.
    if (credit.RecordCount() != 1) return "OK";
    const Currency amount = Currency::Mul(Amount(line, "Amount"), RateFor(line, Text(credit, "Currency_Id")),
                                          RoundingMode::HalfAwayFromZero);
    // With 300.00 stored, a line of 120.00 gives 420.00, and its reversal gives 300.00 again. The
    // paid-off mark is derived from this new value, not from the stored one.
    const Currency paid = Amount(credit, "Treasury_Paid_Payments") + (Reversal ? -amount : amount);
    TStatements(s, kReferenceCredit, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement(
            "purchases_sales_master",
            {{"Treasury_Paid_Payments", SQLLiteral(paid)},
             {"Treasury_Paid_Off",
              SQLLiteral(PaidOff(paid, Amount(credit, "Total_Amount"), Whole(credit, "Treasury_Paid_Off_User_Overwrite")))}},
            "[Id]=" + SQLLiteral(Text(credit, "Id"))));
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const EKVXError& e) {
    return std::string("Error: ") + kReferenceCredit + " " + Id + ": " + e.what();
  }
}

// Serves one request to clear the paid-off mark. The lambda checks the parameters and makes the
// change, while RunRequest frames it; when that gives no answer, the result is an empty text.
std::string TProcessTreasury::UnMarkTreasuryPaidOff(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceUnMark, TAnswerForm::Plain);
  // This request's outcome has never carried a delivery time.
  const TRequestFrame frame{"treasury_unmark", TFinishFields::WithoutDeliveryTime};
  const std::optional<std::string> answer = RunRequest(
      s, db, CurrentId, TRequestSelection{std::string(queue::kUnMarkTrsy)}, frame,
      [&](const TRequest& request) -> std::optional<std::string> {
        // Only the blanks around the type are forgiven: "si" is no type.
        const std::string type = Trim(request.Text(0));
        if (type != "SI" && type != "PI") return "Error: Debe indicar el tipo de documento (SI/PI)";
        // A number that is missing or cannot be read becomes 0 and gets the same refusal as a
        // typed 0.
        const int64_t number = request.Whole(1).value_or(0);
        if (number == 0) return "Error: Debe indicar el número de documento";
        // Number alone does not identify a document, so type and company belong to the condition.
        // The rows changed are not counted: a number that matches no document is answered "OK" as
        // well. The mark stays cleared only until the next payment applied to the document
        // computes it again.
        db.Execute(SQLUpdateStatement("purchases_sales_master", {{"Treasury_Paid_Off", "0"}},
                                      "[Type_Code]=" + SQLLiteral(type) + " AND [Number]=" + SQLLiteral(number) +
                                          " AND [Company]=" + SQLLiteral(request.Company())));
        return "OK";
      });
  return answer.value_or("");
}

}  // namespace kvx::process::treasury
