/*
 * Gives out journal numbers and finds or makes batches, in both cases selecting the row with FOR
 * UPDATE and inserting it when the select comes back empty. Neither function begins or ends a
 * transaction, so a caller's rollback takes back the raised counter and a new batch alike. Table
 * names go into the SQL text as the caller wrote them.
 */
#include "process/journals/KVX.JournalNumbers.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::process::journals {

int64_t NextJournalNumber(TKVXUserSession& s, const TStatements& db, const std::string& numbers_table,
                          const std::string& company) {
  dac::TUniQuery numbers("gr_next_numbers");
  db.Select(numbers, "SELECT [Id],[GL_Journal] FROM " + numbers_table + " WHERE [Company]=" + SQLLiteral(company) +
                         " FOR UPDATE");
  if (numbers.IsEmpty()) {
    // The new row already holds 1, the number answered here, so the next call reads 1, stores 2
    // and answers 2.
    db.Execute("INSERT INTO " + numbers_table + " ([Id],[Company],[GL_Journal]) VALUES (" + SQLLiteral(s.NewId10()) +
               "," + SQLLiteral(company) + ",1)");
    return 1;
  }
  const int64_t next = fields::Whole(numbers, "GL_Journal") + 1;
  db.Execute("UPDATE " + numbers_table + " SET [GL_Journal]=" + SQLLiteral(next) +
             " WHERE [Id]=" + SQLLiteral(fields::Text(numbers, "Id")));
  return next;
}

TJournalBatch OpenJournalBatch(const TStatements& db, const std::string& batches_table, const std::string& company,
                               const std::string& batch_id, const TNewJournalBatch& made) {
  dac::TUniQuery batches("gl_batches");
  db.Select(batches, "SELECT [Id],[Description] FROM " + batches_table + " WHERE [Company]=" + SQLLiteral(company) +
                         " AND [Id]=" + SQLLiteral(batch_id) + " LIMIT 1 FOR UPDATE");
  // A batch already there is taken as it stands: nothing in `made` is compared with it or written
  // to it, whatever its status.
  if (!batches.IsEmpty()) return {fields::Text(batches, "Id"), fields::Text(batches, "Description")};
  TJournalBatch batch{batch_id, made.description.empty() ? batch_id : made.description};
  TSQLColumns columns = {{"Id", SQLLiteral(batch.id)},
                         {"Company", SQLLiteral(company)},
                         {"Month", SQLLiteral(made.month)},
                         {"Year", SQLLiteral(made.year)},
                         {"Description", SQLLiteral(batch.description)},
                         {"Status", SQLLiteral(made.status)}};
  columns.insert(columns.end(), made.more.begin(), made.more.end());
  // The statement names the entity database's table; the caller's may be
  // another database's.
  constexpr std::string_view kEntityTable = "INSERT INTO *database*.[gl_batches]";
  // The cut is by length, so the text of SQLInsertStatement must begin with exactly kEntityTable;
  // the rest, from the column list on, follows `batches_table`.
  db.Execute("INSERT INTO " + batches_table + SQLInsertStatement("gl_batches", columns).substr(kEntityTable.size()));
  return batch;
}

}  // namespace kvx::process::journals
