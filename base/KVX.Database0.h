// The database object through which every statement of the system runs.
//
// Statements are written once in neutral SQL: tables as "*database*.table"
// (the entity's database) or "*globaldatabase*.table", identifiers in square
// brackets, placeholders between asterisks. Before a statement runs,
// ExpandSQLMacros fills the placeholders from the session's identity and
// translates the text for the connected server; OpenDataset tags it with
// "/*" + reference + "*/". Both answer texts instead of raising:
//
//   "OK"                                  the statement ran
//   "Error:"                              the text was empty after expansion
//   "Error: KVXDBConnection not defined"  no connection object
//   "Error:  " + dataset name + " " + error class + "," + message + " SQL:" +
//   statement (every CR LF pair removed)  the run failed; the dataset is closed
//
// Callers read the answer with kvx::IsOk or kvx::RaiseUnlessOk
// (base/KVX.Answer.h): it begins with "OK" on success. Error classes: see
// platform/Data.DataSet.h (EDBStatementError: the server refused the
// statement, EDBConnectionError: the link failed, EDBUpdateError, ...).
//
// Outside values enter statements only through kvx::SQLLiteral
// (base/KVX.SQLLiteral.h) or, for "*currentid*", through SQLPreFix.
//
// Connection: one per object, made from "db.ini" (LoadINIFileParams), with
// no default database (every table is named with its database); DBConnect
// sets sql_mode to 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION' and uses no
// link on which that fails. A link found
// broken by a statement makes that statement's answer an error; the next
// statement connects again first. Only MySQL/MariaDB is served: "MSSQL",
// "ORACLE" and "SQLLITE" are accepted in "db.ini" (and their dialect
// translation exists) but connecting with them raises.
//
// Thread safety: an object and its connection belong to one thread.
//
// The unit's code, by concern: KVX.Database0.cpp (records, connection,
// statements and their answers), KVX.Database0.NeutralSQL.cpp (placeholders,
// dialects, SQLPreFix), KVX.Database0.Scramble.cpp (scrambling tables,
// EncryptText, DecryptText), KVX.Database0.DbIni.cpp (reading "db.ini").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.Error.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniConnection.h"

// The processes (process/, addons/) run their statements through the
// statement runner (process/KVX.Statements.h), never through the raw entries
// of the database object or the session that answer texts. Their build
// defines ZZZ_HOLD_RAW_STATEMENTS, which marks those entries deprecated, and
// compiles with -Werror=deprecated-declarations: a raw call there fails the
// build. The runner's own unit undefines it; other layers, the tests and the
// benchmarks do not define it.
#if defined(ZZZ_HOLD_RAW_STATEMENTS)
#define ZZZ_RAW_STATEMENT [[deprecated("a process runs its statements through TStatements (process/KVX.Statements.h)")]]
#else
#define ZZZ_RAW_STATEMENT
#endif

namespace kvx {

class TKVXServerController;

enum class TKVXDBProviderName { KVXMySQL, KVXSQLServer, KVXOracle, KVXSQLite };

// The two character tables with which stored passwords are scrambled
// (DecryptText): the Base64 alphabet and "=" in some order each. Stored
// values can only be read with the tables they were made with.
struct TKVXScrambleTables {
  std::string Table1;
  std::string Table2;
  // The system's own tables, used unless a setting names others.
  static const TKVXScrambleTables& BuiltIn();
  // Whether both tables hold the same 65 distinct characters.
  bool Valid() const;
};

// The key index with which "db.ini" passwords are scrambled by default.
inline constexpr int kDatabasePasswordKeyIndex = 7;

// The longest a report statement may run, in seconds, unless "db.ini" says
// otherwise.
inline constexpr int kReportMaxStatementSeconds = 300;

// The longest one read from or write to the database server may wait, in
// seconds, unless "db.ini" says otherwise: a server or network that falls
// silent ends the statement (a broken link) instead of holding a worker
// forever. A read waits for a statement's whole run, hence the hour.
inline constexpr int kDatabaseReadTimeoutSeconds = 3600;
inline constexpr int kDatabaseWriteTimeoutSeconds = 60;

// The report accounts, on which queued reports and the other SQL composed
// outside the server run their statements (section ReportConnection of
// "db.ini"). Such statements never run on the server's own account: each
// entity database has an account of its own, named UserName + "_" + the
// entity database (kvx::EntityReportAccountName, base/KVX.ReportAccount.h),
// with Password, holding SELECT on that database and nothing else (no FILE,
// no SUPER, no global database, no other entity). An empty UserName means
// none is configured, and reports are then refused.
struct TKVXReportAccount {
  std::string UserName;
  std::string Password;  // in clear (unscrambled from PasswordEncrypt)
  int MaxStatementSeconds = kReportMaxStatementSeconds;
};

struct TKVXDBConnectionProperties {
  TKVXDBProviderName ProviderName = TKVXDBProviderName::KVXMySQL;
  std::string Server;
  int Port = 0;  // 0: the server kind's default
  std::string UserName;
  std::string Password;         // in clear
  std::string PasswordEncrypt;  // scrambled; used only when Password is empty
  std::string Database;         // default database; "" none
  std::string GlobalDatabase;
  bool MonitorActive = false;
  // Settings of the password scrambling (keys ScrambleTable1, ScrambleTable2
  // and PasswordKeyIndex of section DatabaseConnection); the built-in values
  // when absent.
  TKVXScrambleTables ScrambleTables = TKVXScrambleTables::BuiltIn();
  int PasswordKeyIndex = kDatabasePasswordKeyIndex;
  TKVXReportAccount ReportAccount;
  // The link to the server (keys TLS, TLSCAFile, TLSVerifyServer, ReadTimeout
  // and WriteTimeout of section DatabaseConnection), for every connection
  // made from these properties, the report account's included. See
  // dac::TUniConnection.
  bool Tls = false;
  std::string TlsCAFile;
  bool TlsVerifyServer = true;
  int ReadTimeoutSeconds = kDatabaseReadTimeoutSeconds;
  int WriteTimeoutSeconds = kDatabaseWriteTimeoutSeconds;
  // Seconds any one statement may run on the link (dac::TUniConnection's
  // StatementTimeLimit, held whatever the statement says); 0 no limit. Not
  // read from the file: ReportAccountProperties sets it from the report
  // account's MaxStatementSeconds.
  int StatementTimeLimitSeconds = 0;

  static TKVXDBConnectionProperties Create(TKVXDBProviderName AProviderName, std::string AServer, int APort,
                                           std::string AUserName, std::string APassword,
                                           std::string APasswordEncrypt, std::string ADatabase,
                                           std::string AGlobalDatabase, bool AMonitorActive);

  // Fills the record from "db.ini" when the file exists (a missing file
  // changes nothing). Section DatabaseConnection: Provider (upper-cased:
  // MYSQL, MSSQL, ORACLE, SQLLITE; another value leaves the kind), Server,
  // User, Password, PasswordEncrypt (read only when Password is empty,
  // unscrambled into Password), Port (only a whole number), Monitor ("on" in
  // any case sets it; anything else leaves it); section GlobalDatabase:
  // Database; section ReportConnection (ReportAccount): User, Password,
  // PasswordEncrypt (read only when Password is empty, unscrambled with the
  // same tables and key index), MaxStatementTime (seconds, only a whole
  // number above 0); section DatabaseConnection also holds the link's
  // keys: TLS ("on", "true", "yes" or "1" switch it on; "", "off", "false",
  // "no" or "0" leave it off; any other value switches it on, so a mistyped
  // value never drops it), TLSCAFile (a PEM file of the roots that sign the
  // server's certificate; "" the system's roots), TLSVerifyServer (off only
  // for "off", "false", "no" or "0"), ReadTimeout and WriteTimeout (seconds,
  // only a whole number above 0; else the defaults above). Absent keys read
  // as "". The file is decoded by the rule of
  // every settings file (kvx::DecodeTextFileBytes: byte-order marks, UTF-16,
  // UTF-8, else the ANSI code page). Raises std::system_error when it cannot
  // be read (platform::ReadWholeFile).
  void LoadINIFileParams(const std::string& AFile);

  // The properties of a connection on the report account: these, with the
  // report account's user and password, its MaxStatementSeconds as the
  // limit of every statement, and a read time-out long enough for that limit
  // to end an over-long report statement with its own reason.
  TKVXDBConnectionProperties ReportAccountProperties() const;
};

// The identity of a session, of a worker thread and of a statement.
struct TKVXUserSesionParams {
  std::string User;
  std::string UserId;
  std::string UserEmail;
  std::string UserName;
  std::string UserLanguage;
  bool UserAdmin = false;
  bool UserSuperUser = false;
  std::string EntityId;
  std::string EntityDatabase;
  std::string CompanyId;
  std::string CompanyName;
  std::string BusinessUnitId;
  std::string GlobalDatabase;

  static TKVXUserSesionParams Create(std::string AGlobalDatabase, std::string AEntityDatabase,
                                     std::string AEntityId, std::string ACompanyId, std::string AUserId,
                                     std::string ABusinessUnitId, std::string AUserLanguage);
  void Clear();
};

// A dataset of the wrong kind handed to an operation (ExecuteQuery needs a
// query).
class EInvalidCast : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

class TKVXDatabase0 {
 public:
  // QueryLimitRows 500; a connection and a statement monitor of its own;
  // the database parameters cleared.
  TKVXDatabase0();
  ~TKVXDatabase0();
  TKVXDatabase0(const TKVXDatabase0&) = delete;
  TKVXDatabase0& operator=(const TKVXDatabase0&) = delete;

  TKVXServerController* KVXServerController = nullptr;  // not owned
  TKVXDBConnectionProperties DBConnectionProperties;
  int QueryLimitRows = 500;
  // Receives each statement sent while the monitor is active
  // (MonitorActive); by default it is written to the standard error stream.
  std::function<void(std::string_view sql)> MonitorSink;

  dac::TUniConnection* DBConnection() { return connection_.get(); }

  // (1) monitor on or off, (2) Globaldatabase := the properties' one,
  // (3) ConnectFromProperties, (4) the sql_mode statement, (5) whether the
  // link is open. A refused connection raises dac::EDBConnectionError, and
  // so does a link on which sql_mode cannot be set (it is closed first: the
  // next statement connects again).
  bool DBConnect();

  // Runs a neutral statement into `Dataset` with this object's database
  // parameters (connecting first when the link is not open). See the top of
  // the file for the answers; a null dataset answers "" and runs nothing.
  // An in-memory table gets `Filter` as its case-insensitive record filter
  // (an empty one switches filtering off) and is opened; SQL, CurrentId and
  // Reference are then not used.
  ZZZ_RAW_STATEMENT std::string OpenDataset(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Filter,
                                            std::string_view CurrentId, std::string_view Reference);
  ZZZ_RAW_STATEMENT std::string OpenDatasetParams(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Filter,
                                                  std::string_view CurrentId, std::string_view Reference,
                                                  const TKVXUserSesionParams& ADatabaseParams);
  // Executes a neutral statement (rows or none); "*filter*" becomes "1=1"
  // and the current id is empty. A non-empty `Reference` tags it as
  // OpenDataset does ("/*" + reference + "*/", so its error answer names the
  // caller); an empty one adds no comment. `Dataset` must be a query (another
  // kind raises EInvalidCast).
  ZZZ_RAW_STATEMENT std::string ExecuteQuery(dac::TDataSet* Dataset, std::string_view SQL,
                                             std::string_view Reference = {});
  ZZZ_RAW_STATEMENT std::string ExecuteQueryParams(dac::TDataSet* Dataset, std::string_view SQL,
                                                   const TKVXUserSesionParams& ADatabaseParams,
                                                   std::string_view Reference = {});
  // ExecuteQuery of a statement without rows whose "?" placeholders are
  // bound, in order, to `Bytes` (dac::TUniConnection::ExecSQLWithBytes): a
  // byte column's value sent as it is, never inside the statement's text.
  // Answers as ExecuteQuery; the answer of a failure quotes the statement
  // without the values.
  ZZZ_RAW_STATEMENT std::string ExecuteQueryWithBytes(dac::TDataSet* Dataset, std::string_view SQL,
                                                      const std::vector<std::string_view>& Bytes,
                                                      std::string_view Reference = {});

  // Protects a value for "*currentid*": "[", "]", "\", "/*", "*/" and every
  // other "*" become marks that the MySQL translation turns back (a
  // backslash doubled, i.e. escaped) and a single quote is doubled, so the
  // value stays inside the quotes the statement writes around it and reads
  // back as it was.
  static std::string SQLPreFix(std::string_view vString);

  // Copies the claims GlobalDatabase, EntityDatabase, EntityId, CompanyId,
  // UserId, BusinessUnitId and UserLanguage present in `AUserIdentity` into
  // the database parameters.
  void AssignFromClaims(const std::map<std::string, std::string>& AUserIdentity);

  // The database parameters (the values of the placeholders).
  TKVXUserSesionParams& Params() { return params_; }
  const std::string& Globaldatabase() const { return params_.GlobalDatabase; }
  void SetGlobaldatabase(std::string v) { params_.GlobalDatabase = std::move(v); }
  const std::string& UserId() const { return params_.UserId; }
  void SetUserId(std::string v) { params_.UserId = std::move(v); }
  const std::string& EntityDatabase() const { return params_.EntityDatabase; }
  void SetEntityDatabase(std::string v) { params_.EntityDatabase = std::move(v); }
  const std::string& EntityId() const { return params_.EntityId; }
  void SetEntityId(std::string v) { params_.EntityId = std::move(v); }
  const std::string& CompanyId() const { return params_.CompanyId; }
  void SetCompanyId(std::string v) { params_.CompanyId = std::move(v); }
  const std::string& BusinessUnitId() const { return params_.BusinessUnitId; }
  void SetBusinessUnitId(std::string v) { params_.BusinessUnitId = std::move(v); }
  const std::string& UserLanguage() const { return params_.UserLanguage; }
  void SetUserLanguage(std::string v) { params_.UserLanguage = std::move(v); }

 private:
  TKVXDBProviderName ProviderOfConnection() const;
  // ExecuteQueryParams, with the statement's placeholders bound to `Bytes`
  // when given.
  std::string RunStatement(dac::TDataSet* Dataset, std::string_view SQL, const TKVXUserSesionParams& ADatabaseParams,
                           std::string_view Reference, const std::vector<std::string_view>* Bytes);
  std::unique_ptr<dac::TUniConnection> connection_;
  TKVXUserSesionParams params_;
  TKVXDBProviderName connected_provider_ = TKVXDBProviderName::KVXMySQL;
};

// Sets the connection's server, port, user and password from the properties
// (the password unscrambled from PasswordEncrypt when Password is empty), its
// default database, TLS, time-outs and statement time limit, connects, and
// answers whether the link is open.
// Raises dac::EDBConnectionError when refused, and for a server kind other
// than MySQL.
bool ConnectFromProperties(dac::TUniConnection& Connection, const TKVXDBConnectionProperties& Properties);

// The placeholder expansion and dialect translation of neutral SQL, in this
// order: "*filter*" (Filter, "1=1" when empty; the filter is SQL and its own
// placeholders are expanded too); then, in one pass in which nothing put in
// is read again, "*currentid*" (SQLPreFix(CurrentId)), "*company*",
// "*user*", "*userid*", "*businessunit*", "*entityid*", "*database*",
// "*globaldatabase*", "*limit*" and "*limitmssql*"; the translation for the
// server kind. Line breaks are kept (a "--" comment ends at its line).
// The identity's values go in protected by SQLPreFix like the current id,
// and read back exactly as they were (MySQL); a database name holding
// anything but letters, digits, "_" and "$" raises dac::EDatabaseError (it
// stands unquoted before a table name).
std::string ExpandSQLMacros(std::string_view SQL, std::string_view Filter, std::string_view CurrentId,
                            TKVXDBProviderName Provider, const TKVXUserSesionParams& Params,
                            int QueryLimitRows = 500);

// Unscrambles a stored password: a key index above 64 (or below 1) counts as
// 1; the lookup table is Table1 rotated to begin at the key index's position
// (1-based); each character found there is replaced by the character at the
// same position of Table2 (a character the table lacks stays as it is); the
// result is read as Base64 and its bytes as ANSI text. Text that is not
// Base64 after the substitution answers "".
std::string DecryptText(std::string_view text, int key_index,
                        const TKVXScrambleTables& tables = TKVXScrambleTables::BuiltIn());

// The scrambled form that DecryptText reads back as `text` with the same key
// index and tables: the text in the ANSI code page (a character it lacks
// becomes "?"), as Base64, each character replaced by the one at the same
// position of the rotated Table1. How a private key or password is stored
// for the system to read; "" when the tables are not Valid() or do not hold
// the Base64 alphabet.
std::string EncryptText(std::string_view text, int key_index,
                        const TKVXScrambleTables& tables = TKVXScrambleTables::BuiltIn());

// For each field of Source in order: when Target has a field of that name the
// answer becomes true, and when that field reads as "" and can be modified it
// takes the source's value. False when no name is shared. Target must be in
// edit or insert state.
bool CopyEmptyFields(dac::TDataSet& Source, dac::TDataSet& Target);

}  // namespace kvx
