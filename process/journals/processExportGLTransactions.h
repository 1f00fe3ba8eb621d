// TprocessExportGLTransactions (row 21 of the process table): the posted
// journal lines of one company and month as the 34-column journal CSV file
// of a SAP system, asked for as "GLExport1" rows of `process` (Company;
// Parameters_0 the year, its leading whole number; Parameters_1 the month,
// a whole number 0-13; Parameters_2 a journal type, empty for all) and
// stored zipped as an attachment of the row. The export only reads the
// ledger.
//
// The file (a format SAP importers read; its texts are fixed):
// - Windows-1252, CR LF after every line, the last one too; "," between
//   fields.
// - The header: the 34 column names, each quoted and followed by a comma,
//   the last one too (importers may expect that trailing comma).
// - One line per posted journal line (master at 70), by type, number and
//   line: texts of the table below quoted, with a quote inside doubled;
//   identifiers unquoted unless they hold a comma, a quote or a line break
//   (then quoted the same way); amounts in their shortest form with "."
//   (0, 15, 12.5); dates dd/mm/yyyy; a Null as an empty text or 0; columns
//   17-31 (cheque and transfer) "N/A".
//
// Outcome: Status 70 with "OK" and the attachment, or 9 with the reason
// ("Error: No hay registros a procesar con el rango indicado " for a month
// without posted lines, with no attachment); Delivery_DateTime is not
// written. The file, the attachment and the outcome are one transaction; a
// lost link leaves the row queued and ends the run.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>
#include <vector>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::journals {

class TprocessExportGLTransactions {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Every queued "GLExport1" row, in request order. Answers "OK"; raises on
  // a lost link or when the queue cannot be read.
  std::string Execute_Bulk();

  // Row `vid`: the file made, stored and the outcome written; answers the
  // outcome ("Error: No recs" for a row that is gone or no longer queued).
  std::string CreateSAPcsv(const std::string& vid);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

// One field of the file: `quoted` ones always between quotes, others only
// when they hold a comma, a quote or a line break; a quote inside doubled.
std::string CsvField(const std::string& value, bool quoted);

}  // namespace kvx::process::journals
