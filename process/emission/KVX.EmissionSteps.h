// The steps of other subsystems that the emission process runs for a row:
// the client INI hooks (client add-ons), the payment-supplement labels, the
// printed representation and the related-CFDI block of the mail (printing),
// the addenda, and the tax detail of a stamped CFDI (CFDI contents).
//
// process/ depends on none of those subsystems. The unit that builds a step
// installs its function here, once, when the program starts and before any
// entity worker runs (the program's entry calls the installers; a test
// installs what it needs). A step whose function is empty is skipped, and the
// emission says so in the row's `Last_Status_Info` ("… no disponible"), so
// nothing reads as done that did not run.
//
// Thread safety: installed before the workers start and only read after
// that; the functions themselves are called from every entity worker at
// once, so they keep no state between calls.
#pragma once

#include <functional>
#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::emission {

struct TEmissionSteps {
  // Client INI hooks: the changed INI text, given the worker's session, the
  // row's company and the INI text. Which entities they serve is a setting
  // (process.Cfdi.Emission.h).
  std::function<std::string(TKVXUserSession&, const std::string& company, const std::string& ini)>
      DrovaneActualizaIn1;
  std::function<std::string(TKVXUserSession&, const std::string& company, const std::string& ini)>
      TrenmorIn1Execute;
  // The INI text with the payment complement's labels put right.
  std::function<std::string(const std::string& ini)> FixPaymentSupplementLabels;
  // The stamped XML with the addenda the INI text asks for (the INI text with
  // its "**CR**" marks and repeated keys), given the worker's session.
  std::function<std::string(TKVXUserSession&, const std::string& xml, const std::string& ini)> AddendasFromIni;
  // Prints the document beside `base` (base + ".xls", base + ".pdf"):
  // "OK", or the reason, which the emission notes in the row's
  // `Last_Status_Info`. A failure leaves no PDF.
  std::function<std::string(TKVXUserSession&, const std::string& base, const std::string& xml,
                            const std::string& ini, const std::string& row_id)>
      CreateCFDIPDFXLS_File;
  // The related-CFDI block of a delivery mail's body, given the worker's
  // session (the block names the stored series and numbers).
  std::function<std::string(TKVXUserSession&, const std::string& xml)> CfdiGetRelacionados;
  // Writes the tax detail of the stamped row `row_id`; the answer is not
  // read.
  std::function<std::string(TKVXUserSession&, const std::string& row_id)> CFDIs_Update_Taxes_33;
};

// The program's one set of installed steps (empty until installed).
TEmissionSteps& EmissionSteps();

}  // namespace kvx::process::emission
