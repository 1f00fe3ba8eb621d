#include "addons/KVX.ClientHooks.h"

#include <string>

#include "addons/addon_Trenmor_In1.h"
#include "process/emission/KVX.EmissionSteps.h"

namespace kvx::addons {

void InstallClientHooks() {
  auto& emission = process::emission::EmissionSteps();
  emission.TrenmorIn1Execute = [](TKVXUserSession& session, const std::string& company, const std::string& ini) {
    Taddon_Trenmor_In1 hook;
    hook.SetKVXUserSession(&session);
    return hook.Execute(company, ini);
  };
}

}  // namespace kvx::addons
