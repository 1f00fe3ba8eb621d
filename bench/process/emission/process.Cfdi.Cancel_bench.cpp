// The cancellation poll on one worker: 500 rows at 65 of an ExpideTuFactura
// company through ExecuteConsultaComprobante_Bulk, each asked of the tax
// authority's status service played on loopback (which keeps them "En
// proceso", so every iteration polls all 500), with the local MariaDB and a
// front end on loopback taking the debug records. Beside it, in the same
// run, the baseline: the same 500 status queries through the stamping engine
// alone, with no database and no record. rows_per_second is the poll's rate
// (target: 200 or more); poll_over_bare_calls what the queue costs beyond
// the calls.
//
// Needs the test MariaDB (scripts/bench starts one) and the tax authority's
// files (ZZZ_SAT_DIR), for the company's certificate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "process/emission/process.Cfdi.Cancel.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SatStatusPeer.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
using kvx::SQLLiteral;

constexpr int kRows = 500;

std::string Stamped(int i) {
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Total=\"1160.00\">"
         "<cfdi:Emisor Rfc=\"EKU9003173C9\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/><cfdi:Complemento>"
         "<tfd:TimbreFiscalDigital UUID=\"AAAAAAAA-BBBB-4CCC-8DDD-" + std::to_string(100000000000LL + i) +
         "\"/></cfdi:Complemento></cfdi:Comprobante>";
}

struct World : zzz::bench::TSessionWorld {
  em::RecordingFrontEnd front;
  zzz::test::SatStatusPeer sat;
  em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
  std::string dir = zzz::test::MakeTempDir("cancel-bench") + "/";

  World() : TSessionWorld("", true, em::kEntity) {
    em::SeedEntity(sql, db, csd, "", "MvxTest", "xpdTest");
    std::filesystem::create_directories(dir + "tmp");
    zzz::test::WriteFile(dir + "server.ini", "[PAC_WebServSat]\r\nURL=" + sat.Url() + "\r\n");
    sat.Answer({"Vigente", "En proceso", "Cancelable con aceptación"});
    controller.ConfigDirectory = dir;
    controller.TempDirectory = dir + "tmp/";
    session.RestClient().SetHost(front.Url());
    for (int i = 0; i < kRows; ++i) {
      const std::string id = "E" + std::to_string(100000000 + i);
      sql.ExecSQL("INSERT INTO " + e + "electronic_invoice (Id, Company, Type_Code, Source_Type, Source_Id, Status, "
                  "XML, Total_Amount) VALUES (" + SQLLiteral(id) + ", " + SQLLiteral(em::kCompany) +
                  ", 'ECfdi33In', 'SIIn1', " + SQLLiteral("S" + id.substr(1)) + ", 65, " + SQLLiteral(Stamped(i)) +
                  ", 1160)");
    }
  }
};

World* TheWorld() {
  static World* world = new World;
  return world;
}

void BM_PollOf500(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the test MariaDB and the tax authority's files");
    return;
  }
  World& w = *TheWorld();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    kvx::process::emission::TProcessCfdiCancel p;
    p.SetKVXUserSession(&w.session);
    p.ExecuteConsultaComprobante_Bulk();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    w.front.Clear();
  }
  const double rate = kRows * static_cast<double>(state.iterations()) / seconds;
  state.counters["rows_per_second"] = rate;
  if (w.sat.Expressions().size() != static_cast<size_t>(kRows * state.iterations()))
    state.SkipWithError("not every row was asked");
  w.sat.Clear();
  w.sat.Answer({"Vigente", "En proceso", "Cancelable con aceptación"});

  // The baseline in the same run: the calls alone.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRows; ++i) {
    cfdi::TSolicitudCrearCfdi request;
    request.Pac = "WebServSat";
    request.CfdiXml = Stamped(i);
    request.ConfigDirectory = w.dir;
    cfdi::TPACRespuestaTimbrado answer;
    cfdi::pac::GMultiPACEngine.ConsultaComprobante(request, answer);
  }
  const double bare = kRows / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["bare_calls_per_second"] = bare;
  state.counters["poll_over_bare_calls"] = bare / rate;
}
BENCHMARK(BM_PollOf500)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
