// The bank's statement files as the import reads them, before any layout is
// applied: a CSV file as a sheet of typed cells, a fixed-position text file
// as its decoded lines, and the day and amount texts of the text form.
// Statement files come from outside, so each reader holds them to the
// limits below and fails with EFileRefused past them; nothing is sized
// from what a file claims.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.DateTime.h"
#include "process/KVX.ProcessErrors.h"

namespace workbook {
class Workbook;
}

namespace kvx::process::treasury {

// A statement file of at most 32 MiB; 10,000 movements take about 1 MiB.
inline constexpr size_t kMaxStatementFileBytes = size_t{32} << 20;
// Rows (lines) of one statement file, headings included.
inline constexpr size_t kMaxStatementRows = 200000;
// Cells of one CSV row, and characters of one text line: layouts place
// their columns well within these.
inline constexpr size_t kMaxStatementColumns = 256;
inline constexpr size_t kMaxStatementLineChars = 4096;

// The file's bytes as one sheet ("Hoja1") of typed cells: a number written
// with "." decimals (and "," thousands) becomes a number, a day-first date
// "dd/mm/yyyy" a date serial, any other non-blank cell stays text. The file
// is UTF-8 when it is valid UTF-8 (a byte-order mark is skipped), else
// Windows-1252. Raises EFileRefused past the limits.
std::unique_ptr<workbook::Workbook> StatementCsvBook(std::string_view bytes);

// The lines of a fixed-position text file: its byte-order mark decides the
// encoding (UTF-8, UTF-16), else Windows-1252; CR LF, LF and CR end lines.
// Raises EFileRefused past the limits.
std::vector<std::string> StatementTextLines(std::string_view bytes);

// "1234", "-1,234.50", "0.5": a CSV cell as a spreadsheet takes it for a
// number (thousands in groups of three); nullopt for anything else.
std::optional<double> CsvNumber(std::string_view text);

// The day of a text statement's line: eight digits of a real day (read with
// core's ParseDateTime).
inline constexpr std::string_view kTxtDayForm = "ddmmyyyy";

// The trimmed text of the UTF-8 line `Text` at a position text "start,end":
// characters start to end-1, counted from 1 (a start of 0 or less counts as
// 1). Positions beyond the line give what is there, possibly "".
std::string PositionText(std::string_view Positions, std::string_view Text);

}  // namespace kvx::process::treasury
