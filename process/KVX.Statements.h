// The one statement runner of the processes.
//
// A process runs its statements through the session, which answers texts
// (base/KVX.Database0.h); a process step, though, needs the rows or a
// failure it cannot miss. TStatements is that step: each call passes the
// unit's statement reference (it tags the statement, so an error answer and
// the server's log name the caller) and turns a failed answer into an
// exception, in the form the caller stores:
//
//   Select       the rows, or raises
//   TrySelect    false where a failed read counts as "no rows" (a look-up
//                that may meet a table an older entity lacks); the dataset
//                is closed then
//   Execute      a statement without rows (UPDATE, INSERT, DELETE), or raises
//                (ExecuteWithBytes: with byte values bound to its "?" marks)
//   SelectIds    the first column of every row, as texts, or raises
//
// StatementsAnswer serves a caller that answers or stores a statement's
// outcome as a text: "OK", or the answer of the failed statement.
//
// What is raised:
//   dac::EDBConnectionError  the link to the server was lost (the answer
//                            names that class): no row can be worked, so the
//                            row guard (process/KVX.RowGuard.h) ends the pass;
//                            what() is the answer in the runner's TAnswerForm,
//                            as the pass's reason
//   EStatementFailed         any other failed statement; what() is the
//                            answer in the runner's TAnswerForm
//
// Thread safety: a runner and its session belong to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/KVX.Answer.h"
#include "core/KVX.Error.h"

namespace dac {
class TDataSet;
class TUniQuery;
}

namespace kvx {
class TKVXDatabase0;
class TKVXUserSession;
}

namespace kvx::process {

// A statement the server did not run; what() is the stored form of its answer.
class EStatementFailed : public EKVXError {
 public:
  EStatementFailed(const std::string& stored, std::string server_message)
      : EKVXError(stored), server_message_(std::move(server_message)) {}
  // A refusal a caller tells in the runner's place: its text is both.
  explicit EStatementFailed(const std::string& stored) : EStatementFailed(stored, stored) {}
  // The server's own message alone ("Duplicate entry 'x' for key
  // 'PRIMARY'"), without the statement, which names the entity's database.
  const std::string& ServerMessage() const { return server_message_; }

 private:
  std::string server_message_;
};

// The message of a caught failure, for the outcome columns that store
// "Error: except " + the message: the server's own message of a failed
// statement (EStatementFailed::ServerMessage), what() of anything else.
std::string FailureMessage(const std::exception& e);

// Whether `e` is the database's refusal of a statement or a commit
// (EStatementFailed, or the link's dac::EDatabaseError), never a lost link
// (dac::EDBConnectionError): what a row may take as its answer.
bool IsDatabaseRefusal(const std::exception& e);

// A failure's text as a user reads it, never with its statement
// (base/KVX.Answer.h).
using kvx::WithoutStatement;

// How a failed statement's answer is carried in what() (and so stored in the
// row that fails with it), always without its statement (WithoutStatement).
// Each is a fixed text the front end shows.
enum class TAnswerForm {
  Db,     // "(DBs)" + the answer: the document processes' outcome columns
  Plain,  // the answer as it is ("Error:  <dataset> <class>,<message>")
};

class TStatements {
 public:
  // `session` is not owned and must outlive the runner; `reference` names
  // the unit (a constant of the unit, never an outside value).
  TStatements(TKVXUserSession& session, std::string_view reference, TAnswerForm form = TAnswerForm::Db);
  // The same on a database object whose parameters the caller has set (a
  // service routine handed the database, not a session): the statements run
  // with those parameters as they stand. `database` is not owned and must
  // outlive the runner.
  TStatements(TKVXDatabase0& database, std::string_view reference, TAnswerForm form = TAnswerForm::Db);

  // Opens `sql` (neutral SQL, outside values through SQLLiteral) into `q`.
  void Select(dac::TUniQuery& q, const std::string& sql) const;
  // The same; false, and `q` closed, when the statement failed (a lost link
  // still raises).
  bool TrySelect(dac::TUniQuery& q, const std::string& sql) const;
  // TrySelect for a statement the runner does not write (a journal script's
  // query), whose "*currentid*" mark stands for `current_id`; the database
  // object protects the value (TKVXDatabase0::SQLPreFix).
  bool TrySelectFor(dac::TUniQuery& q, const std::string& sql, std::string_view current_id) const;
  // Runs a statement that returns no rows; answers how many rows changed.
  uint64_t Execute(const std::string& sql) const;
  // The same with the statement's "?" placeholders bound, in order, to
  // `bytes`: a byte column's value (a file, an archive) sent as it is
  // instead of a literal twice its size in the statement's text.
  uint64_t ExecuteWithBytes(const std::string& sql, const std::vector<std::string_view>& bytes) const;
  // The first column of each row of `sql`, as texts, in the statement's order.
  std::vector<std::string> SelectIds(const std::string& sql) const;
  // The server's max_allowed_packet for this link: the longest statement it
  // takes (the link refuses a longer one unsent, as a failed statement; see
  // platform/Data.UniConnection.h). 0 when the server names none; raises as
  // Select does.
  long long ServerPacketBytes() const;

  // The session the runner was built on; raises std::logic_error for a
  // runner built on a database object.
  TKVXUserSession& Session() const;

 private:
  // Raises for a failed answer of a statement run into `ds` as described
  // above; returns for "OK".
  void Check(const std::string& answer, const dac::TDataSet& ds) const;
  // The answer of `sql` opened into `q`, through the session or the database.
  std::string Open(dac::TUniQuery& q, const std::string& sql, std::string_view current_id) const;

  TKVXUserSession* session_ = nullptr;
  TKVXDatabase0* database_ = nullptr;
  std::string reference_;
  TAnswerForm form_;
};

// Room a statement needs besides the bytes of a file it carries: names, ids
// and the other columns.
inline constexpr long long kStatementRoom = 64 * 1024;

// Why a file of `file_bytes` that takes `statement_bytes` of its statement
// cannot be sent to a server whose max_allowed_packet is `packet_bytes` (0:
// unknown, never refused; ServerPacketBytes): "Error: " + `what` + " mide N
// bytes y no cabe en una instrucción de la base de datos (max_allowed_packet
// de P bytes)"; "" when the statement, with kStatementRoom, fits. The link
// would refuse such a statement anyway, naming the statement's size; this
// names the file, before the statement is built.
std::string PacketRefusal(std::string_view what, long long file_bytes, long long statement_bytes,
                          long long packet_bytes);

// Runs `statements` (a function over one or more runners) and answers "OK",
// or the stored form of the answer of the statement that failed
// (EStatementFailed::what()). A lost link is raised on, as the runner raises
// it; so is anything else `statements` raises.
template <class F>
std::string StatementsAnswer(F&& statements) {
  try {
    std::forward<F>(statements)();
    return "OK";
  } catch (const EStatementFailed& e) {
    return e.what();
  }
}

}  // namespace kvx::process
