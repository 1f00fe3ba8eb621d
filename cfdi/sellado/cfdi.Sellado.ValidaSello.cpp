/*
 * Checks a seal in steps that each return at the first failure: certificate, hash name, then
 * signature.
 */
#include "cfdi/sellado/cfdi.Sellado.ValidaSello.h"

#include <algorithm>

#include "base/KVX.Strings.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"

namespace cfdi::sellado {

std::string VerifySello(const std::string& certificate, const std::string& seal,
                        const std::string& original_string, const std::string& hash_name) {
  auto der = platform::Base64DecodeStrict(certificate);
  if (!der || der->empty()) return "Error: Carga Cert Base64";
  auto info = platform::ReadCertificate(*der);
  if (!info) return "Error: Carga Cert Base64";
  // The XML key is only tested for presence; the verification below is given the DER bytes.
  if (info->public_key_xml.empty()) return "Error: Import Public Key";

  // "SHA-256" and "sha256" both become "sha256"; an unlisted name answers like a bad seal.
  const std::string h = kvx::LowerAZ(kvx::ReplaceAll(hash_name, "-", ""));
  platform::HashAlg alg;
  if (h == "sha1") alg = platform::HashAlg::Sha1;
  else if (h == "sha256") alg = platform::HashAlg::Sha256;
  else return "Error: Sellado Inválido";

  auto signature = platform::Base64DecodeStrict(seal);
  // The order matters: the signature is dereferenced only once it is known to have decoded.
  if (!signature || signature->empty() ||
      !platform::VerifyWithCertificate(*der, original_string, *signature, alg))
    return "Error: Sellado Inválido";
  return std::string(kSelloValido);
}

}  // namespace cfdi::sellado
