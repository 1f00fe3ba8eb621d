/*
 * Brings a request's zipped workbooks to disk, opens one at a time and guards how much of them is
 * read. Extraction fills a work folder, ConnectXLS opens one of its files, and FillDatasetXLS or a
 * caller reading cells then works on that workbook. Both ways of reading pass SheetWithinLimits,
 * which keeps one row count for the object's whole life.
 */
#include "addons/common/KVX.AttachmentSheets.h"

#include <algorithm>

#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "platform/Data.VirtualTable.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.Statements.h"

namespace kvx::addons::common {

namespace importer = process::importer;

TAttachmentSheets::TAttachmentSheets(TKVXUserSession& session)
    : session_(session), limits_(importer::LayoutLimitsOf(session)) {}

// Defaulted here, where Workbook is a complete type; the header only declares it, and unique_ptr
// needs the definition to delete it.
TAttachmentSheets::~TAttachmentSheets() = default;

std::vector<TAttachmentWorkbook> TAttachmentSheets::ExtractAttachmentSheets(
    std::string_view request_id, std::span<const std::string_view> extensions, std::string_view reference) {
  // The size is checked before the bytes are read, and the folder made only
  // for an archive that may hold something.
  const std::string archive = importer::LayoutAttachment(
      process::TStatements(session_, reference, process::TAnswerForm::Plain), request_id, limits_);
  // Stored before extraction starts, so the folder is still removed with the object if extraction
  // raises.
  folders_.push_back(std::make_unique<importer::TLayoutWorkFolder>(session_));
  return importer::ExtractLayoutWorkbooks(archive, folders_.back()->Path(), limits_, extensions);
}

bool TAttachmentSheets::ConnectXLS(const std::string& FileName) {
  // Released first, so a failed open leaves no earlier workbook to be read by mistake.
  Xls.reset();
  try {
    Xls = ::workbook::Workbook::Open(FileName);
  } catch (const ::workbook::WorkbookError&) {
    return false;
  }
  return true;
}

std::string TAttachmentSheets::FillDatasetXLS(bool Formatted, dac::TVirtualTable& dataTable, const std::string& Sheet,
                                              int Recs) {
  if (!Xls) return "Error: Archivo vacío";
  const ::workbook::Sheet* sheet = Sheet.empty() ? (Xls->SheetCount() > 0 ? &Xls->GetSheet(1) : nullptr)
                                               : Xls->FindSheet(Sheet);
  if (sheet != nullptr)
    if (std::string refused = SheetWithinLimits(*sheet); !refused.empty()) return refused;
  return ImportSheetToDataset(Formatted, dataTable, *Xls, Sheet, Recs);
}

std::string TAttachmentSheets::SheetWithinLimits(const ::workbook::Sheet& sheet) {
  const uint64_t columns = static_cast<uint64_t>(std::max(sheet.LastColumn(), 0));
  if (columns > limits_.columns)
    return "Error: la hoja tiene " + std::to_string(columns) + " columnas; el límite es " +
           std::to_string(limits_.columns) + " (" + std::string(server_ini::kLayoutMaxColumns) + ")";
  // Row 1 is not counted, being the headings. With a limit of 1000 and 600 rows read, a sheet
  // ending at row 401 adds 400 and fits; one ending at row 402 is refused and adds nothing.
  const uint64_t rows = sheet.LastRow() > 1 ? static_cast<uint64_t>(sheet.LastRow() - 1) : 0;
  if (rows_read_ + rows > limits_.rows)
    return "Error: la solicitud pasa de " + std::to_string(limits_.rows) + " renglones (" +
           std::string(server_ini::kLayoutMaxRows) + ")";
  rows_read_ += rows;
  return {};
}

std::string TAttachmentSheets::WorkFolder() const {
  return folders_.empty() ? std::string() : folders_.back()->Path();
}

}  // namespace kvx::addons::common
