#include "platform/Data.UniConnection.h"

#include <mysql.h>
#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/KVX.Text.h"
#include "platform/FaultPoints.h"

namespace dac {

namespace {

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  // The library's per-thread state, released when the thread ends.
  struct ThreadInit {
    ThreadInit() { mysql_thread_init(); }
    ~ThreadInit() { mysql_thread_end(); }
  };
  thread_local ThreadInit thread_init;
  (void)thread_init;
}

bool LinkBroken(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == 1927 /* killed */ ||
         code == 4031 /* closed for inactivity */ || code == CR_SERVER_LOST_EXTENDED;
}

MYSQL* M(void* p) { return static_cast<MYSQL*>(p); }

static_assert(kStatementTimeoutCode == ER_STATEMENT_TIMEOUT);
// The server's own text for kStatementTimeoutCode.
constexpr const char* kStatementTimeoutText = "Query execution was interrupted (max_statement_time exceeded)";

static_assert(kPacketTooLargeCode == ER_NET_PACKET_TOO_LARGE);

// The bytes a value's length takes in a command (a length-encoded integer).
uint64_t LengthPrefixBytes(uint64_t n) { return n < 251 ? 1 : n < 65536 ? 3 : n < 16777216 ? 4 : 9; }

// The bytes of a statement's text as one command: the command byte and the
// text (COM_QUERY, COM_STMT_PREPARE).
uint64_t TextPacketBytes(std::string_view sql) { return 1 + sql.size(); }

// The bytes of one run of a prepared statement with `bytes` bound as long
// blobs, as the library sends it (COM_STMT_EXECUTE): the command byte, the
// statement id (4), flags (1), the run count (4); with values, the null map,
// the flag of the types that follow (1), a type (2) and a length-encoded
// value each.
uint64_t ExecutePacketBytes(const std::vector<std::string_view>& bytes) {
  uint64_t n = 1 + 4 + 1 + 4;
  if (bytes.empty()) return n;
  n += (bytes.size() + 7) / 8 + 1 + 2 * bytes.size();
  for (std::string_view b : bytes) n += LengthPrefixBytes(b.size()) + b.size();
  return n;
}

// How long past StatementTimeLimit the watch waits before it stops a
// statement (the server's own limit, when the statement left it, ends it
// first with the same error), and between its tries.
constexpr std::chrono::seconds kWatchGrace{1};

}  // namespace

// The watch of one link's statements (StatementTimeLimit). Arm and Disarm are
// called by the link's thread around each statement; the watch's thread
// waits for the limit and stops an armed statement that outlasts it.
class TUniConnection::TStatementWatch {
 public:
  // `link`: the watched link, connected; its connect settings are copied.
  TStatementWatch(const TUniConnection& link, std::chrono::seconds limit)
      : server_(link.Server),
        port_(link.Port),
        username_(link.Username),
        password_(link.Password),
        connect_timeout_(link.ConnectTimeout),
        tls_(link.Tls),
        tls_ca_file_(link.TlsCAFile),
        tls_verify_server_(link.TlsVerifyServer),
        thread_id_(mysql_thread_id(M(link.mysql_))),
        after_(limit + kWatchGrace),
        thread_([this] { Run(); }) {}

  ~TStatementWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Arm() {
    {
      std::lock_guard lock(mutex_);
      armed_ = true;
      stopped_ = false;
      ++statement_;
      due_ = std::chrono::steady_clock::now() + after_;
    }
    changed_.notify_all();
  }

  // Ends the watch of the statement; answers whether the watch stopped it.
  // Waits for a stop under way, so that none reaches a later statement.
  bool Disarm() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !stopping_; });
    armed_ = false;
    return stopped_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (!armed_) {
        changed_.wait(lock);
        continue;
      }
      const uint64_t statement = statement_;
      if (changed_.wait_until(lock, due_, [&] { return done_ || !armed_ || statement_ != statement; })) continue;
      stopping_ = true;
      lock.unlock();
      const bool stopped = StopStatement();
      lock.lock();
      stopping_ = false;
      stopped_ = stopped_ || stopped;
      due_ = std::chrono::steady_clock::now() + kWatchGrace;
      changed_.notify_all();
    }
  }

  // Stops the statement running on the watched link, by its query id (a
  // statement that has ended meanwhile is not found, and nothing else is
  // stopped). Answers whether it was stopped; raises nothing.
  bool StopStatement() const {
    try {
      TUniConnection link;
      link.Server = server_;
      link.Port = port_;
      link.Username = username_;
      link.Password = password_;
      link.ConnectTimeout = connect_timeout_;
      link.ReadTimeout = link.WriteTimeout = std::max(connect_timeout_, 1);
      link.Tls = tls_;
      link.TlsCAFile = tls_ca_file_;
      link.TlsVerifyServer = tls_verify_server_;
      link.Connect();
      MYSQL_RES* res = static_cast<MYSQL_RES*>(
          link.Query("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(thread_id_) +
                     " AND COMMAND = 'Query'"));
      std::optional<uint64_t> query_id;
      if (res) {
        if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) query_id = kvx::ParseWholeNumber<uint64_t>(row[0]);
        mysql_free_result(res);
      }
      if (!query_id) return false;
      link.ExecSQL("KILL QUERY ID " + std::to_string(*query_id));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  const std::string server_;
  const int port_;
  const std::string username_, password_;
  const int connect_timeout_;
  const bool tls_;
  const std::string tls_ca_file_;
  const bool tls_verify_server_;
  const unsigned long thread_id_;
  const std::chrono::steady_clock::duration after_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool armed_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  uint64_t statement_ = 0;
  std::chrono::steady_clock::time_point due_;
  std::thread thread_;  // last: started once the rest is set
};

TUniConnection::TUniConnection() = default;

TUniConnection::~TUniConnection() { Disconnect(); }

void* TUniConnection::Handle() const { return mysql_; }

bool TUniConnection::Connected() const { return connected_ && mysql_; }

void TUniConnection::Disconnect() {
  watch_.reset();
  if (mysql_) mysql_close(M(mysql_));
  mysql_ = nullptr;
  connected_ = false;
  if (in_transaction_) lost_transaction_ = true;
  in_transaction_ = false;
  keys_.clear();
}

void TUniConnection::Connect() {
  Disconnect();
  if (lost_transaction_)
    throw EDBConnectionError(
        "The link to the database server was lost inside a transaction; it connects again once that "
        "transaction has been ended");
  InitLibraryOnce();
  if (platform::CheckFault(platform::FaultPoint::DbConnect))
    throw EDBConnectionError("Cannot connect to the database server at " + Server + ": " +
                             platform::InjectedFault(platform::FaultPoint::DbConnect).what());
  MYSQL* m = mysql_init(nullptr);
  if (!m) throw EDBConnectionError("Out of memory for a database connection");
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  my_bool no = 0;
  mysql_optionsv(m, MYSQL_OPT_RECONNECT, &no);
  if (ConnectTimeout > 0) {
    unsigned t = static_cast<unsigned>(ConnectTimeout);
    mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &t);
  }
  if (ReadTimeout > 0) {
    unsigned t = static_cast<unsigned>(ReadTimeout);
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &t);
  }
  if (WriteTimeout > 0) {
    unsigned t = static_cast<unsigned>(WriteTimeout);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &t);
  }
  if (Tls) {
    // Enforced: a server that does not offer TLS is refused rather than used
    // in clear.
    my_bool enforce = 1;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &enforce);
    if (!TlsCAFile.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, TlsCAFile.c_str());
    my_bool verify = TlsVerifyServer ? 1 : 0;
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  }
  // A default database named "" would be refused; none is then chosen.
  const char* db = Database.empty() ? nullptr : Database.c_str();
  if (!mysql_real_connect(m, Server.c_str(), Username.c_str(), Password.c_str(), db,
                          static_cast<unsigned>(Port), nullptr, CLIENT_FOUND_ROWS)) {
    std::string msg = mysql_error(m);
    unsigned code = mysql_errno(m);
    mysql_close(m);
    throw EDBConnectionError(msg, code);
  }
  mysql_ = m;
  connected_ = true;
  ReadMaxAllowedPacket();
  if (StatementTimeLimit > 0) {
    // A link whose statements could run unbounded is not used.
    try {
      ExecSQL("SET SESSION max_statement_time = " + std::to_string(StatementTimeLimit));
      watch_ = std::make_unique<TStatementWatch>(*this, std::chrono::seconds(StatementTimeLimit));
    } catch (const std::exception& e) {
      Disconnect();
      throw EDBConnectionError(std::string("The link's statement time limit could not be set: ") + e.what());
    }
  }
}

void TUniConnection::ReadMaxAllowedPacket() {
  // The session's value is the global one at connect, and no statement of
  // the link can change it. Read past the monitor and the fault points: it
  // is part of the connect, not a statement of the link's owner.
  MYSQL* m = M(mysql_);
  constexpr std::string_view kRead = "SELECT @@max_allowed_packet";
  MYSQL_RES* res = nullptr;
  if (mysql_real_query(m, kRead.data(), kRead.size()) == 0) res = mysql_store_result(m);
  if (!res) {
    const std::string msg = mysql_error(m);
    const unsigned code = mysql_errno(m);
    Disconnect();
    throw EDBConnectionError("The server's max_allowed_packet could not be read: " + msg, code);
  }
  max_allowed_packet_ = 0;
  if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0])
    max_allowed_packet_ = kvx::ParseWholeNumber<uint64_t>(row[0]).value_or(0);
  mysql_free_result(res);
}

void TUniConnection::CheckConnected() const {
  if (!Connected()) throw EDBConnectionError("Not connected to the database server");
}

void TUniConnection::RaiseLastError(std::string_view what) {
  RaiseError(mysql_errno(M(mysql_)), mysql_error(M(mysql_)), what);
}

void TUniConnection::RaiseError(unsigned code, std::string msg, std::string_view what) {
  if (msg.empty()) msg = std::string(what) + " failed";
  if (LinkBroken(code)) {
    connected_ = false;
    if (in_transaction_) lost_transaction_ = true;
    in_transaction_ = false;
    throw EDBConnectionError(msg, code);
  }
  throw EDBStatementError(msg, code);
}

void TUniConnection::BeforeSend(std::string_view sql, uint64_t packet_bytes) {
  CheckConnected();
  // The server takes a command shorter than its limit; a longer one it
  // answers by closing the link, which would read as a lost link.
  if (max_allowed_packet_ > 0 && packet_bytes >= max_allowed_packet_)
    throw EDBStatementError("La instrucción mide " + std::to_string(packet_bytes) +
                                " bytes y no cabe en un paquete de la base de datos (max_allowed_packet de " +
                                std::to_string(max_allowed_packet_) + " bytes)",
                            kPacketTooLargeCode);
  if (Monitor) Monitor(sql);
  if (platform::CheckFault(platform::FaultPoint::DbExecute))
    throw EDBStatementError(platform::InjectedFault(platform::FaultPoint::DbExecute).what());
}

void* TUniConnection::Query(std::string_view sql) {
  BeforeSend(sql, TextPacketBytes(sql));
  MYSQL* m = M(mysql_);
  if (watch_) watch_->Arm();
  const char* what = "statement";
  bool ok = mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) == 0;
  MYSQL_RES* res = nullptr;
  if (ok) {
    what = "reading the result";
    res = mysql_store_result(m);
    ok = res || mysql_field_count(m) == 0;
  }
  // A statement the watch stopped fails, though the server may answer it
  // (DO answers every statement success).
  if (watch_ && watch_->Disarm() && (ok || mysql_errno(m) == ER_QUERY_INTERRUPTED)) {
    if (res) mysql_free_result(res);
    RaiseError(kStatementTimeoutCode, kStatementTimeoutText, what);
  }
  if (!ok) RaiseLastError(what);
  return res;
}

uint64_t TUniConnection::ExecSQL(std::string_view sql) {
  if (MYSQL_RES* res = static_cast<MYSQL_RES*>(Query(sql))) {
    mysql_free_result(res);
    return 0;
  }
  return mysql_affected_rows(M(mysql_));
}

uint64_t TUniConnection::ExecSQLWithBytes(std::string_view sql, const std::vector<std::string_view>& bytes) {
  // The text goes in one command and the values in the next; each must fit.
  BeforeSend(sql, std::max(TextPacketBytes(sql), ExecutePacketBytes(bytes)));
  std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> statement(mysql_stmt_init(M(mysql_)), &mysql_stmt_close);
  if (!statement) RaiseLastError("preparing the statement");
  // The statement's own errors, judged like the link's.
  const auto raise = [&](std::string_view what) {
    RaiseError(mysql_stmt_errno(statement.get()), mysql_stmt_error(statement.get()), what);
  };
  if (mysql_stmt_prepare(statement.get(), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    raise("preparing the statement");
  if (mysql_stmt_param_count(statement.get()) != bytes.size())
    throw EDatabaseError("The statement has " + std::to_string(mysql_stmt_param_count(statement.get())) +
                         " placeholders for " + std::to_string(bytes.size()) + " values");
  std::vector<MYSQL_BIND> binds(bytes.size());
  std::vector<unsigned long> lengths(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::memset(&binds[i], 0, sizeof(MYSQL_BIND));
    lengths[i] = static_cast<unsigned long>(bytes[i].size());
    binds[i].buffer_type = MYSQL_TYPE_LONG_BLOB;
    binds[i].buffer = const_cast<char*>(bytes[i].data());
    binds[i].buffer_length = lengths[i];
    binds[i].length = &lengths[i];
  }
  if (!binds.empty() && mysql_stmt_bind_param(statement.get(), binds.data()) != 0) raise("binding the values");
  if (watch_) watch_->Arm();
  const bool ok = mysql_stmt_execute(statement.get()) == 0;
  if (watch_ && watch_->Disarm() && (ok || mysql_stmt_errno(statement.get()) == ER_QUERY_INTERRUPTED))
    RaiseError(kStatementTimeoutCode, kStatementTimeoutText, "statement");
  if (!ok) raise("statement");
  return mysql_stmt_affected_rows(statement.get());
}

bool TUniConnection::ServerInTransaction() const {
  unsigned status = 0;
  if (!mysql_ || mariadb_get_infov(M(mysql_), MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

void TUniConnection::StartTransaction(TTransactionAccess access) {
  CheckConnected();
  if (in_transaction_ || ServerInTransaction())
    throw EDatabaseError("A transaction is already open on this link: a second start would commit it");
  ExecSQL(access == TTransactionAccess::ReadOnly ? "START TRANSACTION READ ONLY" : "START TRANSACTION");
  in_transaction_ = true;
}

void TUniConnection::Commit() {
  CheckConnected();
  if (platform::CheckFault(platform::FaultPoint::DbCommit))
    throw EDBStatementError(platform::InjectedFault(platform::FaultPoint::DbCommit).what());
  ExecSQL("COMMIT");
  in_transaction_ = false;
}

void TUniConnection::Rollback() {
  in_transaction_ = false;
  lost_transaction_ = false;
  ExecSQL("ROLLBACK");
}

std::string TUniConnection::EscapeString(std::string_view value) {
  CheckConnected();
  std::string out(value.size() * 2 + 1, '\0');
  unsigned long n = mysql_real_escape_string(M(mysql_), out.data(), value.data(),
                                             static_cast<unsigned long>(value.size()));
  out.resize(n);
  return out;
}

uint64_t TUniConnection::LastInsertId() const {
  return mysql_ ? mysql_insert_id(M(mysql_)) : 0;
}

std::string QuoteName(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

const std::vector<std::string>& TUniConnection::PrimaryKeyColumns(const std::string& database,
                                                                   const std::string& table) {
  std::string key = FoldCase(database) + "." + FoldCase(table);
  auto it = keys_.find(key);
  if (it != keys_.end()) return it->second;
  std::string sql = "SHOW KEYS FROM " + QuoteName(table) + " FROM " + QuoteName(database) +
                    " WHERE Key_name = 'PRIMARY'";
  MYSQL_RES* res = static_cast<MYSQL_RES*>(Query(sql));
  if (!res) RaiseError(0, "", "reading the table's keys");
  std::vector<std::pair<long, std::string>> cols;
  unsigned nf = mysql_num_fields(res);
  MYSQL_FIELD* f = mysql_fetch_fields(res);
  int seq_col = -1, name_col = -1;
  for (unsigned i = 0; i < nf; ++i) {
    std::string n = f[i].name;
    if (n == "Seq_in_index") seq_col = static_cast<int>(i);
    if (n == "Column_name") name_col = static_cast<int>(i);
  }
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    if (seq_col < 0 || name_col < 0 || !row[name_col]) continue;
    cols.emplace_back(row[seq_col] ? kvx::ParseWholeNumber<long>(row[seq_col]).value_or(0) : 0, row[name_col]);
  }
  mysql_free_result(res);
  std::sort(cols.begin(), cols.end());
  std::vector<std::string> names;
  for (auto& c : cols) names.push_back(c.second);
  return keys_[key] = std::move(names);
}

}  // namespace dac
