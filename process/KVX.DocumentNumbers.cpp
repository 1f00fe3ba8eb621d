#include "process/KVX.DocumentNumbers.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"

namespace kvx::process {

namespace {

// The one statement that writes the row: the company's row inserted, its
// `column` (none: no counter) at `inserted`, or, when the company has its
// row, `column` set to `updated`, an expression over the row's own value.
// Either way the row stays locked to the end of the caller's transaction.
void Upsert(const TStatements& db, const std::string& company, std::string_view column, const std::string& inserted,
            const std::string& updated) {
  TSQLColumns row = {{"Id", SQLLiteral(db.Session().NewId10())}, {"Company", SQLLiteral(company)}};
  if (!column.empty()) row.emplace_back(column, inserted);
  const std::string target = column.empty() ? "[Company]" : "[" + std::string(column) + "]";
  db.Execute(SQLInsertStatement("next_numbers", row) + " ON DUPLICATE KEY UPDATE " + target + "=" +
             (column.empty() ? target : updated));
}

}  // namespace

int64_t NextDocumentNumber(const TStatements& db, const std::string& company, TDocumentCounter counter, int64_t count) {
  if (count < 1) throw EKVXError("NextDocumentNumber: count " + std::to_string(count));
  const std::string column = "[" + std::string(counter.Column()) + "]";
  const std::string block = SQLLiteral(count);
  Upsert(db, company, counter.Column(), "LAST_INSERT_ID(" + block + ")",
         "LAST_INSERT_ID(COALESCE(" + column + ",0)+" + block + ")");
  dac::TUniQuery q;
  db.Select(q, "SELECT LAST_INSERT_ID() AS [Last]");
  return fields::Whole(q, "Last") - count + 1;
}

void FollowDocumentNumber(const TStatements& db, const std::string& company, TDocumentCounter counter, int64_t number) {
  const std::string column = "[" + std::string(counter.Column()) + "]";
  Upsert(db, company, counter.Column(), SQLLiteral(number),
         "GREATEST(COALESCE(" + column + ",0)," + SQLLiteral(number) + ")");
}

void LockDocumentNumbers(const TStatements& db, const std::string& company) { Upsert(db, company, {}, "", ""); }

}  // namespace kvx::process
