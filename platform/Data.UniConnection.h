// TUniConnection: one link to a MariaDB/MySQL server through the client
// library (libmariadb). Datasets (TUniQuery) run their statements on it.
//
// - The client library is initialised once per process, on the first
//   connection made; each thread that connects gets the library's per-thread
//   set-up.
// - The link speaks utf8mb4; found-rows counting is on (an UPDATE that
//   changes nothing still counts the rows it matched); several statements in
//   one text are refused by the server.
// - The library's own automatic reconnection is off: a link found broken by a
//   statement (server gone, lost) makes that statement fail with
//   EDBConnectionError and leaves Connected() false, so the owner connects
//   again before its next statement. A link lost (or closed) while a
//   transaction started here was open is not connected again until the
//   transaction's owner has ended it with Rollback: the server dropped the
//   transaction's work with the link, and a statement on a new link would
//   land outside it (Connect raises EDBConnectionError until then).
// - Connect errors carry the server's message (which never holds the
//   password) and never the password itself.
// - With Tls on, the link is encrypted or not made at all (a server without
//   TLS is refused, never used in clear); with TlsVerifyServer as well, the
//   server's certificate must chain to TlsCAFile (or, when that is "", the
//   system's roots) and name the host connected to, else the connect is
//   refused with the reason. Without TlsVerifyServer the link is encrypted
//   but the server is not checked, unless TlsCAFile is given: roots that
//   are given are always checked.
// - ReadTimeout and WriteTimeout bound every wait of a statement for the
//   server: a link that stays silent longer is broken (EDBConnectionError).
// - The server's max_allowed_packet is read at Connect. A statement the
//   server would refuse for its size (a command of that many bytes or more:
//   its text; with bound values, each command as the library sends it) is
//   never sent: the server would drop the link over it, on every try. It
//   raises EDBStatementError (kPacketTooLargeCode) naming its size and the
//   limit, as a statement the server refused; the link stays connected and
//   its transaction open.
// - StatementTimeLimit bounds how long any one statement runs on the server,
//   whatever it or an earlier statement of the link says: a statement may
//   lift the session's own limit ("SET STATEMENT max_statement_time=0 FOR
//   ...", "SET SESSION max_statement_time=0"), so the link also keeps a watch
//   of its own on each statement, which a statement's text cannot reach.
// - Fault points (platform/FaultPoints.h): DbConnect before connecting,
//   DbExecute before every statement sent (queries, executes, the write-back
//   of posted rows, key look-ups; not the limit's read at Connect, nor a
//   statement refused for its size), DbCommit before a commit; an injected
//   failure raises EDBConnectionError / EDBStatementError like the real one.
//
// Thread safety: a connection and its datasets belong to one thread. The
// watch of StatementTimeLimit runs on a thread of its own, which never
// touches the link: it holds a copy of the connect settings and the link's
// server-side id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Data.DataSet.h"

namespace dac {

// What a transaction may do: read and write, or only read (a write is then
// refused by the server).
enum class TTransactionAccess { ReadWrite, ReadOnly };

class TUniConnection {
 public:
  TUniConnection();
  ~TUniConnection();
  TUniConnection(const TUniConnection&) = delete;
  TUniConnection& operator=(const TUniConnection&) = delete;

  // How to connect; read at Connect. Port 0 is the server's default (3306).
  // An empty Database connects without a default database.
  std::string ProviderName = "MySQL";
  std::string Server;
  int Port = 0;
  std::string Username;
  std::string Password;
  std::string Database;
  // Seconds to wait for the server to answer a connect; 0 the library's.
  int ConnectTimeout = 15;
  // Seconds one read from / write to the server may wait; 0 the library's
  // (no limit).
  int ReadTimeout = 0;
  int WriteTimeout = 0;
  // TLS on the link (off: the library's plain link); see the top of the file.
  bool Tls = false;
  std::string TlsCAFile;  // PEM roots for the server's certificate; "" the system's
  bool TlsVerifyServer = true;
  // Seconds any one statement may run on the server; 0 (the default) no
  // limit. Read at Connect, which sets the session's max_statement_time to
  // it (a link on which the server refuses that is closed again, with
  // EDBConnectionError). While a statement runs (sent, result read) a watch
  // waits for the limit and one second more; a statement still running then
  // is stopped from a second, short-lived link on the same account ("KILL
  // QUERY ID" of that statement alone: an account may stop its own), tried
  // again each second while it runs on. A statement stopped by the watch
  // raises EDBStatementError with the server's own code and text for a
  // statement past max_statement_time (kStatementTimeoutCode), as one the
  // server stopped does, even when the server answers it success (DO
  // does); the link stays connected for the next one.
  int StatementTimeLimit = 0;

  // Connects (closing a previous link first). Raises EDBConnectionError,
  // also while a lost transaction waits for its owner's Rollback.
  void Connect();
  void Disconnect();
  bool Connected() const;

  // Runs a statement that returns no rows; answers the rows affected (or
  // matched, for UPDATE). Raises EDBStatementError / EDBConnectionError; a
  // statement that does return rows has them read and dropped.
  uint64_t ExecSQL(std::string_view sql);

  // Runs a statement that returns no rows with its "?" placeholders bound, in
  // order, to `bytes`: each value travels as it is (no quoting, no escaping,
  // never read as SQL), for byte columns (BLOB, VARBINARY). Answers the rows
  // affected; raises like ExecSQL, and EDatabaseError when the statement's
  // placeholders and the values differ in number.
  uint64_t ExecSQLWithBytes(std::string_view sql, const std::vector<std::string_view>& bytes);

  // Transactions on this link (InnoDB tables). Raise like ExecSQL.
  // StartTransaction refuses while a transaction is open on the link
  // (started here or by a statement text): the server would commit the open
  // one without a word. It raises EDatabaseError then and sends nothing;
  // work inside another's transaction goes under a savepoint instead.
  void StartTransaction(TTransactionAccess access = TTransactionAccess::ReadWrite);
  void Commit();
  // Ends the transaction, also one the link lost (the server dropped it;
  // the link may then connect again, and the rollback itself raises that it
  // is not connected).
  void Rollback();
  // A transaction started by StartTransaction and not yet ended here.
  bool InTransaction() const { return in_transaction_; }
  // A transaction started here whose link was lost or closed before its
  // owner ended it.
  bool LostTransaction() const { return lost_transaction_; }

  // The text put between quotes in a statement so the server reads exactly
  // `value` (quotes, backslashes, NUL and line ends escaped for the link's
  // character set). Needs a live link.
  std::string EscapeString(std::string_view value);

  // Receives every statement text sent, when set (the statement monitor).
  std::function<void(std::string_view sql)> Monitor;

  // For TUniQuery and tests: the primary-key columns of a table, asked of the
  // server once and kept for the link's life. Raises like ExecSQL.
  const std::vector<std::string>& PrimaryKeyColumns(const std::string& database,
                                                     const std::string& table);

  // The id the server gave the last AUTO_INCREMENT insert on this link.
  uint64_t LastInsertId() const;

  // The server's max_allowed_packet as the link read it at Connect: a
  // statement of this many bytes or more is refused unsent (see the top of
  // the file). 0 while not connected.
  uint64_t MaxAllowedPacket() const { return Connected() ? max_allowed_packet_ : 0; }

  // The library's handle, for the dataset implementation only.
  void* Handle() const;

 private:
  friend class TUniQuery;
  class TStatementWatch;
  void CheckConnected() const;
  // Reads the server's max_allowed_packet into max_allowed_packet_ (right
  // after connecting); a link that cannot answer it is closed again, with
  // EDBConnectionError.
  void ReadMaxAllowedPacket();
  // Sends a statement and reads its whole result: answers the result (the
  // library's MYSQL_RES, which the caller frees) or nullptr for a statement
  // without rows (mysql_affected_rows tells its count). Raises on failure
  // (marking the link closed when it broke). The StatementTimeLimit watch
  // covers both the statement and the reading of its result.
  void* Query(std::string_view sql);
  // What every statement passes before it is sent: the link, the server's
  // max_allowed_packet against the `packet_bytes` the statement takes on the
  // wire, the monitor and the DbExecute fault point.
  void BeforeSend(std::string_view sql, uint64_t packet_bytes);
  [[noreturn]] void RaiseLastError(std::string_view what);
  // Raises EDBConnectionError for a lost link (marking it closed), else
  // EDBStatementError; an empty message names `what`.
  [[noreturn]] void RaiseError(unsigned code, std::string msg, std::string_view what);
  // Whether the server reports a transaction open on the link.
  bool ServerInTransaction() const;

  void* mysql_ = nullptr;
  std::unique_ptr<TStatementWatch> watch_;  // with a StatementTimeLimit only
  bool connected_ = false;
  bool in_transaction_ = false;
  bool lost_transaction_ = false;
  uint64_t max_allowed_packet_ = 0;  // 0: the server named none, nothing refused
  std::map<std::string, std::vector<std::string>> keys_;
};

// The server's error code for a statement stopped past its time limit
// (ER_STATEMENT_TIMEOUT), raised as well when StatementTimeLimit's watch
// stops one.
inline constexpr unsigned kStatementTimeoutCode = 1969;

// The server's error code for a statement longer than its
// max_allowed_packet (ER_NET_PACKET_TOO_LARGE), raised as well for one the
// link refuses unsent.
inline constexpr unsigned kPacketTooLargeCode = 1153;

// A database, table or column name as a statement writes it: in backquotes,
// a backquote inside doubled, so no name can end the quoting.
std::string QuoteName(std::string_view name);

}  // namespace dac
