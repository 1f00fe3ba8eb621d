// The chart of accounts and trial-balance uploads of TprocessSATeConta1_3:
// the working files (WorkingFiles), the attachment's archive (FirstAttachment,
// EntryBytes), the company's delimiter, the outcome of a files_inbox row,
// the schema and the mapping (FillTableSchema, MapHeaders), the chart
// (WriteAccount, Update_GL_Accounts) and the trial balance
// (Update_GL_Trial_Balances, Unzip_Files_GL_Trial_Balances).
#include "process/econta/processSATeConta1_3.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/inbox/KVX.InboxOutcome.h"
#include "process/inbox/KVX.Status.FilesInbox.h"

namespace kvx::process::econta {

namespace {

using fields::Text;
using inbox::TFilesInboxStatus;

constexpr char kChartReference[] = "TprocessSATeConta1_3 Update_GL_Accounts";
constexpr char kLoadReference[] = "TprocessSATeConta1_3 Update_GL_Trial_Balances";
constexpr char kUnzipReference[] = "TprocessSATeConta1_3.UnZip_Files_inbox";
constexpr char kSchemaReference[] = "TprocessSATeConta1_3 FillTableSchema";
constexpr char kUploadSavepoint[] = "zzz_econta_upload";
constexpr char kLoadSavepoint[] = "zzz_econta_load";

// Fixed texts the front end shows.
const std::string kNoRecs = "Error: No recs";
const std::string kZipInvalid = "Archivo ZIP Inv\xC3\xA1lido...";
const std::string kNoSheets = "Error: El archivo ZIP no contiene archivos CSV, XLS o XLSX";
const std::string kCannotLoad = "Error: No se puede cargar el archivo";
const std::string kNoAccountColumn = "Error: El archivo debe tener la columna Account para poder procesarlo";
const std::string kUnknownAtLine = "Error desconocido en la l\xC3\xADnea: ";

// The header whose cells are account numbers (letter case counts).
constexpr std::string_view kAccountField = "Account";

// The upload's working files in the entity's temporary folder, named by new
// ids (no name from an archive or a row shapes a path), removed whatever
// the outcome.
class TWorkingFiles {
 public:
  explicit TWorkingFiles(TKVXUserSession& s)
      : session_(s),
        folder_((s.KVXServerController ? s.KVXServerController->TempDirectory : std::string()) + s.EntityId()) {}
  ~TWorkingFiles() {
    for (const std::string& path : paths_) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }
  TWorkingFiles(const TWorkingFiles&) = delete;
  TWorkingFiles& operator=(const TWorkingFiles&) = delete;

  // A new file holding `bytes`; `extension` is the program's own.
  std::string Write(std::string_view extension, std::string_view bytes) {
    std::filesystem::create_directories(folder_);
    paths_.push_back(folder_ + "/" + session_.NewId10() + std::string(extension));
    platform::WriteWholeFile(paths_.back(), bytes);
    return paths_.back();
  }

 private:
  TKVXUserSession& session_;
  std::string folder_;
  std::vector<std::string> paths_;
};

// A file name's extension in upper case ("" when it has none, or one that
// is not letters and digits), its folders ("/" or "\") left out.
std::string UpperExtension(std::string_view name) {
  if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty()) return {};
  for (char c : extension)
    if (!IsAsciiAlnum(c)) return {};
  return "." + UpperAZ(extension);
}

struct TAttachment {
  std::string file, name;
};

// The request's first attachment (oldest, then by Id).
std::optional<TAttachment> FirstAttachment(const TStatements& db, const std::string& id) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [File],[File_Name] FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(id) +
                   " ORDER BY [File_DateTime],[Id] LIMIT 1");
  if (q.IsEmpty() || fields::IsNull(q, "File")) return std::nullopt;
  return TAttachment{q.FieldByName("File").AsBytes(), Text(q, "File_Name")};
}

// An entry's bytes, within the archive's inflate budget.
std::string EntryBytes(const platform::ZipArchive& zip, size_t index) {
  std::string bytes;
  zip.ReadEntry(index, size_t{1} << 20, [&bytes](const char* data, size_t size) { bytes.append(data, size); });
  return bytes;
}

// The archive of an attachment, or nullopt when it is none.
std::unique_ptr<platform::ZipArchive> OpenArchive(const std::optional<TAttachment>& attachment) {
  if (!attachment) return nullptr;
  try {
    return platform::ZipArchive::OpenMemory(attachment->file);
  } catch (const platform::ZipError&) {
    return nullptr;
  }
}

// The separator of the company's CSV files (its parameters loaded into the
// session on the way).
char CompanyDelimiter(TKVXUserSession& s, const TStatements& db, const std::string& company) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [Config_File] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  s.ParametersEntitySet(q.IsEmpty() ? std::string() : Text(q, "Config_File"));
  return CsvDelimiter(s.ParametersEntityRead("processSATeConta1_3", "Delimiter", ","));
}

// A row's failure: the line and the reason, without the statement a
// database answer carries.
std::string FailureAtLine(int line, const std::exception& e) {
  return kUnknownAtLine + std::to_string(line) + ": " + std::string(inbox::WithoutStatement(e.what()));
}

void WriteInboxOutcome(const TStatements& db, const std::string& id, const std::string& answer) {
  db.Execute(SQLUpdateStatement(
      "files_inbox",
      {{"Status", SQLLiteral(IsOk(answer) ? TFilesInboxStatus::Done : TFilesInboxStatus::Failed)},
       {"Last_Status", SQLLiteral(inbox::FitOutcome(answer))}},
      "[Id]=" + SQLLiteral(id)));
}

// An upload's load in a unit of its own inside the row's: kept when it
// answers "OK", else rolled back, so the row's outcome lands alone.
std::string LandedAlone(TKVXUserSession& s, const std::function<std::string()>& load) {
  TUnitOfWork unit(s, std::string(kUploadSavepoint) + "_load");
  std::string answer = load();
  if (IsOk(answer)) {
    unit.Commit();
  } else {
    unit.Rollback();
  }
  return answer;
}

// The mapped column of the header exactly "Account", or nullptr.
const TMappedColumn* AccountColumn(const std::vector<TMappedColumn>& columns) {
  for (const TMappedColumn& m : columns)
    if (m.field == kAccountField) return &m;
  return nullptr;
}

// One account of the chart: the company's account of that number (the
// first by Id) updated, or a new one inserted.
void WriteAccount(TKVXUserSession& s, const TStatements& db, const std::string& company,
                  const std::vector<TMappedColumn>& columns, const TSheetRow& row) {
  TSQLColumns values;
  bool inactive_mapped = false;
  std::string account;
  for (const TMappedColumn& m : columns) {
    const std::optional<std::string> literal = CellLiteral(m.data_type, row.cells[m.index - 1]);
    if (!literal) continue;
    if (m.field == kAccountField) account = *literal;
    if (SameTextAZ(m.column, "InActive_Record")) inactive_mapped = true;
    values.emplace_back(m.column, *literal);
  }
  if (account.empty()) account = SQLLiteral("");
  if (!inactive_mapped) values.emplace_back("InActive_Record", "0");
  values.emplace_back("Company", SQLLiteral(company));

  const std::vector<std::string> ids =
      db.SelectIds("SELECT [Id] FROM *database*.[gl_accounts] WHERE [Account]=" + account +
                   " AND [Company]=" + SQLLiteral(company) + " ORDER BY [Id] LIMIT 1");
  if (!ids.empty()) {
    db.Execute(SQLUpdateStatement("gl_accounts", values, "[Id]=" + SQLLiteral(ids.front())));
    return;
  }
  values.emplace_back("Id", SQLLiteral(s.NewId10()));
  db.Execute(SQLInsertStatement("gl_accounts", values));
}

}  // namespace

std::string TprocessSATeConta1_3::FillTableSchema(const std::string& Table_Name) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kSchemaReference, TAnswerForm::Plain);
  dac::TUniQuery q;
  db.Select(q,
            "SELECT COLUMN_NAME AS [column_name], DATA_TYPE AS [data_type] FROM INFORMATION_SCHEMA.COLUMNS "
            "WHERE TABLE_SCHEMA=" +
                SQLLiteral(s.EntityDatabase()) + " AND TABLE_NAME=" + SQLLiteral(Table_Name) +
                " ORDER BY ORDINAL_POSITION");
  datasetSchema.clear();
  for (q.First(); !q.Eof(); q.Next()) datasetSchema.push_back({Text(q, "column_name"), Text(q, "data_type")});

  datasetStructure.Close();
  datasetStructure.DeleteFields();
  datasetStructure.AddField("Field", dac::TFieldType::String, 80);
  datasetStructure.AddField("Column", dac::TFieldType::String, 80);
  datasetStructure.AddField("data_type", dac::TFieldType::String, 80);
  datasetStructure.AddField("Index", dac::TFieldType::Integer);
  datasetStructure.Open();
  return "OK";
}

std::vector<TMappedColumn> TprocessSATeConta1_3::MapHeaders(const std::vector<std::string>& headers) {
  for (const TMappedColumn& m : MapColumns(headers, datasetSchema)) {
    datasetStructure.Append();
    datasetStructure.FieldByName("Field").SetAsString(m.field);
    datasetStructure.FieldByName("Column").SetAsString(m.column);
    datasetStructure.FieldByName("data_type").SetAsString(m.data_type);
    datasetStructure.FieldByName("Index").SetAsInteger(m.index);
    datasetStructure.Post();
  }
  datasetSchema.clear();
  std::vector<TMappedColumn> columns;
  for (datasetStructure.First(); !datasetStructure.Eof(); datasetStructure.Next())
    columns.push_back({Text(datasetStructure, "Field"), Text(datasetStructure, "Column"),
                       Text(datasetStructure, "data_type"),
                       static_cast<int>(fields::Whole(datasetStructure, "Index"))});
  return columns;
}

std::string TprocessSATeConta1_3::Update_GL_Accounts(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kChartReference, TAnswerForm::Plain);
  // The chart and the row's outcome land together; a failed load leaves
  // nothing but the outcome.
  TUnitOfWork unit(s, kUploadSavepoint);
  dac::TUniQuery request;
  db.Select(request, "SELECT [Id],[Company] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(vid));
  if (request.IsEmpty()) return kNoRecs;
  const std::string company = Text(request, "Company");

  int line = 0;
  const std::string answer = LandedAlone(s, [&] {
    return GuardRow(
        [&]() -> std::string {
          TWorkingFiles work(s);
          const std::unique_ptr<platform::ZipArchive> zip = OpenArchive(FirstAttachment(db, vid));
          if (!zip) return kZipInvalid;
          // The sheets by their extension; the entry's name shapes no path.
          std::vector<std::pair<std::string, std::string>> files;  // path, extension
          try {
            for (size_t i = 0; i < zip->EntryCount(); ++i) {
              const platform::ZipEntryInfo entry = zip->Entry(i);
              const std::string extension = UpperExtension(entry.name);
              if (entry.is_folder || !IsSheetExtension(extension)) continue;
              files.emplace_back(work.Write(extension, EntryBytes(*zip, i)), extension);
            }
          } catch (const platform::ZipError& e) {
            return kZipInvalid + " " + e.what();
          }
          if (files.empty()) return kNoSheets;

          const char delimiter = CompanyDelimiter(s, db, company);
          // Accounts the files do not list end inactive.
          db.Execute("UPDATE *database*.[gl_accounts] SET [InActive_Record]=1 WHERE [Company]=" + SQLLiteral(company));
          for (const auto& [path, extension] : files) {
            line = 0;
            TSheetFile sheet;
            try {
              sheet = ReadSheetFile(path, extension, delimiter);
            } catch (const std::exception&) {
              return kCannotLoad;
            }
            FillTableSchema("gl_accounts");
            const std::vector<TMappedColumn> columns = MapHeaders(sheet.headers);
            if (!AccountColumn(columns)) return kNoAccountColumn;
            for (const TSheetRow& row : sheet.rows) {
              line = row.line;
              WriteAccount(s, db, company, columns, row);
            }
          }
          return "OK";
        },
        [&](const std::exception& e) { return FailureAtLine(line, e); });
  });
  WriteInboxOutcome(db, vid, answer);
  unit.Commit();
  return inbox::FitOutcome(answer);
}

std::string TprocessSATeConta1_3::Update_GL_Trial_Balances(const std::vector<std::string>& TempList,
                                                            const std::string& Company) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kLoadReference, TAnswerForm::Plain);
  int line = 0;
  return GuardRow(
      [&]() -> std::string {
        TUnitOfWork unit(s, kLoadSavepoint);
        const char delimiter = CompanyDelimiter(s, db, Company);
        for (const std::string& path : TempList) {
          line = 0;
          const std::string extension = UpperExtension(path);
          TSheetFile sheet;
          try {
            sheet = ReadSheetFile(path, extension, delimiter);
          } catch (const std::exception&) {
            return kCannotLoad;
          }
          FillTableSchema("trial_balances");
          const std::vector<TMappedColumn> columns = MapHeaders(sheet.headers);
          for (const TSheetRow& row : sheet.rows) {
            line = row.line;
            TSQLColumns values;
            for (const TMappedColumn& m : columns) {
              TSheetCell cell = row.cells[m.index - 1];
              if (m.field == kAccountField) {
                // The account's Id when exactly one account has the number.
                cell = {std::string(TrimControls(cell.text)), std::nullopt};
                const std::vector<std::string> ids =
                    db.SelectIds("SELECT [Id] FROM *database*.[gl_accounts] WHERE [Account]=" + SQLLiteral(cell.text) +
                                 " AND [Company]=" + SQLLiteral(Company) + " LIMIT 2");
                if (ids.size() == 1) cell.text = ids.front();
              }
              if (const std::optional<std::string> literal = CellLiteral(m.data_type, cell))
                values.emplace_back(m.column, *literal);
            }
            values.emplace_back("Id", SQLLiteral(s.NewId10()));
            values.emplace_back("Company", SQLLiteral(Company));
            db.Execute(SQLInsertStatement("trial_balances", values));
          }
        }
        unit.Commit();
        return "OK";
      },
      [&](const std::exception& e) { return FailureAtLine(line, e); });
}

std::string TprocessSATeConta1_3::Unzip_Files_GL_Trial_Balances(const std::string& Id, const std::string& TableName) {
  const bool from_inbox = TableName == "files_inbox";
  if (!from_inbox && TableName != "process") return "Error: La tabla \"" + TableName + "\" no guarda solicitudes";
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kUnzipReference, TAnswerForm::Plain);
  // The lines and the row's outcome land together; a failed load leaves
  // nothing but the outcome.
  std::string company;
  const auto load = [&] {
    return GuardRow(
        [&]() -> std::string {
          TWorkingFiles work(s);
          const std::optional<TAttachment> attachment = FirstAttachment(db, Id);
          const std::unique_ptr<platform::ZipArchive> zip = OpenArchive(attachment);
          if (!zip) return kZipInvalid;
          std::string bytes;
          try {
            if (zip->EntryCount() == 0) return kZipInvalid;
            bytes = EntryBytes(*zip, 0);
          } catch (const platform::ZipError& e) {
            return kZipInvalid + " " + e.what();
          }
          // Read as the attachment's name says; a name that is no sheet's is
          // refused by the load.
          return Update_GL_Trial_Balances({work.Write(UpperExtension(attachment->name), bytes)}, company);
        },
        [](const std::exception& e) { return "Error desconocido: " + std::string(inbox::WithoutStatement(e.what())); });
  };
  if (!from_inbox) {
    // The request, whatever its status, under its lock.
    static const TRequestSelection kNamedRow{"", {}};
    static const TRequestFrame kFrame{
        kUploadSavepoint, TFinishFields::WithoutDeliveryTime, {}, TOutcomeLanding::AloneAfterRollback};
    const std::optional<std::string> outcome = RunRequest(s, db, Id, kNamedRow, kFrame, [&](const TRequest& request) {
      company = request.Company();
      return load();
    });
    return outcome ? *outcome : kNoRecs;
  }
  TUnitOfWork unit(s, kUploadSavepoint);
  dac::TUniQuery row;
  db.Select(row, "SELECT [Id],[Company] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(Id));
  if (row.IsEmpty()) return kNoRecs;
  company = Text(row, "Company");
  const std::string outcome = LandedAlone(s, load);
  WriteInboxOutcome(db, Id, outcome);
  unit.Commit();
  return inbox::FitOutcome(outcome);
}

}  // namespace kvx::process::econta
