#include "base/KVX.LostLink.h"

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniConnection.h"

namespace kvx {

void RaiseIfLinkLost(TKVXDatabase0& db, const std::string& answer) {
  // The connection closes itself when a statement meets a broken link; a
  // statement the server refused leaves it open.
  const dac::TUniConnection* link = db.DBConnection();
  if (!IsOk(answer) && link && !link->Connected()) throw dac::EDBConnectionError(answer);
}

}  // namespace kvx
