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
// per-row operation) with the run's settings. A row whose outcome could not
// be written is left as it was for the next run, the others go on; a lost
// link (dac::EDBConnectionError) ends the pass, raised to the caller.
void ValidateQueue(TKVXUserSession& s, TCfdiKind kind, int limit,
                   const std::function<void(const std::string& id, TValidationRun& run)>& validate);

// Checks, classifies and completes the row `id`, ending it at 70 "OK" or 9
// with the reason; at 70 its contents go into the detail tables. The
// outcome and the contents are one unit of work. What is no verdict on the
// document never ends it as one:
//   - a lost link: nothing is kept, the row stays as it was and the link's
//     failure is raised (the pass ends);
//   - a statement or commit the database refuses: nothing of the check is
//     kept; the row ends at 9 with "Error de la base de datos, la
//     validación no se guardó: " and the server's reason;
//   - a certificate file of the server's that cannot be read (the roots in
//     "SAT Root", the stamp's certificate): the row keeps its status, with
//     "En espera: no se pudo leer un certificado del servidor: " and the
//     reason, one more Retries and Next_Retry a minute later.
// Raises when even that outcome could not be written.
void ValidateReceivedRow(TKVXUserSession& s, TCfdiKind kind, const std::string& id, TValidationRun& run);

}  // namespace kvx::process::inbox::detail
