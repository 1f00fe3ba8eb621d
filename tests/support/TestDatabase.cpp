/*
 * Builds throwaway databases for tests and removes them again. An owning constructor names a
 * global and an entity database, creates both, then feeds the schema files through RunScript,
 * which splits a script and runs it statement by statement on a link of its own. The report
 * account comes last, named after the entity database. owned_ decides whether the destructor drops
 * what the object names. DatabaseSuite holds one such object for a whole suite and keeps a
 * creation error in error_ until SetUp can report it.
 */
#include "support/TestDatabase.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"

namespace zzz::test {

namespace {

// Splits at each ';' outside quotes, so "INSERT INTO t VALUES ('a;b'); SELECT 1" gives two
// statements. Text after the last ';' counts as a statement too; pieces of whitespace alone are
// dropped.
std::vector<std::string> SplitScript(const std::string& sql) {
  std::vector<std::string> out;
  std::string cur;
  char quote = 0;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    // Comments are taken out before quotes are looked at, so an apostrophe in one cannot open a
    // string. The newline stays for the next pass and keeps the words on either side apart.
    if (!quote && c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
      continue;
    }
    if (quote) {
      cur += c;
      // A backslash takes the next character with it, so \' does not close the string; between
      // backquotes it is an ordinary character. A doubled quote ('it''s') closes and reopens at
      // once, which leaves the text intact.
      if (c == '\\' && quote != '`' && i + 1 < sql.size()) {
        cur += sql[++i];
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
      cur += c;
    } else if (c == ';') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
    ++i;
  }
  out.push_back(cur);
  std::vector<std::string> kept;
  for (auto& s : out) {
    if (s.find_first_not_of(" \t\r\n") != std::string::npos) kept.push_back(s);
  }
  return kept;
}

}  // namespace

void TestDatabases::Connect(dac::TUniConnection& c) {
  auto ep = DatabaseEndpoint();
  if (!ep) throw std::runtime_error("no test database server (run the tests through scripts/test)");
  c.Server = ep->host;
  c.Port = ep->port;
  c.Username = ep->user;
  c.Password = ep->password;
  // Cleared before connecting, so a name left in `c` cannot tie the link to a database.
  c.Database.clear();
  c.Connect();
}

void TestDatabases::EndLink(dac::TUniConnection& killer, dac::TUniConnection& link) {
  dac::TUniQuery q;
  q.SetConnection(&link);
  q.SetSQL("SELECT CONNECTION_ID()");
  q.Open();
  const std::string id = q.Fields(0).AsString();
  killer.ExecSQL("KILL CONNECTION " + id);
  // The server ends the link's thread a moment later, and only then gives
  // back what the link held (its named locks, its transaction): wait for
  // it, so that what runs next meets the link ended, not still ending.
  dac::TUniQuery gone;
  gone.SetConnection(&killer);
  gone.SetSQL("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + id);
  // 1000 passes with a 10 ms sleep each give the server about 10 s.
  for (int i = 0; i < 1000; ++i) {
    gone.Open();
    const bool ended = gone.Fields(0).AsInteger() == 0;
    gone.Close();
    if (ended) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the server did not end link " + id + " within 10 s");
}

std::string TestDatabases::DbIniText(const std::string& global, bool report_account) {
  auto ep = DatabaseEndpoint();
  if (!ep) return "";
  std::string text = "[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=" + ep->host + "\r\nPort=" +
                     std::to_string(ep->port) + "\r\nUser=" + ep->user + "\r\nPassword=" + ep->password +
                     "\r\nMonitor=false\r\n\r\n[GlobalDatabase]\r\nDatabase=" + global + "\r\n";
  // Without a report account the section is left out rather than written with an empty user.
  if (report_account && !ep->report_user.empty())
    text += "\r\n[ReportConnection]\r\nUser=" + ep->report_user + "\r\nPassword=" + ep->report_password + "\r\n";
  return text;
}

namespace {

// The report account of `entity` as a grantee; "" when scripts/test names
// none.
std::string ReportGrantee(const std::string& entity) {
  auto ep = DatabaseEndpoint();
  if (!ep || ep->report_user.empty()) return "";
  return "'" + ep->report_user + "_" + entity + "'@'127.0.0.1'";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a `to` that contains `from` cannot loop for
  // ever.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// `database` as the database of a grant, between backquotes: the server reads
// "_" and "%" there as wildcards, so they (and "\", the escape) are escaped.
std::string GrantPattern(const std::string& database) {
  std::string out;
  for (char c : database) {
    // For example, zzzt_42_1_e becomes zzzt\_42\_1\_e, which matches that one database only.
    if (c == '\\' || c == '_' || c == '%') out += '\\';
    if (c == '`') out += '`';
    out += c;
  }
  return out;
}

// Makes the report account of entity database `entity` as docs/Operating.md's
// report-account section says, from schema/report-account.sql:
// ZZZ_DB_REPORT_USER + "_" + entity, with ZZZ_DB_REPORT_PASSWORD and SELECT
// on `entity` alone. Nothing when scripts/test names no report account.
// Raises std::runtime_error when the server refuses.
void MakeReportAccount(const std::string& entity) {
  auto ep = DatabaseEndpoint();
  if (!ep || ep->report_user.empty()) return;
  std::string script = ReadFile(SourceDir() + "/schema/report-account.sql");
  script = Replaced(script, "@ACCOUNT@", ep->report_user + "_" + entity);
  script = Replaced(script, "@ENTITY_PATTERN@", GrantPattern(entity));
  // The password goes in last, so text in it that looks like another placeholder stays as it is.
  script = Replaced(script, "@PASSWORD@", ep->report_password);
  TestDatabases::RunScript(script);
}

}  // namespace

void TestDatabases::RunScript(const std::string& sql, const std::string& database) {
  dac::TUniConnection c;
  Connect(c);
  // USE holds for this link alone, so the whole script has to run on it.
  if (!database.empty()) c.ExecSQL("USE `" + database + "`");
  for (const auto& stmt : SplitScript(sql)) {
    try {
      c.ExecSQL(stmt);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string(e.what()) + " in: " + stmt);
    }
  }
}

namespace {

// The process id keeps parallel test programs apart, the atomic counter the objects within one.
std::string NewStem() {
  static std::atomic<int> counter{0};
  return "zzzt_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

// The entity name is made before the global one: the first object of process 42 gets zzzt_42_1_e
// and zzzt_42_2_g.
TestDatabases::TestDatabases() : TestDatabases(EntityNamed{NewStem() + "_e"}) {}

TestDatabases::TestDatabases(EntityNamed entity) : global_(NewStem() + "_g"), entity_(std::move(entity.name)) {
  dac::TUniConnection c;
  Connect(c);
  for (const auto& db : {global_, entity_}) {
    // Clears what an earlier process with the same id may have left. An entity database named by
    // the caller is dropped here as well if it exists.
    c.ExecSQL("DROP DATABASE IF EXISTS `" + db + "`");
    c.ExecSQL("CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4");
  }
  RunScript(ReadFile(SourceDir() + "/schema/global.sql"), global_);
  RunScript(ReadFile(SourceDir() + "/schema/entity.sql"), entity_);
  MakeReportAccount(entity_);
}

TestDatabases::TestDatabases(std::string global, std::string entity)
    : global_(std::move(global)), entity_(std::move(entity)), owned_(false) {}

TestDatabases::~TestDatabases() {
  if (!owned_) return;
  try {
    dac::TUniConnection c;
    Connect(c);
    // Dropping a database does not drop accounts, so the report account goes by name.
    if (std::string grantee = ReportGrantee(entity_); !grantee.empty()) c.ExecSQL("DROP USER IF EXISTS " + grantee);
    c.ExecSQL("DROP DATABASE IF EXISTS `" + global_ + "`");
    c.ExecSQL("DROP DATABASE IF EXISTS `" + entity_ + "`");
  } catch (const std::exception&) {
    // The server went away with the databases.
  }
}

std::unique_ptr<TestDatabases> DatabaseSuite::databases_;
std::string DatabaseSuite::error_;

void DatabaseSuite::SetUpTestSuite() {
  error_.clear();
  // A missing server is not an error at this point: SetUp skips the tests, or fails them in CI.
  if (!DatabaseEndpoint()) return;
  try {
    databases_ = std::make_unique<TestDatabases>();
  } catch (const std::exception& e) {
    error_ = e.what();
  }
}

void DatabaseSuite::TearDownTestSuite() { databases_.reset(); }

void DatabaseSuite::SetUp() {
  ZZZ_REQUIRE_DATABASE();
  // A failed ASSERT in SetUp keeps the test body from running, so Db() is not dereferenced there
  // without databases.
  ASSERT_TRUE(databases_) << "the test databases could not be made: " << error_;
}

}  // namespace zzz::test
