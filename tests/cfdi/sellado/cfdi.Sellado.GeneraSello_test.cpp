/*
 * Runs sealing calls on empty, good and failing input and compares each result with a literal text
 * or with what the openssl program produces for the same string and key. Failures come back as
 * ordinary return strings beginning with "Error:", so the tests tell a seal from a failure by its
 * text. The step order is part of what is checked: certificate dates, then reading the key, then
 * the error mark in the string, then signing. The last test repeats the calls from several threads
 * and expects the single-threaded results.
 */
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../Cfdi33References.h"
#include "platform/FaultPoints.h"

namespace {

using cfdi::sellado::GeneraSello;
using namespace zzz::test::cfdi33;

const std::string kCadena = "||3.3|A|1|2024-01-02T03:04:05|03|30001000000500003416|100.00|MXN|116.00|I|PUE|42501|"
                            "EKU9003173C9|ESCUELA KEMPER URGATE|601|URE180429TM6|UNIVERSIDAD ROBOTICA ESPAÑOLA|G03||";

TEST(GeneraSello, EmptyValuesNameTheLastMissingOne) {
  // Blank means empty or just spaces and tabs. When several values are blank, the one latest in
  // the order certificate, key, string is named: with certificate and key both empty the text
  // names LlavePrivadaXML, not CertBase64.
  struct Case {
    const char* cert;
    const char* key;
    const char* cadena;
    const char* expected;
  } const cases[] = {
      {"", "", "", "Error:Error: CadenaOriginal"},
      {" ", "k", "c", "Error:Error: CertBase64"},
      {"c", " \t", "c", "Error:Error: LlavePrivadaXML"},
      {"", "", "c", "Error:Error: LlavePrivadaXML"},
      {"c", "k", "   ", "Error:Error: CadenaOriginal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(GeneraSello(c.cert, c.key, c.cadena, "SHA-256", false), c.expected);
  }
}

TEST(GeneraSello, SealIsOpensslsSignatureForBothHashes) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("openssl");
  Csd33 csd = TestCsd();
  struct Case {
    const char* hash;
    const char* digest;
  } const cases[] = {{"SHA-256", "-sha256"}, {"SHA-1", "-sha1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    std::string seal = GeneraSello(csd.certificado, csd.llave_xml_base64, kCadena, c.hash, false);
    // The decoded bytes are compared, not just verified, so the seal must match openssl's output
    // bit for bit. The 344 below follows from 256 signature bytes: 86 groups of three, the last
    // one padded, at four characters each. A line break would raise the count.
    EXPECT_EQ(platform::Base64Decode(seal), OpensslSign(kCadena, c.digest)) << seal;
    EXPECT_EQ(seal.size(), 344u);  // RSA-2048 in one Base64 line
    EXPECT_TRUE(OpensslVerify(kCadena, seal, csd.certificado, c.digest));
    // Deterministic: the same input gives the same seal.
    EXPECT_EQ(GeneraSello(csd.certificado, csd.llave_xml_base64, kCadena, c.hash, false), seal);
  }
  // The retention documents' form with its unused second value.
  EXPECT_EQ(GeneraSello(csd.certificado, "x", csd.llave_xml_base64, kCadena, "SHA-1", false),
            GeneraSello(csd.certificado, csd.llave_xml_base64, kCadena, "SHA-1", false));
}

TEST(GeneraSello, FailuresInStepOrder) {
  ZZZ_REQUIRE_SAT();
  Csd33 csd = TestCsd();
  std::string expired = platform::Base64Encode(zzz::test::ReadFile(Csd("CSD09_AAA010101AAA.cer")));
  std::string marked = "||3.3|A|**¡ERROR!**|2024-01-02||";

  EXPECT_EQ(GeneraSello(expired, csd.llave_xml_base64, kCadena, "SHA-256", false),
            "Error: Certificado fuera de vigencia");
  // Expiry is tested before the key is looked at.
  EXPECT_EQ(GeneraSello(expired, "bm8ga2V5", kCadena, "SHA-256", false), "Error: Certificado fuera de vigencia");
  // Skipped on request: the same input is signed.
  std::string skipped = GeneraSello(expired, csd.llave_xml_base64, kCadena, "SHA-256", true);
  // The two calls differ in certificate but share the key and the string. Equal seals show that
  // the certificate plays no part in the signature itself.
  EXPECT_EQ(skipped, GeneraSello(csd.certificado, csd.llave_xml_base64, kCadena, "SHA-256", false));

  // The three keys fail in different ways: XML with a modulus and nothing else, text that is no
  // key XML, and the binary .key file where the XML form is expected.
  for (const std::string& bad_key :
       {platform::Base64Encode("<RSAKeyValue><Modulus>AA==</Modulus></RSAKeyValue>"), std::string("bm8ga2V5"),
        platform::Base64Encode(zzz::test::ReadFile(Csd("EKU9003173C9.key")))}) {
    SCOPED_TRACE(bad_key);
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
    // The rest of the message is left open.
    EXPECT_EQ(GeneraSello(csd.certificado, bad_key, kCadena, "SHA-256", false).rfind("Error: Can not Import PrivateKey", 0),
              0u);
  }
  // A key that cannot be read wins over a marked string; the mark wins over signing.
  EXPECT_EQ(GeneraSello(csd.certificado, "bm8ga2V5", marked, "SHA-256", false).rfind("Error: Can not Import", 0), 0u);
  EXPECT_EQ(GeneraSello(csd.certificado, csd.llave_xml_base64, marked, "SHA-256", false),
            "Error: Al formar la cadena original " + marked);
  EXPECT_EQ(GeneraSello(csd.certificado, csd.llave_xml_base64, kCadena, "MD5", false).rfind("Error: sign", 0), 0u);

  // The armed fault is state outside this call, so it is disarmed right after the one seal that
  // should fail. Left armed, it could reach later tests.
  platform::ArmFault(platform::FaultPoint::Sign, 1);
  std::string failed = GeneraSello(csd.certificado, csd.llave_xml_base64, kCadena, "SHA-256", false);
  platform::DisarmAllFaults();
  EXPECT_EQ(failed.rfind("Error: sign", 0), 0u) << failed;
  // The text must go on after the prefix, so that a failed signing also carries some detail.
  EXPECT_GT(failed.size(), std::string("Error: sign").size());
}

// Five workers seal at once, each its own document, and get what one
// worker alone gets.
TEST(GeneraSello, WorkersSealAtTheSameTime) {
  ZZZ_REQUIRE_SAT();
  Csd33 csd = TestCsd();
  std::string expired = platform::Base64Encode(zzz::test::ReadFile(Csd("CSD09_AAA010101AAA.cer")));
  constexpr int kWorkers = 5, kRounds = 20;
  // Gives each worker and round its own string: worker 3 in round 7 signs kCadena followed by
  // 3007. Numbers stay distinct as long as kRounds does not exceed 1000.
  auto input = [&](int w, int i) { return kCadena + std::to_string(w * 1000 + i); };
  // The outer vectors get their full size before a thread starts. Each worker then appends to its
  // own inner vector, which is why no lock is needed.
  std::vector<std::vector<std::string>> expected(kWorkers), got(kWorkers);
  for (int w = 0; w < kWorkers; ++w)
    for (int i = 0; i < kRounds; ++i)
      expected[w].push_back(w == 4 ? "Error: Certificado fuera de vigencia"
                                   : GeneraSello(csd.certificado, csd.llave_xml_base64, input(w, i), "SHA-256", false));
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    // w is captured by value because the loop goes on changing it. The rest is captured by
    // reference, so the threads must be joined before these locals go away.
    threads.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i)
        got[w].push_back(GeneraSello(w == 4 ? expired : csd.certificado, csd.llave_xml_base64, input(w, i),
                                     "SHA-256", false));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
