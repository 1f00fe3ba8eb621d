// The frame around a queued request, written once: a queue is a selection
// (process/KVX.Request.h, `TRequestSelection`), a frame description and a
// work function. A whole queue:
//
//   const TRequestSelection rows{std::string(queue::kTrsyBalv01)};
//   const TRequestFrame frame{"trsy_balance"};
//   return RunRequests(session, db, rows, frame,
//                      [&](const TRequest& r) { return Balance(r.Company(), r.Text(0)); });
//
// RunRequest works one row:
//   1. the row's unit of work (process/KVX.UnitOfWork.h) is opened;
//   2. the row is read under its lock while it still meets the selection
//      (gone, or no longer at one of its statuses: skipped, nothing written);
//   3. the work runs in a nested unit, guarded (process/KVX.RowGuard.h): a
//      work that raised is rolled back to the nested unit and answered with
//      the frame's failure text; a lost link (dac::EDBConnectionError) is
//      raised on and the row stays as it was, for the next pass;
//   4. the outcome is written by Finish, with the fields the frame names,
//      and the unit committed. A work that caught a lost link and answered
//      it leaves no outcome either: the link connects again only once the
//      row's unit has ended, so Finish raises the lost link and the row
//      stays as it was.
// With `TOutcomeLanding::AloneAfterRollback` a failed row (its work raised,
// or answered a failure) leaves nothing of its work: the nested unit is
// rolled back and the outcome alone is written, the row still under its
// lock.
//
// The work answers the row's answer, which Finish writes, or nullopt when it
// wrote the row's outcome itself (Finish, Touch, Step) or leaves the row
// standing for a later pass.
//
// Thread safety: on the session's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

class TStatements;

// Where a failed row's outcome lands.
enum class TOutcomeLanding {
  // In the row's unit, with what the work left (a work that raised has left
  // nothing: its nested unit is rolled back).
  WithTheWork,
  // Alone: the work of a row that raised or answered a failure is rolled
  // back; its outcome is written and committed on its own.
  AloneAfterRollback,
};

// How the frame works a row. Defaults: every outcome field, the kit's
// failure text ("Error: " + class + message), the outcome with the work.
struct TRequestFrame {
  std::string savepoint;  // the row's unit of work (a plain name)
  TFinishFields fields = TFinishFields::All;
  TRowFailureText failure = {};
  TOutcomeLanding landing = TOutcomeLanding::WithTheWork;
};

// A row's work; see above for what it answers.
using TRequestWork = std::function<std::optional<std::string>(const TRequest& request)>;

// Works row `id` as above. Answers nullopt when the row was not taken (gone,
// or no longer in `selection`), the answer Finish wrote, or "" when the work
// wrote the outcome itself. Raises a lost link, and a failure of the frame's
// own statements (the lock, Finish, the commit) with the row left as it was
// (its work rolled back with it).
std::optional<std::string> RunRequest(TKVXUserSession& session, const TStatements& db, std::string_view id,
                                      const TRequestSelection& selection, const TRequestFrame& frame,
                                      const TRequestWork& work);

// Works every row `selection` names, oldest first, each through RunRequest.
// Answers "OK" when no row failed, else the failed rows' answers, each after
// a "|". Raises as RunRequest does (the rows after it wait for the next
// pass).
std::string RunRequests(TKVXUserSession& session, const TStatements& db, const TRequestSelection& selection,
                        const TRequestFrame& frame, const TRequestWork& work);

}  // namespace kvx::process
