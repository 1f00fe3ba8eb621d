// The company's journal counter: `gr_next_numbers.GL_Journal` holds the
// last journal number given, shared by every journal type of the company;
// and the month's batch (`gl_batches`) a journal is written into.
//
// Thread safety: through one session, on its thread.
#pragma once

#include <cstdint>
#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TStatements;
}

namespace kvx::process::journals {

// The next journal number of company `company`: its counter row read under
// its lock (FOR UPDATE) and raised by one, or made with 1 when the company
// has none (its Id a new id of `session`). Works in the caller's
// transaction, which keeps the lock until it ends, so two writers never take
// the same number. `numbers_table` names the table as the caller's
// statements do ("*database*.[gr_next_numbers]", or another database's).
// Raises as `db` does when a statement fails.
int64_t NextJournalNumber(TKVXUserSession& session, const TStatements& db, const std::string& numbers_table,
                          const std::string& company);

// Batch `batch_id` of company `company` (month "MM" and year "YYYY" as
// texts): found under its lock, or made at kNewBatchStatus with the id as
// its description. Works in the caller's transaction; raises as `db` does
// when a statement fails.
void OpenJournalBatch(const TStatements& db, const std::string& company, const std::string& batch_id,
                      const std::string& month, const std::string& year);

}  // namespace kvx::process::journals
