// A CFDI 3.3 INI text from an outside system completed with the catalogue
// values the issuing entity always fills the same way, and its date moved
// to the present when it is too old to stamp.
//
// Thread safety: a pure function over its arguments.
#pragma once

#include <string>

#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"

namespace kvx::process::inbox {

// The text with "TipoDeComprobante=ingreso" made "TipoDeComprobante=I" and
// "ResidenciaFiscal=MX" made "ResidenciaFiscal=MEX" (exact characters), its
// Fecha refreshed (ini33::RefreshFecha), LugarExpedicion always and the
// other defaults where it has none (ini33::FillHeaderKeys, and
// ini33::FillConceptKeys for each concept), written out again. kSatKeysError
// when Fecha is no date and time. Never raises.
std::string AutofillIni33(const std::string& ini33, const TSatKeyDefaults& defaults, TDateTime now);

}  // namespace kvx::process::inbox
