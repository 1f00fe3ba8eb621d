// A report of 10,000 records in one band: the template filled to .xlsx bytes,
// and the same workbook printed to PDF, with the resident memory the program
// has reached (counter "max_rss_MB"; the limit for a report is 300 MB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "platform/Data.VirtualTable.h"
#include "platform/workbook/PdfExport.h"
#include "platform/workbook/TemplateReport.h"

namespace {

using namespace workbook;

// Measures a band report end to end: a table is filled in memory, a small template workbook is
// built as bytes, and both go through TemplateReport. The two benchmarks use the same builders but
// prepare their own table and template outside the timed loop. The first times only the filling;
// the second also reopens the filled bytes as a workbook and prints them, so its time contains the
// first one's work. The name "ventas" ties the parts together: it is in the tags, in the named
// range and in AddTable.
constexpr int kRows = 10000;

void FillTable(dac::TVirtualTable& t) {
  t.AddField("Num", dac::TFieldType::Integer);
  t.AddField("Cliente", dac::TFieldType::String, 60);
  t.AddField("Fecha", dac::TFieldType::DateTime);
  t.AddField("Importe", dac::TFieldType::Decimal);
  t.AddField("Letra", dac::TFieldType::String, 250);
  t.Open();
  for (int i = 1; i <= kRows; ++i) {
    t.Append();
    t.Fields(0).SetAsInteger(i);
    t.Fields(1).SetAsString("Cliente número " + std::to_string(i % 317) + " S.A. de C.V.");
    // The dates cycle through 365 values: row 1 gets 45001, row 365 gets 45000 and row 10,000 gets
    // 45145.
    t.Fields(2).SetAsDateTime(45000 + i % 365);
    t.Fields(3).SetAsCurrency(kvx::Currency::FromRaw(1234567 + 97 * i));
    t.Fields(4).SetAsString("ciento veintitres mil cuatrocientos cincuenta y seis pesos 78/100 m.n.");
    t.Post();
  }
}

std::string Template() {
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Reporte");
  StyleTable& st = book->Styles();
  CellStyle money;
  money.num_fmt = st.AddNumberFormat("#,##0.00");
  CellStyle date;
  date.num_fmt = st.AddNumberFormat("dd/mm/yyyy");
  s.SetText(1, 1, "Reporte de ventas (<#ventas.Cliente>)");
  const char* heads[] = {"Num", "Cliente", "Fecha", "Importe", "Letra"};
  for (int c = 0; c < 5; ++c) s.SetText(2, c + 1, heads[c]);
  const char* tags[] = {"<#ventas.Num>", "<#ventas.Cliente>", "<#ventas.Fecha>", "<#ventas.Importe>",
                        "<#ventas.Letra>"};
  for (int c = 0; c < 5; ++c) s.SetText(3, c + 1, tags[c]);
  s.SetStyle(3, 3, st.AddStyle(date));
  s.SetStyle(3, 4, st.AddStyle(money));
  s.SetColumnWidth(2, 34);
  s.SetColumnWidth(5, 60);
  s.SetText(5, 1, "Total");
  // D5 sums the band's row and the blank row under it, so the range does not end on the band
  // itself.
  s.SetFormula(5, 4, "SUM(D3:D4)", 0);
  book->SetName("__ventas__", 1, CellRange{3, 1, 3, 5});
  return book->SaveToBytes();
}

void Rss(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in kilobytes, and it is the peak of the whole process: it never falls,
  // so a later benchmark's figure includes what an earlier one reached.
  state.counters["max_rss_MB"] = ru.ru_maxrss / 1024.0;
}

void BM_Band10000ToXlsx(benchmark::State& state) {
  dac::TVirtualTable t;
  FillTable(t);
  const std::string tpl = Template();
  size_t bytes = 0;
  for (auto _ : state) {
    TemplateReport r;
    r.AddTable("ventas", &t);
    bytes = r.Run(tpl).size();
  }
  state.counters["xlsx_KB"] = bytes / 1024.0;
  Rss(state);
}
BENCHMARK(BM_Band10000ToXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Band10000ToPdf(benchmark::State& state) {
  dac::TVirtualTable t;
  FillTable(t);
  const std::string tpl = Template();
  size_t bytes = 0;
  for (auto _ : state) {
    TemplateReport r;
    r.AddTable("ventas", &t);
    auto book = Workbook::OpenXlsxBytes(r.Run(tpl));
    bytes = ExportToPdfBytes(*book).size();
  }
  state.counters["pdf_KB"] = bytes / 1024.0;
  Rss(state);
}
BENCHMARK(BM_Band10000ToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
