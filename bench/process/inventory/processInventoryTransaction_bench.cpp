// Costing 100,000 movements: 10,000 pending inventory transactions of 10
// lines over 1,000 kardex keys (receptions and issues in turn) posted by
// TProcessInventoryTransaction::Execute_Bulk_v2, against bare single-row
// INSERTs of the same 100,000 movement rows, 10 to a transaction, on one
// connection to the same server in the same run; and the same queue posted
// into 1,000 stock rows with their "average" valuation by Execute_Bulk
// (headers "In" and "Out" in turn, as the lines' actions go).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "process/inventory/processInventoryTransaction.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kTransactions = 10000;
constexpr int kLinesPerTransaction = 10;
constexpr int kMovements = kTransactions * kLinesPerTransaction;
constexpr int kKeys = 1000;

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("") {
    const std::string digits =
        "(SELECT 0 d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
        "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
        "UNION ALL SELECT 9)";
    const std::string seq = "(SELECT a.d + 10*b.d + 100*c.d + 1000*x.d + 10000*y.d AS n FROM " + digits + " a, " +
                            digits + " b, " + digits + " c, " + digits + " x, " + digits + " y)";
    sql.ExecSQL("INSERT INTO " + e + "items (Id, Inventory_Kardex_Type) SELECT CONCAT('I', n), 0 FROM " + seq +
                " s WHERE n < " + std::to_string(kKeys));
    sql.ExecSQL("INSERT INTO " + e +
                "inventory_transactions (Id, Company, Number, Status, DateTime, Source_Document) SELECT "
                "CONCAT('T', n), 'C01', n + 1, 10, '2024-05-01 10:00:00', CONCAT('D', n) FROM " +
                seq + " s WHERE n < " + std::to_string(kTransactions));
    // Line l of transaction t moves key (t * 10 + l) % 1000: every key
    // once per hundred transactions, a reception then an issue.
    const std::string t = "FLOOR(n / " + std::to_string(kLinesPerTransaction) + ")";
    sql.ExecSQL("INSERT INTO " + e +
                "inventory_transactions_detail (Id, Inventory_Transaction_Id, Line, Company, Action, Warehouse_Id, "
                "Item_Id, Quantity, Value) SELECT CONCAT('L', n), CONCAT('T', " +
                t + "), n % 10 + 1, 'C01', IF(FLOOR(n / 1000) % 2 = 0, 'In', 'Out'), 'W1', CONCAT('I', n % 1000), "
                "3, 10.25 FROM " + seq + " s");
    // The stock-row posting's direction is the header's; its cost the line's.
    sql.ExecSQL("UPDATE " + e + "inventory_transactions SET Type_Code = IF(FLOOR((Number - 1) / 100) % 2 = 0, "
                "'In', 'Out')");
    sql.ExecSQL("UPDATE " + e + "inventory_transactions_detail SET Unit_Cost_Price = 3.4167");
  }

  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "inventory_kardex_detail");
    sql.ExecSQL("DELETE FROM " + e + "inventory_kardex");
    sql.ExecSQL("DELETE FROM " + e + "inventory_stock");
    sql.ExecSQL("DELETE FROM " + e + "inventory_stock_valuation");
    sql.ExecSQL("UPDATE " + e + "inventory_transactions SET Status = 10");
  }
};

void BM_Execute_Bulk_v2(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::process::inventory::TProcessInventoryTransaction p;
    p.SetKVXUserSession(&w.session);
    if (p.Execute_Bulk_v2() != "OK") state.SkipWithError("Execute_Bulk_v2 did not answer OK");
  }
  state.SetItemsProcessed(state.iterations() * kMovements);
}
BENCHMARK(BM_Execute_Bulk_v2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Execute_Bulk_StockRows(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::process::inventory::TProcessInventoryTransaction p;
    p.SetKVXUserSession(&w.session);
    p.SetCostMethod("average");
    if (p.Execute_Bulk() != "OK") state.SkipWithError("Execute_Bulk did not answer OK");
  }
  state.SetItemsProcessed(state.iterations() * kMovements);
}
BENCHMARK(BM_Execute_Bulk_StockRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (int n = 0; n < kMovements; ++n) {
      if (n % kLinesPerTransaction == 0) w.sql.StartTransaction();
      const std::string id = std::to_string(n);
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "inventory_kardex_detail (Id, Inventory_Kardex_Id, Company, Line, DateTime, Source_Document, "
                    "Source_Line, Type_Code, Quantity, Value, Stock_OnOrder, Stock_Committed, Stock_OnHand, "
                    "Stock_OnHandValue, Stock_OnHandAveragePrice, Cleared, Status) VALUES ('M" +
                    id + "', 'K" + std::to_string(n % kKeys) + "', 'C01', " + id +
                    ", '2024-05-01 10:00:00', 'D', 0, 'In', 3, 10.25, 0, 0, 3, 10.25, 3.41, 0, 70)");
      if (n % kLinesPerTransaction == kLinesPerTransaction - 1) w.sql.Commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kMovements);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
