#include "addons/KVX.ClientHooks.h"

#include <string>

#include "addons/addon_Trenmor_In1.h"
#include "addons/addon_drovane_reachcore.h"
#include "process/emission/KVX.EmissionSteps.h"

namespace kvx::addons {

void InstallClientHooks() {
  auto& emission = process::emission::EmissionSteps();
  emission.DrovaneActualizaIn1 = [](TKVXUserSession& session, const std::string& company, const std::string& ini) {
    Taddon_drovane_reachcore hook;
    hook.SetKVXUserSession(&session);
    return hook.ActualizaIn1(ini, company);
  };
  emission.TrenmorIn1Execute = [](TKVXUserSession& session, const std::string& company, const std::string& ini) {
    Taddon_Trenmor_In1 hook;
    hook.SetKVXUserSession(&session);
    return hook.Execute(company, ini);
  };
}

}  // namespace kvx::addons
