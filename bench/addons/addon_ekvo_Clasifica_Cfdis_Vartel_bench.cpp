// The Ekvo classification over 5,000 flagged CFDI of four lines each, half
// of the lines sales that need their day's match (the CFDI's total is its
// branch's Plata sales of the day, tried after Alhajas, Relojes and
// Varios), against 250 day rows of one branch. Beside it in the same run,
// on the same server: a bare baseline of one UPDATE per line of the same
// 20,000 lines, one transaction per CFDI. The classification should take at
// most five times the baseline; each run reports its statements per line.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "addons/ekvo/addon_ekvo_Clasifica_Cfdis_Vartel.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.UnitOfWork.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kInvoices = 5000;
constexpr int kLinesPerInvoice = 4;
constexpr int kDays = 50;

std::string DayOf(int n) { return kvx::SQLDateLiteral(kvx::EncodeDate(2024, 1, 1) + n % kDays); }

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("ekvo-classification-bench") {
    sql.ExecSQL("INSERT INTO " + e + "series (Id, Company, Serie) VALUES ('S1', 'C01', 'A')");
    sql.ExecSQL("INSERT INTO " + e + "business_units (Id, Company, Serie) VALUES ('BU1', 'C01', 'S1')");
    std::string rows;
    const char* lines[] = {"Alhajas", "Relojes", "Varios", "Plata", "Autos"};
    for (int d = 0; d < kDays; ++d)
      for (int l = 0; l < 5; ++l)
        rows += std::string(rows.empty() ? "" : ",") + "(" + kvx::SQLLiteral("D" + std::to_string(d * 5 + l)) +
                ", 'C01', 'BU1', " + DayOf(d) + ", " + kvx::SQLLiteral(lines[l]) + ", " +
                std::to_string(100 + d * 10 + l) + ", 0, 1, 0, 0, 0, 0, 0, 0.16, 0, 2)";
    sql.ExecSQL("INSERT INTO " + e +
                "xx_operacion_diaria (Id, Company, Unidad_negocio, Fecha, Ramo_prendario, VENTAS_CAPITAL, "
                "VENTAS_CAPITAL_UN_DIA, VENTAS_COMISION, VENTAS_COMISION_UN_DIA, VENTAS_INTERES, "
                "VENTAS_INTERES_UN_DIA, VENTAS_REMANENTE, VENTAS_REMANENTE_UN_DIA, VENTAS_IVA, VENTAS_IVA_UN_DIA, "
                "APARTADOS_LIQUIDACION) VALUES " +
                rows);
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Parameters_0, Company, Status) VALUES "
                "('P1', 'Addons', 'Taddon_ekvo_ClasificaCfdisVartel', 'C01', 10)");
  }

  // The flagged CFDI: invoice n of day n % 50 totals that day's Plata
  // sales (its capital, commission 1 and VAT 0.16); lines 0 and 2 are sales, 1 and 3
  // renewals.
  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "electronic_invoice");
    sql.ExecSQL("DELETE FROM " + e + "electronic_invoice_detail");
    for (int from = 0; from < kInvoices; from += 1000) {
      std::string invoices, lines;
      for (int n = from; n < from + 1000; ++n) {
        const std::string id = kvx::SQLLiteral("EI" + std::to_string(n));
        const int day = n % kDays;
        invoices += std::string(invoices.empty() ? "" : ",") + "(" + id + ", 'C01', 'A', " + DayOf(n) + ", " +
                    std::to_string(104 + day * 10) + ".16, 61)";
        for (int l = 0; l < kLinesPerInvoice; ++l)
          lines += std::string(lines.empty() ? "" : ",") + "(" +
                   kvx::SQLLiteral("L" + std::to_string(n * kLinesPerInvoice + l)) + ", " + id + ", " +
                   (l % 2 == 0 ? "'Factura que ampara ventas de prendas usadas efectuadas, del día'"
                               : "'Factura que ampara operaciones de refrendo'") +
                   ")";
      }
      sql.ExecSQL("INSERT INTO " + e +
                  "electronic_invoice (Id, Company, Serie, DateTime, Total_Amount, Status_Process) VALUES " + invoices);
      sql.ExecSQL("INSERT INTO " + e + "electronic_invoice_detail (Id, Electronic_Invoice_Id, Description) VALUES " +
                  lines);
    }
  }

  int64_t Count(const std::string& condition) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + "electronic_invoice_detail WHERE " + condition);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

constexpr int kLines = kInvoices * kLinesPerInvoice;

void BM_ClassifyFlaggedCfdi(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    platform::ResetFaultCounters();
    state.ResumeTiming();
    kvx::addons::ekvo::Taddon_ekvo_ClasificaCfdisVartel addon;
    addon.SetKVXUserSession(&w.session);
    const std::string answer = addon.ClasificaCfdisVartel("P1");
    state.PauseTiming();
    statements += platform::FaultCallCount(platform::FaultPoint::DbExecute);
    if (answer != "PROCESANDO REGISTROS" || w.Count("xx_ramo2='Plata'") != kLines / 2 ||
        w.Count("xx_clasificacion='Refrendo'") != kLines / 2)
      state.SkipWithError("not every line was classified");
    state.ResumeTiming();
  }
  state.counters["statements_per_line"] = static_cast<double>(statements) / (state.iterations() * kLines);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ClassifyFlaggedCfdi)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One UPDATE per line through the same session, each CFDI's four in one
// transaction.
void BM_BareUpdates(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    platform::ResetFaultCounters();
    state.ResumeTiming();
    for (int n = 0; n < kInvoices; ++n) {
      kvx::process::TUnitOfWork work(w.session, "bench");
      for (int l = 0; l < kLinesPerInvoice; ++l) {
        dac::TUniQuery u;
        w.session.ExecuteQuery(&u,
                               "UPDATE *database*.[electronic_invoice_detail] SET [xx_ramo]='No Identificado', "
                               "[xx_clasificacion]='Refrendo' WHERE [Id]=" +
                                   kvx::SQLLiteral("L" + std::to_string(n * kLinesPerInvoice + l)));
      }
      work.Commit();
    }
    state.PauseTiming();
    statements += platform::FaultCallCount(platform::FaultPoint::DbExecute);
    if (w.Count("xx_clasificacion='Refrendo'") != kLines) state.SkipWithError("the baseline did not write every line");
    state.ResumeTiming();
  }
  state.counters["statements_per_line"] = static_cast<double>(statements) / (state.iterations() * kLines);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareUpdates)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
