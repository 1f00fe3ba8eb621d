// The template engine on any .xlsx (report definitions are users'): tags and
// bands over two tables, a master and its detail; only the workbook's and
// the template's own errors may come out.
#include "FuzzInput.h"
#include "platform/Data.VirtualTable.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/TemplateReport.h"

namespace {

void Fill(dac::TVirtualTable& t, int rows) {
  t.AddField("Num", dac::TFieldType::Integer);
  t.AddField("Nombre", dac::TFieldType::String, 40);
  t.AddField("Importe", dac::TFieldType::Float);
  t.Open();
  for (int i = 1; i <= rows; ++i) {
    t.Append();
    t.FieldByName("Num").SetAsInteger(i % 3);
    t.FieldByName("Nombre").SetAsString("Año " + std::to_string(i));
    t.FieldByName("Importe").SetAsFloat(i * 1.5);
    t.Post();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetDefaultInflateBudget({16 << 20, 200});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dac::TVirtualTable master("dataset1"), detail("dataset2");
  Fill(master, 3);
  Fill(detail, 5);
  workbook::TemplateReport report;
  report.AddTable("dataset1", &master);
  report.AddTable("dataset2", &detail);
  try {
    report.Run(std::string(zzz::fuzz::Text(data, size)));
  } catch (const workbook::WorkbookError&) {
  } catch (const dac::EDatabaseError&) {
  }
  return 0;
}
