// The signed cancellation request with the tax authority's test seal
// certificate, against the bare RSA-2048 SHA-1 signature of its SignedInfo
// text in the same run: the key read from the same XML key form and the
// signature made (SignWithPrivateKey), and the signature alone with the key
// read beforehand (TPrivateKey::Sign).
//
// Needs the tax authority's files (ZZZ_SAT_DIR, as for the tests); without
// them every benchmark reports an error.
#include <benchmark/benchmark.h>

#include <string>

#include "base/KVX.Base64.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSatXmlCancelacion.h"
#include "platform/Crypto.h"
#include "support/TestEnv.h"

namespace {

struct Csd {
  std::string certificate_base64;
  std::string key_xml_base64;
  std::string key_xml;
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
    c.ok = !c.key_xml.empty();
    return c;
  }();
  return csd;
}

const std::string kCfdi =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
    "Version=\"3.3\"><cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\"/><cfdi:Complemento>"
    "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" "
    "UUID=\"5D5A1B77-1111-4222-8333-944455556666\"/></cfdi:Complemento></cfdi:Comprobante>";

// The canonical SignedInfo text the request signs.
std::string SignedInfoText() {
  const std::string doc =
      cfdi::sellado::BuildSignedCancelacionOn(TestCsd().certificate_base64, TestCsd().key_xml_base64, kCfdi,
                                              "2024-05-01T10:20:30");
  std::string info = kvx::XmlTextBetween("<SignedInfo>", "</SignedInfo>", doc);
  for (const char* name : {"CanonicalizationMethod", "SignatureMethod", "Transform", "DigestMethod"}) {
    const std::string open = "<" + std::string(name) + " ";
    const size_t at = info.find(open);
    const size_t end = info.find(" />", at);
    info.replace(end, 3, "></" + std::string(name) + ">");
  }
  return "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         info + "</SignedInfo>";
}

void BM_BuildSignedCancelacion(benchmark::State& state) {
  if (!TestCsd().ok) return state.SkipWithError("no test certificate (ZZZ_SAT_DIR)");
  for (auto _ : state)
    benchmark::DoNotOptimize(cfdi::sellado::BuildSignedCancelacionOn(
        TestCsd().certificate_base64, TestCsd().key_xml_base64, kCfdi, "2024-05-01T10:20:30"));
}
BENCHMARK(BM_BuildSignedCancelacion)->Unit(benchmark::kMicrosecond);

void BM_Bare_SignSignedInfo_KeyFromXml(benchmark::State& state) {
  if (!TestCsd().ok) return state.SkipWithError("no test certificate (ZZZ_SAT_DIR)");
  const std::string text = SignedInfoText();
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::SignWithPrivateKey(TestCsd().key_xml, text, platform::HashAlg::Sha1));
}
BENCHMARK(BM_Bare_SignSignedInfo_KeyFromXml)->Unit(benchmark::kMicrosecond);

void BM_Bare_SignSignedInfo_KeyReadBefore(benchmark::State& state) {
  if (!TestCsd().ok) return state.SkipWithError("no test certificate (ZZZ_SAT_DIR)");
  const std::string text = SignedInfoText();
  const auto key = platform::TPrivateKey::Import(TestCsd().key_xml);
  for (auto _ : state) benchmark::DoNotOptimize(key->Sign(text, platform::HashAlg::Sha1));
}
BENCHMARK(BM_Bare_SignSignedInfo_KeyReadBefore)->Unit(benchmark::kMicrosecond);

}  // namespace
