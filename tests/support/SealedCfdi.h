// Received CFDI as a real issuer and stamping provider make them: the text
// of received::Cfdi33 (support/ReceivedCfdiFixture.h) sealed with an
// issuer's certificate and key and stamped (TFD 1.1) with a provider's, or
// that of received::Cfdi32 sealed and stamped (TFD 1.0) with SHA-1, so that
// the validators' checks have real signatures to verify.
//
//   SealedCfdiMaker maker(issuer, provider);
//   std::string xml = maker.Make(spec);
//   std::string xml32 = maker.Make32(spec32);  // spec32.fecha inside the certificates' days
//
// The original strings come from the system's own builders (the tests check
// them once against xsltproc and the schemas with xmllint).
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "core/KVX.DateTime.h"
#include "platform/Crypto.h"
#include "support/ReceivedCfdiFixture.h"
#include "support/TestEnv.h"
#include "support/TestPki.h"

namespace zzz::test::received {

// One party that signs: its certificate (DER bytes), PEM key and number.
struct Signer {
  std::string cer, key_pem, number;
};

// The tax authority's test seal certificate of EKU9003173C9 (issued by the
// authority's test chain, which no test trusts).
inline Signer TestCsd() {
  const std::string dir = SatDir() + "/csd-test/";
  return {ReadFile(dir + "EKU9003173C9.cer"), ReadFile(dir + "EKU9003173C9.key.pem"), "30001000000500003416"};
}

// A seal certificate for `rfc` and a provider's certificate, issued by `pki`
// (the authority the tests trust).
inline Signer PkiIssuer(TestPki& pki, const std::string& rfc = "EKU9003173C9",
                        const std::string& number = "30001000000500000001") {
  const std::string cer = pki.Issue("issuer" + number, "/CN=EMISOR DE PRUEBA/x500UniqueIdentifier=" + rfc +
                                                           " / XAXX010101000/OU=Matriz",
                                    "digitalSignature,nonRepudiation", number);
  return {ReadFile(cer), ReadFile(pki.KeyPem("issuer" + number)), number};
}
inline Signer PkiProvider(TestPki& pki, const std::string& number = "30001000000500000002") {
  const std::string cer = pki.Issue("pac" + number, "/CN=PROVEEDOR DE PRUEBA/x500UniqueIdentifier=SPR190613I52/OU=PAC",
                                    "digitalSignature,nonRepudiation", number);
  return {ReadFile(cer), ReadFile(pki.KeyPem("pac" + number)), number};
}

// An hour from now in Mexico City: inside the test certificates' days.
inline std::string FreshFecha() {
  return kvx::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss",
                             kvx::FromUnixTimeInZone(std::time(nullptr) + 3600, "America/Mexico_City"));
}

inline std::string ReplaceOnce(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

class SealedCfdiMaker {
 public:
  SealedCfdiMaker(Signer issuer, Signer provider)
      : issuer_(std::move(issuer)),
        provider_(std::move(provider)),
        issuer_key_(platform::TPrivateKey::Import(issuer_.key_pem)),
        provider_key_(platform::TPrivateKey::Import(provider_.key_pem)) {}

  // The document of `d` (its fecha as given), sealed and stamped.
  std::string Make(const Cfdi& d) const {
    std::string xml = Cfdi33(d);
    xml = ReplaceOnce(xml, " Sello=\"c2VsbG8=\"", " Sello=\"\"");
    xml = ReplaceOnce(xml, "NoCertificado=\"30001000000500003416\"", "NoCertificado=\"" + issuer_.number + "\"");
    xml = ReplaceOnce(xml, "Certificado=\"Y2VydA==\"", "Certificado=\"" + platform::Base64Encode(issuer_.cer) + "\"");
    const size_t tfd = xml.find("<tfd:TimbreFiscalDigital ");
    const size_t tfd_end = xml.find("/>", tfd) + 2;
    const std::string before = xml.substr(0, tfd), after = xml.substr(tfd_end);

    cfdi::TCfdi33 holder;
    EXPECT_TRUE(holder.LoadFromString(xml)) << holder.LoadError();
    const std::string sello = Sign(*issuer_key_, cfdi::sellado::CadenaOriginalCFDI33(holder.Datos()));
    const std::string sealed_before = ReplaceOnce(before, " Sello=\"\"", " Sello=\"" + sello + "\"");
    const std::string stamp_attrs = "Version=\"1.1\" UUID=\"" + d.uuid + "\" FechaTimbrado=\"" + d.fecha +
                                    "\" RfcProvCertif=\"SPR190613I52\" SelloCFD=\"" + sello +
                                    "\" NoCertificadoSAT=\"" + provider_.number + "\"";
    const std::string unstamped = sealed_before + "<tfd:TimbreFiscalDigital " + stamp_attrs + " SelloSAT=\"\"/>" + after;
    EXPECT_TRUE(holder.LoadFromString(unstamped)) << holder.LoadError();
    const std::string sello_sat = Sign(*provider_key_, cfdi::sellado::CadenaTfd11(holder.Datos()));
    return sealed_before + "<tfd:TimbreFiscalDigital " + stamp_attrs + " SelloSAT=\"" + sello_sat + "\"/>" + after;
  }

  // The CFDI 3.2 of `d`, sealed and stamped with SHA-1 as 3.2 documents are.
  std::string Make32(const Cfdi32Spec& d) const {
    std::string xml = Cfdi32(d);
    xml = ReplaceOnce(xml, " sello=\"c2VsbG8=\"", " sello=\"\"");
    xml = ReplaceOnce(xml, "noCertificado=\"30001000000300023708\"", "noCertificado=\"" + issuer_.number + "\"");
    xml = ReplaceOnce(xml, "certificado=\"Y2VydA==\"", "certificado=\"" + platform::Base64Encode(issuer_.cer) + "\"");
    xml = ReplaceOnce(xml, "noCertificadoSAT=\"00001000000300001234\"", "noCertificadoSAT=\"" + provider_.number + "\"");
    cfdi::TCfdi32 holder;
    EXPECT_TRUE(holder.LoadFromString(xml));
    const std::string sello =
        Sign(*issuer_key_, cfdi::sellado::CadenaOriginalCFDI32(holder.Datos()), platform::HashAlg::Sha1);
    xml = ReplaceOnce(xml, " sello=\"\"", " sello=\"" + sello + "\"");
    xml = ReplaceOnce(xml, "selloCFD=\"c2VsbG8=\"", "selloCFD=\"" + sello + "\"");
    EXPECT_TRUE(holder.LoadFromString(xml));
    const std::string sello_sat = Sign(*provider_key_, cfdi::sellado::CadenaTfd10(holder.Datos()), platform::HashAlg::Sha1);
    return ReplaceOnce(xml, "selloSAT=\"c2VsbG8=\"", "selloSAT=\"" + sello_sat + "\"");
  }

 private:
  static std::string Sign(const platform::TPrivateKey& key, const std::string& text,
                          platform::HashAlg hash = platform::HashAlg::Sha256) {
    const platform::SignResult r = key.Sign(text, hash);
    EXPECT_TRUE(r.ok) << r.error;
    return platform::Base64Encode(r.signature);
  }

  Signer issuer_, provider_;
  std::shared_ptr<const platform::TPrivateKey> issuer_key_, provider_key_;
};

}  // namespace zzz::test::received
