// The seal of an electronic document: the issuer's RSA signature over the
// document's original string, which the caller writes into its Sello
// attribute. As the tax authority prescribes: RSASSA-PKCS1-v1_5 (RFC 8017)
// over the UTF-8 bytes of the original string, "SHA-256" for CFDI 3.3,
// "SHA-1" for retention documents, Base64 in one line.
//
// Thread safety: no state between calls; every call owns its key and
// certificate objects, so worker threads seal at the same time. Each call
// reads the certificate and the key anew: a caller sealing many documents
// with one key reads them once (cfdi.Sellado.SealingKey.h).
#pragma once

#include <string>

namespace cfdi::sellado {

// `certificado_base64`: the issuer's certificate (DER in Base64).
// `llave_privada_xml_base64`: Base64 of the issuer's private key in its XML
// key form (RSAKeyValue with its private parts), already unscrambled.
// `cadena_original`: the original string to sign. `hash_name`: "SHA-256" or
// "SHA-1" (the signing component's names; case and the hyphen do not matter).
// `skip_validity`: true skips the certificate's validity test.
//
// Success: the seal. Failure: a text that begins with "Error:", decided by
// the first step that fails (these texts are read by callers and stored):
//   a value empty after trimming blanks (certificate, key, original string
//   tested in this order, the last failing one named; nothing else runs):
//     "Error:Error: CertBase64", "Error:Error: LlavePrivadaXML",
//     "Error:Error: CadenaOriginal";
//   certificate past its validity (unless skipped):
//     "Error: Certificado fuera de vigencia";
//   key not readable as an RSA private key:
//     "Error: Can not Import PrivateKey" + the reason;
//   original string holding "**¡ERROR!**" (a value missing when the document
//   was built; such a document is never sealed):
//     "Error: Al formar la cadena original " + the whole original string;
//   no signature made: "Error: sign" + the reason.
// An unexpected exception gives its message. Never raises.
//
// A certificate that cannot be read is not refused here (its validity is
// then not known and not tested); the provider refuses such a document.
std::string GeneraSello(const std::string& certificado_base64, const std::string& llave_privada_xml_base64,
                        const std::string& cadena_original, const std::string& hash_name,
                        bool skip_validity);

// The form the retention documents call: `unused` is ignored.
std::string GeneraSello(const std::string& certificado_base64, const std::string& unused,
                        const std::string& llave_privada_xml_base64, const std::string& cadena_original,
                        const std::string& hash_name, bool skip_validity);

}  // namespace cfdi::sellado
