// TprocessImportDataFiles (row 36 of the process table): queued
// `import_data_files` rows load the sheets of a workbook into tables of the
// entity database.
//
// A row holds the workbook (File: a zip archive whose first entry is it),
// the names of one or two of its sheets (Sheet1, Sheet2) and a definition
// INI text (Long_Parameters_0), section [Datasets]:
//   dataset1_CurrentyId  the id "*currentid*" stands for in the statements
//   SQL1, SQL2           the targets: each one SELECT whose columns all come
//                        from one table of the entity database (anything
//                        else, the global database above all, is refused).
//                        They run on the entity's own report account
//                        (ConnectReportAccount: SELECT on the entity's
//                        database alone, each statement time-limited); a
//                        text that says INTO is refused before it runs.
//                        SQL2 is opened with or without SQL1 (a first sheet
//                        with records then fails: it has no target).
// Row 1 of a sheet names the target's columns (letter case aside; an empty
// or repeated header refuses the sheet); each later row with a non-blank
// cell is one record: it updates the target's current record when both
// have an Id and the sheet's Id cell is that record's Id, else it is
// inserted (a new Id when it has none, the row's Company when it has none).
// The stored record becomes the current one. In a cell "*currentid*" is the
// Id of the first target's current record and "*newid*" a new id (one per
// cell). "Status", "Company" and "Password" are never taken from a sheet.
// Cells are read by the column's type: amounts "." decimals, "," thousands
// ("- 15" is -15; no number is 0); whole numbers their leading decimal
// digits (none, or 0, leaves the column as it is); dates "yyyy-mm-dd" or
// day first (written as the date; an empty cell leaves the column); texts as
// shown, never cut (a text the column cannot hold fails the row).
//
// One transaction per row, its outcome inside it: the row ends 70 with
// Import_Log "OK: End", or 9 with nothing stored and the failure's line
// followed by "Error: End" (CR LF lines); an outcome that cannot be stored
// takes the row's records back with it, and the row stays queued. A record's failure is "Err: Hoja <n> Col:<field index>
// Ln:<record>-<field> / <cell> E: <class> <message>". A statement the
// database refuses (a target that does not open, a record it does not
// store) is told by the database's reason, never by the statement. A lost
// link, the session's or the report account's, ends the pass with nothing
// of the row kept: the row waits for the next one.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvx {
class TKVXUserSession;
}
namespace workbook {
class Workbook;
}

namespace kvx::process::importer {

// One sheet as the importer reads it: the headers of row 1 and the shown
// texts of each later row that is not blank.
struct TSheetTable {
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> records;
};

class TprocessImportDataFiles {
 public:
  TprocessImportDataFiles();
  ~TprocessImportDataFiles();

  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Every row at Status 10, in Id order, through Import_Data_File. Answers
  // "". Raises when the queue cannot be read or a row's outcome cannot be
  // stored (that row stays queued).
  std::string Execute_Bulk();
  // Imports the row `vid` and records its outcome in it; a row that does
  // not exist is left alone.
  void Import_Data_File(const std::string& vid);

 private:
  // The workbook of the row (`id`, its File and File_Name) opened into Xls
  // through a copy in the entity's temporary folder (removed once read);
  // false when it is no zip archive or no workbook.
  bool ConnectXLS(const std::string& id, const std::string& file, const std::string& file_name);
  // The sheet named exactly `Sheet` of Xls into `dataTable`; "" when loaded,
  // else why not.
  std::string FillVirtualTable(TSheetTable& dataTable, const std::string& Sheet);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::unique_ptr<workbook::Workbook> Xls;
};

}  // namespace kvx::process::importer
