// An INI text of 10 concepts made into a sealed CFDI 3.3 (XML, concept
// complements, original string, RSA-2048 SHA-256 seal, placeholders
// replaced) with the company's key read once beforehand, as the emission
// reads it once per run (cfdi.Sellado.SealingKey.h), against its anchor in
// the same run: the bare signature of the same original string with the
// same key, also read once. The anchor is a floor: every sealed document
// needs that one signature, and nothing else of the work is in it. The test
// CSD is read from the tax authority's files (ZZZ_SAT_DIR, as for the tests).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/Crypto.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test CSD folder; empty when the tax authority's files are missing.
fs::path CsdDir() {
  const std::string sat = zzz::test::SatDir();
  return sat.empty() ? fs::path() : fs::path(sat) / "csd-test";
}

const char* Missing() {
  static const std::string text = zzz::test::SatDirRequirement() + " is missing";
  return text.c_str();
}

struct Inputs {
  std::string ini, certificado, llave, no_certificado, cadena;
  std::shared_ptr<const cfdi::sellado::TSealingKey> sealing_key;
  bool ok = false;
};

const Inputs& Data() {
  static const Inputs in = [] {
    Inputs d;
    fs::path dir = CsdDir();
    if (dir.empty()) return d;
    d.certificado = platform::Base64Encode(ReadBytes(dir / "EKU9003173C9.cer"));
    d.llave = platform::Base64Encode(platform::PrivateKeyToXml(ReadBytes(dir / "EKU9003173C9.key"), "12345678a"));
    d.no_certificado = "30001000000500003416";
    d.ini = zzz::test::TenConceptsIni33();
    d.sealing_key = std::make_shared<const cfdi::sellado::TSealingKey>(d.certificado, d.llave);
    d.ok = true;
    return d;
  }();
  return in;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// What the emission does before stamping.
std::string SealedCfdi(const Inputs& d, std::string* cadena_out = nullptr) {
  std::string xml = cfdi::standard::Ini2Xml33(d.ini, 2);
  xml = cfdi::complementosconceptos::InsertConceptComplementsIntoXml(xml, d.ini);
  auto doc = xml::LoadXMLDocument(xml);
  std::string cadena = ReplaceAll(cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(doc)),
                                  "**¡NoCertificado!**", d.no_certificado);
  std::string sello = d.sealing_key->Seal(cadena, "SHA-256", false);
  xml = ReplaceAll(xml, "**¡Sello!**", sello);
  xml = ReplaceAll(xml, "**¡NoCertificado!**", d.no_certificado);
  xml = ReplaceAll(xml, "**¡Certificado!**", d.certificado);
  if (cadena_out) *cadena_out = cadena;
  return xml;
}

void BM_IniToSealedCfdi33_10Concepts(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  for (auto _ : state) benchmark::DoNotOptimize(SealedCfdi(d));
}
BENCHMARK(BM_IniToSealedCfdi33_10Concepts)->Unit(benchmark::kMicrosecond);

// The anchor: one RSA-2048 SHA-256 signature of the same original string
// with the same key, read once, nothing else.
void BM_BareRsa2048Sha256Signature(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  std::string cadena;
  SealedCfdi(d, &cadena);
  const auto key = platform::TPrivateKey::Import(platform::Base64Decode(d.llave));
  if (!key) return state.SkipWithError("the test key did not read");
  for (auto _ : state) benchmark::DoNotOptimize(key->Sign(cadena, platform::HashAlg::Sha256));
}
BENCHMARK(BM_BareRsa2048Sha256Signature)->Unit(benchmark::kMicrosecond);

}  // namespace
