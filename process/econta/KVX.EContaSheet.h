// The sheets of the chart and trial-balance uploads: a file read into its
// header row and data rows, the headers mapped to a table's columns by name,
// and each cell turned into the literal of its column's type.
//
// A sheet is the active sheet of an .xls or .xlsx workbook, or a CSV file
// split by the company's delimiter (UTF-8, or Windows-1252 when the bytes are
// no UTF-8). Row 1 names the columns; rows whose cells are all blank are no
// data rows (a formatted empty row is none either).
//
// Mapping: a header (blanks around dropped) that is, in lower case, "id",
// "company" or "status" is left out; one that names a column of the table
// (letter case aside) is mapped to it, any other is ignored. Two headers of
// one column: the later one counts.
//
// Conversion by the column's `data_type` as the schema gives it (the cell's
// text trimmed; a number cell's text is its exact stored value, a date cell
// is read from its serial):
//   int, tinyint   "," dropped, an optional sign and digits; anything else
//                  ("12.7", "abc") is 0
//   decimal        "," thousands, "." decimals (AmountCellText); no number is
//                  0; an amount beyond the money type refuses the row
//   date, datetime a day: "yyyy-mm-dd", "yyyy/mm/dd", "d/m/yyyy", "d-m-yyyy"
//                  (a time after it dropped), or a date cell; anything else
//                  refuses the row
//   time           "h:nn" or "h:nn:ss" ("," dropped), or a number cell's
//                  fraction of a day; anything else refuses the row
//   any other      the trimmed text ("" is written as "")
// An empty cell leaves a column of the first five kinds unset.
//
// Thread safety: pure functions over the caller's values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::process::econta {

// A column of the target table as INFORMATION_SCHEMA gives it.
struct TSchemaColumn {
  std::string name, data_type;
};

// A header mapped to a column: the header as the file writes it (trimmed),
// the table's own column name and type, and the sheet column (from 1).
struct TMappedColumn {
  std::string field, column, data_type;
  int index = 0;
};

// One cell: its text, and for a number cell its value.
struct TSheetCell {
  std::string text;
  std::optional<double> number;
};

struct TSheetRow {
  int line = 0;  // the row's number in the sheet
  std::vector<TSheetCell> cells;  // columns 1 to the header's count
};

struct TSheetFile {
  std::vector<std::string> headers;  // row 1
  std::vector<TSheetRow> rows;       // the data rows, blank rows left out
};

// Upper-case extensions of the files an upload reads.
bool IsSheetExtension(std::string_view upper_extension);

// The file at `path` as a sheet, read as `upper_extension` (".CSV", ".XLS",
// ".XLSX") says. Raises workbook::WorkbookError or std::exception when it
// cannot be read.
TSheetFile ReadSheetFile(const std::string& path, std::string_view upper_extension, char delimiter);

// The same for a CSV text already in memory; beyond a sheet's rows or
// columns (workbook::kMaxRows, kMaxColumns) raises workbook::WorkbookError.
TSheetFile ReadCsvText(std::string_view text, char delimiter);

// The headers mapped to `schema`, in sheet order.
std::vector<TMappedColumn> MapColumns(const std::vector<std::string>& headers,
                                      const std::vector<TSchemaColumn>& schema);

// The literal (base/KVX.SQLLiteral.h) of `cell` for a column of `data_type`,
// nullopt when the column is left unset. Raises ERowRefused, naming the
// value, for a date or time that cannot be read or an amount beyond range.
std::optional<std::string> CellLiteral(std::string_view data_type, const TSheetCell& cell);

// The delimiter of a company's CSV files: the first character of the
// trimmed setting; "," when it is empty or not one byte.
char CsvDelimiter(std::string_view setting);

}  // namespace kvx::process::econta
