// TprocessImportLayout (row 26 of the process table): spreadsheet layouts
// queued as `process` rows, each with a zip archive of workbooks (.xls,
// .xlsx) attached; the first sheet of each workbook is read, row 1 naming
// the columns (in any case and order).
//
//   "Layout_GLJ"  Insert_GLJournals: journals of the request's company (10),
//                 one line per sheet row (0) with "#" auxiliaries, at most
//                 one documents and one payments row per line
//   "Layout_Trs"  Insert_Treasury: payments ("TrPa") and collections ("TrCo")
//                 at 0 with the request's Id in Batch_Id and the layout
//                 checks in Last_Status; right after the import, in the
//                 request's unit of work, they go through the treasury's
//                 Treasury_Approve, to 10 or 9 with its verdict
//   "GL_ImpDet"   Insert_GLJournalsImportDetail: outside journal lines staged
//                 in gl_journals_import_detail, each cell by its column's type
//
// and, after the queues on every run, Update_PostingKeys.
//
// Guarantees:
// - One request, one transaction: its counters, batches, journals, lines,
//   documents, payments, records (with their approval's verdicts) and
//   staged lines land with its status and answer, or nothing does. A failed
//   request ends 9 with nothing written and an answer that names the
//   workbook, sheet row and column after the import's fixed opening
//   ("Error: TprocessImportLayout - Insert_GLJournals ", "Error:
//   TprocessImportLayout - Insert Treasury Ln:<row> ", "Error: Línea <row>
//   "), or the record whose approval could not be made ("Error:
//   TprocessImportLayout - Treasury_Approve <type> <number>: "); a done one
//   ends 70 with "OK". So a treasury request never ends with a record left
//   at 0, and a failed one keeps none. A database failure is told by its
//   reason, never by the statement.
// - Counters (gr_next_numbers.GL_Journal, next_numbers.Treasury_Payment /
//   Treasury_Collect) rise under their row's lock; a number the company
//   already uses is passed over, so a new journal or record never joins one
//   that exists.
// - Amounts read "." decimals and "," thousands, an empty amount is 0 and any
//   other text fails the request; dates as the workbook layer shows them
//   (dd/mm/yyyy, yyyy-mm-dd); no cell is cut (a text too long for its column
//   fails the request). Cell values reach SQL only as literals.
// - The archive's entries never shape a path; the request's work folder is
//   removed on every path. Limits ("server.ini" [Limits]): the attachment's
//   size, workbooks per archive, sheet rows per request, columns per sheet;
//   past one the request ends 9 naming the limit.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <memory>
#include <string>

#include "base/KVX.ServerIni.h"

namespace kvx {
class TKVXUserSession;
}
namespace dac {
class TVirtualTable;
}
namespace workbook {
class Workbook;
}

namespace kvx::process::importer {

class TprocessImportLayout {
 public:
  TprocessImportLayout();
  ~TprocessImportLayout();

  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The three queues in this order, each request at 10 in request order,
  // then Update_PostingKeys. Answers "OK" when every "GL_ImpDet" request of
  // the run was answered "OK", else each other answer of them after a "|".
  // Raises when a queue cannot be read, a request's outcome cannot be
  // stored or the link is lost (that request stays queued, nothing of it
  // kept).
  std::string Execute_Bulk();

  // The imports of request `vid`, inside the caller's unit of work: they
  // write and answer; the caller stores the answer and keeps what was
  // written only for an "OK". "Error: No recs" for a request that is gone.
  std::string Insert_GLJournals(const std::string& vid);
  std::string Insert_Treasury(const std::string& vid);
  std::string Insert_GLJournalsImportDetail(const std::string& vid);

  // The first sheet of the workbook open in Xls into `dataTable`: a text
  // field per column named by row 1, a record per row from row 2 to the last
  // used one (rows without cells included, their fields Null), each cell as
  // the sheet shows it when `Formatted` (else its plain value); nothing cut.
  // `Sheet` and `Recs` do not change the result. Answers "OK", "Error:
  // Archivo vacío" with no workbook open, "Error: except " and the reason
  // when the sheet cannot be read or passes the columns-per-sheet limit.
  std::string FillVirtualTable(bool Formatted, dac::TVirtualTable& dataTable, const std::string& Sheet, int Recs);

 private:
  struct Request;
  // The archive steps and the sheet reading of request `vid`, each read
  // sheet handed to `import` with its workbook's name.
  template <class F>
  std::string ForEachSheet(const std::string& vid, const char* failure, F&& import);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::unique_ptr<workbook::Workbook> Xls;
  server_ini::LayoutLimits limits_;
  uint64_t rows_read_ = 0;  // sheet rows of the request being imported
};

// The posting-key pass: staged outside lines of every company below 10 that
// carry a Posting_Key and no amounts get Debe = Importe_MXN when the
// company's key (gl_journals_import_sap_postingkeys) posts to the debit side
// (Credit 0, Null or no such key), else Haber = -Importe_MXN. One
// transaction; a failure undoes the pass and is not reported (the next run
// does it again), but a lost link raises.
void Update_PostingKeys(TKVXUserSession& session);

}  // namespace kvx::process::importer
