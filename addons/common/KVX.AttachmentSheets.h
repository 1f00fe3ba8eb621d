// The one road by which the client add-ons read the workbooks a user
// attached, zipped, to a queued `process` row: the archive's workbooks
// written into a work folder of the request's own (ExtractAttachmentSheets),
// one of them opened (ConnectXLS) and a sheet of it loaded into an in-memory
// table, one text field per column named by row 1 and one record per
// non-blank row (FillDatasetXLS), all within the "server.ini" [Limits] of a
// spreadsheet request (attachment size, workbooks per archive, rows per
// request, columns per sheet) and the inflate budget.
//
// Entry names come from outside and never shape a path: each workbook gets a
// working name of the program's (its place in the archive and its
// extension), so "a/x.xlsx" and "b/x.xlsx" are two workbooks, each read once,
// and keeps its entry name without folders (SanitizeFileName, at most 100
// characters) to be named in answers. The archive is read from the stored
// bytes, never unpacked by the attachment helpers.
//
// One object serves one request: the work folder (TempDirectory + EntityId +
// "/" + a new id + "/") and everything in it are removed when the object
// ends, on every path.
//
// Thread safety: an object belongs to one thread (the entity worker's).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.ServerIni.h"
#include "process/importer/KVX.LayoutArchive.h"

namespace dac {
class TVirtualTable;
}

namespace kvx {
class TKVXUserSession;
}

namespace workbook {
class Sheet;
class Workbook;
}

namespace kvx::addons::common {

// The answer of an attachment that is no zip archive of workbooks (a fixed
// text the front end shows).
inline constexpr const char* kInvalidZip = process::importer::kInvalidZip;

// The extensions each add-on takes (upper-case, with the dot).
inline constexpr std::string_view kWorkbookExtensions[] = {".XLS", ".XLSX"};
inline constexpr std::string_view kMacroWorkbookExtensions[] = {".XLS", ".XLSX", ".XLSM"};

using TAttachmentWorkbook = process::importer::TLayoutWorkbook;

class TAttachmentSheets {
 public:
  // Reads the limits of the session's "server.ini"; creates nothing yet.
  explicit TAttachmentSheets(TKVXUserSession& session);
  ~TAttachmentSheets();
  TAttachmentSheets(const TAttachmentSheets&) = delete;
  TAttachmentSheets& operator=(const TAttachmentSheets&) = delete;

  // The workbooks of request `request_id`'s attachment (the File of its
  // first `attachments` row), in archive order, written into the request's
  // work folder (a new one for each call, so a later call never writes over
  // an earlier call's workbooks). Statements carry `reference`.
  // Raises process::ERefusal with the answer: kInvalidZip when the request
  // has no attachment, its File is no zip archive, an entry is damaged or no
  // entry has an extension of `extensions` (an .xlsx attached unzipped is a
  // zip package without one); "Error: el archivo adjunto excede el límite de
  // <n> bytes (LayoutMaxAttachmentBytes)", "Error: el archivo ZIP contiene
  // más de <n> libros (LayoutMaxWorkbooks)", "Error: el archivo ZIP excede
  // el límite de descompresión (InflateMaxBytes/InflateMaxRatio)". A failed
  // statement raises as process::TStatements does; a work folder that cannot
  // be made raises std::system_error.
  std::vector<TAttachmentWorkbook> ExtractAttachmentSheets(std::string_view request_id,
                                                           std::span<const std::string_view> extensions,
                                                           std::string_view reference);

  // Opens the workbook file (.xls or .xlsx, told by its content) as the one
  // FillDatasetXLS reads, releasing the one before. False, with no workbook
  // held, when it is missing, damaged or no workbook.
  bool ConnectXLS(const std::string& FileName);

  // Loads a sheet of the workbook ConnectXLS opened into `dataTable` as
  // ImportSheetToDataset (base/KVX.Xls.h) does: the first sheet when `Sheet`
  // is empty, every row whatever `Recs` says, texts as shown when
  // `Formatted`, a field grown to its longest text. Answers "OK", one of
  // ImportSheetToDataset's texts, "Error: Archivo vacío" with no workbook
  // open, or, before anything is loaded, "Error: la hoja tiene <n> columnas;
  // el límite es <m> (LayoutMaxColumns)" or "Error: la solicitud pasa de <m>
  // renglones (LayoutMaxRows)" (the rows of all sheets the object loads).
  std::string FillDatasetXLS(bool Formatted, dac::TVirtualTable& dataTable, const std::string& Sheet, int Recs);

  // For an add-on that reads cells by row and column: the workbook
  // ConnectXLS opened (nullptr when none is open; owned by this object,
  // valid until the next ConnectXLS), and the check every sheet it reads
  // passes first: "" when the sheet fits the limits (its rows then count
  // against the request's, as FillDatasetXLS counts them), else the same
  // answer FillDatasetXLS gives.
  const ::workbook::Workbook* ConnectedWorkbook() const { return Xls.get(); }
  std::string SheetWithinLimits(const ::workbook::Sheet& sheet);

  // The last call's work folder, with its "/" at the end ("" before any).
  std::string WorkFolder() const;

 private:
  TKVXUserSession& session_;
  server_ini::LayoutLimits limits_;
  std::vector<std::unique_ptr<process::importer::TLayoutWorkFolder>> folders_;
  std::unique_ptr<::workbook::Workbook> Xls;
  uint64_t rows_read_ = 0;
};

}  // namespace kvx::addons::common
