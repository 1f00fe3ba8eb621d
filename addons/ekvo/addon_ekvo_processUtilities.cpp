// Map: the queue's three passes (Execute_Bulk); the approval dates; the
// delivery load (WebServiceProcessFile): the request, the workbooks, and for
// each sheet record its branch, its day's rows and its operation; the day
// rows written back.
#include "addons/ekvo/addon_ekvo_processUtilities.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "addons/common/KVX.AttachmentSheets.h"
#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons::ekvo {

namespace {

using process::TStatements;

constexpr char kQueueReference[] = "Taddon_ekvo_processUtilities";
constexpr char kLoadReference[] = "Taddon_ekvo_processUtilities WebServiceProcessFile";
// Fixed texts of the load the front end shows.
constexpr char kLoadedText[] = "Carga WebService";
constexpr char kLoadFailure[] = "**\xC2\xA1" "ERROR!** carga de archivo ";

std::string Quoted(std::string_view text) { return SQLLiteral(text); }

// A day's eight-digit part read as a whole number; nullopt for anything else.
std::optional<int> DatePart(std::string_view text, size_t from, size_t count) {
  if (from >= text.size()) return std::nullopt;
  return ParseWholeNumber<int>(text.substr(from, count));
}
bool IsDay(std::string_view text) {
  const std::optional<int> y = DatePart(text, 0, 4), m = DatePart(text, 4, 2), d = DatePart(text, 6, 2);
  return y && m && d && IsValidDate(*y, *m, *d);
}

// A branch of the company as the load needs it.
struct TBranch {
  std::string id;
  std::array<bool, kPawnLines.size()> works{};
};

// A day row of the delivery's branches and days.
struct TDayRow {
  std::string id;
  int64_t status = 0;
  TDayValues values;
  bool changed = false;
};

// The day rows of one branch and day, by line (the first row of each line,
// as the rows of a line are looked up).
using TDayRows = std::array<std::optional<TDayRow>, kPawnLines.size()>;

// The columns a day row is read with.
std::string DayRowColumns() {
  std::string columns = "[Id],[Ramo_prendario],[Status],[Process_Id]";
  for (std::string_view c : kDayAmountColumns) columns += ",[" + std::string(c) + "]";
  return columns;
}

// One delivery's load: the caches of its branches and day rows, and the
// writes it makes, all on the caller's unit of work.
class TDeliveryLoad {
 public:
  TDeliveryLoad(TKVXUserSession& session, std::string request_id, std::string company, TInterestWindow window)
      : s_(session),
        db_(session, kLoadReference, process::TAnswerForm::Plain),
        request_id_(std::move(request_id)),
        company_(std::move(company)),
        window_(std::move(window)) {}

  // The rows this request made before and that are still open: a request
  // worked again starts from nothing, so its additions count once.
  void RemoveOwnOpenRows() {
    db_.Execute("DELETE FROM *database*.[" + std::string(table::kDailyOperations) + "] WHERE [Process_Id]=" +
                Quoted(request_id_) + " AND [Company]=" + Quoted(company_) + " AND COALESCE([Status],0)<" +
                SQLLiteral(TDailyOperationStatus::Approved));
  }

  // One sheet record. Raises process::ERefusal with the answer for a branch
  // number that is not the company's, process::EValueConvertError naming
  // column and text for a value that does not read.
  void Record(dac::TDataSet& sheet, int n) {
    const std::string shown_branch = sheet.FieldByName(sheet::kBranchNumber).AsString();
    const std::optional<int64_t> number = BranchNumber(shown_branch);
    if (!number)
      throw process::ERefusal("Error: Num_suc_original '" + shown_branch + "' no es un número entero. Ln." +
                              std::to_string(n));
    const TBranch* branch = Branch(*number);
    if (branch == nullptr)
      throw process::ERefusal("Error: Num_suc_original " + std::to_string(*number) + " no existe. Ln." +
                              std::to_string(n));

    const TDateTime date = OperationDay(sheet.FieldByName(sheet::kDay).AsString());
    const std::string day_key = FormatDateTime("yyyymmdd", date);
    TDayRows& rows = DayRows(*branch, date);

    const std::optional<TPawnLine> line = OperationLine(sheet.FieldByName(sheet::kLineNumber).AsString());
    if (!line) return;
    std::optional<TDayRow>& row = rows[static_cast<size_t>(*line)];
    // No row: the branch does not work the line; one at 10 or more is
    // approved and keeps its amounts.
    if (!row || row->status >= StatusValue(TDailyOperationStatus::Approved)) return;
    const std::string operation_text = sheet.FieldByName(sheet::kOperation).AsString();
    TOperationRow operation;
    operation.operation = operation_text;
    std::array<std::string, sheet::kLastDato + 1> texts;
    for (int d = sheet::kFirstDato; d <= sheet::kLastDato; ++d) {
      if (dac::TField* f = sheet.FindField(sheet::kDato[d])) {
        texts[d] = f->AsString();
        operation.dato[d] = texts[d];
      }
    }
    ApplyInterfaceOperation(operation, row->values, day_key, window_);
    row->changed = true;
  }

  // Writes the amounts of every day row the delivery changed.
  void WriteDayRows() {
    for (auto& [key, rows] : days_) {
      for (std::optional<TDayRow>& row : rows) {
        if (!row || !row->changed) continue;
        TSQLColumns columns;
        for (size_t a = 0; a < kDayAmountCount; ++a)
          if (IsWrittenByLoad(static_cast<TDayAmount>(a)))
            columns.emplace_back(std::string(kDayAmountColumns[a]), SQLLiteral(row->values.amount[a]));
        db_.Execute(SQLUpdateStatement(table::kDailyOperations, columns, "[Id]=" + Quoted(row->id)));
      }
    }
  }

 private:
  const TBranch* Branch(int64_t number) {
    if (auto it = branches_.find(number); it != branches_.end()) return it->second ? &*it->second : nullptr;
    std::string columns = "[Id]";
    for (const TPawnLineInfo& l : kPawnLines) columns += ",[" + std::string(l.branch_flag) + "]";
    dac::TUniQuery q;
    db_.Select(q, "SELECT " + columns + " FROM *database*.[" + std::string(table::kBranches) + "] WHERE [Company]=" +
                      Quoted(company_) + " AND [" + std::string(branch::kVartelNumber) + "]=" + SQLLiteral(number) +
                      " ORDER BY [Id] LIMIT 1");
    std::optional<TBranch>& slot = branches_[number];
    if (q.IsEmpty()) return nullptr;
    TBranch b;
    b.id = process::fields::Text(q, branch::kId);
    for (const TPawnLineInfo& l : kPawnLines)
      b.works[static_cast<size_t>(l.line)] = process::fields::Whole(q, l.branch_flag) == 1;
    slot = std::move(b);
    return &*slot;
  }

  // The day rows of the branch and day, made sure of on the day's first
  // record: each line the branch works gets its row at 0 unless one is kept.
  TDayRows& DayRows(const TBranch& branch, TDateTime date) {
    const std::pair<std::string, TDateTime> key{branch.id, date};
    if (auto it = days_.find(key); it != days_.end()) return it->second;
    TDayRows& rows = days_[key];
    const std::string where = "[Unidad_negocio]=" + Quoted(branch.id) + " AND [Company]=" + Quoted(company_) +
                              " AND [Fecha]=" + SQLDateLiteral(date);
    std::array<std::string, kPawnLines.size()> made_by;
    {
      dac::TUniQuery q;
      db_.Select(q, "SELECT " + DayRowColumns() + " FROM *database*.[" + std::string(table::kDailyOperations) +
                        "] WHERE " + where + " ORDER BY [Id]");
      for (q.First(); !q.Eof(); q.Next()) {
        const std::string name = process::fields::Text(q, day::kLine);
        for (const TPawnLineInfo& l : kPawnLines) {
          std::optional<TDayRow>& slot = rows[static_cast<size_t>(l.line)];
          if (name != l.name || slot) continue;
          TDayRow r;
          r.id = process::fields::Text(q, day::kId);
          r.status = process::fields::Whole(q, day::kStatus);
          std::array<Currency, kDayAmountCount> stored{};
          for (size_t a = 0; a < kDayAmountCount; ++a) stored[a] = process::fields::Amount(q, kDayAmountColumns[a]);
          r.values = TDayValues::Stored(stored);
          made_by[static_cast<size_t>(l.line)] = process::fields::Text(q, day::kProcessId);
          slot = std::move(r);
        }
      }
    }
    for (const TPawnLineInfo& l : kPawnLines) {
      const size_t i = static_cast<size_t>(l.line);
      if (!branch.works[i]) continue;
      std::optional<TDayRow>& slot = rows[i];
      // Another request's row that is not yet invoiced is made again for
      // this delivery.
      if (slot && slot->status <= StatusValue(TDailyOperationStatus::Approved) && made_by[i] != request_id_) {
        db_.Execute("DELETE FROM *database*.[" + std::string(table::kDailyOperations) + "] WHERE [Id]=" +
                    Quoted(slot->id));
        slot.reset();
      }
      if (slot) continue;
      TDayRow r;
      r.id = s_.NewId10();
      r.status = StatusValue(TDailyOperationStatus::Loaded);
      TSQLColumns columns = {{std::string(day::kId), Quoted(r.id)},
                             {std::string(day::kCompany), Quoted(company_)},
                             {std::string(day::kBranch), Quoted(branch.id)},
                             {std::string(day::kDay), SQLDateLiteral(date)},
                             {std::string(day::kLine), Quoted(l.name)},
                             {std::string(day::kNotes), "' '"},
                             {std::string(day::kLastStatus), Quoted(kLoadedText)},
                             {std::string(day::kProcessId), Quoted(request_id_)},
                             {std::string(day::kStatus), SQLLiteral(TDailyOperationStatus::Loaded)}};
      if (l.line == TPawnLine::Alhajas) columns.emplace_back(std::string(day::kVartelType), "1");
      db_.Execute(SQLInsertStatement(table::kDailyOperations, columns));
      slot = std::move(r);
    }
    return rows;
  }

  TKVXUserSession& s_;
  TStatements db_;
  std::string request_id_, company_;
  TInterestWindow window_;
  std::map<int64_t, std::optional<TBranch>> branches_;
  std::map<std::pair<std::string, TDateTime>, TDayRows> days_;
};

// The sheet's columns the load cannot do without.
void RequireColumns(dac::TDataSet& sheet) {
  for (std::string_view c : {sheet::kBranchNumber, sheet::kDay, sheet::kLineNumber, sheet::kOperation})
    if (sheet.FindField(c) == nullptr) throw process::EValueConvertError("falta la columna " + std::string(c));
}

}  // namespace

std::string ApprovalDatesAnswer(std::string_view first_day, std::string_view last_day) {
  std::string answer = "OK";
  if (!IsDay(first_day)) answer = "Error: Fecha Desde";
  if (!IsDay(last_day)) answer = "Error: Fecha Hasta";
  if (!kvx::IsExactlyOk(answer)) return answer;
  if (*DatePart(first_day, 4, 2) != *DatePart(last_day, 4, 2)) return "Error: Mes Desde-Hasta debe ser igual";
  if (*DatePart(first_day, 0, 4) != *DatePart(last_day, 0, 4)) return "Error: A\xC3\xB1o Desde-Hasta debe ser igual";
  return answer;
}

Taddon_ekvo_processUtilities::Taddon_ekvo_processUtilities() = default;
Taddon_ekvo_processUtilities::~Taddon_ekvo_processUtilities() = default;

std::string Taddon_ekvo_processUtilities::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kQueueReference, process::TAnswerForm::Plain);

  // 1. Approval requests: the batch approval is refused with an empty
  // answer; a range whose dates fail their checks ends 9 with the check's
  // text; one that passes has its days approved (each row as it passes),
  // then its refused days and its masters written with the request's
  // outcome. A statement the database refuses ends the request 9 with the
  // server's reason: the days approved before it kept, the day it ended on
  // refused with that reason, the masters following what stands. Only a
  // lost link leaves the request queued, with nothing of its pass: the next
  // run ends it as a clean run does, each refusal logged once.
  const process::TRequestSelection approvals{std::string(process::queue::kAddons),
                                             {process::TProcessStatus::Queued},
                                             "([Parameters_0]=" + SQLLiteral(kApproveBatchCommand) +
                                                 " OR [Parameters_0]=" + SQLLiteral(kApproveMasterCommand) + ")"};
  // A step of a request's outcome in a unit of its own: "OK", or the
  // server's reason when it failed, nothing of it kept.
  const auto step = [&](const char* name, const std::function<void()>& write) {
    return process::GuardRow(
        [&] {
          process::TUnitOfWork unit(s, name);
          write();
          unit.Commit();
          return std::string("OK");
        },
        [](const std::exception& e) { return "Error: " + process::FailureMessage(e); });
  };
  process::RunRequests(s, db, approvals, process::TRequestFrame{"ekvo_approval"},
                       [&](const process::TRequest& seen) -> std::optional<std::string> {
                         const bool master = TrimControls(seen.Text(0)) == kApproveMasterCommand;
                         std::string answer = master ? ApprovalDatesAnswer(seen.Text(1), seen.Text(2)) : std::string();
                         if (!master || !IsExactlyOk(answer)) return answer;
                         // Each step runs whatever the one before it answered; the
                         // request's answer is the first failure.
                         std::vector<TDayRefusal> refusals;
                         answer = ApproveBulkOP(seen.Text(3), seen.Company(), seen.Text(1), seen.Text(2), refusals);
                         const std::string refused = refusals.empty()
                                                         ? std::string("OK")
                                                         : step("ekvo_refusals", [&] { RefuseDays(refusals); });
                         const std::string masters = step("ekvo_masters", [&] {
                           ApproveBulkOP_Master(seen.Text(3), seen.Company(), seen.Text(1), seen.Text(2));
                         });
                         if (IsExactlyOk(answer)) answer = IsExactlyOk(refused) ? masters : refused;
                         return answer;
                       });

  // 2. Deliveries, each with its outcome in one unit of work.
  const std::string deliveries = "[Parameters_0]=" + SQLLiteral(kLoadDeliveryCommand);
  for (const std::string& id : process::TRequest::QueuedIds(db, process::queue::kAddons, deliveries)) {
    process::TUnitOfWork work(s, "ekvo_delivery");
    std::optional<process::TRequest> request =
        process::TRequest::LockQueued(db, id, process::queue::kAddons, deliveries);
    if (!request) continue;  // taken meanwhile: not locked
    std::string answer = "OK";
    WebServiceProcessFile(answer, id);
    request->Finish(db, answer);
    work.Commit();
  }

  // 3. Bank transactions, each applied whole or not at all with its outcome.
  const TStatements bank(s, "Bank Transactions", process::TAnswerForm::Plain);
  const std::string headers = "*database*.[" + std::string(table::kBankTransactions) + "]";
  for (const std::string& id :
       bank.SelectIds("SELECT [Id] FROM " + headers + " WHERE [Status]=" + SQLLiteral(TBankTransactionStatus::Queued) +
                      " ORDER BY [Id] LIMIT 150")) {
    process::TUnitOfWork work(s, "ekvo_bank");
    dac::TUniQuery header;
    bank.Select(header, "SELECT [Id] FROM " + headers + " WHERE [Id]=" + SQLLiteral(id) + " AND [Status]=" +
                            SQLLiteral(TBankTransactionStatus::Queued) + " FOR UPDATE");
    if (header.IsEmpty()) continue;  // taken meanwhile
    std::string answer;
    {
      process::TUnitOfWork lines(s, "ekvo_bank_lines");
      answer = ApplyBankTransactions(id);
      if (IsOk(answer))
        lines.Commit();
      else
        lines.Rollback();
    }
    bank.Execute(SQLUpdateStatement(
        table::kBankTransactions,
        {{"Status", SQLLiteral(IsOk(answer) ? TBankTransactionStatus::Applied : TBankTransactionStatus::Failed)},
         {"Last_Status", SQLLiteral(answer)}},
        "[Id]=" + SQLLiteral(id)));
    work.Commit();
  }
  return "";
}

void Taddon_ekvo_processUtilities::WebServiceProcessFile(std::string& answer, const std::string& Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kLoadReference, process::TAnswerForm::Plain);
  std::optional<process::TRequest> request = process::TRequest::ReadOrAnswer(db, Id, "Error: No recs", answer);
  if (!request) return;

  // The road and the sheet's table live for this request only: the work
  // folder goes with them on every path.
  struct TRequestObjects {
    Taddon_ekvo_processUtilities& self;
    ~TRequestObjects() {
      self.datasetExcel.reset();
      self.Xls.reset();
    }
  } objects{*this};
  Xls = std::make_unique<common::TAttachmentSheets>(s);

  std::vector<common::TAttachmentWorkbook> workbooks;
  const std::optional<std::string> unread = process::GuardRow(
      [&]() -> std::optional<std::string> {
        workbooks = Xls->ExtractAttachmentSheets(Id, common::kWorkbookExtensions, kLoadReference);
        return std::nullopt;
      },
      [&](const std::exception& e) -> std::optional<std::string> {
        if (dynamic_cast<const process::ERefusal*>(&e) != nullptr) return std::string(e.what());
        return kLoadFailure + std::string(e.what());
      });
  if (unread) {
    answer = *unread;
    return;
  }

  TInterestWindow window;
  window.from = std::string(TrimControls(
      s.ParametersDatabaseReadAsIs(kSettingsSection, kInterestWindowFromKey, window.from)));
  window.to =
      std::string(TrimControls(s.ParametersDatabaseReadAsIs(kSettingsSection, kInterestWindowToKey, window.to)));

  process::TUnitOfWork load(s, "ekvo_load");
  std::string where;  // the workbook, and the record, being read
  int n = 0;
  process::GuardRow(
      [&] {
        TDeliveryLoad delivery(s, Id, request->Company(), window);
        delivery.RemoveOwnOpenRows();
        for (const common::TAttachmentWorkbook& book : workbooks) {
          where.clear();
          n = 0;
          if (!OpenOperationWorkbook(book.path)) {
            answer = "No se puede abrir el archivo de Excel " + book.name;
            break;
          }
          where = " (archivo " + book.name + ")";
          datasetExcel = std::make_unique<dac::TVirtualTable>();
          ReadOperationSheet(answer, true, *datasetExcel);
          if (!IsExactlyOk(answer)) {
            answer += where;
            break;
          }
          RequireColumns(*datasetExcel);
          for (datasetExcel->First(); !datasetExcel->Eof(); datasetExcel->Next()) delivery.Record(*datasetExcel, ++n);
          datasetExcel.reset();
        }
        where.clear();
        n = 0;
        if (IsExactlyOk(answer)) delivery.WriteDayRows();
      },
      [&](const std::exception& e) {
        if (dynamic_cast<const process::ERefusal*>(&e) != nullptr)
          answer = e.what() + where;
        else
          answer = kLoadFailure + std::string(e.what()) + (n > 0 ? ". Ln." + std::to_string(n) : std::string()) + where;
      });
  if (IsExactlyOk(answer))
    load.Commit();
  else
    load.Rollback();
}

bool Taddon_ekvo_processUtilities::OpenOperationWorkbook(const std::string& FileName) {
  return Xls && Xls->ConnectXLS(FileName);
}

void Taddon_ekvo_processUtilities::ReadOperationSheet(std::string& answer, bool formatted, dac::TVirtualTable& table) {
  answer = Xls ? Xls->FillDatasetXLS(formatted, table, "", 0) : "Error: Archivo vacío";
}

}  // namespace kvx::addons::ekvo
