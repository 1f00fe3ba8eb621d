// An .xlsx from outside (imported workbooks, customers' templates): opened
// from memory and saved; what is saved opens again. Only the workbook's own
// error may come out.
#include "FuzzInput.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The budget's limits are what count, not their size: small ones keep
  // each run quick.
  platform::SetDefaultInflateBudget({16 << 20, 200});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string saved;
  try {
    auto book = workbook::Workbook::OpenXlsxBytes(std::string(zzz::fuzz::Text(data, size)), "fuzz.xlsx");
    if (book->SheetCount() == 0) return 0;
    saved = book->SaveToBytes();
  } catch (const workbook::WorkbookError&) {
    return 0;
  }
  try {
    workbook::Workbook::OpenXlsxBytes(saved, "saved.xlsx");
  } catch (const workbook::WorkbookError&) {
    zzz::fuzz::Broken();
  }
  return 0;
}
