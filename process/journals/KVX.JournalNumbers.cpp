#include "process/journals/KVX.JournalNumbers.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"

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

}  // namespace kvx::process::journals
