// The status resets of the utilities queue: "Open-GL", "Open-PS",
// "Open-TPC", "Open-EX" and "Open-PY" put one record back to 0 (open);
// "Change-PS" and "Change-EX" give a list of documents a status of the
// document statuses. They change the Status column and nothing else: no
// journal is reversed, no line, treasury record or CFDI is touched.
//
// Each runs inside its row's transaction (see processUtilities.h): every
// record of the command changes, or none. The records are read under their
// lock with their status before the change, and each changed one is listed
// for the command's utilities_log row ("Id Number:previous status"), so a
// reset can be undone by hand.
#include "process/utilities/processUtilities.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"

namespace kvx::process::utilities {

namespace {

constexpr std::string_view kReference = "TProcessUtilities";

// Answers the front end shows: fixed texts.
constexpr std::string_view kJournalInvalid = "Error: Número de Póliza Inválido";
constexpr std::string_view kJournalMissing = "Error: Número de Póliza Inexistente";
constexpr std::string_view kDocumentInvalid = "Error: Número de Documento Inválido";
constexpr std::string_view kDocumentMissing = "Error: Número de Documento Inexistente";
constexpr std::string_view kListEmpty = "Error: Indique el o los documentos a cambiar";
constexpr std::string_view kListMissing = "Error: Número de Documento(s) Inexistente(s)";

// The statuses "Change-" may set: the stored codes of the sales and purchase
// documents (both tables share them).
constexpr TSalesDocumentStatus kDocumentStatuses[] = {
    TSalesDocumentStatus::Open,
    TSalesDocumentStatus::RateCorrected,
    TSalesDocumentStatus::Failed,
    TSalesDocumentStatus::Released,
    TSalesDocumentStatus::CfdiStamped,
    TSalesDocumentStatus::JournalOnly,
    TSalesDocumentStatus::CollectionOnly,
    TSalesDocumentStatus::CfdiRequestOnly,
    TSalesDocumentStatus::CancellationAsked,
    TSalesDocumentStatus::Posted,
    TSalesDocumentStatus::CollectionOnlyPosted,
    TSalesDocumentStatus::CollectionMade,
    TSalesDocumentStatus::CfdiCancelled,
    TSalesDocumentStatus::Cancelled,
    TSalesDocumentStatus::JournalFailed,
};

// A record number: a whole number other than 0.
std::optional<int64_t> RecordNumber(std::string_view text) {
  const std::optional<int64_t> n = ParseWholeNumber<int64_t>(TrimControls(text));
  if (!n || *n == 0) return std::nullopt;
  return n;
}

// The numbers of a "Change-" list ("1,2, 3"): nullopt when a part is not a
// record number; empty parts are skipped.
std::optional<std::vector<int64_t>> RecordNumbers(std::string_view list) {
  std::vector<int64_t> numbers;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view part = TrimControls(list.substr(0, comma));
    if (!part.empty()) {
      const std::optional<int64_t> n = RecordNumber(part);
      if (!n) return std::nullopt;
      numbers.push_back(*n);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return numbers;
}

// The new status of a "Change-" command: 0 for an empty text, else one of
// the document statuses.
std::optional<int> NewDocumentStatus(std::string_view text) {
  text = TrimControls(text);
  if (text.empty()) return StatusValue(TSalesDocumentStatus::Open);
  const std::optional<int> n = ParseWholeNumber<int>(text);
  if (!n) return std::nullopt;
  for (TSalesDocumentStatus s : kDocumentStatuses)
    if (StatusValue(s) == *n) return n;
  return std::nullopt;
}

}  // namespace

// The records of `table` of the request's company chosen by `where`, read
// under their lock; each set to `status` and listed for the log. Answers
// how many there were.
size_t TProcessUtilities::SetRecordsStatus(const TRequest& request, std::string_view table, const std::string& where,
                                           int status) {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  const std::string condition = "[Company]=" + SQLLiteral(request.Company()) + " AND " + where;
  dac::TUniQuery q;
  db.Select(q, "SELECT [Id], [Number], [Status] FROM *database*.[" + std::string(table) + "] WHERE " + condition +
                   " ORDER BY [Id] FOR UPDATE");
  std::vector<std::string> records;
  for (q.First(); !q.Eof(); q.Next())
    records.push_back(fields::Text(q, "Id") + " " + fields::Text(q, "Number") + ":" +
                      (q.FieldByName("Status").IsNull() ? std::string("NULL") : fields::Text(q, "Status")));
  if (records.empty()) return 0;
  const uint64_t changed = db.Execute("UPDATE *database*.[" + std::string(table) +
                                      "] SET [Status]=" + SQLLiteral(status) + " WHERE " + condition);
  CountChanged(std::string(table), changed);
  for (const std::string& r : records) ListChanged(std::string(table), r);
  return records.size();
}

// "Open-": the one record of `table` of the request's company numbered by
// Parameters_`number_at`, of type Parameters_1 when `typed`, back to 0.
std::string TProcessUtilities::OpenRecord(const TRequest& request, std::string_view table, int number_at, bool typed,
                                          std::string_view invalid, std::string_view missing) {
  const std::optional<int64_t> number = RecordNumber(request.Text(number_at));
  if (!number) return std::string(invalid);
  std::string where = "[Number]=" + SQLLiteral(*number);
  if (typed) where += " AND [Type_Code]=" + SQLLiteral(request.Text(1));
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  const std::vector<std::string> found =
      db.SelectIds("SELECT [Id] FROM *database*.[" + std::string(table) +
                   "] WHERE [Company]=" + SQLLiteral(request.Company()) + " AND " + where);
  if (found.empty()) return std::string(missing);
  // Which of several records was meant cannot be told: none is changed.
  if (found.size() > 1)
    return "Error: El número " + std::to_string(*number) + " corresponde a " + std::to_string(found.size()) +
           " registros; no se cambió ninguno";
  SetRecordsStatus(request, table, where, 0);
  return "OK";
}

// "Change-": the documents of `table` of type Parameters_1 and the
// request's company numbered in the list Parameters_2, to Parameters_3.
std::string TProcessUtilities::ChangeRecords(const TRequest& request, std::string_view table) {
  const std::optional<std::vector<int64_t>> numbers = RecordNumbers(request.Text(2));
  if (!numbers) return "Error: Lista de documentos inválida: '" + request.Text(2) + "'";
  if (numbers->empty()) return std::string(kListEmpty);
  const std::optional<int> status = NewDocumentStatus(request.Text(3));
  if (!status) return "Error: Estatus inválido: '" + request.Text(3) + "'";
  std::string in;
  for (int64_t n : *numbers) in += (in.empty() ? "" : ",") + SQLLiteral(n);
  const std::string where = "[Type_Code]=" + SQLLiteral(request.Text(1)) + " AND [Number] IN (" + in + ")";
  if (SetRecordsStatus(request, table, where, *status) == 0) return std::string(kListMissing);
  return "OK";
}

std::string TProcessUtilities::OpenGLJournal(const TRequest& request) {
  return OpenRecord(request, "gl_journals_master", 1, false, kJournalInvalid, kJournalMissing);
}

std::string TProcessUtilities::OpenPSDocument(const TRequest& request) {
  return OpenRecord(request, "purchases_sales_master", 2, true, kDocumentInvalid, kDocumentMissing);
}

std::string TProcessUtilities::OpenTreasuryDocument(const TRequest& request) {
  return OpenRecord(request, "treasury_master", 2, true, kDocumentInvalid, kDocumentMissing);
}

std::string TProcessUtilities::OpenExpense(const TRequest& request) {
  return OpenRecord(request, "expenses_master", 2, true, kDocumentInvalid, kDocumentMissing);
}

std::string TProcessUtilities::OpenPaycheck(const TRequest& request) {
  return OpenRecord(request, "payroll_paychecks_master", 1, false, kDocumentInvalid, kDocumentMissing);
}

std::string TProcessUtilities::ChangePSDocuments(const TRequest& request) {
  return ChangeRecords(request, "purchases_sales_master");
}

std::string TProcessUtilities::ChangeExpenses(const TRequest& request) {
  return ChangeRecords(request, "expenses_master");
}

}  // namespace kvx::process::utilities
