// One company's month of Ekvo day rows, 200 branches × 5 pawn lines × 30
// days (30,000 rows, each day's rows checked against the day before),
// through ApproveBulkOP (each row checked and its outcome committed on its
// own) and ApproveBulkOP_Master (6,000 day masters made and brought up to
// date), against reading each row and writing its outcome with plain
// single-row statements, each committed, on one connection to the same
// server in the same run; the approval should take at most three times the
// plain statements.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Times the approval of a month of day rows against a plain read and update of each row. The world
// seeds the rows once, along with the day before the month, which is already marked approved for
// reports. Reset does not insert them again: it clears the approval columns of the month's rows
// and deletes the day masters, so both benchmarks start from the same unapproved month. The
// approval run is then checked by counting approved rows and masters with the clock stopped.
constexpr int kBranches = 200;
// Tied to April: a value above 30 would build dates that do not exist, and the approval calls
// below name 20240401 to 20240430 outright.
constexpr int kDays = 30;
constexpr const char* kLines[] = {"Alhajas", "Plata", "Varios", "Relojes", "Autos"};
// 200 × 5 × 30 = 30,000; the extra day before the month is not counted.
constexpr int kRows = kBranches * 5 * kDays;

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("ekvo-approval-bench") {
    std::string branches;
    for (int b = 1; b <= kBranches; ++b)
      branches += std::string(branches.empty() ? "" : ",") + "(" + kvx::SQLLiteral("BU" + std::to_string(b)) +
                  ", 'C01', 1, 1, 1, 1, 1, 1)";
    sql.ExecSQL("INSERT INTO " + e + "business_units (Id, Company, xx_activo, xx_ramo_alhajas, xx_ramo_plata, "
                "xx_ramo_varios, xx_ramo_relojes, xx_ramo_autos) VALUES " + branches);
    for (int b = 1; b <= kBranches; ++b) {
      std::string rows;
      // Day 0 is the day before the month, so each branch gets 31 × 5 = 155 rows, sent as one
      // INSERT.
      for (int d = 0; d <= kDays; ++d)
        for (int l = 0; l < 5; ++l) {
          // Pads the day to two digits: d = 0 gives 2024-03-31, d = 5 gives 2024-04-05 and d = 12
          // gives 2024-04-12. The row id keeps the unpadded number, as in D1-5-0.
          const std::string day = d == 0 ? "2024-03-31" : "2024-04-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
          // Day 0 gets STATUS_REPORTES 10, so the first of April has an approved day before it.
          // Its Status is 0 like the others, which keeps it out of the later count of rows with
          // Status 10.
          rows += std::string(rows.empty() ? "" : ",") + "(" +
                  kvx::SQLLiteral("D" + std::to_string(b) + "-" + std::to_string(d) + "-" + std::to_string(l)) +
                  ", 'C01', " + kvx::SQLLiteral("BU" + std::to_string(b)) + ", '" + day + "', '" + kLines[l] +
                  "', 0, " + (d == 0 ? "10" : "NULL") + ", 1, 1, 1)";
        }
      sql.ExecSQL("INSERT INTO " + e + "xx_operacion_diaria (Id, Company, Unidad_negocio, Fecha, Ramo_prendario, "
                  "Status, STATUS_REPORTES, F23_PROCESADO, F23A_PROCESADO, F31_PROCESADO) VALUES " + rows);
    }
  }

  void Reset() {
    // The date condition spares the rows of 31 March. Without it their STATUS_REPORTES would be
    // lost after the first reset, and only the constructor sets it.
    sql.ExecSQL("UPDATE " + e + "xx_operacion_diaria SET STATUS_REPORTES = NULL, Status = 0, TIPO_APROBACION = NULL, "
                "T_DIFERENCIA = NULL, DIFERENCIA = NULL, LAST_EDIT_DATE = NULL, LAST_EDIT_TIME = NULL "
                "WHERE Fecha >= '2024-04-01'");
    sql.ExecSQL("DELETE FROM " + e + "xx_operacion_diaria_master");
  }

  int64_t Count(const std::string& sql_text) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL(sql_text);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

void BM_ApproveMonth(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::addons::ekvo::Taddon_ekvo_processUtilities addon;
    addon.SetKVXUserSession(&w.session);
    std::vector<kvx::addons::ekvo::Taddon_ekvo_processUtilities::TDayRefusal> refusals;
    // The order matters: this call fills the refusals that RefuseDays takes next, and the masters
    // come last, once the rows have their outcome. All three calls are timed.
    const std::string answer = addon.ApproveBulkOP("", "C01", "20240401", "20240430", refusals);
    addon.RefuseDays(refusals);
    addon.ApproveBulkOP_Master("", "C01", "20240401", "20240430");
    state.PauseTiming();
    const int64_t approved = w.Count("SELECT COUNT(*) FROM " + w.e + "xx_operacion_diaria WHERE Status = 10");
    const int64_t masters =
        w.Count("SELECT COUNT(*) FROM " + w.e + "xx_operacion_diaria_master WHERE STATUS_REPORTES = 10");
    state.ResumeTiming();
    // Demands a complete month: 30,000 rows with Status 10 and 200 × 30 = 6,000 masters with
    // STATUS_REPORTES 10. A run that left rows out would otherwise look fast.
    if (answer != "OK" || approved != kRows || masters != kBranches * kDays)
      state.SkipWithError(("the month was not approved: " + answer + ", " + std::to_string(approved) + " rows, " +
                           std::to_string(masters) + " masters").c_str());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ApproveMonth)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PlainStatements(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    // Walks the seeded rows by rebuilding their ids and starts at day 1, so the day before the
    // month is left alone.
    for (int b = 1; b <= kBranches; ++b)
      for (int d = 1; d <= kDays; ++d)
        for (int l = 0; l < 5; ++l) {
          const std::string id =
              kvx::SQLLiteral("D" + std::to_string(b) + "-" + std::to_string(d) + "-" + std::to_string(l));
          dac::TUniQuery q;
          q.SetConnection(&w.sql);
          q.SetSQL("SELECT * FROM " + w.e + "xx_operacion_diaria WHERE Id = " + id);
          q.Open();
          // No transaction is opened here, so under the server's usual autocommit each update
          // commits on its own. A pass sends 30,000 reads and 30,000 updates.
          w.sql.ExecSQL("UPDATE " + w.e + "xx_operacion_diaria SET STATUS_REPORTES = 10, Status = 10, "
                        "TIPO_APROBACION = 'BULK', T_DIFERENCIA = 0, LAST_EDIT_DATE = NOW(), LAST_EDIT_TIME = NOW() "
                        "WHERE Id = " + id);
        }
  }
  // The same item count as in the approval benchmark, so the two rates can be compared row for
  // row.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainStatements)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
