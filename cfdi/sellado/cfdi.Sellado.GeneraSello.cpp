/*
 * Seals one original string by building a temporary TSealingKey and returning what its Seal
 * answers, so both overloads share that class's checks and failure texts.
 */
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"

#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"

namespace cfdi::sellado {

std::string GeneraSello(const std::string& certificado_base64, const std::string& llave_privada_xml_base64,
                        const std::string& cadena_original, const std::string& hash_name,
                        bool skip_validity) {
  // The constructor only records an empty value or unusable key; Seal then turns that into the
  // returned text.
  return TSealingKey(certificado_base64, llave_privada_xml_base64).Seal(cadena_original, hash_name, skip_validity);
}

std::string GeneraSello(const std::string& certificado_base64, const std::string& /*unused*/,
                        const std::string& llave_privada_xml_base64, const std::string& cadena_original,
                        const std::string& hash_name, bool skip_validity) {
  // Five arguments match only the overload above, so this call does not recurse.
  return GeneraSello(certificado_base64, llave_privada_xml_base64, cadena_original, hash_name,
                     skip_validity);
}

}  // namespace cfdi::sellado
