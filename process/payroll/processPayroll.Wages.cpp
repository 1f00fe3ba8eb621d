// TProcessPayroll, the wage workbook: new wages of a company's employees
// from a workbook zipped onto a utilities request, applied in one
// transaction with a history row per changed employee.
#include "process/payroll/processPayroll.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::payroll {

namespace {

constexpr char kReference[] = "TProcessPayroll Wage_Modification_Process";
// Read by the front end.
constexpr char kInvalidZip[] = "Archivo ZIP Inválido...";

// The destructor deletes the file on each return and exception of the process. The error_code
// overload reports a failed removal without throwing, and an empty path, as book_file has until
// the workbook is written, removes nothing.
struct TRemove {
  std::string path;
  ~TRemove() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

// A wage as the sheet shows it: "." decimals, "," only as the thousands
// separator between groups of three digits; any other text is 0 (no
// change). nullopt for a text whose "," could be a decimal comma
// ("1234,56"): the sheet is refused with its row rather than a wage stored
// a hundred times too large.
std::optional<Currency> ShownAmount(const std::string& shown) {
  // The two failures are kept apart: a refused separator gives nullopt and stops the sheet, while
  // text that does not parse becomes a zero amount, which the update step reads as "keep the
  // stored wage".
  const std::optional<std::string> text = WithoutThousandsSeparators(TrimControls(shown));
  if (!text) return std::nullopt;
  return Currency::Parse(*text, RoundingMode::HalfEven).value_or(Currency());
}

}  // namespace

// The request row gives the company and its first attachment gives the archive. From row 2 on,
// column 1 holds the employee code, columns 3 to 5 the three wages and column 6 the date of
// change. One unreadable amount or date undoes all rows applied before it; rows with no single
// matching employee are passed over, and the answer is still "OK".
std::string TProcessPayroll::Wage_modification_process(const std::string& processId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  dac::TUniQuery request;
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(request, "SELECT * FROM *database*.[process] WHERE [Id]=" + SQLLiteral(processId));
  if (request.IsEmpty()) return "Error: No existe el registro";
  const std::string company = fields::Text(request, "Company");

  const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : std::string();
  const std::string folder = IncludeTrailingPathDelimiter(SafeJoinPath(temp, s.EntityId()));
  std::filesystem::create_directories(folder);
  // A fresh id gives the archive and the workbook a common stem in the entity's folder, where
  // other work may have files too.
  const std::string work = folder + s.NewId10();

  dac::TUniQuery attachment;
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(attachment, "SELECT * FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(processId) +
                              " ORDER BY [Id] LIMIT 1");
  if (attachment.IsEmpty() || attachment.FieldByName("File").IsNull()) return kInvalidZip;
  // The holder gets its path before the write, so a partly written archive is removed as well.
  TRemove archive{work + ".zip"};
  platform::WriteWholeFile(archive.path, attachment.FieldByName("File").AsBytes());

  // The workbook: the archive's first entry, kept under a name of the
  // program's own (the entry's name only gives the extension).
  TRemove book_file;
  std::string entry_name;
  try {
    auto zip = platform::ZipArchive::OpenFile(archive.path);
    // Folder entries are stepped over: in an archive with "a/" and then "a/b.xlsx" the entry taken
    // is number 1. Reaching EntryCount means there was no file at all.
    size_t entry = 0;
    while (entry < zip->EntryCount() && zip->Entry(entry).is_folder) ++entry;
    if (entry == zip->EntryCount()) return "Error: El archivo ZIP no contiene un libro";
    entry_name = zip->Entry(entry).name;
    const std::string ext = UpperAZ(ExtractFileExt(entry_name));
    // The extension is compared in upper case, so ".xlsx" and ".XLSX" both pass. The entry's name
    // comes from the archive and is sanitized before it goes into the answer.
    if (ext != ".XLS" && ext != ".XLSX") return "Error: El archivo " + SanitizeFileName(ExtractFileName(entry_name)) + " no es un libro .xls o .xlsx";
    std::string bytes;
    zip->ReadEntry(entry, 65536, [&](const char* data, size_t size) { bytes.append(data, size); });
    book_file.path = work + LowerAZ(ext);
    platform::WriteWholeFile(book_file.path, bytes);
  } catch (const platform::ZipError&) {
    return kInvalidZip;
  }
  // Declared after book_file and so destroyed before it: the workbook is released first, then its
  // file is deleted.
  std::unique_ptr<workbook::Workbook> book;
  try {
    book = workbook::Workbook::Open(book_file.path);
  } catch (const workbook::WorkbookError& e) {
    return std::string("Error: ") + e.what();
  }
  if (book->SheetCount() < 1) return "Error: El libro no tiene hojas";
  const workbook::Sheet& sheet = book->GetSheet(1);

  TUnitOfWork unit(s, "zzz_payroll_wages");
  try {
    for (int row = 2; row <= sheet.LastRow(); ++row) {
      // Spaces are dropped anywhere in the code, so "AB 12" looks up "AB12". The first row left
      // without a code ends the sheet, and rows below such a gap are not applied.
      std::string code;
      for (char c : sheet.DisplayText(row, 1))
        if (c != ' ') code += c;
      if (code.empty()) break;
      // FOR UPDATE holds the employee until the commit or rollback, so the old wages written to
      // the history are the ones this row replaces.
      dac::TUniQuery employee;
      TStatements(s, kReference, TAnswerForm::Plain)
          .Select(employee, "SELECT * FROM *database*.[contacts_legal_entities] WHERE [Code]=" + SQLLiteral(code) +
                                " AND [Company]=" + SQLLiteral(company) + " FOR UPDATE");
      // This test comes before the amounts and the date are read, so a bad cell on a row without a
      // single matching employee does not refuse the sheet.
      if (employee.RecordCount() != 1) continue;
      std::optional<Currency> shown[3];
      for (int column = 3; column <= 5; ++column) {
        const std::string text = sheet.DisplayText(row, column);
        // Columns 3, 4 and 5 land in slots 0, 1 and 2: wage, integrated daily wage and base wage.
        shown[column - 3] = ShownAmount(text);
        if (!shown[column - 3]) {
          unit.Rollback();
          return "Error: renglón " + std::to_string(row) + ": el importe '" + text + "' no es un número";
        }
      }
      const Currency wage = *shown[0], integrated = *shown[1], base = *shown[2];
      const std::string day_text = sheet.DisplayText(row, 6);
      const std::optional<TDateTime> day = DateCellText(day_text);
      if (!day) {
        unit.Rollback();
        return "Error: renglón " + std::to_string(row) + ": la fecha '" + day_text + "' no es una fecha";
      }
      const Currency old_wage = fields::Amount(employee, "Payroll_Wage");
      const Currency old_integrated = fields::Amount(employee, "Payroll_Integrated_Daily_Wage");
      const Currency old_base = fields::Amount(employee, "Payroll_Base_Wage");
      TSQLColumns set;
      // Adds a column only for a real change. With 500 stored, a sheet value of 0 or 500 adds
      // nothing and 520 sets the column.
      auto update = [&](const char* column, Currency now, Currency stored) {
        if (now == Currency() || now == stored) return;
        set.emplace_back(column, SQLLiteral(now));
      };
      update("Payroll_Wage", wage, old_wage);
      update("Payroll_Integrated_Daily_Wage", integrated, old_integrated);
      update("Payroll_Base_Wage", base, old_base);
      // Without a changed wage the row writes neither the date of change nor a history row.
      if (set.empty()) continue;
      const std::string id = fields::Text(employee, "Id");
      dac::TUniQuery x;
      set.emplace_back("Payroll_Date_Change_Wage", SQLDateLiteral(*day));
      TStatements(s, kReference, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement("contacts_legal_entities", set,
                                      "[Company]=" + SQLLiteral(company) + " AND [Id]=" + SQLLiteral(id)));
      TStatements(s, kReference, TAnswerForm::Plain)
          .Execute(SQLInsertStatement("payroll_history_wage",
                                      {{"Id", SQLLiteral(s.NewId10())},
                                       {"Company", SQLLiteral(company)},
                                       {"Employee_Id", SQLLiteral(id)},
                                       {"Payroll_Date_Change_Wage", SQLDateLiteral(*day)},
                                       {"Payroll_Wage_Old", SQLLiteral(old_wage)},
                                       {"Payroll_Wage_New", SQLLiteral(wage)},
                                       {"Payroll_Integrated_Daily_Wage_Old", SQLLiteral(old_integrated)},
                                       {"Payroll_Integrated_Daily_Wage_New", SQLLiteral(integrated)},
                                       {"Payroll_Base_Wage_Old", SQLLiteral(old_base)},
                                       {"Payroll_Base_Wage_New", SQLLiteral(base)}}));
    }
    unit.Commit();
  } catch (...) {
    // Any exception undoes the whole sheet and goes on to the caller.
    unit.Rollback();
    throw;
  }
  return "OK";
}

}  // namespace kvx::process::payroll
