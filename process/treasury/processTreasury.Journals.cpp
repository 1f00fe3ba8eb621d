// TProcessTreasury, the journals of marked statement lines: commissions,
// interest income and investment withdrawals of one bank account and date
// range, each kind posted by its own script.
//
// The journal and the marks of its lines commit together: a failure between
// them would leave a posted journal whose lines still wait for it, and the
// next request would post them twice. The days are read as dates and written
// as literals, never pasted as the user typed them.
#include <exception>
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/journals/processGLCreateJournals.h"
#include "process/treasury/KVX.Status.Treasury.h"
#include "process/treasury/KVX.TreasuryText.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::treasury {

using fields::Text;

struct TProcessTreasury::TStatementJournal {
  const char* script;  // journals_config.Type_Code
  TBankStatementStatus lines;
  bool account_required;
  const char* missing;  // the answer when a required parameter is blank
  const char* reference;
};

namespace {

constexpr char kMissingAll[] = "Error: Faltan parámetros (Cuenta, Rango de fechas)";
constexpr char kMissingDays[] = "Error: Faltan parámetros (Rango de fechas)";
constexpr char kReferenceUpload[] = "TProcessTreasury Treasury_Statement_Upload";
constexpr char kReferenceWithdrawal[] = "TProcessTreasury Treasury_GL_Investment_WithDrawal";

}  // namespace

std::string TProcessTreasury::Treasury_GL_Commissions(const std::string& Process_Id) {
  static const TStatementJournal kind{"TreasuryCommissions", TBankStatementStatus::Commission, true, kMissingAll,
                                      kReferenceUpload};
  return StatementJournal(Process_Id, kind);
}

std::string TProcessTreasury::Treasury_GL_Interest_Income(const std::string& Process_Id) {
  static const TStatementJournal kind{"TreasuryInterestIncome", TBankStatementStatus::InterestIncome, false,
                                      kMissingDays, kReferenceUpload};
  return StatementJournal(Process_Id, kind);
}

std::string TProcessTreasury::Treasury_GL_Investment_WithDrawal(const std::string& Process_Id) {
  static const TStatementJournal kind{"TreasuryInvestmentWithDrawal", TBankStatementStatus::InvestmentWithdrawal,
                                      false, kMissingDays, kReferenceWithdrawal};
  return StatementJournal(Process_Id, kind);
}

std::string TProcessTreasury::StatementJournal(const std::string& Process_Id, const TStatementJournal& kind) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kind.reference, TAnswerForm::Plain);
  const auto work = [&]() -> std::string {
    return InTransaction([&]() -> std::string {
      const std::optional<TRequest> request = TRequest::Read(db, Process_Id);
      // A row that is gone reads as one without parameters.
      const std::string company = request ? request->Company() : std::string();
      const std::string number = request ? Trim(request->Text(1)) : std::string();
      const std::string first = request ? Trim(request->Text(2)) : std::string();
      const std::string last = request ? Trim(request->Text(3)) : std::string();
      if (first.empty() || last.empty() || (kind.account_required && number.empty())) {
        // This outcome has never carried a delivery time.
        if (request) request->Finish(db, kind.missing, TFinishFields::WithoutDeliveryTime);
        return kind.missing;
      }
      const auto first_day = ReadRequestDay(first, kRequestDayForms), last_day = ReadRequestDay(last, kRequestDayForms);
      if (!first_day) return "Error: Fecha inválida " + first;
      if (!last_day) return "Error: Fecha inválida " + last;
      // From the first day's start to the end of the last day.
      const std::string filter = " AND tbs.DateTime>=" + SQLDateLiteral(*first_day) +
                                 " AND DATE(tbs.DateTime)<=" + SQLDateLiteral(*last_day);

      dac::TUniQuery account, bank, script;
      db.Select(account, "SELECT * FROM *database*.[treasury_our_account] WHERE [Account_Number]=" + SQLLiteral(number) +
                        " AND [Company]=" + SQLLiteral(company));
      if (account.IsEmpty()) return "Error: La cuenta indicada no existe";
      const std::string account_id = Text(account, "Id");
      db.Select(bank, "SELECT [Company] FROM *database*.[banks] WHERE [Id]=" + SQLLiteral(Text(account, "Bank_Id")));
      // The journal is the bank's company's; an account without its bank row
      // stays with its own.
      const std::string ledger_company = bank.IsEmpty() ? Text(account, "Company") : Text(bank, "Company");
      db.Select(script, "SELECT [Id] FROM *database*.[journals_config] WHERE [Type_Code]=" + SQLLiteral(kind.script) +
                       " AND [Company]=" + SQLLiteral(ledger_company));
      if (script.IsEmpty()) return std::string("Error: Falta el script de pólizas ") + kind.script;

      journals::TProcessGLCreateJournals engine;
      engine.SetKVXUserSession(&s);
      engine.JournalScriptCode = kind.script;
      const std::string posted = engine.Create_Journals(account_id, ledger_company, false, filter);
      const bool ok = IsOk(posted);
      // Every line of the account and days in the journal's state: a
      // set-based statement.
      db.Execute("UPDATE *database*.[treasury_bank_statement] tbs SET [Status]=" +
                 SQLLiteral(ok ? TBankStatementStatus::Journaled : TBankStatementStatus::Failed) +
                 " WHERE [Bank_Account_Id]=" + SQLLiteral(account_id) + " AND [Status]=" + SQLLiteral(kind.lines) +
                 filter);
      return ok ? "OK" : "Error: " + posted;
    });
  };
  return GuardRow(work, kMessageOnly);
}

}  // namespace kvx::process::treasury
