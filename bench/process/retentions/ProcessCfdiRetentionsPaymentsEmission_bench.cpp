// The retention emission on one worker: 1,000 queued retention documents
// (drafted from records of three withheld taxes) through Execute_Bulk, ten
// runs of 100, with the offline test provider "MvxTest" and the local
// MariaDB, nothing delivered (no switch on, mail turned off: no printout).
// Beside it, in the same run, the same 1,000 documents built, sealed and
// stamped in memory with one bare UPDATE per row storing the stamped XML;
// and the parts of one document's cost: the build of the XML with its
// complements, the build and the seal, the provider's in-memory stamp. What
// the queue costs beyond them is the database; the counter
// statements_per_document counts the statements one document sends.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them) and the tax authority's
// files (ZZZ_SAT_DIR).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Main.h"
#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "support/CfdiEmissionFixture.h"
#include "support/RetentionsFixture.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace rf = zzz::test::retentions;
using kvx::SQLLiteral;

constexpr int kDocuments = 1000;
constexpr int kRuns = 10;  // of 100 rows each
constexpr char kConfig[] = "[EMail]\r\nTurnOFF=true\r\n";

struct World : zzz::bench::TSessionWorld {
  em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
  std::string dir = zzz::test::MakeTempDir("retention-bench") + "/";
  std::vector<std::pair<std::string, std::string>> rows;  // Id, Source_Text
  long statements = 0;

  std::string E(const std::string& table) const { return "`" + db.Entity() + "`." + table; }

  World() : TSessionWorld("", true, rf::kEntity) {
    rf::SeedRetentions(sql, db);
    em::SeedEntity(sql, db, csd, kConfig);
    for (int i = 1; i <= kDocuments; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "RT%06d", i);
      rf::AddRecord(sql, db, id, i, 10);
    }
    std::filesystem::create_directories(dir + "tmp");
    controller.ConfigDirectory = dir;
    controller.TempDirectory = dir + "tmp/";
    controller.InBoxDirectory = dir + "inbox/";
    session.ParametersDatabaseSet(kConfig);
    session.KVXDatabase().DBConnectionProperties.MonitorActive = true;
    session.KVXDatabase().MonitorSink = [this](std::string_view) { ++statements; };
    // A drafts run takes the 100 lowest records at 10 or 11: twenty runs
    // queue every record and confirm it.
    for (int run = 0; run < 2 * kDocuments / 100; ++run) {
      kvx::process::retentions::TProcessRetentionsPaymentsInvoices drafts;
      drafts.SetKVXUserSession(&session);
      drafts.Execute_Bulk();
    }
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT Id, Source_Text FROM " + E("electronic_invoice") + " ORDER BY Unique_Id");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) rows.emplace_back(q.Fields(0).AsString(), q.Fields(1).AsString());
  }

  // Every row queued again, none stamped; the provider forgets the seals.
  void Reset() {
    sql.ExecSQL("UPDATE " + E("electronic_invoice") +
                " SET Status=10, XML=NULL, UUID=NULL, Retries=0, Next_Retry=NULL, Delivery_Due=NULL, "
                "Last_Status='', Last_Status_Info=NULL");
    cfdi::pac::GPacMvxEngine.Forget();
  }

  cfdi::TSolicitudCrearCfdi Request(const std::string& ini) const {
    cfdi::TSolicitudCrearCfdi r;
    r.IniText = ini;
    r.LlavePrivadaXml = csd.key_xml_base64;
    r.CertificadoPublico = csd.certificate_base64;
    r.CertificadoPublicoNumero = csd.number;
    r.Pac = "MvxTest";
    return r;
  }
};

bool Ready(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the test MariaDB and the tax authority's files");
    return false;
  }
  return true;
}

void PerDocument(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_RetentionQueueOf1000(benchmark::State& state) {
  if (!Ready(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.statements = 0;
    state.ResumeTiming();
    for (int run = 0; run < kRuns; ++run) {
      kvx::process::retentions::TProcessCfdiRetentionsPaymentsEmission p;
      p.SetKVXUserSession(&w.session);
      p.Execute_Bulk();
    }
    statements += w.statements;
  }
  if (rf::Value(w.sql, "SELECT COUNT(*) FROM " + w.E("electronic_invoice") + " WHERE Status=70") !=
      std::to_string(kDocuments)) {
    const std::string why = rf::Value(w.sql, "SELECT CONCAT(COUNT(*), ' ', Status, ' ', LEFT(Last_Status, 200)) FROM " +
                                                 w.E("electronic_invoice") + " WHERE Status<>70 GROUP BY Status, Last_Status");
    state.SkipWithError(("the emission did not stamp every row: " + why).c_str());
  }
  PerDocument(state);
  state.counters["statements_per_document"] =
      static_cast<double>(statements) / static_cast<double>(state.iterations() * kDocuments);
}
BENCHMARK(BM_RetentionQueueOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same documents built, sealed and stamped in memory, and one bare
// UPDATE per row storing the stamped XML: the floor of the queue.
void BM_SameDocumentsInMemoryWithOneUpdateEach(benchmark::State& state) {
  if (!Ready(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (const auto& [id, ini] : w.rows) {
      cfdi::TSolicitudCrearCfdi r = w.Request(ini);
      cfdi::TPACRespuestaTimbrado a;
      cfdi::emision::CreateRetencion(r, a);
      if (!a.TieneTimbre) {
        state.SkipWithError("a document was not stamped");
        return;
      }
      c.ExecSQL("UPDATE " + w.E("electronic_invoice") + " SET Status=70, XML=" + SQLLiteral(a.CfdiXml) +
                " WHERE Id=" + SQLLiteral(id));
    }
  }
  PerDocument(state);
}
BENCHMARK(BM_SameDocumentsInMemoryWithOneUpdateEach)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The parts of one document: its XML with the complements.
void BM_BuildRetentionXml(benchmark::State& state) {
  if (!Ready(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  const std::string& ini = w.rows.front().second;
  for (auto _ : state) {
    std::string xml = cfdi::standard::RetencionesIni2Xml(ini);
    xml = cfdi::InsertRetentionComplementsIntoXml(xml, ini);
    benchmark::DoNotOptimize(xml);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildRetentionXml)->Unit(benchmark::kMicrosecond);

// The build and the seal (the key read for every document, as the emission
// reads it).
void BM_BuildAndSealRetention(benchmark::State& state) {
  if (!Ready(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  const std::string& ini = w.rows.front().second;
  for (auto _ : state) {
    cfdi::TSolicitudCrearCfdi r = w.Request(ini);
    cfdi::TPACRespuestaTimbrado a;
    benchmark::DoNotOptimize(cfdi::emision::BuildAndSealRetencion(r, a));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAndSealRetention)->Unit(benchmark::kMicrosecond);

// The provider's in-memory stamp of the sealed document.
void BM_StampSealedRetention(benchmark::State& state) {
  if (!Ready(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  cfdi::TSolicitudCrearCfdi r = w.Request(w.rows.front().second);
  cfdi::TPACRespuestaTimbrado sealed;
  cfdi::emision::BuildAndSealRetencion(r, sealed);
  for (auto _ : state) {
    cfdi::TPACRespuestaTimbrado a;
    cfdi::emision::StampSealedRetencion(r, a);
    benchmark::DoNotOptimize(a.CfdiXml);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StampSealedRetention)->Unit(benchmark::kMicrosecond);

}  // namespace
