#include "process/cfdis/processPurchasesSalesIniCreate.h"

#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Status.Process.h"
#include "process/cfdis/processInboxDrop.h"

namespace kvx::process::cfdis {

std::string TprocessPurchasesSalesIniCreate::Execute_Bulk() {
  for (const std::string& id : QueuedProcessIds(*FKVXUserSession, queue::kPSCreate, kRowsPerRun,
                                                "TprocessPurchasesSalesIniCreate Execute_Bulk"))
    MovePSInboxIni(id);
  return "";
}

std::string TprocessPurchasesSalesIniCreate::MovePSInboxIni(const std::string& vid) {
  TInboxDrop how;
  how.reference = "TprocessPurchasesSalesIniCreate MovePSInboxIni";
  how.folder = "CreatePurchasesSales";
  how.accepted = {".IN1"};
  how.refused = {".INI"};
  how.not_an_archive = "Error: No se puede abrir el archivo ZIP";
  how.empty_is_invalid = false;
  return DropInboxArchive(*FKVXUserSession, vid, how);
}

}  // namespace kvx::process::cfdis
