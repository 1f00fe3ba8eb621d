// The database layer against the bare client library, same statements, same
// run: expand-and-open of a 500-row result (every row visited, every column
// read), and the edit/post of one row. Needs a MariaDB server reached through
// ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER, ZZZ_DB_PASSWORD (as scripts/test
// exports them); makes and drops a database of its own.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.SQLLiteral.h"
#include "platform/Data.UniQuery.h"
#include "platform/Heap.h"

namespace {

// Times the same two jobs through kvx::TKVXDatabase0 with dac::TUniQuery and through plain MySQL
// client calls, so the gap between a pair is the cost of the layer. Setup creates a database named
// after the process id and fills its table; the benchmarks find it through g_db, so they have to
// run between Setup and Teardown. Both paths connect with the same Props and start from the same
// macro texts. Env falls back only when a variable is unset: one set to an empty string stays
// empty.
const char* Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

std::string g_db;
const char* kSelect = "SELECT * FROM *database*.[process] WHERE *filter* ORDER BY [Id] *limit*";
const char* kOne = "SELECT * FROM *database*.[process] WHERE [Id]='*currentid*'";

kvx::TKVXDBConnectionProperties Props() {
  return kvx::TKVXDBConnectionProperties::Create(kvx::TKVXDBProviderName::KVXMySQL, Env("ZZZ_DB_HOST", "127.0.0.1"),
                                                 std::atoi(Env("ZZZ_DB_PORT", "3306")), Env("ZZZ_DB_USER", "root"),
                                                 Env("ZZZ_DB_PASSWORD", ""), "", "", "", false);
}

kvx::TKVXUserSesionParams Params() {
  kvx::TKVXUserSesionParams p;
  p.EntityDatabase = g_db;
  return p;
}

// Opens a connection with no default database, because Setup calls it before the database exists;
// the benchmark statements therefore name the database themselves. A failed connect ends the
// process, so callers need no null check.
MYSQL* BareConnect() {
  MYSQL* m = mysql_init(nullptr);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  auto p = Props();
  if (!mysql_real_connect(m, p.Server.c_str(), p.UserName.c_str(), p.Password.c_str(), nullptr,
                          static_cast<unsigned>(p.Port), nullptr, CLIENT_FOUND_ROWS)) {
    std::fprintf(stderr, "connect: %s\n", mysql_error(m));
    std::exit(1);
  }
  mysql_query(m, "SET sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'");
  return m;
}

void Setup() {
  g_db = "zzzb_" + std::to_string(getpid());
  MYSQL* m = BareConnect();
  std::ifstream in(std::string(ZZZ_SOURCE_DIR) + "/schema/entity.sql");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string script = ss.str();
  mysql_query(m, ("CREATE DATABASE `" + g_db + "` CHARACTER SET utf8mb4").c_str());
  mysql_select_db(m, g_db.c_str());
  size_t start = 0;
  // The client takes one statement per call, so the script is cut at each semicolon that ends a
  // line. A last statement without one runs to the end of the text, and start then lies past the
  // end and stops the loop.
  while (start < script.size()) {
    size_t end = script.find(";\n", start);
    if (end == std::string::npos) end = script.size();
    std::string stmt = script.substr(start, end - start);
    start = end + 2;
    // Drop comment lines.
    std::string clean;
    std::istringstream lines(stmt);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("--", 0) != 0) clean += line + "\n";
    // A piece that held only comments or blank lines is skipped, since the server answers an empty
    // query with an error.
    if (clean.find_first_not_of(" \n") == std::string::npos) continue;
    if (mysql_query(m, clean.c_str())) std::fprintf(stderr, "schema: %s\n", mysql_error(m));
  }
  for (int i = 0; i < 500; ++i) {
    char id[16];
    // Zero padding makes text order equal number order for ORDER BY [Id]. Row 7 becomes
    // b000000007, the row both edit benchmarks look up.
    std::snprintf(id, sizeof id, "b%09d", i);
    std::string sql = "INSERT INTO process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, "
                      "Long_Parameters_0, Last_Status_Info, Request_DateTime, Process_Time) VALUES ('" +
                      std::string(id) + "', 'Report', 'C01', 10, 'Año ¡ERROR!', 'p1', 'largo texto de parámetros', "
                      "NULL, '2024-02-29 13:45:07', 0.25)";
    mysql_query(m, sql.c_str());
  }
  mysql_close(m);
}

void Teardown() {
  MYSQL* m = BareConnect();
  mysql_query(m, ("DROP DATABASE IF EXISTS `" + g_db + "`").c_str());
  mysql_close(m);
}

void BM_Layer_OpenDataset500(benchmark::State& state) {
  kvx::TKVXDatabase0 db;
  db.DBConnectionProperties = Props();
  db.DBConnect();
  db.SetEntityDatabase(g_db);
  dac::TUniQuery q;
  for (auto _ : state) {
    if (!kvx::IsExactlyOk(db.OpenDataset(&q, kSelect, "", "", "bench"))) state.SkipWithError("open failed");
    size_t total = 0;
    int n = q.FieldCount();
    for (q.First(); !q.Eof(); q.Next())
      for (int i = 0; i < n; ++i) total += q.Fields(i).IsNull() ? 0 : 1;
    benchmark::DoNotOptimize(total);
  }
}

void BM_Bare_Query500(benchmark::State& state) {
  MYSQL* m = BareConnect();
  // The macros are expanded once, outside the timed loop, while OpenDataset receives the macro
  // text in each iteration; expansion is thus part of the layer's time alone.
  std::string sql = "/*bench*/" + kvx::ExpandSQLMacros(kSelect, "", "", kvx::TKVXDBProviderName::KVXMySQL, Params());
  for (auto _ : state) {
    if (mysql_real_query(m, sql.data(), sql.size())) state.SkipWithError(mysql_error(m));
    MYSQL_RES* res = mysql_store_result(m);
    size_t total = 0;
    unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      unsigned long* len = mysql_fetch_lengths(res);
      // NULL adds 0 and a value its length plus one, so C01 adds 4 and an empty string still 1.
      // The lengths belong to the row just fetched.
      for (unsigned i = 0; i < n; ++i) total += row[i] ? len[i] + 1 : 0;
    }
    mysql_free_result(res);
    benchmark::DoNotOptimize(total);
  }
  mysql_close(m);
}

void BM_Layer_EditPost(benchmark::State& state) {
  kvx::TKVXDatabase0 db;
  db.DBConnectionProperties = Props();
  db.DBConnect();
  db.SetEntityDatabase(g_db);
  dac::TUniQuery q;
  int64_t k = 0;
  for (auto _ : state) {
    if (!kvx::IsExactlyOk(db.OpenDataset(&q, kOne, "", "b000000007", "bench"))) state.SkipWithError("open failed");
    q.Edit();
    // The increment comes before the remainder, giving 1, 2 ... 99, 0, 1. Successive values
    // differ, so each post has a real change to write.
    q.FieldByName("Status").SetAsInteger(++k % 100);
    q.FieldByName("Last_Status_Info").SetAsString("OK Año");
    q.Post();
  }
}

void BM_Bare_EditPost(benchmark::State& state) {
  MYSQL* m = BareConnect();
  std::string select =
      "/*bench*/" + kvx::ExpandSQLMacros(kOne, "", "b000000007", kvx::TKVXDBProviderName::KVXMySQL, Params());
  int64_t k = 0;
  for (auto _ : state) {
    if (mysql_real_query(m, select.data(), select.size())) state.SkipWithError(mysql_error(m));
    MYSQL_RES* res = mysql_store_result(m);
    MYSQL_ROW row = mysql_fetch_row(res);
    // Copied because the row's memory goes away with mysql_free_result on the next line, and the
    // UPDATE still needs the Id.
    std::string id = row[0];
    mysql_free_result(res);
    std::string update = "UPDATE `" + g_db + "`.`process` SET `Status` = " + std::to_string(++k % 100) +
                         ", `Last_Status_Info` = 'OK Año' WHERE `Id` = '" + id + "'";
    if (mysql_real_query(m, update.data(), update.size())) state.SkipWithError(mysql_error(m));
  }
  mysql_close(m);
}

BENCHMARK(BM_Layer_OpenDataset500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_Query500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layer_EditPost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare_EditPost)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of using the library's ready-made main, because Setup must come before the
// benchmarks run and Teardown after.
int main(int argc, char** argv) {
  // The server's heap setting, as in every benchmark program.
  platform::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  Teardown();
  benchmark::Shutdown();
  return 0;
}
