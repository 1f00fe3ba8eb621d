// 1,000 received CFDI 3.3 files of five concepts, sealed with the tax
// authority's test seal certificate and stamped by a provider of a test
// authority, through the whole road on one worker: the inbox upload, the
// loading and the validation (each ends at 9 on the chain check alone: the
// test certificate's root is not trusted). Files per second by stage, and
// the share of the seal checks (the issuer's seal and the provider's, each
// an original string and an RSA verification) measured on the same texts.
// The baseline in the same run: the validator alone over the same texts in
// memory (no files, no database).
//
// Needs the test MariaDB (scripts/bench), ZZZ_SAT_DIR and openssl.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "cfdi/sellado/cfdi.Sellado.ValidaSello.h"
#include "cfdi/valida/cfdi.Valida.Cfdi33.h"
#include "platform/Data.UniQuery.h"
#include "process/inbox/processCfdi33Validation.h"
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "support/SealedCfdi.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
namespace rc = zzz::test::received;
// Keep this a multiple of 100: the number of loader runs is kFiles / 100 with no rounding up, so
// 1,050 files would still get only 10 runs.
constexpr int kFiles = 1000;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Holds the certificates, folders and sealed texts both benchmarks use. The constructor returns
// early when the test PKI or the SAT directory is absent, and ok stays false, so check ok before
// using the other members.
struct World : zzz::bench::TSessionWorld {
  zzz::test::TestPki pki;
  std::string dir, certs, verify;
  std::vector<std::string> texts;
  bool ok = false;

  World() : TSessionWorld("", false) {
    if (!pki.ok() || zzz::test::SatDir().empty()) return;
    dir = zzz::test::MakeTempDir("bench-inbox") + "/";
    certs = dir + "certs/";
    fs::create_directories(certs + "SAT Root");
    fs::copy_file(pki.roots + "/ca.cer", certs + "SAT Root/ca.cer");
    const rc::Signer provider = rc::PkiProvider(pki);
    // The file is named after the provider's certificate number. The seal share measurement
    // further down reads it back by a fixed name, so a new number must be changed there too.
    zzz::test::WriteFile(certs + provider.number + ".cer", provider.cer);
    // Both servers point at a local port, so a certificate lookup does not go out to the real
    // services and add network time. BM_ValidatorAlone sets the same values by hand.
    zzz::test::WriteFile(dir + "server.ini", "[SatCertificates]\nFtpServer=127.0.0.1:9\nHttpsServer=https://127.0.0.1:9\n");
    controller.ConfigDirectory = dir;
    controller.CertificatesDirectory = certs;
    controller.TempDirectory = dir;
    controller.InBoxDirectory = dir + "inbox/";
    verify = dir + "inbox/E1/C01/VerifyCFDI/";
    fs::create_directories(verify);
    Exec("DELETE FROM *database*.[legal_entities]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno','URE180429TM6')");
    rc::SealedCfdiMaker maker(rc::TestCsd(), provider);
    rc::Cfdi d;
    d.fecha = rc::FreshFecha();
    // One document is reused for all the files: five default concepts, with only the UUID and the
    // folio changing from one text to the next.
    d.concepts.assign(5, rc::Concept{});
    for (int i = 0; i < kFiles; ++i) {
      char uuid[40];
      // The index is padded to 12 digits, so file 7 ends in 000000000007 and no two files share a
      // UUID. The 36 characters and the terminator fit the buffer.
      std::snprintf(uuid, sizeof uuid, "DDDDDDDD-1A2B-4C3D-8E9F-%012d", i);
      d.uuid = uuid;
      d.folio = std::to_string(i + 1);
      texts.push_back(maker.Make(d));
    }
    ok = true;
  }
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    session.ExecuteQuery(&q, sql);
  }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    session.OpenDataset(&q, sql, "", "", "bench");
    return q.IsEmpty() ? "" : q.Fields(0).AsString();
  }
  // Starts an iteration afresh: both tables emptied and all the files written again, whatever the
  // last run did with them. Their write time is set a minute back, so they do not look like files
  // just being written.
  void Drop() {
    for (const char* table : {"files_inbox", "electronic_invoice"}) Exec(std::string("DELETE FROM *database*.[") + table + "]");
    const auto aged = fs::file_time_type::clock::now() - std::chrono::seconds(60);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = verify + "f" + std::to_string(i) + ".xml";
      zzz::test::WriteFile(path, texts[i]);
      fs::last_write_time(path, aged);
    }
  }
};

// Builds the world once, on first use, and keeps it for both benchmarks. A world that is not ok is
// kept as well, so the second benchmark skips without building it again. On nullptr the skip is
// already recorded and the caller just returns.
World* TheWorld(benchmark::State& state) {
  static std::unique_ptr<World> world;
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("needs the test MariaDB");
    return nullptr;
  }
  if (!world) world = std::make_unique<World>();
  if (!world->ok) {
    state.SkipWithError("needs ZZZ_SAT_DIR and openssl");
    return nullptr;
  }
  return world.get();
}

void BM_InboxUploadLoadValidate(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  double upload = 0, load = 0, validate = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w->Drop();
    state.ResumeTiming();
    auto t = std::chrono::steady_clock::now();
    kvx::process::inbox::TprocessInBox_UploadFiles up;
    up.SetKVXUserSession(&w->session);
    up.Execute_Bulk();
    upload += Seconds(t);
    t = std::chrono::steady_clock::now();
    kvx::process::inbox::TprocessInBoxValidation_SendToEInvoice loader;
    loader.SetKVXUserSession(&w->session);
    // Each run is counted on to load 100 files, so 1,000 files take 10 runs.
    for (int run = 0; run < kFiles / 100; ++run) loader.Execute_Bulk();
    load += Seconds(t);
    t = std::chrono::steady_clock::now();
    kvx::process::inbox::TProcessCfdi33Validation v;
    v.SetKVXUserSession(&w->session);
    // Rounded up, at 150 files a run: 1149 / 150 gives 7 runs, six for the first 900 files and one
    // for the last 100.
    for (int run = 0; run < (kFiles + 149) / 150; ++run) v.Execute_Bulk();
    validate += Seconds(t);
    state.PauseTiming();
    // The message is matched whole, so a file with a further error, or one left at an earlier
    // stage, is not counted and the benchmark fails.
    const std::string failed = w->Value(
        "SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Status]=9 AND [Last_Status]=" +
        kvx::SQLLiteral("CFDI con errores: [3] NoCertificado: Certificado del emisor firmado por el SAT"));
    if (failed != std::to_string(kFiles)) {
      // One row's status and message show what went wrong. IFNULL is needed because CONCAT gives
      // NULL when one part is NULL.
      const std::string other = w->Value("SELECT CONCAT([Status],' ',IFNULL([Last_Status],'')) FROM "
                                         "*database*.[electronic_invoice] LIMIT 1");
      state.SkipWithError(("not every file ended on the chain check: " + failed + "; " + other).c_str());
      return;
    }
    state.ResumeTiming();
  }
  // The stage times are sums over the iterations, so n is too: 3 iterations make 3,000 files.
  const double n = static_cast<double>(state.iterations()) * kFiles;
  state.counters["upload_files_per_s"] = n / upload;
  state.counters["load_files_per_s"] = n / load;
  state.counters["validate_files_per_s"] = n / validate;
  state.counters["end_to_end_files_per_s"] = n / (upload + load + validate);
  // The seal checks over the same texts, apart: their share of the road.
  auto t = std::chrono::steady_clock::now();
  // Only the time matters here, so the results of the checks are dropped. Parsing each text and
  // reading the provider's certificate file fall inside the measured time.
  for (const std::string& xml : w->texts) {
    cfdi::TCfdi33 doc;
    doc.LoadFromString(xml);
    const std::string cert = rc::Attr(xml, "Certificado");
    cfdi::sellado::VerifySello(cert, rc::Attr(xml, "Sello"), cfdi::sellado::CadenaOriginalCFDI33(doc.Datos()), "SHA-256");
    // The issuer's certificate comes from the XML already in Base64; the provider's is read from
    // disk as bytes and has to be encoded first.
    cfdi::sellado::VerifySello(kvx::Base64EncodeBytes(zzz::test::ReadFile(w->certs + "30001000000500000002.cer")),
                               rc::Attr(xml, "SelloSAT"), cfdi::sellado::CadenaTfd11(doc.Datos()), "SHA-256");
  }
  const double seals = Seconds(t);
  // The seals were timed over one pass, so they are set against the mean iteration: 2 s of seals
  // against 30 s over 3 iterations is 2 / 10 = 0.2.
  state.counters["seal_checks_share"] = seals / ((upload + load + validate) / state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_InboxUploadLoadValidate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The baseline: the validator alone on the same texts in memory.
void BM_ValidatorAlone(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  for (auto _ : state) {
    for (const std::string& xml : w->texts) {
      // A new validator for each text, so the error count checked below belongs to that text
      // alone.
      cfdi::valida::TCfdi33Valida v;
      v.CertifPath = w->certs;
      v.Repository.FtpServer = "127.0.0.1:9";
      v.Repository.HttpsServer = "https://127.0.0.1:9";
      v.Valida33(kvx::StringToBase64UTF8(xml));
      // Exactly one error is expected. None would be as wrong as two, since the chain check has to
      // fail here.
      if (v.CfdiCheckResult().TotalErrors() != 1) state.SkipWithError("not the chain check alone");
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ValidatorAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
