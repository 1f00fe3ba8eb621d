/*
 * Turns an uploaded CSV text or workbook into one common shape, a header list plus data rows, and
 * turns its cells into SQL literals. ReadSheetFile picks the reader by extension, and both readers
 * number rows as the sheet does and drop blank ones. A caller then passes the headers and the
 * table's schema to MapColumns, and each mapped cell to CellLiteral. The link between these steps
 * is TMappedColumn::index, which counts from 1, so its cell is cells[index - 1]. Nothing is kept
 * between calls.
 */
#include "process/econta/KVX.EContaSheet.h"

#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"
#include "platform/workbook/Csv.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"

namespace kvx::process::econta {

namespace {

// An empty list counts as blank too, so a sheet without header columns yields no data rows.
bool Blank(const std::vector<TSheetCell>& cells) {
  for (const TSheetCell& c : cells)
    if (!TrimControls(c.text).empty()) return false;
  return true;
}

}  // namespace

bool IsSheetExtension(std::string_view upper_extension) {
  return upper_extension == ".CSV" || upper_extension == ".XLS" || upper_extension == ".XLSX";
}

TSheetFile ReadCsvText(std::string_view text, char delimiter) {
  // One encoding is chosen for the whole text: a single invalid UTF-8 sequence makes all of it
  // read as Ansi.
  const auto records =
      workbook::ParseCsv(text, delimiter, IsValidUtf8(text) ? workbook::CsvEncoding::Utf8 : workbook::CsvEncoding::Ansi);
  // What a sheet can hold, as the workbook readers keep to it.
  if (records.size() > static_cast<size_t>(workbook::kMaxRows))
    throw workbook::WorkbookError("the file has more rows than a sheet holds");
  for (const auto& record : records)
    if (record.size() > static_cast<size_t>(workbook::kMaxColumns))
      throw workbook::WorkbookError("the file has more columns than a sheet holds");
  TSheetFile file;
  if (records.empty()) return file;
  file.headers = records.front();
  for (size_t r = 1; r < records.size(); ++r) {
    TSheetRow row;
    row.line = static_cast<int>(r + 1);
    // Every row gets exactly the header's width: short records are padded with empty cells and
    // extra fields dropped, so a mapped index never runs past the row.
    for (size_t c = 0; c < file.headers.size(); ++c)
      row.cells.push_back({c < records[r].size() ? records[r][c] : std::string(), std::nullopt});
    if (!Blank(row.cells)) file.rows.push_back(std::move(row));
  }
  return file;
}

TSheetFile ReadSheetFile(const std::string& path, std::string_view upper_extension, char delimiter) {
  if (upper_extension == ".CSV") {
    const std::optional<std::string> text = platform::ReadWholeFile(path);
    if (!text) throw workbook::WorkbookError("\"" + path + "\" does not exist");
    return ReadCsvText(*text, delimiter);
  }
  if (upper_extension != ".XLS" && upper_extension != ".XLSX")
    throw workbook::WorkbookError("\"" + std::string(upper_extension) + "\" is no sheet file");
  const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::Open(path);
  const workbook::Sheet& sheet = book->GetSheet(book->ActiveSheet());
  const auto cell = [&sheet](int r, int c) {
    TSheetCell out;
    const workbook::Cell* found = sheet.FindCell(r, c);
    if (found == nullptr || found->type == workbook::CellType::Empty) return out;
    out.text = sheet.ValueText(r, c);
    if (found->type == workbook::CellType::Number) out.number = found->number;
    return out;
  };
  TSheetFile file;
  const int columns = sheet.LastColumn(), rows = sheet.LastRow();
  // Blank headers are kept, because a header's position is what ties it to its sheet column.
  for (int c = 1; c <= columns; ++c) file.headers.push_back(cell(1, c).text);
  for (int r = 2; r <= rows; ++r) {
    TSheetRow row;
    row.line = r;
    for (int c = 1; c <= columns; ++c) row.cells.push_back(cell(r, c));
    if (!Blank(row.cells)) file.rows.push_back(std::move(row));
  }
  return file;
}

std::vector<TMappedColumn> MapColumns(const std::vector<std::string>& headers,
                                      const std::vector<TSchemaColumn>& schema) {
  std::vector<TMappedColumn> mapped;
  for (size_t i = 0; i < headers.size(); ++i) {
    const std::string field(TrimControls(headers[i]));
    const std::string lower = LowerAZ(field);
    // The uploads append Company, and Id on insert, themselves; mapping these would name a column
    // twice in one statement.
    if (lower == "id" || lower == "company" || lower == "status") continue;
    for (const TSchemaColumn& column : schema) {
      if (!SameTextAZ(column.name, field)) continue;
      TMappedColumn m{field, column.name, LowerAZ(column.data_type), static_cast<int>(i + 1)};
      bool replaced = false;
      // The earlier entry is overwritten in place: if headers 2 and 5 both name one column, a
      // single entry with index 5 remains.
      for (TMappedColumn& earlier : mapped)
        if (earlier.column == column.name) earlier = m, replaced = true;
      if (!replaced) mapped.push_back(std::move(m));
      break;
    }
  }
  return mapped;
}

std::optional<std::string> CellLiteral(std::string_view data_type, const TSheetCell& cell) {
  // Types not listed below, such as varchar, stay Text. The comparisons need lower case, which
  // MapColumns supplies.
  TCellColumn kind = TCellColumn::Text;
  if (data_type == "int" || data_type == "tinyint")
    kind = TCellColumn::Whole;
  else if (data_type == "decimal")
    kind = TCellColumn::Amount;
  else if (data_type == "date" || data_type == "datetime")
    kind = TCellColumn::Day;
  else if (data_type == "time")
    kind = TCellColumn::TimeOfDay;
  return process::CellLiteral(kind, cell.text, cell.number, kEContaUploadCells);
}

char CsvDelimiter(std::string_view setting) {
  const std::string_view trimmed = TrimControls(setting);
  // A first byte of 0x80 or more belongs to a multi-byte UTF-8 character, which one char cannot
  // hold.
  if (trimmed.empty() || static_cast<unsigned char>(trimmed.front()) >= 0x80) return ',';
  return trimmed.front();
}

}  // namespace kvx::process::econta
