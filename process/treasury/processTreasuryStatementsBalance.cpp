/*
 * Turns queued bank workbooks into statement lines, one upload per request row. Execute_Bulk picks
 * the rows and passes each to RunRequest, whose callback has TreasuryOpenFileBalance unzip the
 * attachment, check the account number and load the first sheet into a table;
 * TreasuryUpdateBalance then inserts the movements it does not find stored. Expected refusals
 * travel back as answer texts, while cells that do not convert are raised as ERowRefused through
 * GuardRow. The methods share the session pointer, which must be set before any of them runs.
 */
#include "core/KVX.Text.h"
#include "process/treasury/processTreasuryStatementsBalance.h"

#include <filesystem>
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "core/KVX.Paths.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/treasury/KVX.TreasuryText.h"

namespace kvx::process::treasury {

namespace {

constexpr char kReferenceBulk[] = "TprocessTreasuryStatementsBalance.Execute_Bulk";
constexpr char kReferenceOpen[] = "TprocessTreasuryStatementsBalance TreasuryUpdateBalance";
constexpr char kReferenceUpdate[] = "TprocessTreasuryStatementsBalance Treasury_Statement_Upload";

// A column of the sheet by its title, letter case aside.
std::string Cell(dac::TDataSet& t, std::string_view column) {
  for (const std::string& name : t.FieldNames())
    if (FoldCase(name) == FoldCase(column)) {
      // Reads by the table's own spelling of the title, not the caller's; with two titles equal
      // but for case, the first one wins.
      return fields::Text(t, name);
    }
  throw ERowRefused("falta la columna " + std::string(column));
}

Currency Amount(dac::TDataSet& t, const char* column) {
  const std::string text = Cell(t, column);
  auto value = AmountText(text);
  if (!value) throw ERowRefused(std::string(column) + " '" + text + "' no es un número");
  return *value;
}

// Deletes its file when the scope ends, by return or by exception. The error_code overload keeps
// the destructor from throwing and lets a file that was never written pass unnoticed.
struct TRemove {
  std::string path;
  ~TRemove() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

std::string TprocessTreasuryStatementsBalance::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceBulk, TAnswerForm::Plain);
  const TRequestSelection rows{std::string(queue::kTrsyBalv01), {TProcessStatus::Queued}, "", 100};
  // A failed upload keeps none of its lines; the stored answers name no
  // class, nor a refused statement.
  const TRequestFrame frame{"zzz_treasury_balance_upload", TFinishFields::All, kMessageOnly,
                            TOutcomeLanding::AloneAfterRollback};
  std::string answers;
  for (const std::string& id : TRequest::Selected(db, rows)) {
    // The callback ignores the request it is handed, since TreasuryOpenFileBalance reads the row
    // again by its Id. An empty result adds nothing to the joined answers.
    const std::optional<std::string> answer = RunRequest(s, db, id, rows, frame, [&](const TRequest&) {
      return GuardRow([&] { return TreasuryOpenFileBalance(id); }, FailureAnswer);
    });
    // Failures alone are joined: refused "A", then "OK", then refused "B" gives "A|B".
    if (answer && !IsOk(*answer)) answers += (answers.empty() ? "" : "|") + *answer;
  }
  return answers.empty() ? "OK" : answers;
}

std::string TprocessTreasuryStatementsBalance::TreasuryOpenFileBalance(const std::string& Process_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::optional<TRequest> request =
      TRequest::Read(TStatements(s, kReferenceOpen, TAnswerForm::Plain), Process_Id);
  if (!request) return "Error desconocido";
  const std::string company = request->Company();
  const std::string account = request->Text(0);

  dac::TUniQuery attachment;
  TStatements(s, kReferenceOpen, TAnswerForm::Plain)
      .Select(attachment, "SELECT * FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(Process_Id) +
                              " ORDER BY [Id] LIMIT 1");
  // Without an attachment the name stays empty, so the refusal below ends right after its colon
  // and blank.
  const std::string file_name = attachment.IsEmpty() ? "" : fields::Text(attachment, "File_Name");
  const std::string cannot_open = "Error: No se puede abrir el archivo: " + file_name;
  if (attachment.IsEmpty() || attachment.FieldByName("File").IsNull()) return cannot_open;

  const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : std::string();
  const std::string folder = IncludeTrailingPathDelimiter(SafeJoinPath(temp, s.EntityId()));
  std::filesystem::create_directories(folder);
  const std::string work = folder + s.NewId10();
  // Declared before the write, so a partly written file is removed too. The zip and the workbook
  // are declared later and thus destroyed first, which closes them before their files are deleted.
  TRemove archive{work + ".zip"};
  platform::WriteWholeFile(archive.path, attachment.FieldByName("File").AsBytes());
  // The attachment's name gives only the extension, made safe.
  TRemove book_file{work + SanitizeFileName(ExtractFileExt(file_name))};
  try {
    auto zip = platform::ZipArchive::OpenFile(archive.path);
    // The first entry that is not a folder is taken as the workbook and later ones are ignored:
    // "x/", "x/a.xlsx", "b.xlsx" gives entry 1.
    size_t entry = 0;
    while (entry < zip->EntryCount() && zip->Entry(entry).is_folder) ++entry;
    if (entry == zip->EntryCount()) return cannot_open;
    std::string bytes;
    zip->ReadEntry(entry, 65536, [&](const char* data, size_t size) { bytes.append(data, size); });
    platform::WriteWholeFile(book_file.path, bytes);
  } catch (const platform::ZipError&) {
    // ZipError alone becomes this answer; other exceptions, such as a failed file write, go on to
    // the caller.
    return cannot_open;
  }

  auto book = workbook::Workbook::Open(book_file.path);
  // ImportSheetToDataset is given the book and no sheet, so the first sheet is made the active one
  // beforehand.
  book->SetActiveSheet(1);
  workbook::Sheet& sheet = book->GetSheet(1);
  // B1 must be read before row 1 is deleted; the deletion moves the titles from row 2 up to row 1
  // for the import.
  const std::string b1 = sheet.ValueText(1, 2);
  sheet.DeleteRows(1, 1);
  // Compared as text, so "0123" and "123" are different accounts.
  if (b1 != account) return "Error: La cuenta del archivo de Excel no coincide con la indicada en el parámetro cero";
  dac::TVirtualTable table;
  std::string answer = ImportSheetToDataset(true, table, *book, "", 5);
  if (!IsExactlyOk(answer)) return answer;
  return TreasuryUpdateBalance(account, table, company);
}

std::string TprocessTreasuryStatementsBalance::TreasuryUpdateBalance(const std::string& Treasury_Account_Number,
                                                                     dac::TVirtualTable& datasetExcel,
                                                                     const std::string& tCompany) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery account;
  TStatements(s, kReferenceUpdate, TAnswerForm::Plain)
      .Select(account, "SELECT * FROM *database*.[treasury_our_account] WHERE [Account_Number]=" +
                           SQLLiteral(Treasury_Account_Number) + " AND [Company]=" + SQLLiteral(tCompany));
  // The number is looked up together with the company, so another company's account of the same
  // number does not count.
  if (account.IsEmpty()) return "Error: La cuenta indicada no existe";
  const std::string account_id = fields::Text(account, "Id");
  dac::TDataSet& t = datasetExcel;
  for (t.First(); !t.Eof(); t.Next()) {
    const std::string date_text = Cell(t, "Fecha Operación");
    const std::string reference = Cell(t, "Referencia");
    const std::string charge = Cell(t, "Cargo");
    const std::string credit = Cell(t, "Abono");
    const std::string balance = Cell(t, "Saldo");
    // The key joins the cell texts as shown, before any conversion: "05/01/2024", "77", "100.00",
    // an empty credit and "1,500.00" give "05/01/202477100.001,500.00". Changing the order or the
    // formatting would make movements already stored look new.
    const std::string unique_id = date_text + reference + charge + credit + balance;
    dac::TUniQuery duplicate;
    // Per account: the same key in another account is another movement.
    TStatements(s, kReferenceUpdate, TAnswerForm::Plain)
        .Select(duplicate, "SELECT [Id] FROM *database*.[treasury_bank_statement] WHERE [Unique_Id]=" +
                               SQLLiteral(unique_id) + " AND [Bank_Account_Id]=" + SQLLiteral(account_id) + " LIMIT 1");
    // Skipped before the date and amounts are converted, so a movement already stored is not
    // validated again.
    if (!duplicate.IsEmpty()) continue;
    const std::optional<TDateTime> date = DateCellText(date_text);
    if (!date) throw ERowRefused("Fecha Operación '" + date_text + "' no es una fecha");
    const std::string id = s.NewId10();
    const std::string concept_text = Cell(t, "Concepto");
    // The amounts are converted while the statement is being built, so a bad one raises before
    // this row is inserted; lines from earlier rows are left to the caller's rollback. Abono
    // becomes the deposit and Cargo the withdrawal.
    TStatements(s, kReferenceUpdate, TAnswerForm::Plain)
        .Execute(SQLInsertStatement("treasury_bank_statement",
                                    {{"Id", SQLLiteral(id)},
                                     {"Company", SQLLiteral(tCompany)},
                                     {"Bank_Account_Id", SQLLiteral(account_id)},
                                     {"DateTime", SQLDateTimeLiteral(*date)},
                                     {"Description", SQLLiteral(concept_text + Cell(t, "Referencia Ampliada"))},
                                     {"Document", SQLLiteral(reference)},
                                     {"Deposit", SQLLiteral(Amount(t, "Abono"))},
                                     {"Withdrawal", SQLLiteral(Amount(t, "Cargo"))},
                                     {"Balance", SQLLiteral(Amount(t, "Saldo"))},
                                     {"Unique_Id", SQLLiteral(unique_id)}}));
  }
  // Also the answer when every movement was already stored, so uploading the same workbook twice
  // succeeds and adds nothing.
  return "OK";
}

}  // namespace kvx::process::treasury
