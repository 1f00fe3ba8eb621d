// Map: helpers (fixed texts, queue ids, whole numbers); the queue
// (Execute_Bulk); paychecks as CFDI requests (RequestPaychecks,
// CreatePaycheckEInvoiceRequest); the vouchers (WorkVoucherRequest,
// StoreVouchers, PrintVoucher); the payroll's journal (CreateGLJournals);
// settlements (settlement amounts, anniversaries, Calc_Year_Old,
// CompletedYears, Execute_Settlement); integrated daily wages (Calc_SDI,
// Execute_Bulk_Employee_SDI).
#include "process/payroll/processPayroll.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.Database0.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.LostLink.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/emission/KVX.ElectronicInvoice.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/journals/processGLCreateJournals.h"
#include "process/payroll/KVX.Status.Payroll.h"

namespace kvx::process::payroll {

namespace {

constexpr char kReference[] = "processPayroll";
// Fixed texts read by the emission and the front end.
constexpr char kTypeCode[] = "ECfdi33Eg";
constexpr char kSourceType[] = "PYIn1";
constexpr char kJournalScript[] = "PayrollPaychecks";
// RequestPaychecks replaces each of these marks in a paycheck's source text with the moment of its
// request.
constexpr char kIssueDateMark[] = "**fecha**";
// Caps each of the three queues of one Execute_Bulk pass; the rows beyond it are left for a later
// pass.
constexpr int kQueueLimit = 100;

using fields::Text;

// The ids of a queue's rows (a failed selection gives none, and its answer:
// the reason, never the statement).
std::vector<std::string> Ids(TKVXUserSession& s, const std::string& sql, std::string* answer = nullptr) {
  std::vector<std::string> ids;
  std::string read = "OK";
  try {
    ids = TStatements(s, kReference, TAnswerForm::Plain).SelectIds(sql);
  } catch (const EStatementFailed& e) {
    read = e.what();
  }
  // The answer is set on success too, so a caller that passes it can tell an empty queue from a
  // selection that failed.
  if (answer) *answer = read;
  return ids;
}
// The same for the rows of a request queue.
std::vector<std::string> Ids(TKVXUserSession& s, const TRequestSelection& rows) {
  try {
    return TRequest::Selected(TStatements(s, kReference, TAnswerForm::Plain), rows);
  } catch (const EStatementFailed&) {
    // A failed selection looks like an empty queue here, so the pass goes on with its next queue.
    return {};
  }
}

// Does not throw when the removal fails or the file is missing, which the destructor of TTempFiles
// relies on.
void RemoveFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Files of the temporary folder, removed when the holder goes, whatever
// ended the work: the folder is shared, and a voucher is an employee's.
struct TTempFiles {
  std::vector<std::string> paths;
  ~TTempFiles() {
    for (const std::string& path : paths) RemoveFile(path);
  }
};

}  // namespace

// One pass over three queues: approved payrolls have their paychecks requested, queued voucher
// requests are printed and stored, and payrolls at ToPost get their journal. A failed answer does
// not stop the rows after it. Each failure is added behind a "|", so two of them read
// "|first|second"; with none the answer is "OK".
std::string TProcessPayroll::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string masters_at = "SELECT [Id], [Number] FROM *database*.[payroll_paychecks_master] WHERE [Status]=";
  const std::string by_number = " ORDER BY [Number], [Id] LIMIT " + std::to_string(kQueueLimit);
  std::string failed;
  auto note = [&failed](const std::string& answer) {
    if (!IsOk(answer)) failed += "|" + answer;
  };

  {
    dac::TUniQuery q;
    TStatements(s, kReference).Select(q, masters_at + SQLLiteral(TPaycheckMasterStatus::Approved) + by_number);
    // The rows are copied out before any work starts, because RequestPaychecks changes the status
    // this query selects by.
    std::vector<std::pair<std::string, std::string>> masters;
    for (q.First(); !q.Eof(); q.Next()) masters.emplace_back(q.FieldByName("Id").AsString(), Text(q, "Number"));
    for (const auto& [id, number] : masters) note(RequestPaychecks(id, number));
  }

  for (const std::string& id :
       Ids(s, TRequestSelection{std::string(queue::kPayVoucher), {TProcessStatus::Queued}, "", kQueueLimit}))
    note(WorkVoucherRequest(id));

  for (const std::string& id : Ids(s, masters_at + SQLLiteral(TPaycheckMasterStatus::ToPost) + by_number)) {
    const std::string answer = CreateGLJournals(id);
    // CreateGLJournals puts "Post Journals:" before the engine's answer, so success is recognised
    // by this prefix and not by IsOk. Text after the "OK" does not make it a failure.
    if (answer.rfind("Post Journals:OK", 0) != 0) note(answer);
  }
  return failed.empty() ? "OK" : failed;
}

// Each waiting paycheck is worked in a transaction of its own, so one refusal leaves the others
// requested. The failed paycheck keeps its status with the reason in Last_Status, and the reasons
// come back joined by "|". The master moves on only after a run without failures.
std::string TProcessPayroll::RequestPaychecks(const std::string& MasterId, const std::string& Number) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string calculated = SQLLiteral(TPaycheckStatus::Calculated);
  const TStatements db(s, kReference, TAnswerForm::Plain);
  std::string failed;
  for (const std::string& id :
       Ids(s, "SELECT [Id] FROM *database*.[payroll_paychecks_employee] WHERE [Paycheck_Id]=" + SQLLiteral(MasterId) +
                  " AND [Status]=" + calculated + " ORDER BY [Id]")) {
    // The issue date is the paycheck's moment of request, in the ledger's
    // zone: one value for every mark of the text.
    const TDateTime now = LedgerNow(s);
    const std::string issued = IniDateTimeText(now);
    TUnitOfWork work(s, "zzz_payroll_paycheck_request");
    std::string answer = GuardRow(
        [&]() -> std::string {
          // Stays empty when the paycheck turns out to be gone or already worked, which the final
          // answer takes as nothing to do rather than as a refusal.
          std::string requested;
          const std::string written = StatementsAnswer([&] {
            dac::TUniQuery q;
            // The paycheck stays locked until its request and its status are written.
            db.Select(q, "SELECT * FROM *database*.[payroll_paychecks_employee] WHERE [Id]=" + SQLLiteral(id) +
                             " FOR UPDATE");
            // One worked by another run meanwhile is done.
            if (q.IsEmpty() || fields::Whole(q, "Status") != StatusValue(TPaycheckStatus::Calculated)) return;
            // Built from the payroll's number, the paycheck's number and its id: payroll 12,
            // paycheck 3, id A1 gives "PY12-3-A1".
            const std::string unique_id = "PY" + Number + "-" + Text(q, "Paycheck_Number") + "-" + id;
            requested = CreatePaycheckEInvoiceRequest(
                unique_id, ReplaceAll(Text(q, "Source_Text"), kIssueDateMark, issued), Text(q, "Company"), id);
            // A refused request leaves the lambda before the status is written. The refusal is not
            // a failed statement, so it travels out in `requested`.
            if (!IsOk(requested)) return;
            db.Execute(SQLUpdateStatement("payroll_paychecks_employee",
                                          {{"Status", SQLLiteral(TPaycheckStatus::Requested)}, {"Last_Status", "'OK'"}},
                                          "[Id]=" + SQLLiteral(id)));
          });
          // A failed statement takes precedence through `written`. Only when the statements went
          // through and the queue refused the request is the queue's own answer returned.
          return IsOk(written) && !requested.empty() && !IsOk(requested) ? requested : written;
        },
        kMessageOnly);
    if (IsOk(answer)) {
      work.Commit();
      continue;
    }
    // The rollback comes before the reason is written; inside the same transaction the reason
    // would be undone with the rest.
    work.Rollback();
    // The reason, never the statement that failed, which names the entity's
    // database.
    answer = "Error: paycheck " + id + ": " + std::string(WithoutStatement(answer));
    // The reason goes with the paycheck, which stays at 10 for the next run.
    StatementsAnswer([&] {
      // The status condition keeps the reason off a paycheck that another run has moved on since
      // the rollback.
      db.Execute(SQLUpdateStatement("payroll_paychecks_employee", {{"Last_Status", SQLLiteral(answer)}},
                                    "[Id]=" + SQLLiteral(id) + " AND [Status]=" + calculated));
    });
    failed += failed.empty() ? answer : "|" + answer;
  }
  if (!failed.empty()) return failed;

  // The payroll is requested when none of its paychecks waits any more.
  return StatementsAnswer([&] {
    // Ids also gives an empty list when its selection fails, so reaching this point does not prove
    // that nothing waits. The NOT EXISTS test inside the statement does, and the condition on
    // Approved keeps a master that has already moved from being set back.
    db.Execute(SQLUpdateStatement(
        "payroll_paychecks_master", {{"Status", SQLLiteral(TPaycheckMasterStatus::Requested)}},
        "[Id]=" + SQLLiteral(MasterId) + " AND [Status]=" + SQLLiteral(TPaycheckMasterStatus::Approved) +
            " AND NOT EXISTS (SELECT 1 FROM *database*.[payroll_paychecks_employee]"
            " WHERE [Paycheck_Id]=" +
            SQLLiteral(MasterId) + " AND [Status]=" + calculated + ")"));
  });
}

// Fills one item for the invoice queue. SourceType and SourceId are what PrintVoucher later finds
// the paycheck's invoice by, so the two methods must agree on them.
std::string TProcessPayroll::CreatePaycheckEInvoiceRequest(const std::string& UniqueId, const std::string& IniText,
                                                           const std::string& Company, const std::string& SourceId) {
  emission::TElectronicInvoiceQueueItem item;
  item.Company = Company;
  item.UniqueId = UniqueId;
  item.TypeCode = kTypeCode;
  item.SourceText = IniText;
  item.SourceType = kSourceType;
  item.SourceId = SourceId;
  const std::string answer = emission::QueueElectronicInvoice(*FKVXUserSession, item);
  return IsOk(answer) ? answer : "Error: Post electronic_invoice: " + answer;
}

// Takes the payroll number from the request's first parameter, finds the one payroll of the
// company with that number, prints its vouchers and stores them on the request. StoreVouchers
// writes the good outcome itself; the failures found here are written at the end, in a separate
// transaction.
std::string TProcessPayroll::WorkVoucherRequest(const std::string& ProcessId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  std::string answer;
  // A request that cannot be read waits for the next pass; one that is gone
  // has nothing left to do.
  const std::optional<TRequest> request = TRequest::ReadOrAnswer(db, ProcessId, "OK", answer);
  if (!request) return answer;
  const std::string company = request->Company();
  answer = "OK";
  {
    const std::optional<int64_t> number = request->Whole(0);
    if (!number) {
      answer = "Error: El número de nómina no es válido";
    } else {
      std::vector<std::string> masters = Ids(
          s,
          "SELECT [Id] FROM *database*.[payroll_paychecks_master] WHERE [Number]=" + SQLLiteral(*number) +
              " AND [Company]=" + SQLLiteral(company),
          &answer);
      // The branch is empty on purpose of the order: when the selection failed, its answer stands,
      // and the empty list is not taken for a payroll that does not exist.
      if (!IsExactlyOk(answer)) {
      } else if (masters.empty()) {
        answer = "Error: No existe la nómina " + std::to_string(*number);
      } else if (masters.size() > 1) {
        // A number shared by several payrolls is refused, since printing the first would hand out
        // vouchers of a payroll nobody singled out.
        answer = "Error: Hay " + std::to_string(masters.size()) + " nóminas con el número " + std::to_string(*number);
      } else {
        // Stored, refused or met with a lost link, the request leaves none
        // of its vouchers behind.
        TTempFiles pdfs;
        // The list is filled by reference, so the vouchers printed before a later one fails are
        // already in the holder and are deleted with it.
        answer = PrintVoucher(masters.front(), pdfs.paths);
        if (IsExactlyOk(answer))
          answer = pdfs.paths.empty() ? "Error: Anexa PDF" : StoreVouchers(ProcessId, company, pdfs.paths);
        // On success the request was finished in the same transaction as its attachments, so
        // nothing is left to write.
        if (IsOk(answer)) return answer;
      }
    }
  }
  // The failure lands on a request still queued only: another worker may
  // have finished it meanwhile.
  TUnitOfWork work(s, "zzz_payroll_vouchers");
  // Reads the request again under a lock and only while it is still in the voucher queue; without
  // such a row the answer is returned and nothing is written.
  if (const std::optional<TRequest> queued =
          TRequest::LockSelected(db, ProcessId, TRequestSelection{std::string(queue::kPayVoucher)})) {
    queued->Finish(db, answer);
    work.Commit();
  }
  return answer;
}

// Attaches the PDFs to the request and writes its "OK" in one transaction, so a request is not
// marked done with part of its vouchers. The files themselves stay the caller's to delete.
std::string TProcessPayroll::StoreVouchers(const std::string& ProcessId, const std::string& Company,
                                           const std::vector<std::string>& pdfs) {
  TKVXUserSession& s = *FKVXUserSession;
  // Optional so that the transaction can start inside the try block, and so that the code after
  // the handlers knows whether there is one to roll back.
  std::optional<TUnitOfWork> work;
  std::string reason;
  try {
    // A start the database refuses is this request's failure, as any
    // refused statement of its storing is.
    work.emplace(s, "zzz_payroll_vouchers");
    for (const std::string& pdf : pdfs) {
      TKVXAttachmentFile file;
      file.LinkId = ProcessId;
      file.Company = Company;
      // The attachment's name goes without the extension: "K7.pdf" is stored as "K7".
      file.FileName = ReplaceAll(ExtractFileName(pdf), ".pdf", "");
      std::optional<std::string> content = platform::ReadWholeFile(pdf);
      if (!content) return "Error: Anexa PDF";
      file.Content = std::move(*content);
      file.Zipped = false;  // the voucher is kept as the PDF itself
      StoreAttachment(s, file);
    }
    // A request that is gone has no outcome to write.
    const TStatements db(s, kReference, TAnswerForm::Plain);
    if (const std::optional<TRequest> request = TRequest::Read(db, ProcessId)) request->Finish(db, "OK");
    work->Commit();
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;  // the request stays queued for the next pass
  } catch (const EKVXError& e) {
    // A write the database refused (a voucher too big for one statement of
    // the server's among them) says why, never with the statement.
    reason = ": " + std::string(WithoutStatement(FailureMessage(e)));
  } catch (const std::exception&) {
  }
  // Reached only from the two handlers that do not rethrow. A plain standard exception leaves
  // `reason` empty, and the answer is then the fixed text alone.
  if (work) work->Rollback();
  return "Error: Anexa PDF" + reason;
}

// Prints one PDF for each requested paycheck of the payroll and appends its path to `pdfs`, whose
// files the caller must remove. The first paycheck without an invoice or with a failed print ends
// the work with an error; the paths already appended stay in the list.
std::string TProcessPayroll::PrintVoucher(const std::string& Paycheck_Master_Id, std::vector<std::string>& pdfs) {
  TKVXUserSession& s = *FKVXUserSession;
  // The print is a step held as a callable that may be unset; calling it without this test would
  // fail with an exception instead of an answer.
  const auto& print = emission::EmissionSteps().CreateCFDIPDFXLS_File;
  if (!print) return "Error: CreateCFDIPDFXLS_File no disponible: sin PDF";
  // The print picks the company's template by the session's company; the
  // session goes back to the company it had.
  struct CompanyBack {
    TKVXUserSession& s;
    std::string company;
    // As a destructor this runs on each way out, exceptions included, so the caller's later
    // statements do not run under an invoice's company.
    ~CompanyBack() { s.SetCompanyId(company); }
  } company_back{s, s.CompanyId()};
  const TStatements db(s, "PrintVoucher", TAnswerForm::Plain);
  try {
    dac::TUniQuery master;
    db.Select(master,
              "SELECT * FROM *database*.[payroll_paychecks_master] WHERE [Id]=" + SQLLiteral(Paycheck_Master_Id));
    std::string answer;
    if (master.IsEmpty()) return "Error: No existe el registro";
    // A null status counts as not approved, the same as any status below Requested.
    if (master.FieldByName("Status").IsNull() ||
        master.FieldByName("Status").AsInteger() < StatusValue(TPaycheckMasterStatus::Requested))
      return "Error: La nómina no ha sido aprobada";

    const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : "";
    // The status range takes in Requested and stops short of VoucherEnd. The numbers and ids fix
    // the order in which the vouchers are printed and later attached.
    for (const std::string& paycheck :
         Ids(s, "SELECT [Id] FROM *database*.[payroll_paychecks_employee] WHERE [Paycheck_Id]=" +
                    SQLLiteral(Paycheck_Master_Id) + " AND [Status]>=" + SQLLiteral(TPaycheckStatus::Requested) +
                    " AND [Status]<" + SQLLiteral(TPaycheckStatus::VoucherEnd) + " ORDER BY [Paycheck_Number], [Id]",
             &answer)) {
      dac::TUniQuery invoice;
      // With several invoices for one paycheck, the one with the lowest id is printed.
      db.Select(invoice,
                "SELECT * FROM *database*.[electronic_invoice] WHERE [Source_Type]=" + SQLLiteral(kSourceType) +
                    " AND [Source_Id]=" + SQLLiteral(paycheck) + " ORDER BY [Id] LIMIT 1");
      if (invoice.IsEmpty()) return "Error: El recibo " + paycheck + " no tiene CFDI";
      // The print gets this path without an extension, and its result is expected at the same path
      // plus ".pdf". The new id keeps the names of two paychecks apart in the shared folder.
      const std::string base = SafeJoinPath(temp, SanitizeFileName(s.NewId10()));
      const std::string pdf = base + ".pdf";
      // The print's working files go whatever it answers or raises; its PDF
      // too, until the caller holds it.
      const TTempFiles working{{base + ".xls", base + ".xls.pdf", base + ".xml"}};
      TTempFiles unheld{{pdf}};
      s.SetCompanyId(Text(invoice, "Company"));
      const std::string printed =
          print(s, base, Text(invoice, "XML"), Text(invoice, "Source_Text"), Text(invoice, "Id"));
      // An "OK" without a file on disk is a failure too; otherwise the caller would get a path
      // that it cannot read.
      if (!IsOk(printed) || !std::filesystem::exists(pdf)) {
        // A print step that answers a lost link as a print that failed: the
        // link, not the payroll, failed, and the request waits for the next
        // pass.
        RaiseIfLinkLost(s.KVXDatabase(), printed);
        return "Error: recibo " + paycheck + ": " + std::string(WithoutStatement(printed));
      }
      // The path is handed over before `unheld` lets go of it. Should the push throw, the PDF is
      // still deleted here, and after the clear only the caller's list owns it.
      pdfs.push_back(pdf);
      unheld.paths.clear();
    }
    // A failed selection of the paychecks gives an empty loop, so its reason has to be returned
    // here instead of "OK".
    return IsExactlyOk(answer) ? "OK" : answer;
  } catch (const EStatementFailed& e) {
    return e.what();  // the failed statement's answer, without the statement
  } catch (const dac::EDBConnectionError&) {
    throw;  // the request stays queued for the next pass
  } catch (const std::exception& e) {
    return AsErrorAnswer(e.what());
  }
}

// The locked master's status decides the direction: ToPost posts the journal, ReversalAsked
// reverses it, and anything else ends with an empty answer and no change. The engine's answer
// becomes the master's outcome and its Last_Status text, committed together with the journal.
std::string TProcessPayroll::CreateGLJournals(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork work(s, "zzz_payroll_journal");
  const TStatements db(s, kReference, TAnswerForm::Plain);
  std::string text;
  try {
    dac::TUniQuery master;
    // Locked until the journal and the master's outcome land together; one
    // that cannot be read waits for the next pass.
    const bool read =
        db.TrySelect(master, "SELECT * FROM *database*.[payroll_paychecks_master] WHERE [Id]=" + SQLLiteral(CurrentId) +
                                 " FOR UPDATE");
    // A master that could not be read, does not exist or has no status becomes -1, which is
    // treated as neither posting nor reversal.
    const int status = read && !master.IsEmpty() && !fields::IsNull(master, "Status")
                           ? static_cast<int>(fields::Whole(master, "Status"))
                           : -1;
    const bool post = status == StatusValue(TPaycheckMasterStatus::ToPost);
    const bool reverse = status == StatusValue(TPaycheckMasterStatus::ReversalAsked);
    if (!post && !reverse) {
      work.Rollback();
      return "";
    }
    const std::string company = Text(master, "Company");
    // Failed is the starting value, so the paths that never reach the engine, a failed selection
    // or a missing script, end with it.
    TPaycheckMasterStatus outcome = TPaycheckMasterStatus::Failed;
    dac::TUniQuery script;
    const std::string answer = StatementsAnswer([&] {
      db.Select(script, "SELECT [Id] FROM *database*.[journals_config] WHERE [Type_Code]=" +
                            SQLLiteral(kJournalScript) + " AND [Company]=" + SQLLiteral(company));
    });
    if (!IsExactlyOk(answer)) {
      text = answer;
    } else if (script.IsEmpty() && post) {
      text = std::string("Error: No existe el script de pólizas ") + kJournalScript + " de la compañía " + company;
    } else {
      // A reversal goes to the engine also without the script: its answer
      // is the reversal's outcome.
      journals::TProcessGLCreateJournals engine;
      engine.SetKVXUserSession(&s);
      engine.JournalScriptCode = kJournalScript;
      // The third argument tells the engine to reverse; it is true only for a master at
      // ReversalAsked.
      const std::string journal = engine.Create_Journals(CurrentId, company, reverse, "");
      if (post) {
        // A journal the engine refuses is an outcome of its own, JournalRefused, and is committed
        // with the engine's text. Failed is kept for work that did not get an answer from the
        // engine.
        outcome = IsOk(journal) ? TPaycheckMasterStatus::Posted : TPaycheckMasterStatus::JournalRefused;
        text = "Post Journals:" + journal;
      } else {
        outcome = IsOk(journal) ? TPaycheckMasterStatus::Reversed : TPaycheckMasterStatus::JournalRefused;
        text = "Cancel Journals:" + journal;
      }
    }
    // Written through the same transaction as the journal, so no journal stays without its
    // master's new status, nor the other way round.
    db.Execute(SQLUpdateStatement("payroll_paychecks_master",
                                  {{"Status", SQLLiteral(outcome)}, {"Last_Status", SQLLiteral(text)}},
                                  "[Id]=" + SQLLiteral(CurrentId)));
    work.Commit();
    return text;
  } catch (const dac::EDBConnectionError&) {
    throw;  // the payroll stays at its status for the next pass
  } catch (const std::exception& e) {
    // The rollback gives up the lock and the journal first; the reason is written afterwards,
    // outside that transaction, so that it is kept.
    work.Rollback();
    text = std::string("Error: except ") + e.what();
  }
  // Nothing of the journal was kept: the master ends at 9 with the reason.
  StatementsAnswer([&] {
    // The result of this write is not looked at: if it fails as well, the caller still gets the
    // first reason.
    db.Execute(
        SQLUpdateStatement("payroll_paychecks_master",
                           {{"Status", SQLLiteral(TPaycheckMasterStatus::Failed)}, {"Last_Status", SQLLiteral(text)}},
                           "[Id]=" + SQLLiteral(CurrentId)));
  });
  return text;
}

namespace {

constexpr char kSettlementReference[] = "TProcessPayroll Execute_Settlement";

// Settlement amounts: four decimals, halves to even, every step.
constexpr RoundingMode kPayrollRounding = RoundingMode::HalfEven;

// Rounds the product to the four decimals of a Currency, so in a chain of calls the order of the
// factors can change the last digit.
Currency Times(Currency a, Currency b) { return Currency::Mul(a, b, kPayrollRounding); }
// A whole factor adds no decimals, so this overload needs no rounding mode.
Currency Times(Currency a, int64_t n) { return a * n; }
// The divisor is 365 in leap years too. The daily amount is rounded before it is multiplied by
// days: 10000 a year gives 27.3973 a day.
Currency PerDay(Currency yearly) { return Currency::Div(yearly, Currency::FromInt(365), kPayrollRounding); }

// 2024 and 2000 are leap years, 1900 and 2023 are not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The date's anniversary in `year`: 29 February falls on 28 February of a
// common year.
TDateTime Anniversary(const DateParts& start, int year) {
  // A start on 29 February 2020 has its anniversary on 28 February in 2023 and on 29 February in
  // 2024. Without the change EncodeDate would be given a day that the year does not have.
  const int day = start.month == 2 && start.day == 29 && !IsLeap(year) ? 28 : start.day;
  return EncodeDate(year, start.month, day);
}

}  // namespace

// The benefit bands are looked up by year of service and the first year counts as 1, so five
// months give 1 and three years and two months give 3.
int TProcessPayroll::Calc_Year_Old(TDateTime Start_Date, TDateTime Finish_Date) {
  return std::max(1, CompletedYears(Start_Date, Finish_Date));
}

// Works on whole days and swaps reversed dates, so the result is not negative. The years are the
// difference of the calendar years, less one when the last anniversary is still to come: from 15
// March 2020 to 14 March 2023 is 2, and one day later it is 3.
int TProcessPayroll::CompletedYears(TDateTime Start_Date, TDateTime Finish_Date) {
  TDateTime from = DateOf(Start_Date), to = DateOf(Finish_Date);
  if (to < from) std::swap(from, to);
  const DateParts start = DecodeDateTime(from), finish = DecodeDateTime(to);
  int years = finish.year - start.year;
  if (years > 0 && to < Anniversary(start, finish.year)) --years;
  return years;
}

// Reads the detail, its settlement, the employee and the benefit band, works out the amounts and
// writes them to the detail in one update. The detail is locked from the first read to the commit.
// Missing rows or dates roll back and give an answer, while exceptions roll back and reach the
// caller.
std::string TProcessPayroll::Execute_Settlement(const std::string& SettlementDetailId) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork work(s, "zzz_payroll_settlement");
  try {
    const TStatements db(s, kSettlementReference, TAnswerForm::Plain);
    // Tells whether a row was found; a statement that fails raises instead and ends in the handler
    // below.
    auto read = [&](dac::TUniQuery& q, const std::string& sql) {
      db.Select(q, sql);
      return !q.IsEmpty();
    };
    auto fail = [&](const std::string& answer) {
      work.Rollback();
      return answer;
    };
    dac::TUniQuery detail, settlement, employee, band;
    if (!read(detail, "SELECT * FROM *database*.[payroll_settlements_detail] WHERE [Id]=" +
                          SQLLiteral(SettlementDetailId) + " FOR UPDATE"))
      return fail("Error: No existe el detalle de finiquito " + SettlementDetailId);
    const std::string settlement_id = Text(detail, "Payroll_Settlement_Id");
    if (!read(settlement,
              "SELECT * FROM *database*.[payroll_settlements_master] WHERE [Id]=" + SQLLiteral(settlement_id)) ||
        settlement.FieldByName("Date_Settlement").IsNull())
      return fail("Error: No existe el finiquito " + settlement_id + " o no tiene fecha");
    std::string employee_sql = "SELECT * FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
                               SQLLiteral(Text(detail, "Employee_Id"));
    // The company narrows the search only when the detail names one; otherwise the employee's id
    // alone decides.
    if (const std::string company = Text(detail, "Company"); !company.empty())
      employee_sql += " AND [Company]=" + SQLLiteral(company);
    if (!read(employee, employee_sql))
      return fail("Error: No existe el empleado del detalle de finiquito " + SettlementDetailId);
    if (employee.FieldByName("Payroll_Date_Start").IsNull())
      return fail("Error: El empleado del detalle de finiquito " + SettlementDetailId + " no tiene fecha de ingreso");

    const TDateTime leaving = DateOf(settlement.FieldByName("Date_Settlement").AsDateTime());
    const TDateTime started = DateOf(employee.FieldByName("Payroll_Date_Start").AsDateTime());
    // Not const, because it is raised to 1 later for the band. The amounts before that point need
    // the true count, which is 0 in the first year.
    int years = CompletedYears(started, leaving);
    const DateParts start = DecodeDateTime(started);
    const TDateTime anniversary = Anniversary(start, start.year + years);
    // Days since the last anniversary, counting both ends. A start on 10 May 2020 and a leaving
    // date of 20 August 2023 give 3 years, the anniversary 10 May 2023, and 102 + 1 = 103 days.
    const int64_t days = static_cast<int64_t>(leaving > anniversary ? leaving - anniversary : anniversary - leaving) + 1;

    const Currency sdi = fields::Amount(employee, "Payroll_Integrated_Daily_Wage");
    const Currency wage = fields::Amount(employee, "Payroll_Wage");
    TSQLColumns set;
    auto column = [&set](const char* name, Currency value) { set.emplace_back(name, SQLLiteral(value)); };
    // Settlements of another type skip these four columns, which then keep what the detail already
    // holds.
    if (fields::Whole(settlement, "Type") == 1) {
      // Three months of thirty days: an integrated daily wage of 500 gives 45000.
      column("Months_Settlement", Times(Times(sdi, Currency::FromInt(30)), 3));
      const Currency twenty = Times(sdi, Currency::FromInt(20));
      // Whole years plus the share of the running one. With 500 a day `twenty` is 10000; 3 years
      // and 103 days give 30000 + 27.3973 * 103 = 32821.9219.
      column("Twenty_Days_Each_Year", Times(twenty, years) + Times(PerDay(twenty), days));
      // The premium's daily wage is capped at twice the minimum wage.
      const Currency cap = Times(fields::Amount(detail, "Payroll_Minimum_Wage"), Currency::FromInt(2));
      // Twelve days of the capped wage: a wage of 400 against a minimum wage of 150 is cut to 300
      // and gives 3600 for each year.
      const Currency premium = Times(std::min(wage, cap), Currency::FromInt(12));
      column("Seniority_Premium", Times(premium, years));
      column("Seniority_Premium_Pending", Times(PerDay(premium), days));
    }
    // This must stay below the type 1 amounts: raised earlier, it would pay a full year to an
    // employee who has not completed one.
    if (years == 0) years = 1;  // the first year's band serves the first year
    // Both limits of a band are inclusive. Where bands overlap, the one that begins earliest is
    // taken, then the lowest id.
    read(band, "SELECT * FROM *database*.[payroll_benefits_detail] WHERE [payroll_benefit_master]=" +
                   SQLLiteral(Text(employee, "Payroll_Benefit_Type")) + " AND [begin_years_old]<=" +
                   SQLLiteral(years) + " AND [End_Years_Old]>=" + SQLLiteral(years) +
                   " ORDER BY [begin_years_old], [Id] LIMIT 1");
    // The band's days of bonus at the daily wage, shared out over the year: a wage of 400 and 15
    // days give 6000, 16.4384 a day, and 1693.1552 for 103 days.
    column("Bonus", Times(PerDay(Times(wage, fields::Amount(band, "Bonus"))), days));
    column("Vacations_Pending_Amount", Times(fields::Amount(detail, "Vacations_Pending_Days"), wage));
    // The value stored is an amount of money, worked out like the bonus but from the band's
    // vacation days.
    column("Vacations_Proportional_Days", Times(PerDay(Times(wage, fields::Amount(band, "Vacations"))), days));

    dac::TUniQuery x;
    // The three columns above are added for any type of settlement, so the update has something to
    // set in each case.
    TStatements(s, kSettlementReference, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("payroll_settlements_detail", set, "[Id]=" + SQLLiteral(SettlementDetailId)));
    work.Commit();
    return "OK";
  } catch (...) {
    work.Rollback();
    throw;
  }
}

// Multiplies the employee's wage by the factor of the benefit band for the years served at
// Finish_Date, stores the result as the integrated daily wage and adds a history row, all in one
// transaction. With an empty Company the employee is found by id alone.
std::string TProcessPayroll::Calc_SDI(const std::string& Contact_Id, TDateTime Finish_Date,
                                      const std::string& Company) {
  TKVXUserSession& s = *FKVXUserSession;
  constexpr char kRef[] = "TProcessPayroll Calc_SDI";
  TUnitOfWork work(s, "zzz_payroll_sdi");
  try {
    dac::TUniQuery employee, band;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(employee, "SELECT * FROM *database*.[contacts_legal_entities] WHERE [Id]=" + SQLLiteral(Contact_Id) +
                              (Company.empty() ? "" : " AND [Company]=" + SQLLiteral(Company)) + " FOR UPDATE");
    std::string answer;
    // No employee and more than one get the same answer, so the update further down works from a
    // single row.
    if (employee.RecordCount() != 1) {
      answer = "Error: No existe el empleado";
    } else if (employee.FieldByName("Payroll_Date_Start").IsNull()) {
      answer = "Error: Sin fecha de ingreso";
    } else {
      // The minimum of 1 from Calc_Year_Old matters here: an employee in the first year would
      // otherwise look for a band at 0.
      const int years = Calc_Year_Old(employee.FieldByName("Payroll_Date_Start").AsDateTime(), Finish_Date);
      TStatements(s, kRef, TAnswerForm::Plain)
          .Select(band,
                  "SELECT d.[Factor] FROM *database*.[payroll_benefits_detail] d JOIN "
                  "*database*.[payroll_benefits_master] m ON m.[Id]=d.[payroll_benefit_master] "
                  "WHERE m.[Id]=" +
                      SQLLiteral(Text(employee, "Payroll_Benefit_Type")) +
                      " AND d.[begin_years_old]<=" + SQLLiteral(years) +
                      " AND d.[End_Years_Old]>=" + SQLLiteral(years) + " ORDER BY d.[begin_years_old], d.[Id] LIMIT 1");
      // The join leaves the result empty for a missing plan as well as for years outside its
      // bands, so one answer serves both.
      if (band.IsEmpty()) answer = "Error: Sin plan o banda de prestaciones";
    }
    // An empty answer means that all the checks passed; from here on both the employee and the
    // band have a row.
    if (!answer.empty()) {
      work.Rollback();
      return answer;
    }
    const Currency wage = fields::Amount(employee, "Payroll_Wage");
    // A wage of 400 and a factor of 1.05 give 420, rounded to four decimals like the settlement
    // amounts.
    const Currency sdi = Currency::Mul(wage, fields::Amount(band, "Factor"), kPayrollRounding);
    dac::TUniQuery x;
    // The company comes from the employee's row and not from the parameter, which may be empty.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement(
            "contacts_legal_entities", {{"Payroll_Integrated_Daily_Wage", SQLLiteral(sdi)}},
            "[Id]=" + SQLLiteral(Contact_Id) + " AND [Company]=" + SQLLiteral(Text(employee, "Company"))));
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLInsertStatement("payroll_history_wage",
                                    {{"Id", SQLLiteral(s.NewId10())},
                                     {"Company", SQLLiteral(Text(employee, "Company"))},
                                     {"Employee_Id", SQLLiteral(Contact_Id)},
                                     {"Payroll_Date_Change_Wage", SQLDateLiteral(Finish_Date)},
                                     {"Payroll_Wage", SQLLiteral(wage)},
                                     {"Payroll_Base_Wage", SQLLiteral(fields::Amount(employee, "Payroll_Base_Wage"))},
                                     {"Payroll_Integrated_Daily_Wage",
                                      SQLLiteral(fields::Amount(employee, "Payroll_Integrated_Daily_Wage"))}}));
    work.Commit();
    return "OK";
  } catch (...) {
    work.Rollback();
    throw;
  }
}

// Runs Calc_SDI for each employee of the request's company, with the date in the request's second
// parameter. Each calculation commits on its own, so a refused employee does not undo the others.
// An exception ends the run, and the employees already done stay changed.
std::string TProcessPayroll::Execute_Bulk_Employee_SDI(const std::string& Process_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  constexpr char kRef[] = "TProcessPayroll Execute_Bulk_Employee_SDI";
  std::string unread;
  const std::optional<TRequest> request = TRequest::ReadOrAnswer(TStatements(s, kRef, TAnswerForm::Plain), Process_Id,
                                                                 "Error: No existe el registro", unread);
  if (!request) return unread;
  // The day of the calculation, written YYYYMMDD.
  const std::optional<TDateTime> date = request->Day(1, TDayForms{{"yyyymmdd"}});
  // Checked before any employee is touched, so a request with a bad date changes nothing.
  if (!date) return "Error: La fecha de cálculo no es válida (AAAAMMDD)";

  dac::TUniQuery employees;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(employees, "SELECT [Id], [Code] FROM *database*.[contacts_legal_entities] WHERE [Company]=" +
                             SQLLiteral(request->Company()) + " AND [Role_Employee]=1 ORDER BY [Code], [Id]");
  // The ids and codes are copied out before the calculations start, since those update the same
  // table.
  std::vector<std::pair<std::string, std::string>> list;
  for (employees.First(); !employees.Eof(); employees.Next())
    list.emplace_back(employees.FieldByName("Id").AsString(), Text(employees, "Code"));
  std::string skipped;
  for (const auto& [id, code] : list)
    if (!IsOk(Calc_SDI(id, *date, request->Company()))) skipped += (skipped.empty() ? "" : ", ") + code;
  // Skipped employees do not make the run a failure: the answer still begins with "OK" and lists
  // their codes, as in "A1, B2". The text names the usual reasons, but any refusal of Calc_SDI
  // puts a code in the list.
  return skipped.empty() ? "OK" : "OK Sin fecha de ingreso, plan o banda: " + skipped;
}

}  // namespace kvx::process::payroll
