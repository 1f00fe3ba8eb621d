#include "process/KVX.EntityHeartbeat.h"

#include <string>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"

namespace kvx::process {

void EntityHeartbeat(TKVXUserSession& s, std::string_view reference) {
  dac::TUniQuery q;
  const std::string answer = s.ExecuteQuery(&q,
                                            "UPDATE *globaldatabase*.[entities] SET [ProcessServer_LastDateTime]=" +
                                                SQLDateTimeLiteral(s.Now()) + " WHERE [Id]=" + SQLLiteral(s.EntityId()),
                                            std::string(reference));
  if (!IsOk(answer)) eventlog::Log(std::string(reference) + ": heartbeat not written: " + answer, "Err");
}

}  // namespace kvx::process
