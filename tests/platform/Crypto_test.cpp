#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestEnv.h"
#include "support/TestPki.h"

using zzz::test::ReadFile;

namespace {

std::string Pem(const std::string& der) {
  std::string b64 = platform::Base64Encode(der), out = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END CERTIFICATE-----\n";
}

}  // namespace

// Certificates are decoded once per distinct text and kept: whatever was read
// before, every text is judged as itself.
TEST(Crypto, EveryCertificateTextIsJudgedAsItselfWhateverWasReadBefore) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  zzz::test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  // Two certificates with one number and subject (a certificate issued anew
  // with another key), and a copy of the first with one byte of its
  // signature changed.
  const std::string number = "30001000000500000007";
  const std::string a = ReadFile(pki.Issue("a", "/CN=Proveedor/OU=PAC", "digitalSignature,nonRepudiation", number));
  const std::string b = ReadFile(pki.Issue("b", "/CN=Proveedor/OU=PAC", "digitalSignature,nonRepudiation", number));
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  std::string damaged = a;
  damaged[damaged.size() - 5] ^= 0x01;
  const std::vector<std::string> roots = {ReadFile(pki.roots + "/ca.cer")};
  const std::string text = "||1.1|DDDDDDDD-1A2B-4C3D-8E9F-000000000001||";
  auto sign = [&](const char* name) {
    auto r = platform::SignWithPrivateKey(ReadFile(pki.KeyPem(name)), text, platform::HashAlg::Sha256);
    EXPECT_TRUE(r.ok) << r.error;
    return r.signature;
  };
  const std::string seal_a = sign("a"), seal_b = sign("b");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const std::string* cert : {&a, &b}) {
      auto info = platform::ReadCertificate(*cert);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->der, *cert);
      EXPECT_EQ(info->serial_hex, zzz::test::AsciiHex(number));
      EXPECT_TRUE(platform::CertificateSignedByAny(*cert, roots));
    }
    EXPECT_NE(platform::ReadCertificate(a)->public_key_xml, platform::ReadCertificate(b)->public_key_xml);
    EXPECT_TRUE(platform::VerifyWithCertificate(a, text, seal_a, platform::HashAlg::Sha256));
    EXPECT_FALSE(platform::VerifyWithCertificate(a, text, seal_b, platform::HashAlg::Sha256));
    EXPECT_TRUE(platform::VerifyWithCertificate(b, text, seal_b, platform::HashAlg::Sha256));
    EXPECT_FALSE(platform::VerifyWithCertificate(b, text, seal_a, platform::HashAlg::Sha256));
    // The damaged copy reads, but the root did not sign it.
    ASSERT_TRUE(platform::ReadCertificate(damaged));
    EXPECT_FALSE(platform::CertificateSignedByAny(damaged, roots));
  }

  // Many more texts than are kept (the same certificate in PEM with a
  // growing tail): each still reads, and the first ones again after them.
  const std::string pem = Pem(a);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 200; ++i) {
      auto info = platform::ReadCertificate(pem + std::string(i, '\n'));
      ASSERT_TRUE(info) << i;
      EXPECT_EQ(info->der, a);
    }
  }
  EXPECT_FALSE(platform::ReadCertificate("not a certificate"));
  EXPECT_FALSE(platform::ReadCertificate(a.substr(0, a.size() - 1)));
}

// A key read from its XML form without D is a public key alone: it imports,
// but holds no private part and never signs.
TEST(Crypto, APublicKeyAloneImportsButIsNoPrivateKey) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  zzz::test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  ASSERT_FALSE(
      ReadFile(pki.Issue("k", "/CN=Llave", "digitalSignature,nonRepudiation", "30001000000500000009")).empty());
  const std::string pem = ReadFile(pki.KeyPem("k"));
  for (const std::string& text : {pem, platform::PrivateKeyToXml(pem)}) {
    const auto key = platform::TPrivateKey::Import(text);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->IsPrivate());
    EXPECT_TRUE(key->Sign("texto", platform::HashAlg::Sha256).ok);
  }
  const auto public_only = platform::TPrivateKey::Import(platform::PublicKeyXmlOfPrivateKey(pem));
  ASSERT_TRUE(public_only);
  EXPECT_TRUE(public_only->IsRsa());
  EXPECT_FALSE(public_only->IsPrivate());
  EXPECT_FALSE(public_only->Sign("texto", platform::HashAlg::Sha256).ok);
}
