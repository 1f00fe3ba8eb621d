// An .xls from outside (bank statements, imported sheets), read from a file
// as the system reads it; only the workbook's own error may come out, and
// what was read saves as .xlsx.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "platform/workbook/Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zzz-fuzz-xls-" + std::to_string(::getpid()) + ".xls";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    auto book = workbook::Workbook::Open(path);
    if (book->SheetCount() > 0) book->SaveToBytes();
  } catch (const workbook::WorkbookError&) {
  }
  std::remove(path.c_str());
  return 0;
}
