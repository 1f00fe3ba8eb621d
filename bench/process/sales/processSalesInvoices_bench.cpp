// One pass of the sales invoice process over 100 released invoices of 10
// lines each (a cycle's limit) on the local MariaDB: folio, INI text and
// queued row per invoice, each in its transaction. Beside it, in the same
// run, the INI texts alone (Cfdi33CreateIniB64 for the same 100 documents):
// the ratio is what the request adds to building its text. The counter
// documents_per_second reports the pass's rate (wall-clock time).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them) and the tax authority's
// test certificate (ZZZ_SAT_DIR).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/sales/ServiceCFDI.h"
#include "process/sales/processSalesInvoices.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace sales = zzz::test::sales;

constexpr int kDocuments = 100;
constexpr int kLines = 10;

std::string DocumentId(int n) {
  char id[11];
  std::snprintf(id, sizeof id, "SB%08d", n);
  return id;
}

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("", true, em::kEntity) {
    em::SeedEntity(sql, db, em::TestCsd(kvx::process::emission::kCertificateKeyIndex), "");
    sales::SeedSales(sql, db);
    for (int n = 1; n <= kDocuments; ++n) sales::AddDocument(sql, db, DocumentId(n), "SI", n, 10, false, kLines);
  }
  std::string E(const std::string& table) const { return "`" + db.Entity() + "`." + table; }

  // The documents released again, their folios and queued rows gone.
  void Release() {
    sql.ExecSQL("UPDATE " + E("purchases_sales_master") + " SET Status=10, Serie_Folio='', Serie=''");
    sql.ExecSQL("UPDATE " + E("series") + " SET Next_Number=0");
    sql.ExecSQL("DELETE FROM " + E("electronic_invoice"));
  }
  std::string Queued() {
    return zzz::test::payments::Value(sql, "SELECT COUNT(*) FROM " + E("electronic_invoice") + " WHERE Status=10");
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_SalesInvoicesPass(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    w.Release();
    state.ResumeTiming();
    kvx::process::sales::TProcessSalesInvoices p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
  }
  // A pass that queued nothing measured nothing.
  if (w.Queued() != std::to_string(kDocuments)) state.SkipWithError("the pass did not queue every document");
  state.counters["documents_per_second"] =
      benchmark::Counter(static_cast<double>(kDocuments) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SalesInvoicesPass)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The baseline: the same 100 INI texts, nothing else.
void BM_IniTextsAlone(benchmark::State& state) {
  World& w = TheWorld();
  w.Release();
  for (auto _ : state) {
    for (int n = 1; n <= kDocuments; ++n)
      benchmark::DoNotOptimize(kvx::process::sales::Cfdi33CreateIniB64(w.session.KVXDatabase(), DocumentId(n)));
  }
  state.counters["documents_per_second"] =
      benchmark::Counter(static_cast<double>(kDocuments) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IniTextsAlone)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace
