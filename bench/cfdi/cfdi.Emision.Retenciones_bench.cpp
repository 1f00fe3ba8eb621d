// One retention document from its INI text (three withheld taxes, interest,
// retirement plans of three deposits) to the sealed document: XML,
// complements, original string and SHA-1 seal, the key read once as the
// emission reads it per run and company; against the bare RSA-2048 SHA-1
// signature of the same original string in the same run (TPrivateKey::Sign).
//
// Needs the tax authority's files (ZZZ_SAT_DIR, as for the tests); without
// them every benchmark reports an error.
#include <benchmark/benchmark.h>

#include <string>

#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "platform/Crypto.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using zzz::test::IniSet;

// Compares building and sealing one retention document with signing its original string alone.
// TestCsd loads the certificate and key once and Ini makes the document text; Request joins them
// into the request both benchmarks start from. Each benchmark checks ok first, because Request
// would otherwise carry empty credentials. The key is held in two forms: Base64 for the request
// and TSealingKey, plain XML for TPrivateKey::Import.
struct Csd {
  std::string certificate_base64;
  std::string key_xml;
  std::string key_xml_base64;
  bool ok = false;
};

const Csd& TestCsd() {
  static const Csd csd = [] {
    Csd c;
    const std::string sat = zzz::test::SatDir();
    if (sat.empty()) return c;
    const std::string dir = sat + "/csd-test/";
    c.certificate_base64 = platform::Base64Encode(zzz::test::ReadFile(dir + "EKU9003173C9.cer"));
    c.key_xml = platform::PrivateKeyToXml(zzz::test::ReadFile(dir + "EKU9003173C9.key"), "12345678a");
    c.key_xml_base64 = platform::Base64Encode(c.key_xml);
    // An empty result from the key conversion also counts as missing, so the benchmarks report an
    // error rather than go on without a key.
    c.ok = !c.key_xml.empty();
    return c;
  }();
  return csd;
}

std::string Ini() {
  // Edits laid over the ret10.ini document: a second and a third withheld tax, then the sections
  // for interest and retirement plans.
  std::vector<zzz::test::IniEdit> e = {
      IniSet("ImpRetenidos2", "BaseRet", "1500"),         IniSet("ImpRetenidos2", "Impuesto", "02"),
      IniSet("ImpRetenidos2", "montoRet", "240"),         IniSet("ImpRetenidos2", "TipoPagoRet", "Pago provisional"),
      IniSet("ImpRetenidos3", "Impuesto", "03"),          IniSet("ImpRetenidos3", "montoRet", "12.75"),
      IniSet("ImpRetenidos3", "TipoPagoRet", "Pago definitivo"),
      IniSet("Intereses", "Version", "1.0"),              IniSet("Intereses", "SistFinanciero", "SI"),
      IniSet("Intereses", "RetiroAORESRetInt", "NO"),     IniSet("Intereses", "OperFinancDerivad", "NO"),
      IniSet("Intereses", "MontIntNominal", "1200.50"),   IniSet("Intereses", "MontIntReal", "800"),
      IniSet("Intereses", "Perdida", "0"),                IniSet("Planesderetiro", "Version", "1.1"),
      IniSet("Planesderetiro", "SistemaFinanc", "SI"),    IniSet("Planesderetiro", "MontIntRealesDevengAniooInmAnt", "0"),
      IniSet("Planesderetiro", "HuboRetirosAnioInmAntPer", "NO"), IniSet("Planesderetiro", "HuboRetirosAnioInmAnt", "NO")};
  // Three deposits of 1000, 2000 and 3000, each in its own section numbered from 1.
  for (int n = 1; n <= 3; ++n) {
    const std::string s = "Planesderetiro_Concepto" + std::to_string(n);
    e.push_back(IniSet(s, "TipoAportacionODeposito", "a"));
    e.push_back(IniSet(s, "MontAportODep", std::to_string(1000 * n)));
    e.push_back(IniSet(s, "RFCFiduciaria", "EKU9003173C9"));
  }
  return zzz::test::EditIni(zzz::test::CfdiDocument("ret10.ini"), e);
}

cfdi::TSolicitudCrearCfdi Request() {
  cfdi::TSolicitudCrearCfdi r;
  r.IniText = Ini();
  r.CertificadoPublico = TestCsd().certificate_base64;
  r.CertificadoPublicoNumero = "30001000000500003416";
  r.LlavePrivadaXml = TestCsd().key_xml_base64;
  return r;
}

void BM_BuildAndSealRetencion(benchmark::State& state) {
  if (!TestCsd().ok) return state.SkipWithError("no test certificate (ZZZ_SAT_DIR)");
  const cfdi::sellado::TSealingKey key(TestCsd().certificate_base64, TestCsd().key_xml_base64);
  const cfdi::TSolicitudCrearCfdi base = Request();
  for (auto _ : state) {
    // BuildAndSealRetencion writes its result into the request, so each iteration starts from a
    // fresh copy; the cost of that copy is part of the time.
    cfdi::TSolicitudCrearCfdi r = base;
    cfdi::TPACRespuestaTimbrado a;
    if (!cfdi::emision::BuildAndSealRetencion(r, a, &key)) return state.SkipWithError(a.Mensaje.c_str());
    benchmark::DoNotOptimize(r.CfdiXml);
  }
}
BENCHMARK(BM_BuildAndSealRetencion)->Unit(benchmark::kMicrosecond);

void BM_Bare_SignOriginalString_KeyReadBefore(benchmark::State& state) {
  if (!TestCsd().ok) return state.SkipWithError("no test certificate (ZZZ_SAT_DIR)");
  cfdi::TSolicitudCrearCfdi r = Request();
  cfdi::TPACRespuestaTimbrado a;
  if (!cfdi::emision::BuildAndSealRetencion(r, a)) return state.SkipWithError(a.Mensaje.c_str());
  // Available only after the build above has succeeded. It is taken once, so the loop holds
  // nothing but the signature.
  const std::string cadena = r.CadenaOriginal();
  const auto key = platform::TPrivateKey::Import(TestCsd().key_xml);
  // SHA-1, as in the retention's own seal; another hash would make the two times incomparable.
  for (auto _ : state) benchmark::DoNotOptimize(key->Sign(cadena, platform::HashAlg::Sha1));
}
BENCHMARK(BM_Bare_SignOriginalString_KeyReadBefore)->Unit(benchmark::kMicrosecond);

}  // namespace
