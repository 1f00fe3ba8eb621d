// The company's journal counter: `gr_next_numbers.GL_Journal` holds the
// last journal number given, shared by every journal type of the company;
// and the batch (`gl_batches`) a journal is written into. Every writer of
// journals takes its batch and its number here.
//
// Thread safety: through one session, on its thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "process/journals/KVX.Status.Journals.h"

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

// How a missing batch is made: its period, its description (empty: the
// batch's id), its status, and any further columns of the row (values
// already literals, e.g. the year-end batch's `Batch` 0).
struct TNewJournalBatch {
  std::string month;  // "MM"; "00" and "13" for the year's opening and closing
  std::string year;   // "YYYY"
  std::string description{};
  TJournalStatus status = kNewBatchStatus;
  TSQLColumns more{};
};

// The batch a journal joins: its id and description as stored.
struct TJournalBatch {
  std::string id;
  std::string description;
};

// Batch `batch_id` of company `company`: found under its lock (FOR UPDATE),
// or made as `made` says. Answers the stored id and description of the batch
// found, or those of the row made. Works in the caller's transaction, which
// keeps the lock until it ends. `batches_table` names the table as the
// caller's statements do ("*database*.[gl_batches]", or another database's).
// Raises as `db` does when a statement fails.
TJournalBatch OpenJournalBatch(const TStatements& db, const std::string& batches_table, const std::string& company,
                               const std::string& batch_id, const TNewJournalBatch& made);

}  // namespace kvx::process::journals
