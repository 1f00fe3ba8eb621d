#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"

#include <exception>
#include <optional>
#include <string_view>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"

namespace cfdi::sellado {

namespace {

std::optional<platform::HashAlg> HashByName(std::string_view name) {
  const std::string n = kvx::UpperAZ(kvx::ReplaceAll(name, "-", ""));
  if (n == "SHA256") return platform::HashAlg::Sha256;
  if (n == "SHA1") return platform::HashAlg::Sha1;
  return std::nullopt;
}

constexpr char kImportError[] = "Error: Can not Import PrivateKey the key is no RSA private key in XML form";

}  // namespace

TSealingKey::TSealingKey(const std::string& certificado_base64, const std::string& llave_privada_xml_base64) {
  std::string_view cert = kvx::TrimControls(certificado_base64);
  std::string_view key = kvx::TrimControls(llave_privada_xml_base64);
  if (cert.empty()) missing_ = "Error: CertBase64";
  if (key.empty()) missing_ = "Error: LlavePrivadaXML";
  if (!missing_.empty()) return;
  try {
    TCertificate509 certificate;
    certificate.LoadBase64(std::string(cert));
    expired_ = certificate.Expired();
  } catch (const std::exception&) {
    // A certificate that cannot be read is not refused here: its validity is
    // not known, and the provider refuses the document.
  }
  // The stored key is Base64 of the XML key form, whose text is plain ASCII.
  auto imported = platform::TPrivateKey::Import(platform::Base64Decode(key));
  if (imported && imported->IsRsa()) key_ = std::move(imported);
}

TSealingKey::~TSealingKey() = default;

std::string TSealingKey::Seal(const std::string& cadena_original, const std::string& hash_name,
                              bool skip_validity) const {
  // An empty string is named after an empty certificate or key, as the last
  // value found empty.
  if (kvx::TrimControls(cadena_original).empty()) return "Error:Error: CadenaOriginal";
  if (!missing_.empty()) return "Error:" + missing_;
  try {
    if (!skip_validity && expired_) return "Error: Certificado fuera de vigencia";
    // The key's import is judged before the string's mark and before signing.
    if (cadena_original.find(kvx::kErrorMark) != std::string::npos) {
      if (!key_) return kImportError;
      return "Error: Al formar la cadena original " + cadena_original;
    }
    auto alg = HashByName(hash_name);
    if (!alg) return !key_ ? kImportError : "Error: sign unknown hash algorithm " + hash_name;
    if (!key_) return kImportError;
    platform::SignResult signed_ = key_->Sign(cadena_original, *alg);
    if (!signed_.ok || signed_.signature.empty()) return "Error: sign" + signed_.error;
    return platform::Base64Encode(signed_.signature);
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool TSealingKey::IsSealOfThisKey(const std::string& sello) const {
  if (!key_ || sello.empty() || sello.find_first_of("\r\n") != std::string::npos) return false;
  std::optional<std::string> bytes = platform::Base64DecodeStrict(sello);
  return bytes && !bytes->empty() && bytes->size() == key_->SignatureSize();
}

}  // namespace cfdi::sellado
