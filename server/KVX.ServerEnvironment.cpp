#include "server/KVX.ServerEnvironment.h"

namespace kvx::server {

// The queued-report host is not part of this program yet; when it is, this
// answers the function that runs it.
TReportHostFn InstalledReportHost() { return {}; }

}  // namespace kvx::server
