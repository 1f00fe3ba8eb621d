// One "EKVO-APROBAR-POLIZAS" request over 1,000 approved day rows (200
// branches × 5 pawn lines, 62 lines each) and 200 cash-closing days (30
// lines each) through TprocessEKVOCreatePolizas_OP_CC, against plain
// single-row INSERTs of the same masters and lines, one transaction per
// journal, on one connection to the same server in the same run; the
// request should take at most three times the plain inserts.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"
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

// Times the journal request against a baseline that writes journals of the same shape by hand. The
// world seeds branches and accounts once, when it is built. Reset then empties the journal tables
// and puts back the day rows, the cash closings and one queued request, so it has to run before
// each timed pass. The request benchmark counts the result with the clock stopped and reports an
// error on a wrong number of journals. The baseline calls Reset too, because its fixed ids need
// empty journal tables.
constexpr int kBranches = 200;
// The same five names stand as RAMO_PRENDARIO in the account rows below. A line added here also
// needs its account row, its branch flag and a change to the literal 5 and 6 in the loops and the
// journal check.
constexpr const char* kLines[] = {"Alhajas", "Plata", "Varios", "Relojes", "Autos"};
constexpr const char* kClosings[] = {"Recargas", "Servicios", "Telemedic", "Certificados", "Envíos de Dinero", "GPS",
                                     "Otros"};
constexpr const char* kOrigins[] = {"Efectivo", "Tarjeta Débito", "Merma", "Reserva"};

struct World : zzz::bench::TSessionWorld {
  // Grows across resets and is not set back, so each queued request gets a new id: PRC1, then
  // PRC2.
  int requests = 0;

  World() : TSessionWorld("ekvo-journals-bench") {
    std::string branches;
    for (int b = 1; b <= kBranches; ++b)
      branches += std::string(branches.empty() ? "" : ",") + "(" + kvx::SQLLiteral("BU" + std::to_string(b)) +
                  ", 'C01', 'Sucursal', 1, 1, 1, 1, 1)";
    sql.ExecSQL("INSERT INTO " + e + "business_units (Id, Company, Name, xx_ramo_alhajas, xx_ramo_plata, "
                "xx_ramo_varios, xx_ramo_relojes, xx_ramo_autos) VALUES " + branches);
    // The five pawn lines carry a LIQ_NOR_TOTAL and an AJUSTA_0_0x account and leave
    // Fondo_operativo null; the 'Caja' row is the other way round.
    sql.ExecSQL("INSERT INTO " + e + "xx_operacion_cuentas_contab (Id, COMPANY, RAMO_PRENDARIO, LIQ_NOR_TOTAL, "
                "Fondo_operativo, AJUSTA_0_0x) VALUES ('A1', 'C01', 'Alhajas', '1100', NULL, '9999'), "
                "('A2', 'C01', 'Plata', '1100', NULL, '9999'), ('A3', 'C01', 'Varios', '1100', NULL, '9999'), "
                "('A4', 'C01', 'Relojes', '1100', NULL, '9999'), ('A5', 'C01', 'Autos', '1100', NULL, '9999'), "
                "('A6', 'C01', 'Caja', NULL, '1101', NULL)");
  }

  void Reset() {
    // Both the output and the input of the last pass go, the number counters and the old request
    // included, so passes start from the same state. Branches and accounts stay, since only the
    // constructor writes them.
    for (const char* t : {"gl_journals_master", "gl_journals_detail", "gl_batches", "gr_next_numbers", "process",
                          "xx_operacion_diaria", "xx_ekvo_cierre_caja", "xx_ekvo_cierre_caja_origen"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
    for (int b = 1; b <= kBranches; ++b) {
      std::string days, closings, origins;
      // One day row per pawn line, with Status 10 and fixed amounts; branch 1 gets the ids D1-0 to
      // D1-4. Over 200 branches that makes 1,000 rows.
      for (int l = 0; l < 5; ++l)
        days += std::string(days.empty() ? "" : ",") + "(" +
                kvx::SQLLiteral("D" + std::to_string(b) + "-" + std::to_string(l)) + ", 'C01', " +
                kvx::SQLLiteral("BU" + std::to_string(b)) + ", '2024-03-05', '" + kLines[l] +
                "', 10, 500, 50, 8, 100, 216, 16)";
      // The counter runs on from the closings into the origins, so LINEA is 1 to 7 in the first
      // table and 8 to 11 in the second.
      int n = 0;
      for (const char* c : kClosings) {
        const std::string line = std::to_string(++n);
        closings += std::string(closings.empty() ? "" : ",") + "(" +
                    kvx::SQLLiteral("K" + std::to_string(b) + "-" + line) + ", " +
                    kvx::SQLLiteral("BU" + std::to_string(b)) + ", 'C01', '2024-03-05', " + line + ", " +
                    kvx::SQLLiteral(c) + ", 100, 10, 10)";
      }
      for (const char* c : kOrigins) {
        const std::string line = std::to_string(++n);
        origins += std::string(origins.empty() ? "" : ",") + "(" +
                   kvx::SQLLiteral("O" + std::to_string(b) + "-" + line) + ", " +
                   kvx::SQLLiteral("BU" + std::to_string(b)) + ", 'C01', '2024-03-05', " + line + ", " +
                   kvx::SQLLiteral(c) + ", 50, 0, 10)";
      }
      sql.ExecSQL("INSERT INTO " + e + "xx_operacion_diaria (Id, Company, Unidad_negocio, Fecha, Ramo_prendario, "
                  "Status, LIQ_NOR_CAPITAL, LIQ_NOR_RENDIMIENTO, LIQ_NOR_IVA, VENTAS_OTROS, VENTAS_CAPITAL, "
                  "VENTAS_IVA) VALUES " + days);
      sql.ExecSQL("INSERT INTO " + e + "xx_ekvo_cierre_caja (Id, unidad_negocio, Company, Fecha, LINEA, Concepto, "
                  "Ingreso, Egreso, Status) VALUES " + closings);
      sql.ExecSQL("INSERT INTO " + e + "xx_ekvo_cierre_caja_origen (Id, unidad_negocio, Company, Fecha, LINEA, "
                  "Concepto, Ingreso, Egreso, Status) VALUES " + origins);
    }
    // Queued last, when its day rows are in place. Both date parameters are the seeded day,
    // 2024-03-05, written as yyyymmdd.
    sql.ExecSQL("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, "
                "Parameters_2) VALUES (" + kvx::SQLLiteral("PRC" + std::to_string(++requests)) +
                ", 'Addons', 'C01', 10, 'EKVO-APROBAR-POLIZAS', '20240305', '20240305')");
  }

  int64_t Count(const std::string& text) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL(text);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

void BM_JournalsRequest(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::addons::ekvo::TprocessEKVOCreatePolizas_OP_CC process;
    process.SetKVXUserSession(&w.session);
    // Takes no request id: the row that Reset queued in the process table is what tells it the
    // work to do.
    process.Execute_Bulk();
    state.PauseTiming();
    // The two counts are queries on the same connection, so they run with the clock stopped to
    // keep them out of the measured time.
    const int64_t journals = w.Count("SELECT COUNT(*) FROM " + w.e + "gl_journals_master");
    const int64_t lines = w.Count("SELECT COUNT(*) FROM " + w.e + "gl_journals_detail");
    state.ResumeTiming();
    // Six journals per branch, one for each of the five pawn lines and one for the cash closing:
    // 200 × 6 = 1,200.
    if (journals != kBranches * 6)
      state.SkipWithError(("the request wrote " + std::to_string(journals) + " journals").c_str());
    // Reported but not checked. The figure to compare it with is what the baseline writes: 200 ×
    // (5 × 62 + 30) = 68,000 lines.
    state.counters["lines"] = static_cast<double>(lines);
  }
}
// Real time is used because the process mostly waits for the server, and that wait does not show
// in its own CPU time.
BENCHMARK(BM_JournalsRequest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PlainInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    // Runs on across branches, so ids go from J1 to J1200 without a clash. It starts again at 1 in
    // each pass, which works only because Reset has emptied the journal tables.
    int journal = 0;
    for (int b = 1; b <= kBranches; ++b)
      for (int j = 0; j < 6; ++j) {
        // Journals 0 to 4 of a branch stand for the pawn lines and journal 5 for the cash closing.
        const int lines = j < 5 ? 62 : 30;
        const std::string id = kvx::SQLLiteral("J" + std::to_string(++journal));
        w.sql.StartTransaction();
        w.sql.ExecSQL("INSERT INTO " + w.e + "gl_journals_master (Id, Number, Date, Description, Ledger, Id_Batch, "
                      "Status, Type_Doc, Reference, Company, Flag_3) VALUES (" + id + ", " + std::to_string(journal) +
                      ", '2024-03-05', 'OP. Sucursal', NULL, '202403-OP', 10, 'OP', '20240305', 'C01', 3)");
        for (int l = 1; l <= lines; ++l)
          w.sql.ExecSQL("INSERT INTO " + w.e + "gl_journals_detail (Id, Id_Journal, Line, Account, Description, "
                        "Debit, Credit, Company, Business_Unit, Date, Flag_3) VALUES (" +
                        kvx::SQLLiteral("L" + std::to_string(journal) + "-" + std::to_string(l)) + ", " + id + ", " +
                        std::to_string(l) + ", '1100', 'Total', 10, 0, 'C01', 'BU1', '2024-03-05', 3)");
        // No seeded day row has the id 'none', so this costs a statement's round trip inside the
        // transaction but changes nothing.
        w.sql.ExecSQL("UPDATE " + w.e + "xx_operacion_diaria SET Status = 70 WHERE Id = 'none'");
        // One commit per journal, 1,200 in a pass, so the baseline also pays for that many
        // commits.
        w.sql.Commit();
      }
  }
}
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
