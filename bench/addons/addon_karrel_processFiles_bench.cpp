// The Karrel add-on's run over 5,000 waiting journal lines against 100,000
// stored CFDI of the company (1,000 senders): four fifths name their CFDI
// by a whole UUID without hyphens, one fifth by a partial UUID and its
// counterpart. Beside it in the same run, on the same server: a bare
// baseline of one indexed look-up by company and UUID and one UPDATE per
// line. The add-on should take at most five times the baseline. The partial
// lines alone are measured too, for their share of the run; each run reports
// its statements per line.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "addons/karrel/addon_karrel_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kInvoices = 100000;
constexpr int kLines = 5000;
constexpr int kSenders = 1000;

// A UUID of its own for invoice n.
std::string Uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-a%03x-%012x", n * 2654435761u, n % 65536, n % 4096,
                (n * 7) % 4096, n * 40503u);
  return text;
}
std::string Sender(int n) { return "S" + std::to_string(100000000000 + n % kSenders); }

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("karrel-bench") {
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Tax_Id) VALUES ('C01', 'OWN010101AAA')");
    for (int from = 0; from < kInvoices; from += 5000) {
      std::string rows;
      for (int n = from; n < from + 5000; ++n)
        rows += std::string(rows.empty() ? "" : ",") + "(" + kvx::SQLLiteral("EI" + std::to_string(n)) +
                ", 'C01', 'ECfdi33In', 'F', " + std::to_string(n) + ", " + kvx::SQLLiteral(Uuid(n)) + ", " +
                kvx::SQLLiteral(Sender(n)) + ", 'OWN010101AAA', 116, 'MXN', 1)";
      sql.ExecSQL("INSERT INTO " + e +
                  "electronic_invoice (Id, Company, Type_Code, Serie, Number, UUID, Sender_TaxId, Receptor_TaxId, "
                  "Total_Amount, Currency_Id, Currency_Exchange) VALUES " +
                  rows);
    }
  }

  // The waiting lines: line n names invoice n * 19; every fifth by the
  // first 30 characters of its UUID without hyphens and its sender.
  void Reset(bool partial_only) {
    sql.ExecSQL("DELETE FROM " + e + "gl_journals_import_detail");
    std::string rows;
    for (int n = 0; n < kLines; ++n) {
      const int invoice = n * 19;
      std::string plain;
      for (char c : Uuid(invoice))
        if (c != '-') plain += c;
      const bool partial = n % 5 == 0;
      if (partial_only && !partial) continue;
      rows += std::string(rows.empty() ? "" : ",") + "(" + kvx::SQLLiteral("L" + std::to_string(n)) + ", 'C01', " +
              kvx::SQLLiteral(partial ? plain.substr(0, 30) : plain) + ", " +
              kvx::SQLLiteral(partial ? Sender(invoice) : "") + ", 60, 'x')";
    }
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_import_detail (Id, Company, xx_number, xx_taxpayer_id, status_process, NumCta_Zelkor) "
                "VALUES " +
                rows);
  }

  int64_t Linked() {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + "gl_journals_import_detail WHERE UUID_CFDI <> ''");
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

void RunAddon(benchmark::State& state, bool partial_only) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const int lines = partial_only ? kLines / 5 : kLines;
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset(partial_only);
    platform::ResetFaultCounters();
    state.ResumeTiming();
    kvx::addons::Taddon_karrel_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    addon.Execute_Bulk();
    state.PauseTiming();
    statements += platform::FaultCallCount(platform::FaultPoint::DbExecute);
    if (w.Linked() != lines) state.SkipWithError("not every line found its CFDI");
    state.ResumeTiming();
  }
  state.counters["statements_per_line"] = static_cast<double>(statements) / (state.iterations() * lines);
  state.SetItemsProcessed(state.iterations() * lines);
}

void BM_KarrelLines(benchmark::State& state) { RunAddon(state, false); }
BENCHMARK(BM_KarrelLines)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_KarrelPartialLinesOnly(benchmark::State& state) { RunAddon(state, true); }
BENCHMARK(BM_KarrelPartialLinesOnly)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One indexed look-up by company and UUID and one UPDATE per line, through
// the same session.
void BM_BareLookUps(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset(false);
    state.ResumeTiming();
    for (int n = 0; n < kLines; ++n) {
      const std::string uuid = Uuid(n * 19);
      dac::TUniQuery q;
      w.session.OpenDataset(&q,
                            "SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]='C01' AND [UUID]=" +
                                kvx::SQLLiteral(uuid),
                            "", "", "bench");
      dac::TUniQuery u;
      w.session.ExecuteQuery(&u, "UPDATE *database*.[gl_journals_import_detail] SET [UUID_CFDI]=" +
                                     kvx::SQLLiteral(uuid) + ", [status_process]=0 WHERE [Id]=" +
                                     kvx::SQLLiteral("L" + std::to_string(n)));
    }
    state.PauseTiming();
    if (w.Linked() != kLines) state.SkipWithError("the baseline did not write every line");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareLookUps)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
