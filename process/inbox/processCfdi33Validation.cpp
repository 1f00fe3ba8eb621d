#include "process/inbox/processCfdi33Validation.h"

#include "process/inbox/processCfdiValidation.Shared.h"

namespace kvx::process::inbox {

std::string TProcessCfdi33Validation::Execute_Bulk() {
  detail::ValidateQueue(*FKVXUserSession, detail::TCfdiKind::V33, 150,
                        [this](const std::string& id) { ValidateReceivedCfdi33(id); });
  return "OK";
}

void TProcessCfdi33Validation::ValidateReceivedCfdi33(const std::string& Id) {
  detail::ValidateReceivedRow(*FKVXUserSession, detail::TCfdiKind::V33, Id);
}

}  // namespace kvx::process::inbox
