// The utilities queue's bank transactions: a header's lines applied to their
// accounts' numbering and running balance.
#include "addons/ekvo/addon_ekvo_processUtilities.h"

#include <vector>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"

namespace kvx::addons::ekvo {

namespace {

constexpr char kBankReference[] = "Taddon_ekvo_processUtilities ApplyBankTransactions";

struct TBankLine {
  std::string id, account;
  Currency deposit, withdrawal;
  bool applied = false;  // already at Applied: a header queued again
};

}  // namespace

std::string Taddon_ekvo_processUtilities::ApplyBankTransactions(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kBankReference, process::TAnswerForm::Plain);
  const std::string lines_table = "*database*.[" + std::string(table::kBankTransactionLines) + "]";
  return process::GuardRow(
      [&]() -> std::string {
        {
          dac::TUniQuery q;
          // Tells an unknown header apart from one without lines: the latter passes the loop below
          // zero times and answers "OK".
          db.Select(q, "SELECT [Id] FROM *database*.[" + std::string(table::kBankTransactions) +
                           "] WHERE [Id]=" + SQLLiteral(id));
          if (q.IsEmpty()) return "Error: No recs";
        }
        std::vector<TBankLine> lines;
        {
          dac::TUniQuery q;
          // The order by Id decides which of two lines of one account is numbered first. FOR
          // UPDATE locks the lines, so their Status cannot change between this read and the
          // updates below.
          db.Select(q, "SELECT [Id],[Bank_Account_Id],[Deposit],[WithDrawal],[Status] FROM " + lines_table +
                           " WHERE [Bank_Transaction_Id]=" + SQLLiteral(id) + " ORDER BY [Id] FOR UPDATE");
          // The lines are copied out and the query closed before the loop below starts to update
          // the same table.
          for (q.First(); !q.Eof(); q.Next())
            lines.push_back({process::fields::Text(q, "Id"), process::fields::Text(q, "Bank_Account_Id"),
                             process::fields::Amount(q, "Deposit"), process::fields::Amount(q, "WithDrawal"),
                             process::fields::Whole(q, "Status") == StatusValue(TBankLineStatus::Applied)});
        }
        // Taken once, so that all lines applied in this call carry the same DateTime.
        const std::string now = SQLDateTimeLiteral(process::LedgerNow(s));
        std::string skipped;
        for (const TBankLine& line : lines) {
          // A line applied before (its header queued again) is in its account's
          // balance already: it is never applied twice.
          if (line.applied) {
            skipped += (skipped.empty() ? "" : ", ") + line.id;
            continue;
          }
          // The account's current line: the applied one it replaces (a waiting
          // line carrying Record_Cancelled 0 is not one), looked up anew for
          // each line so two lines of one account follow each other.
          dac::TUniQuery q;
          // Must run before this line's own update: after it, both this line and the one it
          // replaces are Applied with Record_Cancelled 0, and the search would find two.
          db.Select(q, "SELECT [Id],[Line],[Ending_Balance] FROM " + lines_table + " WHERE [Bank_Account_Id]=" +
                           SQLLiteral(line.account) + " AND [Status]=" + SQLLiteral(TBankLineStatus::Applied) +
                           " AND [Record_Cancelled]=0 FOR UPDATE");
          // With two current lines there is no single balance to go on from. Lines of this header
          // updated earlier in the loop are not undone here: Execute_Bulk runs the call in an
          // inner unit of work and rolls that back on an answer that is not OK.
          if (q.RecordCount() > 1)
            return "Error: la cuenta " + line.account + " tiene " + std::to_string(q.RecordCount()) +
                   " renglones vigentes";
          // An account without a current line starts at number 1 with a beginning balance of 0.
          int64_t number = 1;
          Currency beginning;
          std::string previous;
          if (!q.IsEmpty()) {
            previous = process::fields::Text(q, "Id");
            number = process::fields::Whole(q, "Line") + 1;
            beginning = process::fields::Amount(q, "Ending_Balance");
          }
          // For example, if the account's current line is number 7 with an ending balance of
          // 500.00, a deposit of 100.00 and a withdrawal of 30.00 make this line number 8,
          // beginning at 500.00 and ending at 570.00.
          db.Execute(SQLUpdateStatement(table::kBankTransactionLines,
                                        {{"DateTime", now},
                                         {"Line", SQLLiteral(number)},
                                         {"Beginning_Balance", SQLLiteral(beginning)},
                                         {"Ending_Balance", SQLLiteral(beginning + line.deposit - line.withdrawal)},
                                         {"Status", SQLLiteral(TBankLineStatus::Applied)},
                                         {"Record_Cancelled", "0"}},
                                        "[Id]=" + SQLLiteral(line.id)));
          // Retires the replaced line, so the account is left with one current line again. The
          // next line of the same account relies on this, as its search refuses more than one.
          if (!previous.empty())
            db.Execute(SQLUpdateStatement(table::kBankTransactionLines, {{"Record_Cancelled", "1"}},
                                          "[Id]=" + SQLLiteral(previous)));
        }
        // Skipped lines do not stop the others: by now the remaining lines have been applied, and
        // the answer lists the skipped ids, separated by commas.
        if (!skipped.empty()) return std::string(kBankLinesAlreadyApplied) + skipped;
        return "OK";
      },
      process::TRowFailureText{"Error en el proceso: ", false});
}

}  // namespace kvx::addons::ekvo
