// The emission queue on one worker: 1,000 queued sales invoices through
// Execute_Bulk (two runs of 500) with the offline test provider, the local
// MariaDB and a front end on loopback taking the debug records and mails;
// and beside it, on the same document, the parts of one row's cost: the
// build of the XML from the INI text, the seal, and the whole routine that
// builds, seals and stamps in memory. What the queue costs beyond that
// routine is the database and the delivery (files, posts).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them) and the tax authority's
// files (ZZZ_SAT_DIR).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Complementos.Main.h"
#include "cfdi/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/cfdi.Sellado.GeneraSello.h"
#include "cfdi/cfdi.Standard.Ini2Xml33.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/emission/process.Cfdi.EmissionSteps.h"
#include "support/CfdiEmissionFixture.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
using kvx::process::cfdi_emission::TProcessCfdiEmission;

constexpr int kInvoices = 1000;

using FrontEnd = zzz::test::emission::RecordingFrontEnd;

struct World {
  zzz::test::TestDatabases db;
  FrontEnd front;
  dac::TUniConnection sql;
  em::StoredCsd csd = em::TestCsd(kvx::process::cfdi_emission::kCertificateKeyIndex);
  std::string dir = zzz::test::MakeTempDir("emission-bench") + "/";
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;

  World() {
    zzz::test::TestDatabases::Connect(sql);
    const std::string config =
        "[processCfdi32Emission]\r\nAddPDF_to_OutboxResult=true\r\n";
    em::SeedEntity(sql, db, csd, config);
    std::filesystem::create_directories(dir + "tmp");
    zzz::test::WriteFile(dir + "server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n");
    controller.ConfigDirectory = dir;
    controller.TempDirectory = dir + "tmp/";
    controller.InBoxDirectory = dir + "inbox/";
    zzz::test::UseTestDatabases(session, db, &controller, em::kEntity);
    session.RestClient().SetHost(front.Url());
    session.ParametersDatabaseSet(config);
    kvx::process::cfdi_emission_steps::EmissionSteps().CreateCFDIPDFXLS_File =
        [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&,
           const std::string&) {
          zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%bench\n");
          return std::string("OK");
        };
  }

  void Queue() {
    const std::string e = "`" + db.Entity() + "`.";
    sql.ExecSQL("DELETE FROM " + e + "electronic_invoice");
    sql.ExecSQL("DELETE FROM " + e + "purchases_sales_master");
    for (int i = 0; i < kInvoices; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "E%09d", i);
      em::QueueSale(sql, db, id, em::IncomeIni("A", std::to_string(1000 + i)));
    }
  }
};

World& TheWorld() {
  static std::unique_ptr<World> world;
  if (!world) world = std::make_unique<World>();
  return *world;
}

void BM_QueueOf1000(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the test MariaDB and the tax authority's files");
    return;
  }
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    w.Queue();
    state.ResumeTiming();
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
    p.Execute_Bulk();
  }
  state.SetItemsProcessed(state.iterations() * kInvoices);
}
BENCHMARK(BM_QueueOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The whole in-memory routine: build, complements, original string, seal,
// stamp record.
void BM_CreateCfdi33(benchmark::State& state) {
  if (zzz::test::SatDir().empty()) return state.SkipWithError("needs the tax authority's files");
  static const em::StoredCsd csd = em::TestCsd(kvx::process::cfdi_emission::kCertificateKeyIndex);
  for (auto _ : state) {
    cfdi::TSolicitudCrearCfdi r;
    r.IniText = em::IncomeIni("A", "1000");
    r.LlavePrivadaXml = csd.key_xml_base64;
    r.CertificadoPublico = csd.certificate_base64;
    r.CertificadoPublicoNumero = csd.number;
    r.Pac = "MvxTest";
    cfdi::TPACRespuestaTimbrado a;
    cfdi::emision::CreateCfdi33(r, 2, a);
    benchmark::DoNotOptimize(a.CfdiXml);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateCfdi33)->Unit(benchmark::kMicrosecond);

// The build of the XML alone.
void BM_BuildXml(benchmark::State& state) {
  const std::string ini = em::IncomeIni("A", "1000");
  for (auto _ : state) {
    std::string xml = cfdi::standard::Ini2Xml33(ini, 2);
    xml = cfdi::complementos::InsertComplementsIntoXml(xml, ini);
    xml = cfdi::complementosconceptos::InsertConceptComplementsIntoXml(xml, ini);
    benchmark::DoNotOptimize(xml);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildXml)->Unit(benchmark::kMicrosecond);

// The seal alone (key import from its XML form, SHA-256, RSA signature).
void BM_Seal(benchmark::State& state) {
  if (zzz::test::SatDir().empty()) return state.SkipWithError("needs the tax authority's files");
  static const em::StoredCsd csd = em::TestCsd(kvx::process::cfdi_emission::kCertificateKeyIndex);
  const std::string cadena(900, 'x');
  for (auto _ : state) {
    std::string s = cfdi::sellado::GeneraSello(csd.certificate_base64, csd.key_xml_base64, cadena, "SHA-256", false);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seal)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
