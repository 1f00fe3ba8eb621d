// TProcessExecuteReports: the host of one queued report, run by a report
// thread of the process dealer. It starts a session of its own from the
// configuration folder ConfigDirectory like every host
// (process/KVX.HostSession.h: "server.ini", "db.ini", the global
// parameters), logs into the entity, has TProcessReport produce the request
// and closes the global `reports` row: Status 70 when the report was
// produced, 9 when not, with Last_Status "" (the reason is in the entity's
// `process` row); an exception while producing gives 9 and
// "Error: 001 TProcessExecuteReports.ExecuteReport, " + class + ", " +
// message.
//
// The report runs outside any transaction; the request's outcome and the
// global row's are then one unit of work on the session's link: they land
// together or not at all. When a statement of
// the run fails (the outcome's included), nothing of it stays and both rows
// end at 9 with that text (the request only while still queued). A request
// that ended already is not produced again: the global row takes its
// outcome. A refused login ends both the same way, the request when its
// database can be read. A lost link is raised (dac::EDBConnectionError) with both rows
// as they were, for the report thread to hand the claim back to the queue.
//
// Start-up failures: "EntityDatabase, EntityId, ReportId" raises when one of
// the three is empty; a database that cannot be reached raises
// dac::EDBConnectionError with "DB Connect: " and the database layer's
// reason (also logged under "TProcessExecuteReports"; the report thread logs
// it with the report and hands the claim back to the queue), touching no
// row. A failed statement of the start-up on a link that stands (the global
// `config` row, the global row's look-up) ends both rows at 9 with the host's
// text, as a failure of the run does; the global row is then found by its
// request's id. A global row that does not exist raises (there is nothing to
// write the outcome into).
//
// Thread safety: one host per report thread; it owns its controller, session
// and connection; not safe from several threads.
#pragma once

#include <string>

#include "base/KVX.Clock.h"
#include "process/KVX.HostSession.h"

namespace kvx {
class TKVXUserSession;
}  // namespace kvx

namespace kvx::process::reports {

class TProcessExecuteReports {
 public:
  // Every "now" of the report reads `clock` (the dealer's; it must outlive
  // the host).
  explicit TProcessExecuteReports(TKVXClock& clock = SystemClock());
  ~TProcessExecuteReports();
  TProcessExecuteReports(const TProcessExecuteReports&) = delete;
  TProcessExecuteReports& operator=(const TProcessExecuteReports&) = delete;

  std::string EntityDB;  // the entity's database name
  std::string EntityId;
  std::string ReportId;  // the entity's `process` row id
  // The folder of "server.ini" and "db.ini", ending in "/": the executable's
  // folder unless set.
  std::string ConfigDirectory;

  void ExecuteReport();

  TKVXUserSession& Session() { return host_.Session(); }

 private:
  void Start();

  TKVXHostSession host_;
  bool started_ = false;
};

// The folder of the running program, ending in "/".
std::string ExecutableDirectory();

}  // namespace kvx::process::reports
