/*
 * Reads rows of the `process` queue into request objects, gives their parameters as typed values
 * and writes outcomes back. A run can list ids with QueuedIds or Selected, take each under a lock
 * with LockQueued or LockSelected, and end it with Finish; Progress, Touch and Step mark the row
 * in between. Listing and locking build their condition in the same SelectedRows, so the lock
 * tests again what the list was chosen by. The getters work on values copied at read time, and the
 * writers address the row by its id.
 */
#include "process/KVX.Request.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"

namespace kvx::process {

namespace {

std::string_view Unquoted(std::string_view text, bool quoted) {
  text = TrimControls(text);
  // The size test keeps a lone quote, whose front and back are the same character, from being cut.
  // '2024-01-31' loses its quotes; a text that opens and closes with different quotes stays whole.
  if (quoted && text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text;
}

// The rows a selection names, as a WHERE clause ("" for every row).
std::string SelectedRows(const TRequestSelection& selection) {
  std::vector<std::string> terms;
  if (!selection.queue.empty()) terms.push_back("[Process_Type]=" + SQLLiteral(selection.queue));
  if (selection.statuses.size() == 1) {
    terms.push_back("[Status]=" + SQLLiteral(selection.statuses.front()));
  } else if (!selection.statuses.empty()) {
    std::string in;
    for (TProcessStatus status : selection.statuses) in += (in.empty() ? "" : ",") + SQLLiteral(status);
    terms.push_back("[Status] IN (" + in + ")");
  }
  // The brackets keep an OR inside the condition from escaping the AND terms around it.
  if (!selection.condition.empty()) terms.push_back("(" + selection.condition + ")");
  std::string where;
  for (const std::string& term : terms) where += (where.empty() ? "" : " AND ") + term;
  return where;
}

TRequestSelection QueueSelection(std::string_view queue, std::string_view condition) {
  return {std::string(queue), {TProcessStatus::Queued}, std::string(condition)};
}

}  // namespace

std::optional<TDateTime> ReadRequestDay(std::string_view text, const TDayForms& forms) {
  const std::string_view t = Unquoted(text, forms.quoted);
  // The first pattern that fits wins, so their order decides a text such as 01/02/2024.
  for (std::string_view pattern : forms.patterns)
    if (auto day = ParseDateTime(pattern, t)) return day;
  return std::nullopt;
}

std::vector<std::string> TRequest::QueuedIds(const TStatements& db, std::string_view queue,
                                             std::string_view condition) {
  return Selected(db, QueueSelection(queue, condition));
}

std::vector<std::string> TRequest::Selected(const TStatements& db, const TRequestSelection& selection) {
  const std::string where = SelectedRows(selection);
  // Oldest request first, with the id settling equal times; a limit of zero or less means no
  // limit.
  return db.SelectIds("SELECT [Id] FROM *database*.[process]" + (where.empty() ? "" : " WHERE " + where) +
                      " ORDER BY [Request_DateTime], [Id]" +
                      (selection.limit > 0 ? " LIMIT " + std::to_string(selection.limit) : ""));
}

std::optional<TRequest> TRequest::LockSelected(const TStatements& db, std::string_view id,
                                               const TRequestSelection& selection) {
  // A row finished or changed since it was listed no longer meets the condition and gives nullopt.
  // FOR UPDATE holds the row until the transaction ends, so the caller needs one open.
  return ReadRow(db, id, true, SelectedRows(selection));
}

std::optional<TRequest> TRequest::ReadRow(const TStatements& db, std::string_view id, bool lock,
                                          std::string_view condition) {
  dac::TUniQuery q;
  db.Select(q, "SELECT * FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id) +
                   (condition.empty() ? std::string() : " AND " + std::string(condition)) +
                   (lock ? " FOR UPDATE" : ""));
  if (q.IsEmpty()) return std::nullopt;
  TRequest r;
  r.id_ = fields::Text(q, "Id");
  r.type_ = fields::Text(q, "Process_Type");
  r.company_ = fields::Text(q, "Company");
  r.status_ = fields::Whole(q, "Status");
  r.requested_ = q.FieldByName("Request_DateTime").AsDateTime();
  // The container's size decides which columns are read, from Parameters_0 upwards.
  for (size_t n = 0; n < r.parameters_.size(); ++n)
    r.parameters_[n] = fields::Text(q, "Parameters_" + std::to_string(n));
  r.long_text_ = fields::Text(q, "Long_Parameters_0");
  return r;
}

std::optional<TRequest> TRequest::LockQueued(const TStatements& db, std::string_view id, std::string_view queue,
                                             std::string_view condition) {
  return LockSelected(db, id, QueueSelection(queue, condition));
}

std::optional<TRequest> TRequest::Read(const TStatements& db, std::string_view id) { return ReadRow(db, id, false); }

// A row found leaves `answer` untouched. Nullopt means `answer` was set: to `missing` when there
// is no such row, or to the error's text when the read failed. A lost connection sets nothing and
// raises.
std::optional<TRequest> TRequest::ReadOrAnswer(const TStatements& db, std::string_view id, std::string_view missing,
                                               std::string& answer) {
  std::optional<TRequest> r;
  try {
    r = ReadRow(db, id, false);
  } catch (const dac::EDBConnectionError&) {
    throw;  // no row's answer: the pass ends, the row stays queued
  } catch (const EKVXError& e) {
    answer = e.what();
    return std::nullopt;
  }
  if (!r) answer = missing;
  return r;
}

const std::string& TRequest::Text(int n) const {
  // An index outside the parameters reads as an empty text; the static gives the returned
  // reference something lasting to point at.
  static const std::string none;
  return n >= 0 && n < static_cast<int>(parameters_.size()) ? parameters_[static_cast<size_t>(n)] : none;
}

std::optional<int64_t> TRequest::Whole(int n) const { return ParseWholeNumber<int64_t>(TrimControls(Text(n))); }

std::optional<int> TRequest::WholeInt(int n) const { return ParseWholeNumber<int>(TrimControls(Text(n))); }

std::optional<int> TRequest::Year(int n) const {
  std::optional<int64_t> v = Whole(n);
  // Tested as 64-bit before narrowing: 4294967297 is refused here, where a cast to int first would
  // make it 1.
  if (!v || *v < 1 || *v > 9999) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<int> TRequest::Month(int n) const {
  std::optional<int64_t> v = Whole(n);
  if (!v || *v < 1 || *v > 12) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<TDateTime> TRequest::Day(int n, const TDayForms& forms) const { return ReadRequestDay(Text(n), forms); }

std::optional<Currency> TRequest::Amount(int n) const { return Currency::Parse(TrimControls(Text(n))); }

void TRequest::Finish(const TStatements& db, const std::string& answer, TFinishFields fields) const {
  Finish(db, answer, answer, {}, fields);
}

void TRequest::Finish(const TStatements& db, const std::string& answer, const std::string& info,
                      const TSQLColumns& more, TFinishFields fields) const {
  // The status comes from `answer` and the stored text from `info`, so the two may differ; the
  // text is cut to kInfoBytes.
  TSQLColumns columns = {{"Status", SQLLiteral(StatusForAnswer(answer))},
                         {"Last_Status_Info", SQLLiteral(Utf8LeftBytes(info, kInfoBytes))}};
  const bool done = StatusForAnswer(answer) == TProcessStatus::Done;
  // With DeliveryTimeWhenDone a failed row keeps the time it had.
  if (fields == TFinishFields::All || (fields == TFinishFields::DeliveryTimeWhenDone && done))
    columns.emplace_back("Delivery_DateTime", SQLDateTimeLiteral(db.Session().Now()));
  columns.insert(columns.end(), more.begin(), more.end());
  db.Execute(SQLUpdateStatement("process", columns, "[Id]=" + SQLLiteral(id_)));
}

void TRequest::Progress(const TStatements& db, const std::string& info, bool clear_delivery) const {
  // An empty info clears the column to NULL instead of storing an empty text.
  TSQLColumns columns = {{"Last_Status_Info", info.empty() ? "NULL" : SQLLiteral(Utf8LeftBytes(info, kInfoBytes))}};
  if (clear_delivery) columns.emplace_back("Delivery_DateTime", "NULL");
  db.Execute(SQLUpdateStatement("process", columns, "[Id]=" + SQLLiteral(id_)));
}

void TRequest::Touch(const TStatements& db, const std::optional<std::string>& info) const {
  TSQLColumns columns;
  // Without info the row keeps its last text and just the time moves.
  if (info) columns.emplace_back("Last_Status_Info", SQLLiteral(Utf8LeftBytes(*info, kInfoBytes)));
  columns.emplace_back("Delivery_DateTime", SQLDateTimeLiteral(db.Session().Now()));
  db.Execute(SQLUpdateStatement("process", columns, "[Id]=" + SQLLiteral(id_)));
}

// The object's own status stays as it was read, since the writers are const; the new one shows
// after another read.
void TRequest::Step(const TStatements& db, TProcessStatus step, bool clear_info) const {
  TSQLColumns columns = {{"Status", SQLLiteral(step)}};
  if (clear_info) columns.emplace_back("Last_Status_Info", "NULL");
  db.Execute(SQLUpdateStatement("process", columns, "[Id]=" + SQLLiteral(id_)));
}

}  // namespace kvx::process
