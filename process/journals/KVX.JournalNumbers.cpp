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
    db.Execute("INSERT INTO " + numbers_table + " ([Id],[Company],[GL_Journal]) VALUES (" + SQLLiteral(s.NewId10()) +
               "," + SQLLiteral(company) + ",1)");
    return 1;
  }
  const int64_t next = fields::Whole(numbers, "GL_Journal") + 1;
  db.Execute("UPDATE " + numbers_table + " SET [GL_Journal]=" + SQLLiteral(next) +
             " WHERE [Id]=" + SQLLiteral(fields::Text(numbers, "Id")));
  return next;
}

void OpenJournalBatch(const TStatements& db, const std::string& company, const std::string& batch_id,
                      const std::string& month, const std::string& year) {
  dac::TUniQuery batches("gl_batches");
  db.Select(batches, "SELECT [Id] FROM *database*.[gl_batches] WHERE [Company]=" + SQLLiteral(company) +
                         " AND [Id]=" + SQLLiteral(batch_id) + " FOR UPDATE");
  if (!batches.IsEmpty()) return;
  db.Execute(SQLInsertStatement("gl_batches", {{"Id", SQLLiteral(batch_id)},
                                               {"Company", SQLLiteral(company)},
                                               {"Month", SQLLiteral(month)},
                                               {"Year", SQLLiteral(year)},
                                               {"Description", SQLLiteral(batch_id)},
                                               {"Status", SQLLiteral(kNewBatchStatus)}}));
}

}  // namespace kvx::process::journals
