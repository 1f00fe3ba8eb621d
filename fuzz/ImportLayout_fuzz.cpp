// An attachment of a spreadsheet layout request taken the whole way short of
// the database: the archive's workbook entries written into a work folder
// (within the layout limits and the inflate budget), each first sheet read
// as the layouts read it, and each layout's rows made of it. Refusals are
// expected; a crash, a hang or a path outside the folder is not.
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "FuzzInput.h"
#include "base/KVX.Xls.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/importer/KVX.LayoutArchive.h"
#include "process/importer/KVX.LayoutRows.h"

using namespace kvx::process::importer;

namespace {

// Staging columns of each kind the outside lines' layout converts by.
std::vector<dac::TFieldDef> StagingColumns() {
  std::vector<dac::TFieldDef> columns;
  for (auto [name, type] : {std::pair{"NumUnidenPol", dac::TFieldType::String},
                            std::pair{"Fecha_Poliza", dac::TFieldType::Date},
                            std::pair{"Debe", dac::TFieldType::Decimal}, std::pair{"Haber", dac::TFieldType::Float},
                            std::pair{"Linea", dac::TFieldType::Integer}}) {
    dac::TFieldDef d;
    d.name = name;
    d.type = type;
    columns.push_back(d);
  }
  return columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<dac::TFieldDef> kColumns = StagingColumns();
  kvx::server_ini::LayoutLimits limits;
  limits.workbooks = 3;
  limits.rows = 2000;
  limits.columns = 64;
  // A small budget: a few kilobytes may claim gigabytes.
  platform::SetDefaultInflateBudget({uint64_t{16} << 20, 200});
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("zzz-fuzz-layout-" + std::to_string(getpid()))).string();
  TLayoutWorkFolder work(folder);
  std::vector<TLayoutWorkbook> books;
  try {
    books = ExtractLayoutWorkbooks(std::string(zzz::fuzz::Text(data, size)), work.Path(), limits);
  } catch (const kvx::EKVXError&) {
    return 0;
  }
  for (const TLayoutWorkbook& book : books) {
    if (std::filesystem::path(book.path).parent_path() != std::filesystem::path(work.Path()).parent_path())
      zzz::fuzz::Broken();
    // .xlsx only: the .xls library is fuzzed on its own, in a child process
    // (the Xls target).
    std::unique_ptr<workbook::Workbook> xls;
    try {
      const std::optional<std::string> bytes = platform::ReadWholeFile(book.path);
      if (!bytes || bytes->rfind("PK", 0) != 0) continue;
      xls = workbook::Workbook::OpenXlsxBytes(*bytes);
    } catch (const std::exception&) {
      continue;
    }
    if (xls->SheetCount() < 1 || xls->GetSheet(1).LastColumn() > static_cast<int>(limits.columns) ||
        xls->GetSheet(1).LastRow() > static_cast<int>(limits.rows))
      continue;
    dac::TVirtualTable sheet;
    if (kvx::ImportSheetToDataset(true, sheet, *xls, 1, 5, kvx::TBlankRows::Keep) != "OK") continue;
    for (bool fill_uuid : {false, true}) {
      try {
        ReadJournalLayout(sheet, book.name, fill_uuid);
      } catch (const kvx::EKVXError&) {
      }
    }
    try {
      for (const TTreasuryLayoutRecord& r : ReadTreasuryLayout(sheet, book.name))
        for (const TTreasuryLayoutLine& l : r.lines) PercentPartialPayment(r.amount, l.amount);
    } catch (const kvx::EKVXError&) {
    }
    try {
      ReadImportDetailLayout(sheet, kColumns, book.name);
    } catch (const kvx::EKVXError&) {
    }
  }
  return 0;
}
