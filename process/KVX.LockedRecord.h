// The locked-record frame: one record's status step as one unit of work
// (process/KVX.UnitOfWork.h), as the document processes run theirs. The
// record is read under its lock, the step works on it; a step that ends in
// success is committed, one that fails is rolled back whole and its reason
// written on its own (Status 9, Last_Status), so nothing of a failed step
// stays. The failure's status is the caller's (the frame knows no
// table's codes).
//
// Thread safety: on the session's thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dac {
class TUniQuery;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

struct TLockedRecordFrame {
  const char* table;          // the records' table
  const char* savepoint;      // the unit of work's name (a plain name)
  std::string reference;      // the process's name in the event log
  std::string name;           // the reference the statements carry
  const char* noun;           // "document", "record": in the event log
  bool exchange_of_one;       // the failure also stores a Currency_Exchange of 0 or Null as 1
  int failed_status;          // the Status a failure stores (the table's own code, StatusValue)
};

// Reads row `id` of the frame's table FOR UPDATE through the statement
// runner and hands it to `step` (a row that is not there: nothing happens).
// The step answers nullopt to commit what it wrote (it may have written
// nothing), or the failure's reason, which rolls everything back and is then
// written with the frame's `failed_status`. Any other database failure of
// the frame, or one the step raises as kvx::EKVXError, leaves the record as
// it was and is logged. A lost link (dac::EDBConnectionError) is raised on:
// the pass ends and the record waits for the next one.
void RunLockedRecord(TKVXUserSession& session, const TLockedRecordFrame& frame, const std::string& id,
                     const std::function<std::optional<std::string>(dac::TUniQuery& record)>& step);

}  // namespace kvx::process
