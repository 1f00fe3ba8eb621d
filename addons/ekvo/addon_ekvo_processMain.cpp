#include "addons/ekvo/addon_ekvo_processMain.h"

#include <exception>

#include "addons/ekvo/addon_ekvo_Clasifica_Cfdis_Vartel.h"
#include "addons/ekvo/addon_ekvo_processCFDIs.h"
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "base/KVX.UserSession.h"
#include "process/KVX.EventLog.h"

namespace kvx::addons::ekvo {

namespace {

// Switch names are fixed texts of the entity's parameters. The journals
// have no switch of their own: they follow the utilities, whose switch is
// read again after the utilities ran.
constexpr TEkvoStep kSteps[] = {
    {"processUtilities", "Taddon_ekvo_processUtilities", RunEkvoStep<Taddon_ekvo_processUtilities>},
    {"processUtilities", "TprocessEKVOCreatePolizas_OP_CC", RunEkvoStep<TprocessEKVOCreatePolizas_OP_CC>},
    {"processCFDIs_OP", "TprocessEKVOCreateOP_CFDIs", RunEkvoStep<TprocessEKVOCreateOP_CFDIs>},
    {kClassifyLinesCommand, "Taddon_ekvo_ClasificaCfdisVartel", RunEkvoStep<Taddon_ekvo_ClasificaCfdisVartel>},
};

}  // namespace

std::span<const TEkvoStep> EkvoSteps() { return kSteps; }

std::string Taddon_ekvo_processMain::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  for (const TEkvoStep& step : steps_) {
    if (s.ParametersDatabaseRead(kSettingsSection, step.key, "off") != "on") continue;
    try {
      step.run(s);
    } catch (const std::exception& e) {
      // In the worker's form: the entity, the step's class, the message.
      eventlog::Write(eventlog::TLogLevel::Error,
                      "Taddon_ekvo_processMain " + s.EntityId() + " " + std::string(step.className) + ": " + e.what());
    }
  }
  return {};
}

}  // namespace kvx::addons::ekvo
