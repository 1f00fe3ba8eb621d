/*
 * Moves sales invoices and credit notes one status step at a time. Execute_Bulk selects ids in two
 * passes. The first goes through Execute, which locks the document, lets Steps choose the work
 * from its status, and then either stores the returned outcome in the same unit of work or hands
 * back the failure text. The second pass skips Steps and only marks the CFDI row for cancellation.
 * Steps shares two things with the methods it calls: the company parameters it loads into the
 * session, which must come first, and hook_note_, which the CFDI request fills and Steps adds to
 * the outcome.
 */
#include "process/sales/processSalesInvoices.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LockedRecord.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/KVX.Statements.h"
#include "process/emission/KVX.ElectronicInvoice.h"
#include "process/journals/processGLCreateJournals.h"
#include "process/sales/ServiceCFDI.h"
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"

namespace kvx::process::sales {

namespace {

using S = TSalesDocumentStatus;
using fields::Text;
using fields::Whole;

constexpr char kReference[] = "TProcessSalesInvoices";
constexpr char kSavepoint[] = "sales_invoice";
constexpr char kSettings[] = "processSalesInvoices";
constexpr char kSourceType[] = "SIIn1";
constexpr char kPerPass[] = "100";  // documents per pass and cycle

bool Is(int64_t status, S code) { return status == StatusValue(code); }

// The statuses this process works; a document moved on to any other since
// it was selected is left as it is.
bool Served(int64_t status) {
  // CollectionOnlyPosted is served here but not selected by Execute_Bulk, so such a document is
  // worked when a caller passes its id straight to Execute.
  for (S code : {S::Released, S::CfdiStamped, S::JournalOnly, S::CollectionOnly, S::CfdiRequestOnly,
                 S::CollectionOnlyPosted, S::CfdiCancelled})
    if (Is(status, code)) return true;
  return false;
}

// The CFDI type of the queued row by the document's type.
std::string ElectronicInvoiceType(const std::string& type) {
  if (type == "SI") return "ECfdi33In";
  if (type == "SC") return "ECfdi33Eg";
  if (type == "ST") return "ECfdi33Tr";
  return "";
}

// Whole entries are compared, so the entity "A1" is not found in the list "A10,A11".
bool InList(const std::string& list, const std::string& value) {
  for (const std::string& v : SplitList(list))
    if (v == value) return true;
  return false;
}

// The ids `sql` selects first; none, and the reason logged, when it failed.
std::vector<std::string> Ids(TKVXUserSession& s, const std::string& sql) {
  try {
    return TStatements(s, kReference, TAnswerForm::Plain).SelectIds(sql);
  } catch (const EStatementFailed& e) {
    // The caller cannot tell a failed selection from an empty queue, and needs no check: its loop
    // does nothing and the run goes on.
    eventlog::Log(std::string(kReference) + " " + s.EntityId() + ": documents not selected: " + e.what(), "Err");
    return {};
  }
}

}  // namespace

// What Steps hands back to Execute. The status begins as Failed, so a path that sets none, such as
// JournalOnly without a script, ends as a failure.
struct TProcessSalesInvoices::TOutcome {
  int status = StatusValue(S::Failed);
  std::string text;
  // Set by a CFDI request that landed: whether it was a request only.
  std::optional<bool> request_only;
};

TSalesInvoicesSteps& SalesInvoicesSteps() {
  // One instance for the whole program, returned by reference so that a step is installed by
  // assigning to it. Its creation is thread-safe in C++, but later assignments take no lock, hence
  // the installation before the workers start.
  static TSalesInvoicesSteps steps;
  return steps;
}

std::string TProcessSalesInvoices::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string types = " AND [Type_Code] IN ('SI','SC') ORDER BY [Number] LIMIT ";
  // The list is complete before the first Execute, so a document that goes from Released to
  // CfdiStamped in this loop is not met again in it; its journal waits for the next pass.
  for (const std::string& id :
       Ids(s, "SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Status] IN (" + SQLLiteral(S::Released) +
                  "," + SQLLiteral(S::CfdiStamped) + "," + SQLLiteral(S::JournalOnly) + "," +
                  SQLLiteral(S::CollectionOnly) + "," + SQLLiteral(S::CfdiRequestOnly) + "," +
                  SQLLiteral(S::CfdiCancelled) + ")" + types + kPerPass))
    Execute(id);
  for (const std::string& id : Ids(s, "SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Status]=" +
                                          SQLLiteral(S::CancellationAsked) + types + kPerPass)) {
    // Caught per document, so one that raises does not stop the others; its status is not changed
    // here and a later pass selects it again.
    try {
      SyncInvoiceStatusToEInvoice(id);
    } catch (const EKVXError& e) {
      eventlog::Log(std::string(kReference) + " " + id + ": cancellation not passed on: " + e.what(), "Err");
    }
  }
  return "";
}

std::string TProcessSalesInvoices::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TLockedRecordFrame frame{"purchases_sales_master", kSavepoint, kReference, Name, "document", false,
                                 StatusValue(S::Failed)};
  // The lambda's result decides the unit of work: no value keeps what was done, while a text has
  // it undone and stored as the reason with the frame's Failed status.
  RunLockedRecord(s, frame, CurrentId, [&](dac::TUniQuery& document) -> std::optional<std::string> {
    if (!Served(Whole(document, "Status"))) return std::nullopt;
    TOutcome outcome;
    try {
      outcome = Steps(document);
    } catch (const EKVXError& e) {
      // The INI text's builder raises a failed statement's answer as its
      // message: the reason alone is stored.
      outcome.text = "Error: except " + std::string(WithoutStatement(FailureMessage(e)));
    }
    if (IsError(outcome.text)) outcome.status = StatusValue(S::Failed);
    // Nothing of a failed step stays: the reason is written on its own.
    if (outcome.status == StatusValue(S::Failed)) return outcome.text;
    TSQLColumns columns = {{"Status", SQLLiteral(outcome.status)}, {"Last_Status", SQLLiteral(outcome.text)}};
    // Left out of the update when no request landed, so the journal and collection steps keep the
    // flag stored earlier.
    if (outcome.request_only) columns.push_back({"Cfdi_Request_Only", *outcome.request_only ? "1" : "0"});
    TStatements(s, kReference, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("purchases_sales_master", columns, "[Id]=" + SQLLiteral(Text(document, "Id"))));
    return std::nullopt;
  });
  return "";
}

TProcessSalesInvoices::TOutcome TProcessSalesInvoices::Steps(dac::TDataSet& document) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string id = Text(document, "Id");
  const std::string company = Text(document, "Company");
  const std::string script = Text(document, "Type_Code") == "SC" ? "SalesCredits" : "SalesInvoices";
  // Must run before the steps below, since ProjectStep reads its settings from the parameters
  // loaded here.
  LoadCompanyParameters(company);
  // The object serves many documents in a pass; without this, the note of an earlier one would
  // show up in this one's text.
  hook_note_.clear();

  const int64_t status = Whole(document, "Status");
  const bool request = Is(status, S::Released) || Is(status, S::CfdiRequestOnly);
  bool journal = Is(status, S::CfdiStamped) || Is(status, S::JournalOnly);
  bool collection = Is(status, S::CfdiStamped) || Is(status, S::CollectionOnly) || Is(status, S::CollectionOnlyPosted);
  const bool reversal = Is(status, S::CfdiCancelled);
  const int scripts = journal || reversal ? ScriptRows(script, company) : 0;

  TOutcome o;
  if (request) {
    const std::string answer = CreateSalesEInvoiceRequest(id);
    o.text = "Create E Invoice:" + answer;
    if (IsOk(answer)) {
      o.request_only = Is(status, S::CfdiRequestOnly);
      o.status = StatusValue(*o.request_only ? S::Posted : S::CfdiStamped);
      // Runs in the request's own transaction: if it raises, the queued row and the folio are
      // undone with it.
      ProjectStep(document);
      o.text += hook_note_;
    }
  }
  // A CfdiStamped document without a script still gets its collection record and ends with "
  // Create Treasury:OK"; a JournalOnly one has nothing else to do and keeps the initial Failed.
  if (journal && scripts == 0) {
    journal = false;
    if (Is(status, S::JournalOnly))
      o.text = "Post Journals:Error: No existe configuración - journals_config " + script + " " + company;
  }
  // The two cases count scripts differently: with two rows a journal is still posted, but a
  // reversal is not.
  if (journal || (reversal && scripts == 1)) {
    journals::TProcessGLCreateJournals engine;
    engine.SetKVXUserSession(&s);
    engine.JournalScriptCode = script;
    const std::string answer = engine.Create_Journals(id, company, reversal, "");
    if (reversal) {
      o.status = StatusValue(IsOk(answer) ? S::Cancelled : S::Failed);
      o.text = "Cancel Journals:" + answer;
    } else if (IsOk(answer)) {
      o.status = StatusValue(S::Posted);
      o.text = "Post Journals:" + answer;
    } else {
      o.status = StatusValue(Is(status, S::JournalOnly) ? S::JournalFailed : S::Failed);
      o.text = "Post Journals:" + answer;
      // Without this the collection step would run next and could replace the failed status with
      // CollectionMade.
      collection = false;
    }
  } else if (reversal) {
    // No script, or more than one: nothing to post.
    o.status = StatusValue(S::Cancelled);
    o.text = "Cancel Journals:OK";
  }
  if (collection) {
    sales::TprocessTreasuryCreateFrom_Sales_Purchases treasury;
    treasury.SetKVXUserSession(&s);
    treasury.TypeCode = sales::kCollectionTypeCode;
    const std::string answer = treasury.CreateTreasuryRecord(id);
    // Replaces the Posted set by a journal in the same run, whose text stays in front: "Post
    // Journals:OK Create Treasury:OK". A failure here makes the whole outcome Failed, so that
    // journal is undone too.
    o.status = StatusValue(IsOk(answer) ? S::CollectionMade : S::Failed);
    o.text += " Create Treasury:" + answer;
  }
  return o;
}

std::string TProcessSalesInvoices::CreateSalesEInvoiceRequest(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery document;
  TStatements(s, "processSalesInvoices", TAnswerForm::Plain)
      .Select(document, "SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(CurrentId));
  if (document.IsEmpty()) throw ELookupFailed("purchases_sales_master " + CurrentId + " not found");

  // The folio: the series' next number, taken under the series row's lock
  // together with the document. A document keeps the folio it has.
  const std::string serie_id = Text(document, "Serie_Id");
  if (!serie_id.empty() && Text(document, "Serie_Folio").empty()) {
    const TStatements db(s, sales::kCfdi33IniReference, TAnswerForm::Plain);
    dac::TUniQuery series;
    db.Select(series, "SELECT * FROM *database*.[series] WHERE [Id]=" + SQLLiteral(serie_id) + " FOR UPDATE");
    if (!series.IsEmpty()) {
      // Next_Number holds the last folio given out, not the next free one: from 41 the document
      // gets 42 and 42 is stored. When the series row is not found, the document goes on without a
      // folio.
      const int64_t folio = Whole(series, "Next_Number") + 1;
      db.Execute(SQLUpdateStatement("series", {{"Next_Number", SQLLiteral(folio)}},
                                    "[Id]=" + SQLLiteral(Text(series, "Id"))));
      db.Execute(SQLUpdateStatement(
          "purchases_sales_master",
          {{"Serie", SQLLiteral(Text(series, "Serie"))}, {"Serie_Folio", SQLLiteral(std::to_string(folio))}},
          "[Id]=" + SQLLiteral(Text(document, "Id"))));
    }
  }

  // The builder receives the database and the id, not the record read above, so the folio has to
  // be written to the row before this call.
  std::string ini = Base64ToStringUTF8(sales::Cfdi33CreateIniB64(s.KVXDatabase(), CurrentId));
  const std::string type = Text(document, "Type_Code");
  const std::string entity = s.EntityId();
  if (InList(s.ParametersGlobalReadAsIs(kSettings, "MailSubjectEntities", ""), entity) ||
      (type == "SI" && InList(s.ParametersGlobalReadAsIs(kSettings, "MailSubjectInvoiceEntities", ""), entity))) {
    if (SalesInvoicesSteps().ActualizaDatosCorreoSI) {
      ini = SalesInvoicesSteps().ActualizaDatosCorreoSI(ini);
    } else {
      hook_note_ = " (Taddon_Pembrix_processUtilities.ActualizaDatosCorreoSI no disponible: INI sin asunto de correo)";
      eventlog::Log(std::string(kReference) + " " + CurrentId + ":" + hook_note_);
    }
  }
  if (TrimControls(ini).empty()) return "";
  // The type in front keeps an invoice and a credit note with the same number apart: "SI1205" and
  // "SC1205".
  const std::string unique_id = type + std::to_string(Whole(document, "Number"));
  return ExecutePostCFDI_Draft(unique_id, ini, Text(document, "Company"), CurrentId, ElectronicInvoiceType(type));
}

std::string TProcessSalesInvoices::ExecutePostCFDI_Draft(const std::string& UniqueId, const std::string& myIniString,
                                                         const std::string& myCompany, const std::string& mySourceId,
                                                         const std::string& myTypeCode) {
  return emission::PostCfdiDraft(*FKVXUserSession, UniqueId, myIniString, myCompany, mySourceId, myTypeCode, kSourceType);
}

void TProcessSalesInvoices::SyncInvoiceStatusToEInvoice(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  dac::TUniQuery document;
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(document, "SELECT [Status],[Company],[Id] FROM *database*.[purchases_sales_master] WHERE [Id]=" +
                            SQLLiteral(CurrentId));
  if (document.IsEmpty() || !Is(Whole(document, "Status"), S::CancellationAsked)) return;
  // Only the stamped CFDI is asked to be cancelled; a row already in
  // cancellation keeps its state.
  dac::TUniQuery q;
  // At most one row changes, the one with the lowest Id. It then no longer meets the status
  // condition, so later passes, which still select the document at CancellationAsked, leave that
  // row alone.
  TStatements(s, kReference, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement(
                   "electronic_invoice", {{"Status", SQLLiteral(TElectronicInvoiceStatus::CancellationAsked)}},
                   "[Source_Id]=" + SQLLiteral(CurrentId) + " AND [Company]=" + SQLLiteral(Text(document, "Company")) +
                       " AND [Status] IN (" + SQLLiteral(TElectronicInvoiceStatus::Stamped) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::StampedAlternate) + ")") +
               " ORDER BY [Id] LIMIT 1");
}

void TProcessSalesInvoices::ProjectStep(dac::TDataSet& document) {
  TKVXUserSession& s = *FKVXUserSession;
  if (s.ParametersEntityRead("PurchasesSales", "ValidateProjectStatus", "false") != "true") return;
  const std::string close = s.ParametersEntityRead("Projects", "StatusCloseId", "");
  const TStatements db(s, "TProcessSalesInvoices.Execute", TAnswerForm::Plain);
  dac::TUniQuery project;
  db.Select(project, "SELECT * FROM *database*.[projects] WHERE [Id]=" + SQLLiteral(Text(document, "Project_Id")) +
                         " FOR UPDATE");
  // A document without a matching project is no error: the request stands and no project is
  // changed.
  if (project.RecordCount() != 1) return;
  db.Execute(SQLUpdateStatement("projects", {{"Status_Project", SQLLiteral(close)}},
                                "[Id]=" + SQLLiteral(Text(project, "Id"))));
}

void TProcessSalesInvoices::LoadCompanyParameters(const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery q;
  TStatements(s, Name, TAnswerForm::Plain)
      .Select(q, "SELECT [Config_File] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  // When the company has no row, an empty text is set rather than nothing, so the document does
  // not run on the parameters of the company before it.
  s.ParametersEntitySet(q.IsEmpty() ? std::string() : Text(q, "Config_File"));
}

int TProcessSalesInvoices::ScriptRows(const std::string& script, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery q;
  TStatements(s, Name, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[journals_config] WHERE [Type_Code]=" + SQLLiteral(script) +
                     " AND [Company]=" + SQLLiteral(company));
  // The count matters, not just whether a row exists: Steps treats none, one and several rows
  // differently.
  return q.RecordCount();
}

}  // namespace kvx::process::sales
