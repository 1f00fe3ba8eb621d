// Map: the definition and its targets (checked, opened); the workbook and
// its sheets; one sheet's records into its target; the row's outcome.
#include "process/importer/processImportDataFiles.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.LostLink.h"
#include "base/KVX.ReadOnlyStatements.h"
#include "base/KVX.ReportAccount.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/Streams.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/importer/KVX.ImportCellText.h"
#include "process/importer/KVX.Status.ImportDataFiles.h"

namespace kvx::process::importer {

namespace {

constexpr std::string_view kRef = "TprocessImportDataFiles";

bool SameName(std::string_view a, std::string_view b) { return LowerAZ(a) == LowerAZ(b); }

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// A target: the table its statement reads and what it is at.
struct TTarget {
  std::string table;
  std::vector<dac::TFieldDef> columns;
  bool has_id = false, has_company = false;
  std::string current_id, current_company;  // the current record's

  const dac::TFieldDef* Column(std::string_view name) const {
    for (const dac::TFieldDef& c : columns)
      if (SameName(c.name, name)) return &c;
    return nullptr;
  }
};

bool IsWordByte(char c) { return IsAsciiAlnum(c) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80; }

// Whether the statement says INTO where the server reads code: outside
// quoted texts and names and outside comments, but inside a versioned
// comment ("/*!50000 ... */", "/*M! ... */"), whose text the server runs.
// Whatever blanks, tabs, line breaks or comments stand around the word.
// A SELECT ... INTO writes a file or a variable, never a target to import.
bool SaysInto(std::string_view sql) {
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < n; ++i) {
        if (sql[i] == '\\' && (c == '\'' || c == '"')) {
          ++i;
        } else if (sql[i] == close) {
          if (i + 1 < n && sql[i + 1] == close && c != '[') {
            ++i;
          } else {
            break;
          }
        }
      }
      ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t bang = i + 2 < n && (sql[i + 2] == 'M' || sql[i + 2] == 'm') ? i + 3 : i + 2;
      if (bang < n && sql[bang] == '!') {
        i = bang + 1;
        while (i < n && IsAsciiDigit(sql[i])) ++i;  // the server version it is for
      } else {
        const size_t end = sql.find("*/", i + 2);
        i = end == std::string_view::npos ? n : end + 2;
      }
    } else if (c == '#' ||
               (c == '-' && i + 2 < n && sql[i + 1] == '-' && static_cast<unsigned char>(sql[i + 2]) <= ' ')) {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? n : end + 1;
    } else if (IsWordByte(c) && !IsAsciiDigit(c)) {
      const size_t start = i;
      while (i < n && IsWordByte(sql[i])) ++i;
      if (LowerAZ(sql.substr(start, i - start)) == "into") return true;
    } else if (IsAsciiDigit(c)) {
      // A number ends where a word may start at once ("1.5INTO").
      while (i < n && (IsAsciiDigit(sql[i]) || sql[i] == '.')) ++i;
    } else {
      ++i;
    }
  }
  return false;
}

// The user's statement, checked: one SELECT, its columns all from one table
// of the entity database. It runs on the report account's connection
// (`reader`), which may read the entity's database and nothing else: a
// subquery on the global database or another entity's, or INTO OUTFILE, is
// refused by the database server whatever the text looks like; the text
// checks before it only give the usual mistakes a clearer reason.
std::optional<TTarget> OpenTarget(TKVXUserSession& s, TKVXDatabase0& reader, const std::string& sql,
                                  const std::string& current_id, std::string& error) {
  std::string text(TrimControls(sql));
  while (!text.empty() && text.back() == ';') text = std::string(TrimControls(text.substr(0, text.size() - 1)));
  const std::string lower = LowerAZ(text);
  const bool select = lower.rfind("select", 0) == 0 && text.size() > 6 && !IsWordByte(text[6]);
  if (!select || text.find(';') != std::string::npos || lower.find("globaldatabase") != std::string::npos) {
    error = "Error: la definición debe ser una sola consulta SELECT de una tabla de la empresa: " + sql;
    return std::nullopt;
  }
  if (SaysInto(text)) {
    error = "Error: la consulta de la definición no puede llevar INTO (solo lee su tabla): " + sql;
    return std::nullopt;
  }
  dac::TUniQuery q;
  std::string answer;
  try {
    answer = TReadOnlyStatements(reader).Open(&q, text, "", current_id, std::string(kRef));
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    answer = "Error: " + std::string(e.what());
  }
  // A lost link of the report account is no fault of the row's: it ends the
  // pass, and the row waits for the next one.
  RaiseIfLinkLost(reader, answer);
  if (!IsOk(answer)) {
    error = std::string(WithoutStatement(answer));  // the reason; the statement names the databases
    return std::nullopt;
  }
  TTarget t;
  for (const dac::TFieldDef& d : q.FieldDefs()) {
    if (d.origin_table.empty() || d.origin_column.empty() || d.origin_database != s.EntityDatabase() ||
        (!t.table.empty() && d.origin_table != t.table)) {
      error = "Error: la definición debe leer las columnas de una sola tabla de la empresa: " + sql;
      return std::nullopt;
    }
    t.table = d.origin_table;
    t.columns.push_back(d);
  }
  if (t.table.empty()) {
    error = "Error: la definición no lee ninguna columna: " + sql;
    return std::nullopt;
  }
  t.has_id = t.Column("Id") != nullptr;
  t.has_company = t.Column("Company") != nullptr;
  if (!q.IsEmpty()) {
    if (t.has_id) t.current_id = fields::Text(q, t.Column("Id")->name);
    if (t.has_company) t.current_company = fields::Text(q, t.Column("Company")->name);
  }
  return t;
}

// The records of one sheet into its target, in order. "*currentid*" is the
// Id of the first target's current record (`first`; none without one).
void ImportSheet(TKVXUserSession& s, const TSheetTable& sheet, TTarget& target, const TTarget* first,
                 const std::string& company, const std::string& label) {
  // Each header's column of the target, found once for every record.
  struct TSheetField {
    std::string name;
    const dac::TFieldDef* column = nullptr;
    bool is_id = false;
  };
  std::vector<TSheetField> headers;
  int sheet_id = -1;
  for (size_t i = 0; i < sheet.fields.size(); ++i) {
    TSheetField f;
    f.name = std::string(TrimControls(sheet.fields[i]));
    f.is_id = SameName(f.name, "Id");
    if (f.is_id) sheet_id = static_cast<int>(i);
    if (!SameName(f.name, "Status") && !SameName(f.name, "Company") && !SameName(f.name, "Password"))
      f.column = target.Column(f.name);
    headers.push_back(std::move(f));
  }
  for (size_t n = 0; n < sheet.records.size(); ++n) {
    const std::vector<std::string>& record = sheet.records[n];
    size_t col = 0;
    std::string name, cell;
    try {
      const bool update = target.has_id && sheet_id >= 0 && !target.current_id.empty() &&
                          record[static_cast<size_t>(sheet_id)] == target.current_id;
      TSQLColumns values;
      auto set = [&](const std::string& column, std::string literal) {
        for (auto& [c, v] : values)
          if (c == column) {
            v = std::move(literal);
            return;
          }
        values.emplace_back(column, std::move(literal));
      };
      std::string id = update ? target.current_id : "";
      for (col = 0; col < headers.size(); ++col) {
        name = headers[col].name;
        cell = record[col];
        if (cell.find('*') != std::string::npos) {
          ReplaceAll(cell, "*currentid*", first ? first->current_id : std::string());
          if (cell.find("*newid*") != std::string::npos) ReplaceAll(cell, "*newid*", s.NewId10());
        }
        const dac::TFieldDef* column = headers[col].column;
        if (column == nullptr) continue;
        if (headers[col].is_id) {
          id = cell;
          set(column->origin_column, SQLLiteral(cell));
          continue;
        }
        if (std::optional<std::string> literal = CellLiteral(*column, cell)) set(column->origin_column, *literal);
      }
      name.clear();
      cell.clear();
      if (target.has_id && id.empty()) {
        id = s.NewId10();
        set(target.Column("Id")->origin_column, SQLLiteral(id));
      }
      std::string record_company = update ? target.current_company : "";
      if (target.has_company && record_company.empty()) {
        record_company = company;
        set(target.Column("Company")->origin_column, SQLLiteral(company));
      }
      std::string sql;
      if (!update) {
        sql = SQLInsertStatement(target.table, values);
      } else if (!values.empty()) {
        sql = SQLUpdateStatement(target.table, values,
                                 "[" + target.Column("Id")->origin_column + "]=" + SQLLiteral(target.current_id));
      }
      if (!sql.empty()) {
        // A failed statement is told as the database's error, by its reason
        // alone: the statement names the entity's database.
        try {
          TStatements(s, kRef, TAnswerForm::Plain).Execute(sql);
        } catch (const EStatementFailed& e) {
          throw dac::EDBStatementError(e.ServerMessage());
        }
      }
      target.current_id = id;
      target.current_company = record_company;
    } catch (const std::exception& e) {
      throw ERefusal("Err: " + label + " Col:" + std::to_string(col) + " Ln:" + std::to_string(n + 1) + "-" + name +
                     " / " + cell + " E: " + ExceptionClassName(e) + " " + e.what());
    }
  }
}

}  // namespace

TprocessImportDataFiles::TprocessImportDataFiles() = default;
TprocessImportDataFiles::~TprocessImportDataFiles() = default;

std::string TprocessImportDataFiles::Execute_Bulk() {
  std::vector<std::string> ids;
  {
    dac::TUniQuery q;
    TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[import_data_files] WHERE [Status]=" +
                       SQLLiteral(TImportDataFileStatus::Queued) + " ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(fields::Text(q, "Id"));
  }
  for (const std::string& id : ids) Import_Data_File(id);
  return "";
}

bool TprocessImportDataFiles::ConnectXLS(const std::string& id, const std::string& file,
                                         const std::string& file_name) {
  Xls.reset();
  if (file_name.empty()) return false;
  TKVXUserSession& s = *FKVXUserSession;
  std::string ext;
  if (size_t dot = file_name.rfind('.'); dot != std::string::npos) {
    ext = file_name.substr(dot);
    for (char c : ext.substr(1))
      if (!IsAsciiAlnum(c)) ext.clear();  // a name from outside never shapes the path
  }
  const std::string dir = (s.KVXServerController ? s.KVXServerController->TempDirectory : std::string()) + s.EntityId();
  const std::string path = dir + "/" + id + s.NewId10() + ext;
  try {
    platform::TMemoryStream archive(file), book;
    if (!UnzipFirstEntryToStream(archive, book)) return false;
    std::filesystem::create_directories(dir);
    platform::WriteWholeFile(path, book.Bytes());
    Xls = workbook::Workbook::Open(path);
  } catch (const std::exception&) {
    Xls.reset();
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return Xls != nullptr;
}

std::string TprocessImportDataFiles::FillVirtualTable(TSheetTable& dataTable, const std::string& Sheet) {
  dataTable = TSheetTable();
  if (!Xls) return "no hay libro abierto";
  workbook::Sheet* sheet = Xls->FindSheet(Sheet);
  if (sheet == nullptr) return "no existe la hoja '" + Sheet + "'";
  const int columns = sheet->LastColumn(), rows = sheet->LastRow();
  for (int c = 1; c <= columns; ++c) {
    std::string header = sheet->DisplayText(1, c);
    if (TrimControls(header).empty()) return "la columna " + std::to_string(c) + " no tiene encabezado";
    for (const std::string& f : dataTable.fields)
      if (SameName(TrimControls(f), TrimControls(header))) {
        dataTable.fields.clear();
        return "el encabezado '" + header + "' se repite";
      }
    dataTable.fields.push_back(std::move(header));
  }
  for (int r = 2; r <= rows; ++r) {
    std::vector<std::string> record;
    bool blank = true;
    for (int c = 1; c <= columns; ++c) {
      record.push_back(sheet->DisplayText(r, c));
      if (!TrimControls(record.back()).empty()) blank = false;
    }
    if (!blank) dataTable.records.push_back(std::move(record));
  }
  return "";
}

void TprocessImportDataFiles::Import_Data_File(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  std::string company, definition, sheet1, sheet2, file, file_name;
  {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Company],[Long_Parameters_0],[Sheet1],[Sheet2],[File],[File_Name] FROM "
                "*database*.[import_data_files] WHERE [Id]=" +
                    SQLLiteral(vid));
    if (q.IsEmpty()) return;
    company = fields::Text(q, "Company");
    definition = fields::Text(q, "Long_Parameters_0");
    sheet1 = fields::Text(q, "Sheet1");
    sheet2 = fields::Text(q, "Sheet2");
    file = fields::Text(q, "File");
    file_name = fields::Text(q, "File_Name");
  }
  inifiles::TMemIniFile ini;
  ini.SetText(definition);
  const std::string current_id(TrimControls(ini.ReadString("Datasets", "dataset1_CurrentyId", "")));
  const std::string sql1 = ini.ReadString("Datasets", "SQL1", ""), sql2 = ini.ReadString("Datasets", "SQL2", "");

  // The row's records and its outcome land together: an outcome that cannot
  // be stored takes the records back with it, and the row, still queued, is
  // imported once on a later run. A failing import goes back to the mark and
  // stores its outcome alone.
  TUnitOfWork work(s, "zzz_import_data_file");
  work.Mark("zzz_import_data_file_rows");
  std::string failure;
  try {
    if (!ConnectXLS(vid, file, file_name)) throw ERefusal("Error: No se puede abrir el archivo de Excel");
    if (current_id.empty()) throw ERefusal("Error: Falta indicar el currentid");
    // The targets: SQL2 is opened whether SQL1 is given or not; the sheet of
    // a target that is not given can only be empty.
    std::optional<TTarget> targets[2];
    TKVXDatabase0 reader;
    bool connected = false;
    const std::string* statements[] = {&sql1, &sql2};
    for (size_t i = 0; i < 2; ++i) {
      if (TrimControls(*statements[i]).empty()) continue;
      if (!connected) {
        if (std::string answer = ConnectReportAccount(s.KVXDatabase(), reader); !IsOk(answer)) throw ERefusal(answer);
        reader.Params() = s.Identity();
        connected = true;
      }
      std::string error;
      targets[i] = OpenTarget(s, reader, *statements[i], current_id, error);
      if (!targets[i]) throw ERefusal(error);
    }
    const std::string labels[] = {"Hoja 1", "Hoja 2"};
    const std::string* sheets[] = {&sheet1, &sheet2};
    const size_t count = targets[1] ? 2 : 1;
    for (size_t i = 0; i < count; ++i) {
      TSheetTable table;
      const std::string why = FillVirtualTable(table, *sheets[i]);
      if (!why.empty()) throw ERefusal("Err: " + labels[i] + " Col:0 Ln:0- /  E: EImportError " + why);
      if (table.records.empty()) continue;
      if (!targets[i])
        throw ERefusal("Err: " + labels[i] + " Col:0 Ln:1- /  E: EImportError no hay consulta SQL" +
                       std::to_string(i + 1));
      ImportSheet(s, table, *targets[i], targets[0] ? &*targets[0] : nullptr, company, labels[i]);
    }
  } catch (const ERefusal& f) {  // a failure that ends the row: its log line
    failure = f.what();
    work.RollbackTo("zzz_import_data_file_rows");
  }
  const std::string log = failure.empty() ? std::string("OK: End\r\n") : failure + "\r\nError: End\r\n";
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement(
          "import_data_files",
          {{"Status", SQLLiteral(failure.empty() ? TImportDataFileStatus::Imported : TImportDataFileStatus::Failed)},
           {"Import_Log", SQLLiteral(log)}},
          "[Id]=" + SQLLiteral(vid)));
  work.Commit();
}

}  // namespace kvx::process::importer
