// The ledger's "now": the dates the journals carry (a reversal's date, a
// posting date filled in, the last edit) are the local time of the zone in
// "server.ini" [ZelkorZureZaz] TimeZone (Mexican local time by default),
// whatever the zone of the host the server runs on.
//
// Thread safety: reads the session's clock and the settings file; safe from
// the session's thread.
#pragma once

#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

// The session's clock (TKVXUserSession::Now) read in the ledger's zone; an
// unknown zone name gives the default zone.
TDateTime LedgerNow(TKVXUserSession& session);

}  // namespace kvx::process
