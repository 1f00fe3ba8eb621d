// UTC offsets of named IANA time zones, read from the system's compiled zone
// files (/usr/share/zoneinfo, TZif versions 1 to 4) without touching the
// process's own time zone: conversions in one thread never change what
// another thread's local time is.
//
// Thread safety: safe from any thread; each zone file is read once and kept.
#pragma once

#include <string>

namespace kvx {

// The offset from UTC, in seconds east of Greenwich (-21600 for 06:00 behind
// UTC), that the zone applies at the given moment (seconds since 1970-01-01
// UTC). Moments after the file's last transition follow the rule the file
// ends with. Raises std::invalid_argument for a name that is not a zone
// (empty, climbing with "..", absolute, or no readable zone file) and
// kvx::EKVXError for a damaged zone file.
long UtcOffsetInZone(long long unix_seconds, const std::string& zone);

}  // namespace kvx
