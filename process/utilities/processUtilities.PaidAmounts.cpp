// "APPLY-PP-PI": the paid amounts and paid-off marks of the posted documents
// of one company and type, then of the posted credit notes of the matching
// kind, recomputed from the treasury records applied to them. The request
// keeps its step in its Status and works over several passes:
//
//   10  the documents of the type (Status 70 or above, in the date range or
//       from 2017-01-01 on) marked 11 (Status_Process); the request to 11
//   11  the next 1000 marked documents by Id recomputed and marked 70; when
//       none is left, the request to 12
//   12  the credit notes of the matching type (PI, PR: PC; SI, SS: SC; any
//       other the type itself), whatever their date, marked 13; to 13
//   13  the next 1000 marked credit notes; when none is left, the request
//       ends: 70 "OK", or 9 naming the documents that failed
//
// One pass runs each step whose number the request holds at that moment, so
// a pass that empties a step goes on with the next. Whatever step marked it,
// a document is recomputed by its own kind: a credit note (PC, SC) from the
// lines that apply it, any other from the lines that pay it, so a type
// without credit notes ("PO"), worked again by the credit-note steps, keeps
// what pays it.
//
// Every paid amount is the treasury's own: a document through
// TProcessTreasury::ApplyPP_to_PI, a credit note through ApplyPP_to_CreditNote
// (records at 70, 73 and 15 count, at rate 1 in the document's currency), so
// this command and the treasury queue never disagree.
//
// Each step's work with the request's move is one unit of work, and each
// document one inside it: a document that fails is undone alone, marked 9
// and named in the request's Last_Status_Info, and its batch goes on. A
// statement of the step that fails undoes the step and ends the request at 9
// with the reason; the batches of earlier steps are kept.
#include "process/utilities/processUtilities.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::utilities {

namespace {

constexpr std::string_view kReference = "TProcessUtilities.ApplyPP_to_PI";

// Documents recomputed per step and pass.
constexpr int kBatch = 1000;

// The forms of the date range: 20210131, 2021-01-31 or 2021/01/31, in single
// quotes or not.
const TDayForms kDayForms{{"yyyymmdd", "yyyy-mm-dd", "yyyy/mm/dd"}, true};

// The opening text of the failures the request collects.
constexpr std::string_view kFailedOpening = "Error: importe pagado no recalculado: ";

struct TMarked {
  std::string id, label;  // label: "<type> <number> (<id>)"
  bool credit_note;
};

// The credit notes' own types: their paid amount is what the lines that
// apply them add up to, not what pays them.
bool IsCreditNote(const std::string& type) { return type == "PC" || type == "SC"; }

std::string Dated(const std::string& text, int n) {
  return "Error: Parameters_" + std::to_string(n) + " no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '" + text +
         "'";
}

}  // namespace

std::string CreditNoteTypeOf(const std::string& TypeCode) {
  if (TypeCode == "PI" || TypeCode == "PR") return "PC";
  if (TypeCode == "SS" || TypeCode == "SI") return "SC";
  return TypeCode;
}

std::string TProcessUtilities::ApplyPP_to_PI(const std::string& Company, const std::string& TypeCode, int64_t Status,
                                             const std::string& ProcessId, const std::string& DateFrom,
                                             const std::string& DateTo) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const std::optional<TRequest> request = TRequest::Read(db, ProcessId);
  if (!request) return "Error: No recs";

  // The type and the days go into the statements as values, nothing else:
  // refused before any step runs.
  std::string refused;
  std::optional<TDateTime> from, to;
  if (TrimControls(TypeCode).empty()) refused = "Error: Falta el tipo de documento (Parameters_1)";
  if (refused.empty() && !DateFrom.empty() && !(from = ReadRequestDay(DateFrom, kDayForms)))
    refused = Dated(DateFrom, 2);
  if (refused.empty() && !DateTo.empty() && !(to = ReadRequestDay(DateTo, kDayForms))) refused = Dated(DateTo, 3);
  if (!refused.empty()) {
    request->Finish(db, refused);
    return refused;
  }
  // Both days, or every document from the first day the system counts.
  const std::string filter =
      from && to ? "[DateTime]>=" + SQLDateLiteral(*from) + " AND DATE([DateTime])<=" + SQLDateLiteral(*to)
                 : "[DateTime]>=" + SQLDateLiteral(EncodeDate(2017, 1, 1));
  const std::string company = "[Company]=" + SQLLiteral(Company);
  const std::string row = "[Id]=" + SQLLiteral(ProcessId);

  treasury::TProcessTreasury treasury;
  treasury.SetKVXUserSession(&s);

  // The request to `step`; a run that starts again forgets the failures of
  // the one before.
  const auto move = [&](TProcessStatus step, bool fresh) { request->Step(db, step, fresh); };
  const auto collected = [&] {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Last_Status_Info] FROM *database*.[process] WHERE " + row);
    return q.IsEmpty() ? std::string() : fields::Text(q, "Last_Status_Info");
  };
  // The next batch of `mark`: each recomputed and marked 70, or undone alone
  // and marked 9; false when none was left.
  const auto batch = [&](TPaidAmountMark mark) {
    std::vector<TMarked> marked;
    dac::TUniQuery q;
    db.Select(q, "SELECT [Id], [Type_Code], [Number] FROM *database*.[purchases_sales_master] WHERE " + company +
                     " AND [Status_Process]=" + SQLLiteral(mark) + " ORDER BY [Id] LIMIT " + std::to_string(kBatch));
    for (q.First(); !q.Eof(); q.Next())
      marked.push_back(
          {fields::Text(q, "Id"),
           fields::Text(q, "Type_Code") + " " + fields::Text(q, "Number") + " (" + fields::Text(q, "Id") + ")",
           IsCreditNote(fields::Text(q, "Type_Code"))});
    if (marked.empty()) return false;
    std::string failed;
    for (const TMarked& m : marked) {
      const std::string answer = GuardRow([&]() -> std::string {
        TUnitOfWork one(s, "apply_pp_document");
        const std::string a = m.credit_note ? treasury.ApplyPP_to_CreditNote(m.id) : treasury.ApplyPP_to_PI(m.id);
        if (!IsExactlyOk(a)) return a.empty() ? "Error: sin respuesta" : a;
        db.Execute(SQLUpdateStatement("purchases_sales_master", {{"Status_Process", SQLLiteral(TPaidAmountMark::Done)}},
                                      "[Id]=" + SQLLiteral(m.id)));
        one.Commit();
        return a;
      });
      if (IsExactlyOk(answer)) continue;
      db.Execute(SQLUpdateStatement("purchases_sales_master", {{"Status_Process", SQLLiteral(TPaidAmountMark::Failed)}},
                                    "[Id]=" + SQLLiteral(m.id)));
      failed += (failed.empty() ? "" : "; ") + m.label + ": " + answer;
    }
    if (!failed.empty()) {
      const std::string before = collected();
      const std::string info =
          before.starts_with(kFailedOpening) ? before + "; " + failed : std::string(kFailedOpening) + failed;
      request->Progress(db, info);
    }
    return true;
  };

  // "" while the request goes on; its last answer when it ends.
  const int64_t started = Status;
  const std::string answer = GuardRow([&]() -> std::string {
    int64_t step = Status;
    if (step == StatusValue(TProcessStatus::Queued)) {
      TUnitOfWork work(s, "apply_pp_step");
      move(TProcessStatus::StepOne, true);
      db.Execute("UPDATE *database*.[purchases_sales_master] SET [Status_Process]=" +
                 SQLLiteral(TPaidAmountMark::DocumentMarked) + " WHERE " + company +
                 " AND [Type_Code]=" + SQLLiteral(TypeCode) + " AND [Status]>=70 AND " + filter);
      work.Commit();
      step = StatusValue(TProcessStatus::StepOne);
    }
    if (step == StatusValue(TProcessStatus::StepOne)) {
      TUnitOfWork work(s, "apply_pp_step");
      if (!batch(TPaidAmountMark::DocumentMarked)) {
        move(TProcessStatus::StepTwo, false);
        step = StatusValue(TProcessStatus::StepTwo);
      }
      work.Commit();
    }
    if (step == StatusValue(TProcessStatus::StepTwo)) {
      TUnitOfWork work(s, "apply_pp_step");
      move(TProcessStatus::StepThree, started == StatusValue(TProcessStatus::StepTwo));
      db.Execute("UPDATE *database*.[purchases_sales_master] SET [Status_Process]=" +
                 SQLLiteral(TPaidAmountMark::CreditNoteMarked) + " WHERE " + company +
                 " AND [Type_Code]=" + SQLLiteral(CreditNoteTypeOf(TypeCode)) + " AND [Status]>=70");
      work.Commit();
      step = StatusValue(TProcessStatus::StepThree);
    }
    if (step == StatusValue(TProcessStatus::StepThree)) {
      TUnitOfWork work(s, "apply_pp_step");
      if (!batch(TPaidAmountMark::CreditNoteMarked)) {
        // Done: "OK", or the documents that failed on the way.
        const std::string failures = collected();
        work.Commit();
        return failures.starts_with(kFailedOpening) ? failures : "OK";
      }
      work.Commit();
    }
    return "";
  });
  if (answer.empty()) return "OK";
  request->Finish(db, answer);
  return answer;
}

}  // namespace kvx::process::utilities
