// What the window hands down to the dealer, and the dealer to its worker
// threads: where the configuration files are, the clock of every "now" and
// every pause, the tables of processes and add-ons the entity workers run,
// and the report host that works queued reports. The program uses the
// defaults; a test replaces the clock, the tables or the report host.
//
// Thread safety: an environment is copied into each thread and only read;
// what it points to (the clock) must be safe from several threads.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "addons/KVX.AddonRegistry.h"
#include "base/KVX.Clock.h"
#include "process/KVX.ProcessRegistry.h"

namespace kvx::server {

// Produces one queued report on the calling (report) thread: the entity's
// database name and id and the id of the entity's `process` row. It writes
// the report's final status itself; an exception it raises is logged by the
// report thread.
using TReportHostFn = std::function<void(const std::string& entityDatabase,
                                         const std::string& entityId,
                                         const std::string& reportId)>;

// The report host of this program: each call produces the report in a
// session of its own, started from the "server.ini" and "db.ini" of
// configDirectory ("" for the executable's folder), reading `clock` (which
// must outlive every call). An empty host (tests) makes the dealer deal no
// queued report.
TReportHostFn InstalledReportHost(const std::string& configDirectory = "", TKVXClock& clock = SystemClock());

struct TServerEnvironment {
  // The folder of "server.ini" and "db.ini" (the executable's folder),
  // ending in "/".
  std::string configDirectory;
  // Every "now" and every pause of the window, the dealer, its threads and
  // the processes they run (base/KVX.Clock.h). Must outlive every window,
  // dealer and thread that uses it.
  TKVXClock* clock = &SystemClock();
  std::span<const process::TProcessTableRow> processes = process::ProcessTable();
  std::span<const addons::TAddonTableRow> addons = addons::AddonTable();
  TReportHostFn reportHost = InstalledReportHost();
};

}  // namespace kvx::server
