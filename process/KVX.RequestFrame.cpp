/*
 * Each row gets two units of work: the outer spans lock, work and outcome, the inner the work
 * alone, so failed work can be undone and its answer still stored.
 */
#include "process/KVX.RequestFrame.h"

#include "base/KVX.Answer.h"
#include "base/KVX.UserSession.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process {

std::optional<std::string> RunRequest(TKVXUserSession& session, const TStatements& db, std::string_view id,
                                      const TRequestSelection& selection, const TRequestFrame& frame,
                                      const TRequestWork& work) {
  TUnitOfWork unit(session, frame.savepoint);
  const std::optional<TRequest> request = TRequest::LockSelected(db, id, selection);
  if (!request) return std::nullopt;
  std::optional<std::string> answer;
  {
    TUnitOfWork nested(session, frame.savepoint + "_work");
    // GuardRow returns a string either way, so this flag, cleared only after the work has
    // returned, tells a raise from an answer.
    bool raised = true;
    const std::string failure = GuardRow(
        [&] {
          answer = work(*request);
          raised = false;
          return std::string();
        },
        frame.failure);
    if (raised) answer = failure;
    // Work that returned nullopt is committed under either landing, since it may have written the
    // outcome itself.
    const bool undone = raised || (frame.landing == TOutcomeLanding::AloneAfterRollback && answer &&
                                   StatusForAnswer(*answer) != TProcessStatus::Done);
    if (undone) {
      nested.Rollback();
    } else {
      nested.Commit();
    }
  }
  if (answer) request->Finish(db, *answer, frame.fields);
  unit.Commit();
  return answer ? answer : std::string();
}

std::string RunRequests(TKVXUserSession& session, const TStatements& db, const TRequestSelection& selection,
                        const TRequestFrame& frame, const TRequestWork& work) {
  std::string failed;
  for (const std::string& id : TRequest::Selected(db, selection)) {
    const std::optional<std::string> answer = RunRequest(session, db, id, selection, frame, work);
    // Answers "Error: a", "OK", "Error: b" give "|Error: a|Error: b"; a skipped row (nullopt) or
    // "" counts as no failure.
    if (answer && !answer->empty() && !IsOk(*answer)) failed += "|" + *answer;
  }
  return failed.empty() ? "OK" : failed;
}

}  // namespace kvx::process
