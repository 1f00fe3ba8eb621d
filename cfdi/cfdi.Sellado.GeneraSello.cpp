/*
 * Signs an original string with a private key and returns the signature as Base64. GeneraSello
 * checks that its three texts are not empty, looks at the certificate's expiry unless told to skip
 * it, and then signs. Failures found on the way are returned as text in the place of the
 * signature, so callers must tell the two apart. The longer overload only forwards to the shorter
 * one.
 */
#include "cfdi/cfdi.Sellado.GeneraSello.h"

#include <exception>
#include <optional>
#include <string_view>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Sellado.Certificates.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"

namespace cfdi::sellado {

namespace {

// Hyphens and letter case do not matter: "sha-256" and "SHA256" both give Sha256. An unknown name
// gives no value, which the caller reports.
std::optional<platform::HashAlg> HashByName(std::string_view name) {
  const std::string n = kvx::UpperAZ(kvx::ReplaceAll(name, "-", ""));
  if (n == "SHA256") return platform::HashAlg::Sha256;
  if (n == "SHA1") return platform::HashAlg::Sha1;
  return std::nullopt;
}

}  // namespace

std::string GeneraSello(const std::string& certificado_base64, const std::string& llave_privada_xml_base64,
                        const std::string& cadena_original, const std::string& hash_name,
                        bool skip_validity) {
  std::string_view cert = kvx::TrimControls(certificado_base64);
  std::string_view key = kvx::TrimControls(llave_privada_xml_base64);
  // Serves only the test for an empty text; what gets signed is the untrimmed `cadena_original`.
  std::string_view cadena = kvx::TrimControls(cadena_original);
  // Later checks overwrite earlier ones, so with all three texts empty the message names
  // CadenaOriginal.
  std::string missing;
  if (cert.empty()) missing = "Error: CertBase64";
  if (key.empty()) missing = "Error: LlavePrivadaXML";
  if (cadena.empty()) missing = "Error: CadenaOriginal";
  if (!missing.empty()) return "Error:" + missing;

  try {
    TCertificate509 certificate;
    certificate.LoadBase64(std::string(cert));
    if (!skip_validity && certificate.Expired()) return "Error: Certificado fuera de vigencia";

    // The stored key is Base64 of the XML key form, whose text is plain ASCII.
    // Its import is judged before the string's mark and before signing; on
    // the usual way (no mark) the signing itself imports it, once.
    std::string key_xml = platform::Base64Decode(key);
    auto import_refused = [&] { return platform::PrivateKeyToXml(key_xml).empty(); };
    const std::string kImportError =
        "Error: Can not Import PrivateKey" + std::string(" the key is no RSA private key in XML form");
    bool marked = cadena_original.find(kvx::kErrorMark) != std::string::npos;
    // A string that carries the error mark is never signed. The key is tried first, so when both
    // are bad the key error is the one returned.
    if (marked) {
      if (import_refused()) return kImportError;
      return "Error: Al formar la cadena original " + cadena_original;
    }

    auto alg = HashByName(hash_name);
    // Here too a key that cannot be imported takes precedence over the unknown algorithm.
    if (!alg) return import_refused() ? kImportError : "Error: sign unknown hash algorithm " + hash_name;
    platform::SignResult signed_ = platform::SignWithPrivateKey(key_xml, cadena_original, *alg);
    // A result marked ok but without any bytes counts as a failure as well. Only then is the key
    // imported by itself, to tell a bad key from a failed signature.
    if (!signed_.ok || signed_.signature.empty())
      return import_refused() ? kImportError : "Error: sign" + signed_.error;
    return platform::Base64Encode(signed_.signature);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The second argument is accepted and ignored; the others are passed on unchanged.
std::string GeneraSello(const std::string& certificado_base64, const std::string& /*unused*/,
                        const std::string& llave_privada_xml_base64, const std::string& cadena_original,
                        const std::string& hash_name, bool skip_validity) {
  return GeneraSello(certificado_base64, llave_privada_xml_base64, cadena_original, hash_name,
                     skip_validity);
}

}  // namespace cfdi::sellado
