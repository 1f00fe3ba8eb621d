// TProcessTreasury, the balance check of a statement: the movements of an
// account's lines in a date range must lead from the opening to the closing
// balance the user gives; then the lines get their running balances.
#include <exception>
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/treasury/KVX.TreasuryText.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::treasury {

namespace {

constexpr char kReferenceProcess[] = "TProcessTreasury Treasury_Statement_Process";
constexpr char kReferenceBalance[] = "TProcessTreasury Treasury_Calc_Balance_Statement";

// The command's stored answer for a failure: "Error: except " + the message
// (a refused statement's reason, never the statement).
std::string ExceptAnswer(const std::exception& e) { return "Error: except " + FailureMessage(e); }

}  // namespace

// Works in two passes over the same lines: the first only adds up the movements and compares the
// result with the closing balance, the second writes. The error answers are returned before the
// first update, so the commit that InTransaction makes for them stores no balance.
std::string TProcessTreasury::Treasury_Calc_Balance_Statement(const std::string& Process_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const auto work = [&]() -> std::string {
    return InTransaction([&]() -> std::string {
      const std::optional<TRequest> request =
          TRequest::Read(TStatements(s, kReferenceProcess, TAnswerForm::Plain), Process_Id);
      if (!request) return "Error: La cuenta indicada no existe";
      const std::string& company = request->Company();
      const std::string number = Trim(request->Text(1));
      const std::string first = Trim(request->Text(2));
      const std::string last = Trim(request->Text(3));
      const std::string opening_text = Trim(request->Text(4));
      const std::string closing_text = Trim(request->Text(5));
      // Throws instead of returning, because an early return in here would only leave the lambda.
      // The exception passes InTransaction before its Commit and ends at GuardRow.
      auto amount = [](const std::string& text) {
        auto value = AmountText(text);
        if (!value) throw ERefusal("'" + text + "' no es un número");
        return *value;
      };
      const Currency opening = amount(opening_text), closing = amount(closing_text);

      dac::TUniQuery account;
      TStatements(s, kReferenceProcess, TAnswerForm::Plain)
          .Select(account, "SELECT * FROM *database*.[treasury_our_account] WHERE [Account_Number]=" +
                               SQLLiteral(number) + " AND [Company]=" + SQLLiteral(company));
      // The answers add up: an unknown account together with a blank parameter gives both texts,
      // one after the other with nothing between them.
      std::string answer = account.IsEmpty() ? "Error: La cuenta indicada no existe" : "";
      if (first.empty() || last.empty() || opening_text.empty() || closing_text.empty())
        answer += "Error: Faltán parámetros (Rango de fechas, Saldo Inicial y/o Final)";
      if (!answer.empty()) return answer;
      auto first_day = ReadRequestDay(first, kRequestDayForms), last_day = ReadRequestDay(last, kRequestDayForms);
      if (!first_day) return "Error: Fecha inválida " + first;
      if (!last_day) return "Error: Fecha inválida " + last;

      // DATE() on both bounds keeps the whole last day, whatever the time of its lines. The order
      // by DateTime and then Id matters for the second pass, since lines of the same moment would
      // otherwise get their running balances in no fixed order.
      dac::TUniQuery lines;
      TStatements(s, kReferenceBalance, TAnswerForm::Plain)
          .Select(lines, "SELECT * FROM *database*.[treasury_bank_statement] WHERE [Bank_Account_Id]=" +
                             SQLLiteral(fields::Text(account, "Id")) + " AND [Company]=" + SQLLiteral(company) +
                             " AND DATE([DateTime])>=" + SQLDateLiteral(*first_day) +
                             " AND DATE([DateTime])<=" + SQLDateLiteral(*last_day) + " ORDER BY [DateTime], [Id]");
      // With an opening balance of 100.00, a deposit of 50.00 and a withdrawal of 30.00, this pass
      // ends at 120.00, and only a closing balance of exactly 120.00 is accepted. A range without
      // lines passes only when opening and closing are equal.
      Currency balance = opening;
      for (lines.First(); !lines.Eof(); lines.Next())
        balance += fields::Amount(lines, "Deposit") - fields::Amount(lines, "Withdrawal");
      if (balance != closing) return "Error: El saldo final indicado no coincide con los movimientos";
      // The second pass starts again from the opening balance. In the same example the lines get
      // 150.00 and 120.00, so the last line always carries the closing balance just checked.
      balance = opening;
      const TStatements db(s, kReferenceBalance, TAnswerForm::Plain);
      for (lines.First(); !lines.Eof(); lines.Next()) {
        balance += fields::Amount(lines, "Deposit") - fields::Amount(lines, "Withdrawal");
        db.Execute(SQLUpdateStatement("treasury_bank_statement", {{"Balance", SQLLiteral(balance)}},
                                      "[Id]=" + SQLLiteral(fields::Text(lines, "Id"))));
      }
      return "OK";
    });
  };
  return GuardRow(work, ExceptAnswer);
}

}  // namespace kvx::process::treasury
