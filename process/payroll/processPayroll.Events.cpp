// TProcessPayroll's events import: a workbook's rows as a payroll's events
// (payroll_paychecks_events), all of them or none.
#include "process/payroll/processPayroll.h"

#include <exception>
#include <memory>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::payroll {

namespace {

constexpr char kReference[] = "processPayroll Import Events";

// Stored event statuses, read by the front end.
constexpr int kEventLoaded = 0;
constexpr int kEventNotFound = 9;

std::string Without(const std::string& text, std::string_view drop) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, drop.size(), drop) == 0) {
      i += drop.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

// The employee number as shown, every blank (also a no-break space) dropped.
std::string EmployeeNumber(const std::string& shown) {
  std::string text = Without(Without(shown, "\xC2\xA0"), " ");
  return Without(Without(text, "\t"), "\r");
}

// A number column as shown: thousands separators dropped, "." the decimal
// point; a text that is no number reads as 0.
Currency Number(const std::string& shown) {
  return Currency::Parse(Without(shown, ","), RoundingMode::HalfAwayFromZero).value_or(Currency());
}

// The Id of the one row of `table` with `column` = `value` in the company,
// or "" when there is none.
std::string FindId(TKVXUserSession& s, const char* table, const char* column, const std::string& company,
                   const std::string& value) {
  dac::TUniQuery q;
  TStatements(s, kReference).Select(q, std::string("SELECT [Id] FROM *database*.[") + table + "] WHERE [Company]=" +
                                           SQLLiteral(company) + " AND [" + column + "]=" + SQLLiteral(value) +
                                           " ORDER BY [Id] LIMIT 1");
  return q.IsEmpty() ? "" : q.FieldByName("Id").AsString();
}

}  // namespace

std::string TProcessPayroll::FillEventsFromFile(const std::string& FileName, const std::string& PayrollId,
                                                const std::string& CompanyId) {
  TKVXUserSession& s = *FKVXUserSession;
  std::unique_ptr<workbook::Workbook> book;
  try {
    book = workbook::Workbook::Open(FileName);
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
  try {
    const workbook::Sheet& sheet = book->GetSheet(1);
    TUnitOfWork work(s, "zzz_payroll_events");  // a failure rolls it back as it leaves
    const TStatements db(s, kReference);  // a failed statement raises "(DBs)" + its answer
    db.Execute("DELETE FROM *database*.[payroll_paychecks_events] WHERE [Paycheck_Id]=" + SQLLiteral(PayrollId));
    for (int row = 2;; ++row) {
      const std::string employee_number = EmployeeNumber(sheet.DisplayText(row, 2));
      if (employee_number.empty()) break;
      const std::string employee =
          FindId(s, "contacts_legal_entities", "Payroll_Employee", CompanyId, employee_number);
      const std::string wage_type = FindId(s, "payroll_wage_types", "Code", CompanyId, sheet.DisplayText(row, 3));
      const int status = employee.empty() || wage_type.empty() ? kEventNotFound : kEventLoaded;
      const bool overwrite = Number(sheet.DisplayText(row, 10)) == Currency::FromInt(1);
      db.Execute(SQLInsertStatement("payroll_paychecks_events",
                                 {{"Id", SQLLiteral(s.NewId10())},
                                  {"Status", SQLLiteral(status)},
                                  {"Company", SQLLiteral(CompanyId)},
                                  {"Paycheck_Id", SQLLiteral(PayrollId)},
                                  {"Ln", SQLLiteral(Number(sheet.DisplayText(row, 1)).Units())},
                                  {"Employee_Id", employee.empty() ? std::string("NULL") : SQLLiteral(employee)},
                                  {"Wage_Type_Id", wage_type.empty() ? std::string("NULL") : SQLLiteral(wage_type)},
                                  {"Quantity", SQLLiteral(Number(sheet.DisplayText(row, 4)))},
                                  {"Income", SQLLiteral(Number(sheet.DisplayText(row, 5)))},
                                  {"Income_Exempt", SQLLiteral(Number(sheet.DisplayText(row, 6)))},
                                  {"Deduction", SQLLiteral(Number(sheet.DisplayText(row, 7)))},
                                  {"Notes", SQLLiteral(Without(sheet.DisplayText(row, 8), ","))},
                                  {"Overtime_Days", SQLLiteral(Number(sheet.DisplayText(row, 9)))},
                                  {"Overwrite", overwrite ? std::string("1") : std::string("NULL")}}));
    }
    work.Commit();
    return "OK";
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
}

}  // namespace kvx::process::payroll
