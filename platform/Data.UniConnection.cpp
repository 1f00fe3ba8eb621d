#include "platform/Data.UniConnection.h"

#include <mysql.h>
#include <errmsg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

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

}  // namespace

TUniConnection::TUniConnection() = default;

TUniConnection::~TUniConnection() { Disconnect(); }

void* TUniConnection::Handle() const { return mysql_; }

bool TUniConnection::Connected() const { return connected_ && mysql_; }

void TUniConnection::Disconnect() {
  if (mysql_) mysql_close(M(mysql_));
  mysql_ = nullptr;
  connected_ = false;
  in_transaction_ = false;
  keys_.clear();
}

void TUniConnection::Connect() {
  Disconnect();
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
    in_transaction_ = false;
    throw EDBConnectionError(msg, code);
  }
  throw EDBStatementError(msg, code);
}

void TUniConnection::Send(std::string_view sql) {
  CheckConnected();
  if (Monitor) Monitor(sql);
  if (platform::CheckFault(platform::FaultPoint::DbExecute))
    throw EDBStatementError(platform::InjectedFault(platform::FaultPoint::DbExecute).what());
  if (mysql_real_query(M(mysql_), sql.data(), static_cast<unsigned long>(sql.size())) != 0)
    RaiseLastError("statement");
}

uint64_t TUniConnection::ExecSQL(std::string_view sql) {
  Send(sql);
  MYSQL_RES* res = mysql_store_result(M(mysql_));
  if (res) {
    mysql_free_result(res);
    return 0;
  }
  if (mysql_field_count(M(mysql_)) != 0) RaiseLastError("reading the result");
  return mysql_affected_rows(M(mysql_));
}

uint64_t TUniConnection::ExecSQLWithBytes(std::string_view sql, const std::vector<std::string_view>& bytes) {
  CheckConnected();
  if (Monitor) Monitor(sql);
  if (platform::CheckFault(platform::FaultPoint::DbExecute))
    throw EDBStatementError(platform::InjectedFault(platform::FaultPoint::DbExecute).what());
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
  if (mysql_stmt_execute(statement.get()) != 0) raise("statement");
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
  Send(sql);
  MYSQL_RES* res = mysql_store_result(M(mysql_));
  if (!res) RaiseLastError("reading the table's keys");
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
