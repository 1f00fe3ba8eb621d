// The issuer's certificate and private key read once, for sealing many
// documents: reading the key from its stored form costs about as much as one
// signature, so the emission reads it once per run and company and seals
// every document of that company with it.
//
// Thread safety: nothing changes after construction; several threads may
// seal with one key at once.
#pragma once

#include <memory>
#include <string>

namespace platform {
class TPrivateKey;
}

namespace cfdi::sellado {

class TSealingKey {
 public:
  // `certificado_base64`: the certificate (DER in Base64);
  // `llave_privada_xml_base64`: Base64 of the private key in its XML key
  // form, already unscrambled. Never raises: a value that cannot be read is
  // reported by Seal, with GeneraSello's texts.
  TSealingKey(const std::string& certificado_base64, const std::string& llave_privada_xml_base64);
  ~TSealingKey();
  TSealingKey(const TSealingKey&) = delete;
  TSealingKey& operator=(const TSealingKey&) = delete;

  // The seal of `cadena_original`, or the failure text: exactly what
  // GeneraSello answers for the same certificate, key and arguments
  // (cfdi.Sellado.GeneraSello.h), the certificate's validity as it was when
  // this object was made.
  std::string Seal(const std::string& cadena_original, const std::string& hash_name, bool skip_validity) const;

  // Whether `sello` has the shape of a seal of this key: one line of Base64
  // holding exactly one signature's length. Seal's failure texts never do.
  bool IsSealOfThisKey(const std::string& sello) const;

 private:
  std::string missing_;  // the text for an empty certificate or key, else ""
  bool expired_ = false;
  std::shared_ptr<const platform::TPrivateKey> key_;  // null: not an RSA key
};

}  // namespace cfdi::sellado
