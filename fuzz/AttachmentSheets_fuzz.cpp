// A workbook archive attached to an add-on's request, taken the whole way
// short of the database: the entries of the add-ons' widest extension list
// written into a work folder under working names (each inside the folder and
// distinct from the others, whatever the entry names), each first sheet
// read as the add-ons read it, and every cell put through the readers of
// amounts and dates the add-ons' rows use. Refusals are expected; a crash, a
// hang, a path outside the folder or two workbooks on one file are not.
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

#include "FuzzInput.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Xls.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"
#include "process/importer/KVX.LayoutArchive.h"

using namespace kvx::process::importer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvx::server_ini::LayoutLimits limits;
  limits.workbooks = 4;
  limits.rows = 2000;
  limits.columns = 64;
  // A small budget: a few kilobytes may claim gigabytes.
  platform::SetDefaultInflateBudget({uint64_t{16} << 20, 200});
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("zzz-fuzz-sheets-" + std::to_string(getpid()))).string();
  TLayoutWorkFolder work(folder);
  std::vector<TLayoutWorkbook> books;
  try {
    books = ExtractLayoutWorkbooks(std::string(zzz::fuzz::Text(data, size)), work.Path(), limits,
                                   kvx::addons::common::kMacroWorkbookExtensions);
  } catch (const kvx::EKVXError&) {
    return 0;
  }
  std::set<std::string> paths;
  for (const TLayoutWorkbook& book : books) {
    if (std::filesystem::path(book.path).parent_path() != std::filesystem::path(work.Path()).parent_path() ||
        !paths.insert(book.path).second || book.name.find('/') != std::string::npos)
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
    kvx::ImportSheetToDataset(true, sheet, *xls, "", 5);
    if (!sheet.Active()) continue;
    for (sheet.First(); !sheet.Eof(); sheet.Next())
      for (int i = 0; i < sheet.FieldCount(); ++i) {
        const std::string cell = sheet.Fields(i).AsString();
        kvx::process::StrictAmountCellText(cell);
        kvx::process::DateCellText(cell);
      }
  }
  return 0;
}
