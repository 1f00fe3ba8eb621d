// The emission queue on one worker: 1,000 queued sales invoices through
// Execute_Bulk (two runs of 500) with the offline test provider, the local
// MariaDB and a front end on loopback taking the debug records and mails;
// the same queue without delivery (no outbox copy, no mail); and beside it,
// on the same document, the parts of one row's cost: the build of the XML
// from the INI text, the seal (the key read once per run, as the emission
// reads it) next to the bare RSA signature of the same string and to the
// seal that reads the key for every document, the provider's in-memory
// stamp, and the whole build, seal and stamp in memory with the key read
// once, as the emission runs them (BM_BuildSealStamp): the queue's floor,
// the work no emission of the document can skip. What the queue costs
// beyond it is the database and the delivery; the counter
// statements_per_invoice counts the statements one invoice sends.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them) and the tax authority's
// files (ZZZ_SAT_DIR).
//
// The Trenmor client hook's cost: the same 1,000 invoices, each of ten
// concepts with item numbers, with the hook installed and the entity
// listed (the principal company: every check and a look-up of the items
// table per concept) against the entity not listed, in the same run; and
// the hook alone on one such document.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "addons/KVX.ClientHooks.h"
#include "addons/trenmor/addon_Trenmor_In1.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/Crypto.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::TheWorld;

namespace em = zzz::test::emission;
using kvx::process::emission::TProcessCfdiEmission;

constexpr int kInvoices = 1000;

using FrontEnd = zzz::test::emission::RecordingFrontEnd;

constexpr char kConfig[] = "[processCfdi32Emission]\r\nAddPDF_to_OutboxResult=true\r\n";
constexpr char kConfigWithoutDelivery[] =
    "[processCfdi32Emission]\r\nAddPDF_to_OutboxResult=false\r\n[EMail]\r\nTurnOFF=true\r\n";

struct World : zzz::bench::TSessionWorld {
  FrontEnd front;
  em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
  std::string dir = zzz::test::MakeTempDir("emission-bench") + "/";
  long statements = 0;

  World() : TSessionWorld("", true, em::kEntity) {
    const std::string config = kConfig;
    em::SeedEntity(sql, db, csd, config);
    std::filesystem::create_directories(dir + "tmp");
    zzz::test::WriteFile(dir + "server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n");
    controller.ConfigDirectory = dir;
    controller.TempDirectory = dir + "tmp/";
    controller.InBoxDirectory = dir + "inbox/";
    session.RestClient().SetHost(front.Url());
    session.ParametersDatabaseSet(config);
    session.KVXDatabase().DBConnectionProperties.MonitorActive = true;
    session.KVXDatabase().MonitorSink = [this](std::string_view) { ++statements; };
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
        [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&,
           const std::string&) {
          zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%bench\n");
          return std::string("OK");
        };
  }

  void Queue(const std::function<std::string(int)>& text = [](int i) {
    return em::IncomeIni("A", std::to_string(1000 + i));
  }) {
    sql.ExecSQL("DELETE FROM " + e + "electronic_invoice");
    sql.ExecSQL("DELETE FROM " + e + "purchases_sales_master");
    for (int i = 0; i < kInvoices; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "E%09d", i);
      em::QueueSale(sql, db, id, text(i));
    }
  }
};

void Queue1000(benchmark::State& state, const char* config) {
  if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the test MariaDB and the tax authority's files");
    return;
  }
  World& w = TheWorld<World>();
  w.session.ParametersDatabaseSet(config);
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Queue();
    w.front.Clear();
    w.statements = 0;
    state.ResumeTiming();
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
    p.Execute_Bulk();
    statements += w.statements;
  }
  state.SetItemsProcessed(state.iterations() * kInvoices);
  state.counters["statements_per_invoice"] =
      static_cast<double>(statements) / static_cast<double>(state.iterations() * kInvoices);
  w.session.ParametersDatabaseSet(kConfig);
}

void BM_QueueOf1000(benchmark::State& state) { Queue1000(state, kConfig); }
BENCHMARK(BM_QueueOf1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same queue with nothing delivered: no outbox copy, no mail.
void BM_QueueOf1000WithoutDelivery(benchmark::State& state) { Queue1000(state, kConfigWithoutDelivery); }
BENCHMARK(BM_QueueOf1000WithoutDelivery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// An invoice of ten equal concepts, each with an item number; the company
// knows the first five items.
std::string TenItemConcepts(int i) {
  std::string text = zzz::test::EditIni(
      em::IncomeIni("A", std::to_string(1000 + i)),
      {zzz::test::IniRemove("Concepto1"), zzz::test::IniRemove("Concepto2"), zzz::test::IniRemove("Impuestos"),
       zzz::test::IniSet("Comprobante", "SubTotal", "10000"), zzz::test::IniSet("Comprobante", "Total", "11600")});
  for (int n = 1; n <= 10; ++n)
    text += "[Concepto" + std::to_string(n) +
            "]\r\nClaveProdServ=43211503\r\nCantidad=2\r\nClaveUnidad=H87\r\nNoIdentificacion=LAP-0" +
            std::to_string(n % 10) + "\r\nDescripcion=Computadora\r\nValorUnitario=500\r\nImporte=1000\r\n"
            "ImpuestosTraslado1Base=1000.00\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\n"
            "ImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=160.00\r\nConceptoTexto2=ITEM-" +
            std::to_string(n) + "\r\n";
  return text + "[Impuestos]\r\nTotalImpuestosTrasladados=1600.00\r\nImpuestosTraslado1Impuesto=002\r\n"
                "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
                "ImpuestosTraslado1Importe=1600.00\r\n";
}

const std::string kTrenmorConfig = std::string(kConfig) + "[addon_Trenmor_In1]\r\nPrincipalCompany=C01\r\n";

// The items table as each run finds it: the first five items known.
void ResetItems(World& w) {
  const std::string e = "`" + w.db.Entity() + "`.";
  w.sql.ExecSQL("DELETE FROM " + e + "items");
  for (int n = 1; n <= 5; ++n)
    w.sql.ExecSQL("INSERT INTO " + e + "items (Id, Company, Item_Number, SAT_ClaveProdServ_Id) VALUES ('IT" +
                  std::to_string(n) + "', 'C01', 'ITEM-" + std::to_string(n) + "', '43211503')");
}

void TenItemQueue(benchmark::State& state, bool hooked) {
  if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the test MariaDB and the tax authority's files");
    return;
  }
  World& w = TheWorld<World>();
  kvx::addons::InstallClientHooks();
  w.session.ParametersDatabaseSet(kTrenmorConfig);
  w.session.ParametersGlobalSet(hooked ? "[processCfdi32Emission]\r\nTrenmorEntities=ent0000001\r\n" : "");
  for (auto _ : state) {
    state.PauseTiming();
    w.Queue(TenItemConcepts);
    ResetItems(w);
    w.front.Clear();
    state.ResumeTiming();
    TProcessCfdiEmission p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
    p.Execute_Bulk();
  }
  state.SetItemsProcessed(state.iterations() * kInvoices);
  w.session.ParametersGlobalSet("");
  w.session.ParametersDatabaseSet(kConfig);
}

void BM_QueueOf1000TenItemConcepts(benchmark::State& state) { TenItemQueue(state, false); }
BENCHMARK(BM_QueueOf1000TenItemConcepts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_QueueOf1000TenItemConceptsTrenmorHook(benchmark::State& state) { TenItemQueue(state, true); }
BENCHMARK(BM_QueueOf1000TenItemConceptsTrenmorHook)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The hook alone on one such document (its look-ups find every item).
void BM_TrenmorHook(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("needs the test MariaDB");
    return;
  }
  World& w = TheWorld<World>();
  w.session.ParametersDatabaseSet(kTrenmorConfig);
  ResetItems(w);
  const std::string text = TenItemConcepts(0);
  kvx::addons::Taddon_Trenmor_In1 hook;
  hook.SetKVXUserSession(&w.session);
  hook.Execute("C01", text);  // the unknown items added once
  for (auto _ : state) benchmark::DoNotOptimize(hook.Execute("C01", text));
  state.SetItemsProcessed(state.iterations());
  w.session.ParametersDatabaseSet(kConfig);
}
BENCHMARK(BM_TrenmorHook)->Unit(benchmark::kMicrosecond);

// The hook's text rules alone on the same document (no table read).
void BM_TrenmorTextRules(benchmark::State& state) {
  using kvx::addons::Taddon_Trenmor_In1;
  const std::string text = TenItemConcepts(0);
  const kvx::TDateTime now = kvx::EncodeDateTime(2026, 12, 15, 10, 0, 0);
  for (auto _ : state) {
    std::string t = Taddon_Trenmor_In1::ActualizaIn1(text, "", "");
    t = Taddon_Trenmor_In1::VerificaTotalesIn1(t, kvx::Currency(), now);
    benchmark::DoNotOptimize(Taddon_Trenmor_In1::EliminaResidenciaFiscal(t));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrenmorTextRules)->Unit(benchmark::kMicrosecond);

// The test CSD as the certificate store keeps it; null (and the benchmark
// skipped) without the tax authority's files.
const em::StoredCsd* BenchCsd(benchmark::State& state) {
  if (zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the tax authority's files");
    return nullptr;
  }
  static const em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
  return &csd;
}

// The request for the benchmark's document (INI text, CSD, test provider).
cfdi::TSolicitudCrearCfdi Request(const em::StoredCsd& csd) {
  cfdi::TSolicitudCrearCfdi r;
  r.IniText = em::IncomeIni("A", "1000");
  r.LlavePrivadaXml = csd.key_xml_base64;
  r.CertificadoPublico = csd.certificate_base64;
  r.CertificadoPublicoNumero = csd.number;
  r.Pac = "MvxTest";
  return r;
}

// Build, complements, original string, seal and stamp record in memory, the
// company's key read once beforehand, as the emission reads it: a
// CreateCfdi33 call without a key would read it for every document (about
// 280 us, see BM_SealReadingTheKeyEachTime), which the queue never does.
void BM_BuildSealStamp(benchmark::State& state) {
  const em::StoredCsd* csd = BenchCsd(state);
  if (!csd) return;
  const cfdi::sellado::TSealingKey key(csd->certificate_base64, csd->key_xml_base64);
  for (auto _ : state) {
    cfdi::TSolicitudCrearCfdi r = Request(*csd);
    cfdi::TPACRespuestaTimbrado a;
    if (cfdi::emision::BuildAndSealCfdi33(r, 2, a, &key)) cfdi::emision::StampSealedCfdi33(r, a);
    if (a.CfdiXml.empty()) state.SkipWithError("the document was not stamped");
    benchmark::DoNotOptimize(a.CfdiXml);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildSealStamp)->Unit(benchmark::kMicrosecond);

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

// The seal of one document as the emission makes it: the company's key read
// once per run, then SHA-256 and the RSA signature, Base64.
const std::string kCadena(900, 'x');

void BM_Seal(benchmark::State& state) {
  const em::StoredCsd* csd = BenchCsd(state);
  if (!csd) return;
  const cfdi::sellado::TSealingKey key(csd->certificate_base64, csd->key_xml_base64);
  for (auto _ : state) {
    std::string s = key.Seal(kCadena, "SHA-256", false);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Seal)->Unit(benchmark::kMicrosecond);

// The bare RSA-2048 SHA-256 signature of the same string with the same key,
// read once: what a seal cannot go below.
void BM_BareRsaSignature(benchmark::State& state) {
  const em::StoredCsd* csd = BenchCsd(state);
  if (!csd) return;
  const auto key = platform::TPrivateKey::Import(platform::Base64Decode(csd->key_xml_base64));
  for (auto _ : state) {
    platform::SignResult r = key->Sign(kCadena, platform::HashAlg::Sha256);
    benchmark::DoNotOptimize(r.signature);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRsaSignature)->Unit(benchmark::kMicrosecond);

// The seal that reads the certificate and the key for every document (the
// form of one call, GeneraSello).
void BM_SealReadingTheKeyEachTime(benchmark::State& state) {
  const em::StoredCsd* csd = BenchCsd(state);
  if (!csd) return;
  for (auto _ : state) {
    std::string s = cfdi::sellado::GeneraSello(csd->certificate_base64, csd->key_xml_base64, kCadena, "SHA-256", false);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealReadingTheKeyEachTime)->Unit(benchmark::kMicrosecond);

// The provider's in-memory stamp of a sealed document (the stamp record put
// into it).
void BM_StampSealed(benchmark::State& state) {
  const em::StoredCsd* csd = BenchCsd(state);
  if (!csd) return;
  cfdi::TSolicitudCrearCfdi r = Request(*csd);
  cfdi::TPACRespuestaTimbrado sealed;
  cfdi::emision::BuildAndSealCfdi33(r, 2, sealed);
  for (auto _ : state) {
    cfdi::TPACRespuestaTimbrado a;
    cfdi::emision::StampSealedCfdi33(r, a);
    benchmark::DoNotOptimize(a.CfdiXml);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StampSealed)->Unit(benchmark::kMicrosecond);

}  // namespace
