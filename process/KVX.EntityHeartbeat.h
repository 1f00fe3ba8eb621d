// The entity's heartbeat during a long production: the entity's row of the
// global `entities` table gets `ProcessServer_LastDateTime` = the session's
// now, so the entity shows as recently served while one request runs for
// minutes (the CFDI zip export, the e-accounting journals files).
//
// Thread safety: a call of the session's thread; no state of its own.
#pragma once

#include <string_view>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

// One UPDATE of the session's entity row on the session's link (inside the
// caller's unit of work, when it holds one), tagged `reference`. A failed
// statement is logged under `reference` and the work goes on: the heartbeat
// never ends a production. A lost link is raised (dac::EDBConnectionError),
// as the statement runner raises it: no statement after it could run.
void EntityHeartbeat(TKVXUserSession& s, std::string_view reference);

}  // namespace kvx::process
