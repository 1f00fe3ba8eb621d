#include "process/inbox/processCfdi32Validation.h"

#include "process/inbox/processCfdiValidation.Shared.h"

namespace kvx::process::inbox {

std::string TProcessCfdi32Validation::Execute_Bulk() {
  detail::ValidateQueue(*FKVXUserSession, detail::TCfdiKind::V32, 250,
                        [this](const std::string& id) { ValidateReceivedCfdi32(id); });
  return "OK";
}

void TProcessCfdi32Validation::ValidateReceivedCfdi32(const std::string& Id) {
  detail::ValidateReceivedRow(*FKVXUserSession, detail::TCfdiKind::V32, Id);
}

}  // namespace kvx::process::inbox
