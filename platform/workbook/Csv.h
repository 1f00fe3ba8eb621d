// Comma-separated text in and out of sheets.
//
// Reading follows RFC 4180 loosely, as spreadsheet applications do: fields
// split by the delimiter, a field in double quotes may hold delimiters, line
// breaks and doubled quotes; CR LF, LF and CR all end a record; a UTF-8 byte
// order mark is skipped. Every field is kept as text, unchanged.
//
// Writing quotes a field only when it holds the delimiter, a quote, a line
// break or leading/trailing blanks; records end with CR LF.
//
// Thread safety: pure functions over the caller's objects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/workbook/Workbook.h"

namespace workbook {

enum class CsvEncoding { Utf8, Ansi };  // Ansi: the system's Windows-1252

std::vector<std::vector<std::string>> ParseCsv(std::string_view text, char delimiter = ',',
                                               CsvEncoding encoding = CsvEncoding::Utf8);

// A workbook with one sheet named `sheet_name` holding the file's fields as
// text from A1. Raises WorkbookError when the file cannot be read.
std::unique_ptr<Workbook> OpenCsv(const std::string& path, char delimiter = ',',
                                  CsvEncoding encoding = CsvEncoding::Utf8,
                                  const std::string& sheet_name = "Hoja1");

// Rows 1 to LastRow() and columns 1 to LastColumn() of the sheet: the shown
// text of each cell when `formatted`, else its stored value as text.
std::string WriteCsv(const Sheet& sheet, char delimiter = ',', bool formatted = true,
                     CsvEncoding encoding = CsvEncoding::Utf8);

}  // namespace workbook
