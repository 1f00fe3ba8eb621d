// The one unit of the processes that runs the raw statements: the hold of
// the processes' build (ZZZ_HOLD_RAW_STATEMENTS, base/KVX.Database0.h) is
// lifted here, before any header declares them.
#undef ZZZ_HOLD_RAW_STATEMENTS

#include "process/KVX.Statements.h"

#include <stdexcept>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"

namespace kvx::process {

namespace {
// The stored opening of a failed statement's answer in the document
// processes' outcome columns; the front end shows it as it is.
constexpr std::string_view kDbMark = "(DBs)";
}  // namespace

TStatements::TStatements(TKVXUserSession& session, std::string_view reference, TAnswerForm form)
    : session_(&session), reference_(reference), form_(form) {}

TStatements::TStatements(TKVXDatabase0& database, std::string_view reference, TAnswerForm form)
    : database_(&database), reference_(reference), form_(form) {}

TKVXUserSession& TStatements::Session() const {
  if (session_ == nullptr) throw std::logic_error("TStatements: built on a database object, not a session");
  return *session_;
}

std::string TStatements::Open(dac::TUniQuery& q, const std::string& sql, std::string_view current_id) const {
  return session_ != nullptr ? session_->OpenDataset(&q, sql, "", current_id, reference_)
                             : database_->OpenDataset(&q, sql, "", current_id, reference_);
}

void TStatements::Check(const std::string& answer, const dac::TDataSet& ds) const {
  if (IsOk(answer)) return;
  // The database object's answer (base/KVX.Database0.h): "Error:  ", the
  // dataset's name, a blank, the class of what failed, ",", the server's
  // message, " SQL:" and the statement. What is carried on leaves the
  // statement out: it ends in texts users read (a row's outcome, a log), which
  // never show a statement nor the entity database's name. A lost link is no
  // row's fault.
  const std::string stored =
      (form_ == TAnswerForm::Db ? std::string(kDbMark) : std::string()) + std::string(WithoutStatement(answer));
  const std::string opening = "Error:  " + ds.Name() + " ";
  if (answer.starts_with(opening + "EDBConnectionError,")) throw dac::EDBConnectionError(stored);
  std::string message = answer;
  if (answer.starts_with(opening)) {
    const size_t comma = answer.find(',', opening.size());
    const size_t statement = comma == std::string::npos ? comma : answer.find(" SQL:", comma);
    if (statement != std::string::npos) message = answer.substr(comma + 1, statement - comma - 1);
  }
  throw EStatementFailed(stored, message);
}

std::string PacketRefusal(std::string_view what, long long file_bytes, long long statement_bytes,
                          long long packet_bytes) {
  if (packet_bytes <= 0 || statement_bytes + kStatementRoom <= packet_bytes) return {};
  return "Error: " + std::string(what) + " mide " + std::to_string(file_bytes) +
         " bytes y no cabe en una instrucci\xC3\xB3n de la base de datos (max_allowed_packet de " +
         std::to_string(packet_bytes) + " bytes)";
}

std::string FailureMessage(const std::exception& e) {
  if (const auto* failed = dynamic_cast<const EStatementFailed*>(&e)) return failed->ServerMessage();
  return e.what();
}

bool IsDatabaseRefusal(const std::exception& e) {
  if (dynamic_cast<const dac::EDBConnectionError*>(&e)) return false;
  return dynamic_cast<const EStatementFailed*>(&e) || dynamic_cast<const dac::EDatabaseError*>(&e);
}

void TStatements::Select(dac::TUniQuery& q, const std::string& sql) const { Check(Open(q, sql, {}), q); }

bool TStatements::TrySelect(dac::TUniQuery& q, const std::string& sql) const { return TrySelectFor(q, sql, {}); }

bool TStatements::TrySelectFor(dac::TUniQuery& q, const std::string& sql, std::string_view current_id) const {
  try {
    Check(Open(q, sql, current_id), q);
    return true;
  } catch (const EStatementFailed&) {
    q.Close();
    return false;
  }
}

uint64_t TStatements::Execute(const std::string& sql) const {
  dac::TUniQuery x;
  Check(session_ != nullptr ? session_->ExecuteQuery(&x, sql, reference_) : database_->ExecuteQuery(&x, sql, reference_),
        x);
  return x.RowsAffected();
}

uint64_t TStatements::ExecuteWithBytes(const std::string& sql, const std::vector<std::string_view>& bytes) const {
  dac::TUniQuery x;
  Check(session_ != nullptr ? session_->ExecuteQueryWithBytes(&x, sql, bytes, reference_)
                            : database_->ExecuteQueryWithBytes(&x, sql, bytes, reference_),
        x);
  return x.RowsAffected();
}

std::vector<std::string> TStatements::SelectIds(const std::string& sql) const {
  dac::TUniQuery q;
  Select(q, sql);
  std::vector<std::string> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsString());
  return ids;
}

long long TStatements::ServerPacketBytes() const {
  dac::TUniQuery q;
  Select(q, "SELECT @@max_allowed_packet AS [Packet]");
  return q.IsEmpty() ? 0 : q.FieldByName("Packet").AsInteger();
}

}  // namespace kvx::process
