// A Halvorin "QMR_EndBal" request with one .xlsx ending balance report of
// 20,000 accounts, carrying forward the 20,000 rows of the previous month
// first, in the request's transaction, against bare single-row INSERTs of
// the same carried rows and UPDATEs of the same ending balances in one
// transaction on one connection to the same server in the same run; the
// request should take at most three times as long.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Has to stay a multiple of 1000, because Reset builds its rows in whole blocks of that size. With
// 20,500 the last block would run from 20,000 to 20,999 and leave 21,000 previous-month rows.
constexpr int kAccounts = 20000;
constexpr int kFirstAccount = 100000;

// The constructor builds the workbook once and keeps its bytes, while Reset and Request prepare
// the tables for one pass. A benchmark takes its World before its timed loop starts, so filling
// 20,000 sheet rows is not measured.
struct World : zzz::bench::TSessionWorld {
  std::string xlsx;
  int requests = 0;

  World() : TSessionWorld("halvorin-balances-bench") {
    auto book = workbook::Workbook::Create();
    workbook::Sheet& sheet = book->AddSheet("Hoja1");
    sheet.SetText(7, 10, "[03.2021-03.2021]");
    for (int n = 0; n < kAccounts; ++n) {
      sheet.SetText(14 + n, 5, std::to_string(kFirstAccount + n));
      sheet.SetNumber(14 + n, 11, 100.25);
    }
    // Accounts fill rows 14 to 20,013, so this text stands in row 20,014 of the account column,
    // with no amount beside it.
    sheet.SetText(14 + kAccounts, 5, "P&L Result");
    xlsx = book->SaveToBytes();
  }

  // The previous month's rows, and nothing of March.
  void Reset() {
    // Both benchmarks write March rows into trial_balances, and rows left from an earlier pass
    // would push the final count past kAccounts.
    for (const char* t : {"trial_balances", "xx_loaded_files", "process", "attachments"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
    for (int from = 0; from < kAccounts; from += 1000) {
      std::string values;
      // The accounts match the sheet's: n = 5 gives Id F5 and account 100005, which is sheet row
      // 19.
      for (int n = from; n < from + 1000; ++n)
        values += std::string(values.empty() ? "" : ",") + "(" + kvx::SQLLiteral("F" + std::to_string(n)) +
                  ", 'C01', '1', '2021', '02', " + kvx::SQLLiteral(std::to_string(kFirstAccount + n)) + ", 50)";
      sql.ExecSQL("INSERT INTO " + e +
                  "trial_balances (Id, Company, Trial_Balance_Version, Year, Month, Account, Ending_Balance) VALUES " +
                  values);
    }
  }

  int64_t Count(const std::string& what) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + what);
    q.Open();
    return q.Fields(0).AsInteger();
  }

  // Reset empties process and attachments, so this has to run after it. The counter is raised
  // before use: the first request is PEB1, with attachment ATPEB1.
  std::string Request() {
    const std::string id = "PEB" + std::to_string(++requests);
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_1, Parameters_2, Parameters_3) VALUES (" +
                kvx::SQLLiteral(id) + ", 'QMR_EndBal', 'C01', 10, '2021', '03', '1')");
    zzz::test::statements::Attach(sql, e + "attachments", "AT" + id, id, "balfinal.zip",
                                  zzz::test::statements::Zip({{"balfinal.xlsx", xlsx}}));
    return id;
  }
};

void BM_EndingBalanceRequest(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    const std::string id = w.Request();
    state.ResumeTiming();
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    const std::string answer = addon.Process_EndBalance(id, "C01");
    state.PauseTiming();
    // Only the start of the answer is compared, so further text after OK is accepted.
    if (answer.rfind("OK", 0) != 0) state.SkipWithError(("the request answered " + answer).c_str());
    // The 50 comes from February's ending balance and the 100.25 from the workbook, so a row that
    // missed either step is not counted.
    if (w.Count("trial_balances WHERE Month='03' AND Beginning_Balance=50 AND Ending_Balance=100.25") != kAccounts)
      state.SkipWithError("the request did not load every account");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
// Wall-clock time is reported because waiting for the server costs this process almost no CPU
// time.
BENCHMARK(BM_EndingBalanceRequest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareInsertsAndUpdates(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    // One commit covers all 40,000 statements. The rows go in with an ending balance of 0, and the
    // second loop finds each again by its Id.
    w.sql.StartTransaction();
    for (int n = 0; n < kAccounts; ++n)
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "trial_balances (Id, Company, Trial_Balance_Version, Year, Month, Account, Beginning_Balance, "
                    "Debits, Credits, Ending_Balance) VALUES (" +
                    kvx::SQLLiteral("M" + std::to_string(n)) + ", 'C01', '1', '2021', '03', " +
                    kvx::SQLLiteral(std::to_string(kFirstAccount + n)) + ", 50, 0, 0, 0)");
    for (int n = 0; n < kAccounts; ++n)
      w.sql.ExecSQL("UPDATE " + w.e + "trial_balances SET Ending_Balance=100.25 WHERE Id=" +
                    kvx::SQLLiteral("M" + std::to_string(n)));
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_BareInsertsAndUpdates)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
