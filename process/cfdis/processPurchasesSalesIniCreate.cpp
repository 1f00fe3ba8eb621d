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
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery q;
  RaiseUnlessOk(s.OpenDataset(&q,
                              "SELECT [Id] FROM *database*.[process] WHERE [Process_Type]=" +
                                  SQLLiteral(queue::kPSCreate) + " AND [Status]=" +
                                  SQLLiteral(TProcessStatus::Queued) + " ORDER BY [Id] LIMIT " +
                                  std::to_string(kRowsPerRun),
                              "", "", "TprocessPurchasesSalesIniCreate Execute_Bulk"));
  std::vector<std::string> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(fields::Text(q, "Id"));
  for (const std::string& id : ids) MovePSInboxIni(id);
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
