/*
 * Exercises certificate loading, classification and root checks, the seal check, and the signing
 * and Base64 helpers underneath, using openssl as the independent reference. Certificates come
 * either from the tax authority's test set on disk or from a test authority created during the
 * run. No fixture is shared, but inside a test the order matters: later steps reuse certificates,
 * folders and seals made by earlier ones. The raising and the plain boolean forms of a call are
 * run on the same inputs, so their answers must stay in step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "cfdi/sellado/cfdi.Sellado.ValidaSello.h"
#include "core/KVX.DateTime.h"
#include "platform/Crypto.h"
#include "platform/Xml.XMLDoc.h"
#include "support/TestEnv.h"
#include "support/TestPki.h"
#include "support/UnprivilegedReads.h"

using namespace cfdi::sellado;
using zzz::test::ReadFile;
using zzz::test::RunCommand;
using zzz::test::WriteFile;

namespace {

std::string Csd(const std::string& name) { return zzz::test::SatDir() + "/csd-test/" + name; }

}  // namespace

TEST(Certificate509, ReadsTheTaxAuthorityTestCertificateLikeOpenssl) {
  ZZZ_REQUIRE_SAT();
  TCertificate509 c;
  // Before any load the reader answers an empty number and the unknown kind; it does not raise.
  EXPECT_EQ(c.NoCert(), "");
  EXPECT_EQ(c.TypeCert(), TTipoCertificado::tcDESCONOCIDO);
  ASSERT_TRUE(c.LoadFromFile(Csd("EKU9003173C9.cer")));
  // The serial's bytes are themselves ASCII digits, so each hex pair is one digit of the
  // certificate number: 33 30 30 30 31 reads as "30001", and 40 hex characters give the 20 digits
  // expected on the next line.
  EXPECT_EQ(c.SerialNumber(), "3330303031303030303030353030303033343136");
  EXPECT_EQ(c.NoCert(), "30001000000500003416");
  EXPECT_EQ(c.TypeCert(), TTipoCertificado::tcCSD);
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", c.ValidFrom()), "2023-05-18 11:43:51");
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", c.ValidTo()), "2027-05-18 11:43:51");
  EXPECT_NE(c.SubjectDN().find("x500UniqueIdentifier=EKU9003173C9 / VADA800927DJ3"), std::string::npos)
      << c.SubjectDN();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the issuer's name is left open.
  EXPECT_EQ(c.IssuerDN().rfind("CN=AC UAT, O=SERVICIO DE ADMINISTRACION TRIBUTARIA, OU=SAT-IES Authority", 0), 0u)
      << c.IssuerDN();
  EXPECT_EQ(c.CertificateBase64(), platform::Base64Encode(ReadFile(Csd("EKU9003173C9.cer"))));
  // The public key's modulus as openssl prints it, in Base64.
  auto mod = RunCommand({"openssl", "x509", "-inform", "DER", "-in", Csd("EKU9003173C9.cer"), "-noout",
                         "-modulus"});
  // 512 hex digits are the 256 bytes of a 2048-bit modulus; the fixed length also cuts off the
  // line end that openssl prints.
  std::string hex = mod.out.substr(mod.out.find('=') + 1, 512);
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // AQAB is the Base64 of the bytes 01 00 01, the exponent 65537.
  EXPECT_EQ(c.CertificateXML(), "<RSAKeyValue><Modulus>" + platform::Base64Encode(bytes) +
                                    "</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>");
  EXPECT_FALSE(c.Expired());  // valid until 2027

  // A failed load keeps what was read.
  EXPECT_FALSE(c.LoadBase64("no es un certificado"));
  EXPECT_FALSE(c.LoadFromFile(Csd("does-not-exist.cer")));
  EXPECT_EQ(c.NoCert(), "30001000000500003416");

  // Round trip: the Base64 the reader gives out must load again as the same certificate.
  TCertificate509 b64;
  ASSERT_TRUE(b64.LoadBase64(c.CertificateBase64()));
  EXPECT_EQ(b64.NoCert(), c.NoCert());

  // Wrapped in lines inside a document's attribute: the parser hands the
  // line breaks over as blanks.
  std::string wrapped = c.CertificateBase64();
  // The first break goes in after 76 characters. Each insertion adds two, so a step of 78 puts the
  // next break after another 76 characters of Base64: at 76, 154, 232 and so on.
  for (size_t i = 76; i < wrapped.size(); i += 78) wrapped.insert(i, "\r\n");
  auto doc = xml::LoadXMLDocument("<c Certificado=\"" + wrapped + "\"/>");
  const std::string read = doc->DocumentElement()->AttributeText("Certificado");
  // Makes sure blanks really reached the attribute value; without them the load below would only
  // repeat the unwrapped case.
  ASSERT_NE(read.find(' '), std::string::npos);
  TCertificate509 from_document;
  ASSERT_TRUE(from_document.LoadBase64(read));
  EXPECT_EQ(from_document.NoCert(), c.NoCert());
}

TEST(Certificate509, KindsAndRootCheck) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  zzz::test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  // Twenty ASCII digits as the serial, as the tax authority numbers certificates.
  const std::string serial = "30001000000500000001";
  // The rows isolate what decides the kind. With the same two usages, an OU of exactly MEGAPAC or
  // PAC gives tcCSDPac, while lower-case megapac falls back to tcCSD. Adding keyAgreement and
  // either encipherment usage gives tcFIEL, and digitalSignature alone is not enough for any known
  // kind.
  struct Case {
    const char* name;
    const char* subject;
    const char* usage;
    TTipoCertificado type;
  } cases[] = {
      {"pac", "/CN=Proveedor/OU=MEGAPAC", "digitalSignature,nonRepudiation", TTipoCertificado::tcCSDPac},
      {"pac2", "/CN=Proveedor/OU=PAC", "digitalSignature,nonRepudiation", TTipoCertificado::tcCSDPac},
      {"lower", "/CN=Proveedor/OU=megapac", "digitalSignature,nonRepudiation", TTipoCertificado::tcCSD},
      {"fiel", "/CN=Persona", "digitalSignature,nonRepudiation,dataEncipherment,keyAgreement",
       TTipoCertificado::tcFIEL},
      {"fiel2", "/CN=Persona", "digitalSignature,nonRepudiation,keyEncipherment,keyAgreement",
       TTipoCertificado::tcFIEL},
      {"other", "/CN=Otro", "digitalSignature", TTipoCertificado::tcDESCONOCIDO},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TCertificate509 c;
    ASSERT_TRUE(c.LoadFromFile(pki.Issue(k.name, k.subject, k.usage, serial)));
    EXPECT_EQ(c.TypeCert(), k.type);
    EXPECT_EQ(c.NoCert(), "30001000000500000001");
    EXPECT_TRUE(c.CheckRoot(pki.roots));
  }

  TCertificate509 pac;
  // Reuses the file issued for the "pac" row above, so that row's name must stay as it is.
  ASSERT_TRUE(pac.LoadFromFile(pki.dir + "/pac.cer"));
  std::string empty = zzz::test::MakeTempDir("noroots");
  WriteFile(empty + "/ca.pem", ReadFile(pki.dir + "/ca.pem"));  // wrong extension: not looked at
  EXPECT_FALSE(pac.CheckRoot(empty));
  EXPECT_FALSE(pac.CheckRoot(empty + "/missing"));
  // The same bytes as before under a .crt name: now the check succeeds, which shows that only the
  // extension kept them out.
  WriteFile(empty + "/ca.crt", ReadFile(pki.dir + "/ca.pem"));
  EXPECT_TRUE(pac.CheckRoot(empty));
  EXPECT_FALSE(TCertificate509().CheckRoot(pki.roots));

  // A certificate the root did not sign.
  ZZZ_REQUIRE_SAT();
  TCertificate509 sat;
  ASSERT_TRUE(sat.LoadFromFile(Csd("EKU9003173C9.cer")));
  EXPECT_FALSE(sat.CheckRoot(pki.roots));
}

// What the server cannot read is told apart from what reads and fails: the
// raising forms raise ECertificateFileError, the others answer false as
// before.
TEST(Certificate509, FilesTheServerCannotReadAreToldApart) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  namespace fs = std::filesystem;
  zzz::test::TestPki pki;
  ASSERT_TRUE(pki.ok());
  const std::string pac = pki.Issue("pac", "/CN=Proveedor/OU=PAC", "digitalSignature,nonRepudiation",
                                    "30001000000500000002");
  const std::string dir = zzz::test::MakeTempDir("unreadable") + "/";
  WriteFile(dir + "garbage.cer", "no es un certificado");
  // A folder stands where a file is expected. The path exists but cannot be read as a file, so it
  // raises, whereas a path with nothing there just answers false.
  fs::create_directory(dir + "folder.cer");
  WriteFile(dir + "locked.cer", ReadFile(pac));
  fs::permissions(dir + "locked.cer", fs::perms::none);
  // ok() decides what the files without permissions should answer. A privileged process such as
  // root reads them whatever their mode, so without unprivileged reads the expected results change
  // from raising to the ordinary answer.
  zzz::test::UnprivilegedReads unprivileged;

  struct Load {
    std::string file;
    int answer;  // 1 loaded, 0 false, -1 raises
  } loads[] = {{pac, 1}, {dir + "missing.cer", 0}, {dir + "garbage.cer", 0}, {dir + "folder.cer", -1},
               {dir + "locked.cer", unprivileged.ok() ? -1 : 1}};
  for (const Load& l : loads) {
    SCOPED_TRACE(l.file);
    TCertificate509 c;
    if (l.answer < 0) {
      EXPECT_THROW(c.LoadFromFileOrRaise(l.file), ECertificateFileError);
    } else {
      EXPECT_EQ(c.LoadFromFileOrRaise(l.file), l.answer == 1);
    }
    // The boolean form folds -1 into false: only an answer of 1 counts as loaded. A fresh object
    // is used so that nothing carries over from the raising call.
    EXPECT_EQ(TCertificate509().LoadFromFile(l.file), l.answer == 1);
  }

  TCertificate509 cert;
  ASSERT_TRUE(cert.LoadFromFile(pac));
  // Makes a folder under dir with the given files and returns its path. Each call uses its own
  // name, so the files of one case never count as roots in another.
  const auto roots = [&](const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = dir + name;
    fs::create_directory(folder);
    for (const auto& [file, bytes] : files) WriteFile(folder + "/" + file, bytes);
    return folder;
  };
  const std::string ca = ReadFile(pki.roots + "/ca.cer");
  // The locked file holds the checked certificate itself and b.cer holds its signer, so one
  // unreadable file must not spoil a check that a readable root can settle.
  const std::string locked_and_signer = roots("locked-and-signer", {{"a.cer", ReadFile(pac)}, {"b.cer", ca}});
  fs::permissions(locked_and_signer + "/a.cer", fs::perms::none);
  // Both files hold a certificate that did not sign pac. With a.cer unreadable the signer could be
  // in it, so the check raises; when it can be read, neither signed and the answer is a plain
  // false.
  const std::string locked_only = roots("locked-only", {{"a.cer", ReadFile(pac)}, {"b.cer", ReadFile(pac)}});
  fs::permissions(locked_only + "/a.cer", fs::perms::none);
  // An answer of 0 needs at least one root that was read and did not sign. A missing folder, one
  // without files of a root's extension, or a file in the folder's place leaves nothing to compare
  // with, and raises.
  struct Check {
    std::string folder;
    int answer;  // 1 signed, 0 not signed, -1 raises
  } checks[] = {
      {pki.roots, 1},
      {roots("other", {{"pac.cer", ReadFile(pac)}}), 0},
      {dir + "missing", -1},
      {roots("no-root", {{"ca.pem", ca}}), -1},
      {dir + "garbage.cer", -1},  // a file in the folder's place
      {locked_and_signer, 1},     // a readable root signed it
      {locked_only, unprivileged.ok() ? -1 : 0},
  };
  for (const Check& k : checks) {
    SCOPED_TRACE(k.folder);
    if (k.answer < 0) {
      EXPECT_THROW(cert.CheckRootOrRaise(k.folder), ECertificateFileError);
    } else {
      EXPECT_EQ(cert.CheckRootOrRaise(k.folder), k.answer == 1);
    }
    EXPECT_EQ(cert.CheckRoot(k.folder), k.answer == 1);
  }
  // Nothing loaded: nothing to check, whatever the roots.
  EXPECT_FALSE(TCertificate509().CheckRootOrRaise(dir + "missing"));
}

TEST(VerifySello, AnswersOfTheSealCheck) {
  ZZZ_REQUIRE_SAT();
  std::string dir = zzz::test::MakeTempDir("seal");
  // The accented letters and quotation marks take several bytes each in UTF-8, so the seal matches
  // only if VerifySello digests exactly the bytes that openssl read from the file.
  std::string text = "||3.3|A|1|2021-03-05T07:08:09|Año & Cía «Ñ»||";
  WriteFile(dir + "/cadena.txt", text);
  auto r = RunCommand({"openssl", "dgst", "-sha256", "-sign", Csd("EKU9003173C9.key.pem"), "-out",
                       dir + "/seal.bin", dir + "/cadena.txt"}, "", true);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string seal = platform::Base64Encode(ReadFile(dir + "/seal.bin"));
  std::string cert = platform::Base64Encode(ReadFile(Csd("EKU9003173C9.cer")));

  // The success text is the same for a SHA-256 seal as for the SHA-1 seal at the end of this test,
  // so it does not tell which digest was used.
  EXPECT_EQ(VerifySello(cert, seal, text, "SHA-256"), "OK SHA-1");
  // Another digest, one added blank and a seal that is not Base64 share one error text. A
  // certificate that does not load has its own, even when the seal itself is good.
  EXPECT_EQ(VerifySello(cert, seal, text, "SHA-1"), "Error: Sellado Inválido");
  EXPECT_EQ(VerifySello(cert, seal, text + " ", "SHA-256"), "Error: Sellado Inválido");
  EXPECT_EQ(VerifySello(cert, "%%%no base64%%%", text, "SHA-256"), "Error: Sellado Inválido");
  EXPECT_EQ(VerifySello("no es certificado", seal, text, "SHA-256"), "Error: Carga Cert Base64");
  EXPECT_EQ(VerifySello(platform::Base64Encode("garbage"), seal, text, "SHA-256"),
            "Error: Carga Cert Base64");

  // Our own signature of the same text equals openssl's (PKCS#1 v1.5 is
  // deterministic), also through the XML key form.
  std::string der_key = ReadFile(Csd("EKU9003173C9.key"));
  auto own = platform::SignWithPrivateKey(der_key, text, platform::HashAlg::Sha256, "12345678a");
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(platform::Base64Encode(own.signature), seal);
  std::string xml = platform::PrivateKeyToXml(der_key, "12345678a");
  // InverseQ belongs to the private half of an RSA key, so finding it shows that the XML holds
  // more than the public key.
  ASSERT_NE(xml.find("<InverseQ>"), std::string::npos);
  // The XML form is no longer encrypted, so no password is passed, unlike with the DER key.
  auto via_xml = platform::SignWithPrivateKey(xml, text, platform::HashAlg::Sha256);
  ASSERT_TRUE(via_xml.ok) << via_xml.error;
  EXPECT_EQ(via_xml.signature, own.signature);
  EXPECT_FALSE(platform::SignWithPrivateKey(der_key, text, platform::HashAlg::Sha256, "wrong").ok);

  auto sha1 = platform::SignWithPrivateKey(xml, text, platform::HashAlg::Sha1);
  ASSERT_TRUE(sha1.ok);
  EXPECT_EQ(VerifySello(cert, platform::Base64Encode(sha1.signature), text, "SHA-1"), "OK SHA-1");
}

// "ñ" is the two bytes C3 B1 in UTF-8, hence "w7E=" with one padding sign. Both decoders skip
// white space, but the strict one also refuses missing padding, characters outside the alphabet
// and data after a padding sign, answering an empty optional.
TEST(Base64, StrictAndLenientDecoding) {
  EXPECT_EQ(platform::Base64Encode("ñ"), "w7E=");
  EXPECT_EQ(platform::Base64Decode("w7\nE="), "ñ");
  EXPECT_EQ(platform::Base64DecodeStrict("w7E=").value_or("x"), "ñ");
  EXPECT_FALSE(platform::Base64DecodeStrict("w7E"));
  EXPECT_EQ(platform::Base64DecodeStrict("w7 E=").value_or("x"), "ñ");  // a line break read from an attribute
  EXPECT_EQ(platform::Base64DecodeStrict("w7\tE=").value_or("x"), "ñ");
  EXPECT_FALSE(platform::Base64DecodeStrict("w7-E="));
  EXPECT_FALSE(platform::Base64DecodeStrict("w=7E"));
  EXPECT_EQ(platform::Base64Encode(""), "");
}
