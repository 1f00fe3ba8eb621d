// What the validations of received CFDI 3.3 and 3.2 share: one row's check,
// classification and header copy, and the queue they are taken from. See
// processCfdi33Validation.h and processCfdi32Validation.h.
//
// Thread safety: one call per session, on its thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox::detail {

enum class TCfdiKind { V33, V32 };

// What a run reads once for all its rows (a setting or an RFC changed while
// it runs counts from the next run): the check's settings of server.ini and
// the companies' RFCs as they are looked up.
struct TValidationRun {
  explicit TValidationRun(TKVXUserSession& s);
  std::string certificates;  // the certificates folder, ending in "/"; "" without a controller
  // From server.ini when the controller names a configuration folder.
  std::optional<cfdi::sellado::TSatCertificateRepository> repository;
  std::string time_zone;
  std::map<std::string, std::string> rfcs;  // legal_entities Id -> Tax_Id ("" when no row)
};

// The rows at 10, 11 or 15 under the kind's received codes whose Next_Retry
// is empty or past, up to `limit`, each handed to `validate` (the class's
// per-row operation) with the run's settings; a row that fails beyond its
// own outcome is left for the next run.
void ValidateQueue(TKVXUserSession& s, TCfdiKind kind, int limit,
                   const std::function<void(const std::string& id, TValidationRun& run)>& validate);

// Checks, classifies and completes the row `id`, ending it at 70 "OK" or 9
// with the reason; at 70 its contents go into the detail tables. Raises only
// when the row could not be written at all.
void ValidateReceivedRow(TKVXUserSession& s, TCfdiKind kind, const std::string& id, TValidationRun& run);

}  // namespace kvx::process::inbox::detail
