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
  std::optional<std::string> answer;
  {
    TUnitOfWork unit(session, frame.savepoint);
    const std::optional<TRequest> request = TRequest::LockSelected(db, id, selection);
    if (!request) return std::nullopt;
    bool raised = true;
    {
      TUnitOfWork nested(session, frame.savepoint + "_work");
      const std::string failure = GuardRow(
          [&] {
            answer = work(*request);
            nested.Commit();
            raised = false;
            return std::string();
          },
          frame.failure);
      if (raised) {
        nested.Rollback();
        answer = failure;
      }
    }
    const bool failed = raised || (answer && StatusForAnswer(*answer) != TProcessStatus::Done);
    if (!failed || frame.landing == TOutcomeLanding::WithTheWork) {
      if (answer) request->Finish(db, *answer, frame.fields);
      unit.Commit();
      return answer ? answer : std::string();
    }
    unit.Rollback();
  }
  // Alone after the rollback: nothing of the work stays, the outcome does.
  TUnitOfWork unit(session, frame.savepoint + "_failure");
  if (const std::optional<TRequest> request = TRequest::LockSelected(db, id, selection)) {
    if (answer) request->Finish(db, *answer, frame.fields);
    unit.Commit();
  }
  return answer ? answer : std::string();
}

std::string RunRequests(TKVXUserSession& session, const TStatements& db, const TRequestSelection& selection,
                        const TRequestFrame& frame, const TRequestWork& work) {
  std::string failed;
  for (const std::string& id : TRequest::Selected(db, selection)) {
    const std::optional<std::string> answer = RunRequest(session, db, id, selection, frame, work);
    if (answer && !answer->empty() && !IsOk(*answer)) failed += "|" + *answer;
  }
  return failed.empty() ? "OK" : failed;
}

}  // namespace kvx::process
