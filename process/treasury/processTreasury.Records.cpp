// TProcessTreasury: payment and collection records made from bank statement
// lines that a user set to 10 (queue 4 of Execute_Bulk).
//
// A line with Type_Doc "SI" becomes a collection ("TrCo", counter
// Treasury_Collect), "PI" a payment ("TrPa", Treasury_Payment), with one
// detail per document the line was linked to. The record is in the bank
// account's currency (the company's local currency when the account names
// none) at rate 1 for the local currency, else at the day's rate. It waits
// at 9 instead of 10 when it has no currency or rate, or its month is closed
// in gl_open_periods; the line still goes to 70 then, and its Last_Status
// says which record and why.
//
// The counter (raised under its row's lock), the record, its details and the
// line's new status commit together: a failure spends no number, leaves no
// record without its details, and the line keeps its 10 only when even its
// failure could not be written.
#include "core/KVX.Text.h"
#include "process/treasury/processTreasury.h"

#include <optional>
#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"
#include "process/treasury/KVX.Status.Treasury.h"
#include "process/treasury/KVX.TreasuryText.h"

namespace kvx::process::treasury {

namespace {

using R = TTreasuryRecordStatus;
using fields::Amount;
using fields::Text;
using fields::Whole;

constexpr char kReference[] = "TProcessTreasury Treasury_Statement_CreateTPTC";
// The line's answer column is a TEXT (65,535 bytes).
constexpr size_t kAnswerBytes = 60000;

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string TProcessTreasury::Treasury_Statement_CreateTPTC(const std::string& Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  try {
    TUnitOfWork work(s, "treasury_statement_record");
    dac::TUniQuery line, links, account, currency, contact, period;
    db.Select(line, "SELECT * FROM *database*.[treasury_bank_statement] WHERE [Id]=" + SQLLiteral(Id));
    if (line.IsEmpty()) return "Error: except la partida " + Id + " no existe";
    db.Select(links, "SELECT * FROM *database*.[treasury_bank_statement_link] WHERE [Treasury_Bank_Statement_Id]=" +
                    SQLLiteral(Id) + " ORDER BY [Id]");
    const std::string company = Text(line, "Company");
    const std::string account_id = Text(line, "Bank_Account_Id");
    db.Select(account, "SELECT * FROM *database*.[treasury_our_account] WHERE [Id]=" + SQLLiteral(account_id));
    const std::string account_currency = Text(account, "Currency_Id");
    db.Select(currency, "SELECT * FROM *database*.[currencies] WHERE [Id]=" + SQLLiteral(account_currency));
    // A contact's Id is unique only within its company.
    db.Select(contact, "SELECT * FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
                      SQLLiteral(Text(line, "Customer_Supplier_Contact_Legal_Entity_Id")) +
                      " AND [Company]=" + SQLLiteral(company));

    const std::string type_doc = Text(line, "Type_Doc");
    std::string type;
    if (type_doc == "SI") {
      type = sales::kCollectionTypeCode;
    } else if (type_doc == "PI") {
      type = sales::kPaymentTypeCode;
    } else {
      return "Error: except la partida " + Id + " no indica si es cobro (SI) o pago (PI)";
    }

    const TDateTime day = line.FieldByName("DateTime").AsDateTime();  // a Null day reads as day 0
    const DateParts parts = DecodeDateTime(day);
    db.Select(period, "SELECT * FROM *database*.[gl_open_periods] WHERE [Company]=" + SQLLiteral(company) + " AND [Year]=" +
                     SQLLiteral(std::to_string(parts.year)) + " AND [Month]=" + SQLLiteral(TwoDigits(parts.month)));

    const int64_t number = NextDocumentNumber(db, company, *sales::TreasuryCounter(type));

    std::string currency_id = account_currency;
    if (currency_id.empty()) {
      db.Select(currency,
           "SELECT * FROM *database*.[currencies] WHERE [Company]=" + SQLLiteral(company) + " AND [Local_Currency]=1");
      currency_id = Text(currency, "Id");
    }
    Currency rate;
    if (Whole(currency, "Local_Currency") == 1) {
      rate = Currency::FromInt(1);
    } else {
      dac::TUniQuery exchange;
      db.Select(exchange, "SELECT * FROM *database*.[currencies_exchanges] WHERE [Currency]=" +
                         SQLLiteral(account_currency) + " AND [Date]=" + SQLDateLiteral(DateOf(day)));
      rate = Amount(exchange, "Exchange");
    }
    const bool closed = !period.IsEmpty() && Whole(period, "Closed") != 0;
    std::string reason;
    if (closed)
      reason = "Error: El periodo esta cerrado";
    else if (currency_id.empty() || rate == Currency())
      reason = "Error: Falta la moneda o el tipo de cambio del día";

    const std::string record_id = s.NewId10();
    TSQLColumns record = {{"Id", SQLLiteral(record_id)},
                          {"Type_Code", SQLLiteral(type)},
                          {"Number", SQLLiteral(number)},
                          {"DateTime", SQLDateTimeLiteral(day)},
                          {"Our_Reference", SQLLiteral(Text(line, "Document"))},
                          {"Description", SQLLiteral(Text(line, "Description"))},
                          {"Customer_Supplier_Contact_Legal_Entity_Id",
                           SQLLiteral(Text(line, "Customer_Supplier_Contact_Legal_Entity_Id"))},
                          {"Treasury_Source_Bank_Id", SQLLiteral(Text(account, "Bank_Id"))},
                          {"Treasury_Source_Bank_Account", SQLLiteral(Text(account, "Description"))},
                          {"Treasury_Source_Our_Account_Id", SQLLiteral(account_id)},
                          {"Currency_Id", SQLLiteral(currency_id)},
                          {"Currency_Exchange", SQLLiteral(rate)},
                          {"Treasury_Date", SQLDateTimeLiteral(day)},
                          {"Treasury_Amount", SQLLiteral(Amount(line, "Deposit") + Amount(line, "Withdrawal"))},
                          {"Treasury_Beneficiary_Tax_Id", SQLLiteral(Text(contact, "Tax_Id"))},
                          {"Treasury_InAdvance", "0"},
                          {"Status", SQLLiteral(reason.empty() ? R::Queued : R::Failed)}};
    if (closed) record.emplace_back("Last_Status", SQLLiteral(reason));
    record.emplace_back("Company", SQLLiteral(company));
    db.Execute(SQLInsertStatement("treasury_master", record));

    // The record's lines, one per document the statement line pays, written
    // together.
    TSQLRows details;
    for (links.First(); !links.Eof(); links.Next()) {
      const std::string document_id = Text(links, "Purchases_Sales_Id");
      const Currency clearing = Amount(links, "Clearing_Amount");
      dac::TUniQuery document;
      db.Select(document,
           "SELECT [Total_Amount] FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(document_id));
      const Currency total = Amount(document, "Total_Amount");
      // The share of the document the line pays, to four decimals.
      const Currency share =
          total == Currency() ? Currency::FromInt(1) : Currency::Div(clearing, total, RoundingMode::HalfAwayFromZero);
      details.push_back({SQLLiteral(s.NewId10()), SQLLiteral(static_cast<int>(details.size()) + 1),
                         SQLLiteral(document_id), SQLLiteral(clearing), SQLLiteral(share), SQLLiteral(record_id), "0",
                         "0", SQLLiteral(company)});
    }
    if (!details.empty())
      db.Execute(SQLInsertRowsStatement("treasury_detail",
                                        {"Id", "Line", "Purchases_Sales_Id", "Amount", "Percent_Partial_Payment",
                                         "Treasury_Id", "Payment_Type", "Status", "Company"},
                                        details));
    work.Commit();
    if (reason.empty()) return "OK";
    return "OK: " + type + " " + std::to_string(number) + " en estado " + std::to_string(StatusValue(R::Failed)) +
           ": " + reason;
  } catch (const dac::EDBConnectionError&) {
    throw;  // no line's fault
  } catch (const EKVXError& e) {
    return "Error: except " + FailureMessage(e);  // the reason, never a refused statement
  }
}

void TProcessTreasury::RecordStatementLine(const std::string& Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  try {
    TUnitOfWork work(s, "treasury_statement_line");
    dac::TUniQuery line;
    TStatements(s, kReference, TAnswerForm::Plain)
        .Select(line,
                "SELECT * FROM *database*.[treasury_bank_statement] WHERE [Id]=" + SQLLiteral(Id) + " FOR UPDATE");
    // Taken by another run meanwhile: one record per line.
    if (line.IsEmpty() || Whole(line, "Status") != StatusValue(TBankStatementStatus::ToRecord)) return;
    const std::string answer = Treasury_Statement_CreateTPTC(Id);
    TStatements(s, kReference, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement(
            "treasury_bank_statement",
            {{"Status", SQLLiteral(IsOk(answer) ? TBankStatementStatus::Recorded : TBankStatementStatus::Failed)},
             {"Last_Status", SQLLiteral(Utf8LeftBytes(answer, kAnswerBytes))}},
            "[Id]=" + SQLLiteral(Text(line, "Id"))));
    work.Commit();
  } catch (const dac::EDBConnectionError&) {
    throw;  // the line stays at 10; the pass ends
  } catch (const EKVXError& e) {
    eventlog::Log("TProcessTreasury " + s.EntityId() + ": statement line " + Id + " waits: " + e.what(), "Err");
  }
}

}  // namespace kvx::process::treasury
