// A key read once seals exactly as GeneraSello does on every input (seals,
// failure texts and their order), and several workers seal with one key at
// once.
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "platform/FaultPoints.h"

namespace {

using cfdi::sellado::GeneraSello;
using cfdi::sellado::TSealingKey;
using namespace zzz::test::cfdi33;

const std::string kCadena = "||3.3|A|1|2024-01-02T03:04:05|03|30001000000500003416|100.00|MXN|116.00|I|PUE|42501|"
                            "EKU9003173C9|ESCUELA KEMPER URGATE|601|URE180429TM6|UNIVERSIDAD ROBOTICA ESPAÑOLA|G03||";

TEST(SealingKey, SealsAndFailsAsGeneraSello) {
  ZZZ_REQUIRE_SAT();
  const Csd33 csd = TestCsd();
  const std::string expired = platform::Base64Encode(zzz::test::ReadFile(Csd("CSD09_AAA010101AAA.cer")));
  // Well-formed key XML that lacks the exponent and the private values, so it can be decoded but
  // not imported as a private key.
  const std::string not_rsa = platform::Base64Encode("<RSAKeyValue><Modulus>AA==</Modulus></RSAKeyValue>");
  const std::string marked = "||3.3|A|**¡ERROR!**|2024-01-02||";
  struct Case {
    const char* name;
    std::string cert, key, cadena, hash;
    bool skip_validity;
  };
  // Each row goes through both ways of sealing, so the expected text is never written here. Rows
  // with two faults, such as an expired certificate with an unreadable key, pin down which failure
  // is reported first. The SHA-1 row writes the hash as "sha1", where the GeneraSello test writes
  // "SHA-1".
  const Case cases[] = {
      {"seal, SHA-256", csd.certificado, csd.llave_xml_base64, kCadena, "SHA-256", false},
      {"seal, SHA-1", csd.certificado, csd.llave_xml_base64, kCadena, "sha1", false},
      {"all empty", "", "", "", "SHA-256", false},
      {"certificate empty", " ", csd.llave_xml_base64, kCadena, "SHA-256", false},
      {"key empty", csd.certificado, "\t", kCadena, "SHA-256", false},
      {"string empty", csd.certificado, csd.llave_xml_base64, " ", "SHA-256", false},
      {"expired", expired, csd.llave_xml_base64, kCadena, "SHA-256", false},
      {"expired, unreadable key", expired, "bm8ga2V5", kCadena, "SHA-256", false},
      {"expired, skipped", expired, csd.llave_xml_base64, kCadena, "SHA-256", true},
      {"no RSA key", csd.certificado, not_rsa, kCadena, "SHA-256", false},
      {"unreadable key and a mark", csd.certificado, "bm8ga2V5", marked, "SHA-256", false},
      {"a mark", csd.certificado, csd.llave_xml_base64, marked, "SHA-256", false},
      {"unknown hash", csd.certificado, csd.llave_xml_base64, kCadena, "MD5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key object is built even from blank or unreadable values. The failure text comes out of
    // Seal, which also takes the hash and the validity switch on each call, so one object serves
    // different settings.
    const TSealingKey key(c.cert, c.key);
    const std::string seal = key.Seal(c.cadena, c.hash, c.skip_validity);
    EXPECT_EQ(seal, GeneraSello(c.cert, c.key, c.cadena, c.hash, c.skip_validity));
    // Only a seal has a seal's shape.
    EXPECT_EQ(key.IsSealOfThisKey(seal), seal.rfind("Error", 0) != 0) << seal;
    // The same key seals again, the same way.
    EXPECT_EQ(key.Seal(c.cadena, c.hash, c.skip_validity), seal);
  }
  const TSealingKey key(csd.certificado, csd.llave_xml_base64);
  // The fault is armed after the key has been built, so it hits the signing inside Seal. It is
  // disarmed before the last check, which needs a real seal from the same object.
  platform::ArmFault(platform::FaultPoint::Sign, 1);
  const std::string failed = key.Seal(kCadena, "SHA-256", false);
  platform::DisarmAllFaults();
  EXPECT_EQ(failed.rfind("Error: sign", 0), 0u) << failed;
  EXPECT_FALSE(key.IsSealOfThisKey(failed));
  // Dropping four characters leaves 340 of 344, which is still well-formed Base64 but decodes to
  // 253 bytes instead of 256. A seal cut short like this must be refused.
  EXPECT_FALSE(key.IsSealOfThisKey(key.Seal(kCadena, "SHA-256", false).substr(4)));
}

TEST(SealingKey, WorkersSealWithOneKeyAtTheSameTime) {
  ZZZ_REQUIRE_SAT();
  const Csd33 csd = TestCsd();
  // One const object is shared by the five threads without a lock, so Seal must not depend on
  // unguarded state that it changes in the object.
  const TSealingKey key(csd.certificado, csd.llave_xml_base64);
  constexpr int kWorkers = 5, kRounds = 20;
  auto input = [&](int w, int i) { return kCadena + std::to_string(w * 1000 + i); };
  std::vector<std::vector<std::string>> expected(kWorkers), got(kWorkers);
  // The expected seals come from GeneraSello on this thread, before the workers start. The
  // comparison therefore covers both the shared key and the agreement of the two ways of sealing.
  for (int w = 0; w < kWorkers; ++w)
    for (int i = 0; i < kRounds; ++i)
      expected[w].push_back(GeneraSello(csd.certificado, csd.llave_xml_base64, input(w, i), "SHA-256", false));
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w)
    threads.emplace_back([&, w] {
      // Each worker appends to got[w] alone, and got is read after the joins.
      for (int i = 0; i < kRounds; ++i) got[w].push_back(key.Seal(input(w, i), "SHA-256", false));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
