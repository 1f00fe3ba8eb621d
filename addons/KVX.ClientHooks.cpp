/*
 * Fills five function slots in the step tables of four processes, so that those processes reach
 * client code without including it. Hooks that need a session are wrapped in captureless lambdas
 * that build the object and set the session before the call; the two pure text hooks are installed
 * as plain static functions.
 */
#include "addons/KVX.ClientHooks.h"

#include <string>

#include "addons/trenmor/addon_Trenmor_In1.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "addons/drovane/addon_drovane_reachcore.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "process/payments/processSatPayments.h"
#include "process/sales/processSalesInvoices.h"

namespace kvx::addons {

void InstallClientHooks() {
  auto& emission = process::emission::EmissionSteps();
  emission.DrovaneActualizaIn1 = [](TKVXUserSession& session, const std::string& company, const std::string& ini) {
    Taddon_drovane_reachcore hook;
    hook.SetKVXUserSession(&session);
    // The two emission hooks take their arguments in opposite order, this one the INI text first;
    // both are strings, so a swap would still compile.
    return hook.ActualizaIn1(ini, company);
  };
  emission.TrenmorIn1Execute = [](TKVXUserSession& session, const std::string& company, const std::string& ini) {
    Taddon_Trenmor_In1 hook;
    hook.SetKVXUserSession(&session);
    return hook.Execute(company, ini);
  };
  process::sales::SalesInvoicesSteps().ActualizaDatosCorreoSI = &Taddon_Pembrix_processUtilities::ActualizaDatosCorreoSI;
  process::inbox::InboxSteps().ActualizaExtras = &Taddon_Pembrix_processUtilities::ActualizaExtras;
  process::payments::SatPaymentsSteps().ActualizaDatosCorreoPA = [](TKVXUserSession& session, const std::string& ini,
                                                                     const std::string& company) {
    Taddon_Pembrix_processUtilities hook;
    hook.SetKVXUserSession(&session);
    return hook.ActualizaDatosCorreoPA(ini, company);
  };
}

}  // namespace kvx::addons
