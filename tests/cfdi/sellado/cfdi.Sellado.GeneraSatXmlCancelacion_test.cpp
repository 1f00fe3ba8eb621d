// The signed cancellation request checked by independent tools: xmlsec1
// verifies its signature with the issuer's certificate, xmllint's Canonical
// XML gives the text that was digested; and the values it takes from the
// CFDI, its date and its failures.
#include "cfdi/sellado/cfdi.Sellado.GeneraSatXmlCancelacion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/KVX.Base64.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "platform/Crypto.h"
#include "support/TestEnv.h"

namespace {

using cfdi::sellado::BuildSignedCancelacion;
using cfdi::sellado::BuildSignedCancelacionOn;
using zzz::test::ReadFile;
using zzz::test::RunCommand;
using zzz::test::WriteFile;

constexpr char kUuid[] = "5D5A1B77-1111-4222-8333-944455556666";
// Passed to BuildSignedCancelacionOn, which takes the date as an argument, so that the expected
// text is fixed; BuildSignedCancelacion uses the current time instead.
constexpr char kFecha[] = "2024-05-01T10:20:30";

// Builds a minimal stamped CFDI. The attribute names are parameters because the issuer's and the
// stamp's attributes occur in both lower-case and 3.3 spelling. The rfc goes in as it is, so the
// caller must pass it already escaped.
std::string Cfdi(const std::string& emisor_attr, const std::string& rfc, const std::string& uuid_attr) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
         "Version=\"3.3\"><cfdi:Emisor " +
         emisor_attr + "=\"" + rfc +
         "\" Nombre=\"X\"/><cfdi:Complemento><tfd:TimbreFiscalDigital "
         "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" " +
         uuid_attr + "=\"" + kUuid + "\"/></cfdi:Complemento></cfdi:Comprobante>";
}

class GeneraSatXmlCancelacionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZZZ_REQUIRE_SAT();
    const std::string dir = zzz::test::SatDir() + "/csd-test/";
    cert_pem_ = dir + "EKU9003173C9.cer.pem";
    cert_ = platform::Base64Encode(ReadFile(dir + "EKU9003173C9.cer"));
    // The builder takes the private key as Base64 of its XML form. The password is used only here,
    // to open the DER file.
    key_ = platform::Base64Encode(platform::PrivateKeyToXml(ReadFile(dir + "EKU9003173C9.key"), "12345678a"));
    // The Base64 of an empty text is empty, so this also catches a conversion to XML that gave
    // nothing.
    ASSERT_FALSE(key_.empty());
    tmp_ = zzz::test::MakeTempDir("cancelacion") + "/";
  }
  std::string cert_pem_, cert_, key_, tmp_;
};

TEST_F(GeneraSatXmlCancelacionTest, XmlsecVerifiesTheSignatureAndTheDigestIsTheCanonicalDocument) {
  ZZZ_REQUIRE_PROGRAM("xmlsec1");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  // An RFC with "&" stands escaped in the CFDI and so in the request.
  for (const char* rfc : {"EKU9003173C9", "A&amp;B010101AB1"}) {
    SCOPED_TRACE(rfc);
    const std::string doc = BuildSignedCancelacionOn(cert_, key_, Cfdi("Rfc", rfc, "UUID"), kFecha);
    ASSERT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Cancelacion ", 0), 0u) << doc;
    EXPECT_NE(doc.find("Fecha=\"" + std::string(kFecha) + "\" RfcEmisor=\"" + std::string(rfc) + "\""), std::string::npos);
    EXPECT_NE(doc.find("<Folios><UUID>" + std::string(kUuid) + "</UUID></Folios>"), std::string::npos);
    EXPECT_NE(doc.find("<X509Certificate>" + cert_ + "</X509Certificate>"), std::string::npos);

    WriteFile(tmp_ + "doc.xml", doc);
    // No DTD tells xmlsec1 that Id is an identifier, so a signature reference to that Id could not
    // be resolved without --id-attr.
    auto verified = RunCommand({"xmlsec1", "--verify", "--pubkey-cert-pem", cert_pem_, "--id-attr:Id", "Cancelacion",
                                tmp_ + "doc.xml"},
                               "", true);
    EXPECT_EQ(verified.status, 0) << verified.out << "\n" << doc;

    // The digest is SHA-1 of the canonical Cancelacion without its signature.
    const size_t sig = doc.find("<Signature ");
    // Cuts the document where the signature starts and closes the root again, which is right only
    // while Signature is its last child. Were it missing, the whole document would get a second
    // closing tag and xmllint would fail below.
    const std::string bare = doc.substr(0, sig) + "</Cancelacion>";
    WriteFile(tmp_ + "bare.xml", bare);
    auto c14n = RunCommand({"xmllint", "--c14n", tmp_ + "bare.xml"});
    ASSERT_EQ(c14n.status, 0);
    // Canonical XML drops the XML declaration, so its presence in bare.xml does not change the
    // digest.
    EXPECT_EQ(kvx::XmlTextBetween("<DigestValue>", "</DigestValue>", doc),
              platform::Base64Encode(platform::Digest(c14n.out, platform::HashAlg::Sha1)));
  }
}

TEST_F(GeneraSatXmlCancelacionTest, ValuesComeFromTheCfdiAndTheCertificate) {
  // The last row has neither issuer nor stamp: both values come out empty, yet a signed document
  // is still built.
  struct Case {
    const char* name;
    std::string cfdi;
    std::string rfc, uuid;
  };
  const Case cases[] = {
      {"lower-case names", Cfdi("rfc", "EKU9003173C9", "uuid"), "EKU9003173C9", kUuid},
      {"3.3 names", Cfdi("Rfc", "EKU9003173C9", "UUID"), "EKU9003173C9", kUuid},
      {"no issuer, no stamp", "<cfdi:Comprobante Version=\"3.3\"/>", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = BuildSignedCancelacionOn(cert_, key_, c.cfdi, kFecha);
    // The closing quote and bracket pin the whole value and require RfcEmisor to be the last
    // attribute; without them the row with the empty value would match too easily.
    EXPECT_NE(doc.find("RfcEmisor=\"" + c.rfc + "\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<UUID>" + c.uuid + "</UUID>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<SignatureValue>"), std::string::npos);
  }
  // ISSUER and SERIAL as the certificate reader gives them: the serial's
  // hexadecimal text, digits only for the tax authority's certificates.
  const std::string doc = BuildSignedCancelacionOn(cert_, key_, cases[0].cfdi, kFecha);
  const std::string serial = kvx::XmlTextBetween("<X509SerialNumber>", "</X509SerialNumber>", doc);
  EXPECT_EQ(serial, "3330303031303030303030353030303033343136");
  cfdi::sellado::TCertificate509 cert;
  ASSERT_TRUE(cert.LoadBase64(cert_));
  EXPECT_EQ(serial, cert.SerialNumber());
  // The name stands escaped in the document while the reader gives it plain, so it is escaped
  // before comparing.
  EXPECT_EQ(kvx::XmlTextBetween("<X509IssuerName>", "</X509IssuerName>", doc), kvx::XmlEscape(cert.IssuerDN()));
  // A certificate that cannot be read leaves both empty; still signed.
  const std::string no_cert = BuildSignedCancelacionOn("bm8gY2VydA==", key_, cases[0].cfdi, kFecha);
  EXPECT_NE(no_cert.find("<X509IssuerName></X509IssuerName><X509SerialNumber></X509SerialNumber>"),
            std::string::npos);
  EXPECT_NE(no_cert.find("<SignatureValue>"), std::string::npos);
}

TEST_F(GeneraSatXmlCancelacionTest, AKeyThatDoesNotImportBuildsNothing) {
  const std::string cfdi = Cfdi("Rfc", "EKU9003173C9", "UUID");
  // An empty key, and an XML key that is never closed and holds only a modulus. Both fail at the
  // import, and the text is compared by its start only, as details may follow.
  for (const std::string& key : {std::string(), kvx::StringToBase64UTF8("<RSAKeyValue><Modulus>AQ==</Modulus>")}) {
    const std::string out = BuildSignedCancelacion(cert_, key, cfdi, tmp_);
    EXPECT_EQ(out.rfind("Error: Can not Import PrivateKey", 0), 0u) << out;
    EXPECT_TRUE(cfdi::sellado::IsSignedCancelacionError(out));
  }
  // A public key alone imports but cannot sign: an error text all the same.
  const std::string public_only =
      platform::Base64Encode(platform::PublicKeyXmlOfPrivateKey(platform::Base64Decode(key_)));
  const std::string out = BuildSignedCancelacion(cert_, public_only, cfdi, tmp_);
  // The exact wording is left open here; what counts is that callers can recognise the error and
  // that no part of a document is returned.
  EXPECT_TRUE(cfdi::sellado::IsSignedCancelacionError(out)) << out;
  EXPECT_EQ(out.find("<Cancelacion"), std::string::npos);
}

TEST_F(GeneraSatXmlCancelacionTest, FechaIsMexicanLocalTimeWhateverTheHostZone) {
  // 2024-01-15 18:04:05 UTC is 12:04:05 in Mexico City (UTC-6, no summer
  // time since 2022); 2021-07-01 15:00:00 UTC was 10:00:00 (summer time).
  EXPECT_EQ(cfdi::sellado::CfdiLocalDateTime(1705341845, "America/Mexico_City"), "2024-01-15T12:04:05");
  EXPECT_EQ(cfdi::sellado::CfdiLocalDateTime(1625151600, "America/Mexico_City"), "2021-07-01T10:00:00");
  // Tijuana is at UTC-8 in January, so 18:04:05 becomes 10:04:05.
  EXPECT_EQ(cfdi::sellado::CfdiLocalDateTime(1705341845, "America/Tijuana"), "2024-01-15T10:04:05");
  // A name that is not a time zone gives the same result as America/Mexico_City, so that zone is
  // the fallback.
  EXPECT_EQ(cfdi::sellado::CfdiLocalDateTime(1705341845, "../etc/passwd"), "2024-01-15T12:04:05");

  // The setting decides, not the host's zone (here Tokyo's).
  WriteFile(tmp_ + "server.ini", "[ZelkorZureZaz]\r\nCfdiTimeZone=America/Tijuana\r\n");
  const char* host_zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = host_zone ? host_zone : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  const std::string doc = BuildSignedCancelacion(cert_, key_, Cfdi("Rfc", "EKU9003173C9", "UUID"), tmp_);
  // The zone is restored before any assertion, because a failed ASSERT returns at once and would
  // leave Tokyo time to later tests. A variable that was not set is removed again, since an empty
  // TZ is not the same as none.
  if (host_zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  const std::string fecha = kvx::XmlAttrValue("Fecha", doc);
  ASSERT_EQ(fecha.size(), 19u) << doc;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // Dates of this fixed-width form sort as text in order of time, so strings can be compared
  // directly. Five seconds either side allow for the time the build took; a date in Tokyo's zone
  // would be 16 or 17 hours ahead and fall well outside.
  const std::string a = cfdi::sellado::CfdiLocalDateTime(now - 5, "America/Tijuana");
  const std::string b = cfdi::sellado::CfdiLocalDateTime(now + 5, "America/Tijuana");
  EXPECT_TRUE(a <= fecha && fecha <= b) << a << " " << fecha << " " << b;
}

}  // namespace
