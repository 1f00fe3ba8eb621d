/*
 * Builds a signed cancellation request as text, without an XML tree. The issuer and the stamp's
 * UUID are cut out of the given document, the request is digested, SignedInfo is signed around
 * that digest, and the pieces are joined with the certificate. Since the digest and the signature
 * cover exact bytes, the helpers write each piece directly in the form that is hashed. Failures
 * come back as text beginning with "Error:", which the two Is functions recognise.
 */
#include "cfdi/sellado/cfdi.Sellado.GeneraSatXmlCancelacion.h"

#include <stdexcept>

#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.ServerIni.h"
#include "cfdi/KVX.XMLs.h"
#include "core/KVX.DateTime.h"
#include "platform/Crypto.h"

namespace cfdi::sellado {

namespace {

// Used both to write the message and to recognise it in IsSignedCancelacionKeyError. It must go on
// beginning with "Error:", or IsSignedCancelacionError would miss key failures.
constexpr std::string_view kImportError = "Error: Can not Import PrivateKey";

// The Cancelacion start tag: its namespaces, then its attributes, in the
// order Canonical XML writes them.
std::string CancelacionStart(std::string_view fecha, std::string_view rfc) {
  // These bytes go into the digest as they stand: a changed blank, quote or attribute order here
  // gives a different digest, and must still match what canonicalization yields.
  std::string s;
  s += "<Cancelacion xmlns=\"http://cancelacfd.sat.gob.mx\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Fecha=\"";
  s += fecha;
  s += "\" RfcEmisor=\"";
  s += rfc;
  s += "\">";
  return s;
}

std::string Folios(std::string_view uuid) {
  std::string s = "<Folios><UUID>";
  s += uuid;
  s += "</UUID></Folios>";
  return s;
}

// SignedInfo as the document holds it (`canonical` false: empty elements
// written " />") or canonical in its place (the namespaces in scope on its
// start tag, every element closed by its own end tag).
std::string SignedInfo(std::string_view digest, bool canonical) {
  auto empty = [canonical](std::string_view name, std::string_view algorithm) {
    std::string s = "<" + std::string(name) + " Algorithm=\"" + std::string(algorithm) + "\"";
    return canonical ? s + "></" + std::string(name) + ">" : s + " />";
  };
  // The canonical form repeats the declarations that the document's SignedInfo inherits: the
  // default one from Signature, xsd and xsi from Cancelacion. A change to the namespaces of either
  // element has to be repeated here.
  std::string s = canonical ? "<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\" "
                              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                            : "<SignedInfo>";
  s += empty("CanonicalizationMethod", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  s += empty("SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
  // The empty URI refers to the whole document, and the enveloped-signature transform takes the
  // Signature element out of it before digesting.
  s += "<Reference URI=\"\"><Transforms>";
  s += empty("Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  s += "</Transforms>";
  s += empty("DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
  s += "<DigestValue>";
  s += digest;
  s += "</DigestValue></Reference></SignedInfo>";
  return s;
}

}  // namespace

std::string BuildSignedCancelacionOn(const std::string& ACertificadoBase64, const std::string& ALlavePrivadaXml,
                                     const std::string& ACfdiXml, std::string_view AFecha) {
  try {
    // The key arrives as Base64 around its XML form, so it is decoded before the import.
    auto key = platform::TPrivateKey::Import(kvx::Base64ToStringUTF8(ALlavePrivadaXml));
    if (!key || !key->IsRsa())
      return std::string(kImportError) + " the key is no RSA private key in XML form";
    // A public key alone imports, but no signature of it will ever be made.
    if (!key->IsPrivate()) return std::string(kImportError) + " the key holds no private part";

    const std::string rfc = kvx::XmlAttrValueOrEmpty("rfc", kvx::XmlTextBetween("<cfdi:Emisor", ">", ACfdiXml));
    const std::string uuid =
        kvx::XmlAttrValueOrEmpty("UUID", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", ACfdiXml));
    // Kept in variables because the same bytes are used twice, in the digest and in the output.
    const std::string start = CancelacionStart(AFecha, rfc);
    const std::string folios = Folios(uuid);

    // Covers the request as if it had no Signature, closed directly after Folios. The XML
    // declaration is left out because the canonical form has none.
    const std::string digest =
        platform::Base64Encode(platform::Digest(start + folios + "</Cancelacion>", platform::HashAlg::Sha1));
    // The canonical form is signed, while the document below carries the short one; a verifier
    // canonicalizes the latter and arrives at these bytes. Both must hold the same digest and
    // algorithms.
    const platform::SignResult signature = key->Sign(SignedInfo(digest, true), platform::HashAlg::Sha1);
    if (!signature.ok) return "Error: sign " + signature.error;

    // TCertificate509's IssuerDN and SerialNumber, read without the rest of
    // what it reads of a certificate.
    std::string issuer, serial;
    const auto der = platform::Base64DecodeStrict(ACertificadoBase64);
    // A certificate that cannot be decoded or read does not stop the build: issuer and serial stay
    // empty, and the certificate text is still written below.
    if (auto cert = der && !der->empty() ? platform::ReadIssuerSerial(*der) : std::nullopt) {
      issuer = kvx::XmlEscape(cert->issuer_dn);
      serial = kvx::XmlEscape(cert->serial_hex);
    }

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out.reserve(out.size() + start.size() + folios.size() + ACertificadoBase64.size() + 1600);
    out += start;
    out += folios;
    out += "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">";
    out += SignedInfo(digest, false);
    out += "<SignatureValue>" + platform::Base64Encode(signature.signature) + "</SignatureValue>";
    out += "<KeyInfo><X509Data><X509IssuerSerial><X509IssuerName>" + issuer + "</X509IssuerName><X509SerialNumber>" +
           serial + "</X509SerialNumber></X509IssuerSerial><X509Certificate>";
    out += kvx::XmlEscape(ACertificadoBase64);
    out += "</X509Certificate></X509Data></KeyInfo></Signature></Cancelacion>";
    // A finished request begins with the XML declaration, so it cannot be confused with an
    // "Error:" text.
    return out;
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
}

std::string BuildSignedCancelacion(const std::string& ACertificadoBase64, const std::string& ALlavePrivadaXml,
                                   const std::string& ACfdiXml, const std::string& AConfigDirectory) {
  std::string fecha;
  try {
    // Getting the time reads the settings and may throw, so it has its own catch that answers in
    // the same form as the builder.
    fecha = CfdiLocalNow(AConfigDirectory);
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
  return BuildSignedCancelacionOn(ACertificadoBase64, ALlavePrivadaXml, ACfdiXml, fecha);
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
bool IsSignedCancelacionError(std::string_view text) { return text.rfind("Error:", 0) == 0; }

// Every key error also satisfies IsSignedCancelacionError, so a caller that tells them apart must
// ask this one first.
bool IsSignedCancelacionKeyError(std::string_view text) { return text.rfind(kImportError, 0) == 0; }

std::string CfdiLocalDateTime(long long unix_seconds, const std::string& zone) {
  kvx::TDateTime local;
  try {
    local = kvx::FromUnixTimeInZone(unix_seconds, zone);
  } catch (const std::invalid_argument&) {
    // A zone name refused as invalid falls back to the default zone. A failure of the default is
    // not caught here and reaches the caller.
    local = kvx::FromUnixTimeInZone(unix_seconds, std::string(kvx::server_ini::kCfdiTimeZoneDefault));
  }
  // "nn" stands for minutes, as "mm" is the month; the quoted T is copied literally.
  return kvx::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", local);
}

std::string CfdiLocalNow(const std::string& config_directory) {
  namespace server_ini = kvx::server_ini;
  const std::string zone = server_ini::ReadCfdiTimeZone(server_ini::ServerIniPath(config_directory));
  // The clock's local time is first turned into Unix seconds and then into the configured zone, so
  // the result follows the settings and not the zone of the server.
  return CfdiLocalDateTime(kvx::ToUnixTimeLocal(kvx::SystemClock().Now()), zone);
}

}  // namespace cfdi::sellado
