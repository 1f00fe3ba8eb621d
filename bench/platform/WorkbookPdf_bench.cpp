// Printing workbooks to PDF: a one-page invoice-like sheet, and a ten-page
// sheet with the resident memory it takes (counter "max_rss_MB").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "platform/workbook/PdfExport.h"

namespace {

using namespace workbook;

// Builds an invoice sheet in memory and times its export to PDF bytes at two sizes. Bmp makes the
// picture the sheet carries, Invoice lays out styles, blocks, concept lines and totals, and the
// benchmarks call ExportToPdfBytes on a workbook built once before the loop. Only the export is
// timed, and the same workbook is exported again in each pass. The long sheet's last PDF is kept
// so that its pages can be counted afterwards.
std::string Bmp(int n) {
  // An n x n black-and-white checkerboard, 24 bits: like a QR code picture.
  std::string b = "BM";
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
  auto le16 = [&](uint16_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
  // BMP rows are padded to a multiple of 4 bytes: n = 5 needs 15 bytes and takes 16, while n = 200
  // needs 600 and takes 600.
  uint32_t row = ((n * 3 + 3) / 4) * 4;
  le32(54 + row * n); le32(0); le32(54);
  le32(40); le32(n); le32(n); le16(1); le16(24); le32(0); le32(row * n); le32(2835); le32(2835); le32(0); le32(0);
  for (int y = 0; y < n; ++y) {
    std::string r;
    // Three equal bytes make a pixel black or white, and the squares are 8 pixels wide: x = 0, y =
    // 0 is black and x = 8, y = 0 is white.
    for (int x = 0; x < n; ++x) r += std::string(3, ((x / 8 + y / 8) % 2) ? '\xFF' : '\0');
    r.resize(row, '\0');
    b += r;
  }
  return b;
}

// An invoice: title, issuer and receiver blocks, `items` concept lines with
// borders and money formats, totals, a QR picture and the legend.
std::unique_ptr<Workbook> Invoice(int items) {
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Factura");
  StyleTable& st = book->Styles();
  Font title_font;
  title_font.bold = true;
  title_font.size = 16;
  title_font.color = Color::Rgb(0x1F4E79);
  CellStyle title;
  title.font = st.AddFont(title_font);
  title.halign = HAlign::Center;
  int title_style = st.AddStyle(title);
  BorderLine thin{LineStyle::Thin, {}};
  Font white;
  white.bold = true;
  white.color = Color::Rgb(0xFFFFFF);
  CellStyle head;
  head.font = st.AddFont(white);
  head.fill = st.AddFill(Fill{"solid", Color::Rgb(0x1F4E79), {}});
  head.border = st.AddBorder(Border{thin, thin, thin, thin});
  head.halign = HAlign::Center;
  int head_style = st.AddStyle(head);
  CellStyle line;
  line.border = head.border;
  int line_style = st.AddStyle(line);
  // The bordered style has to be registered before this line sets a number format on the same
  // struct; otherwise the text columns would get the money format too.
  line.num_fmt = st.AddNumberFormat("\"$\"#,##0.00");
  int money_style = st.AddStyle(line);
  CellStyle legend;
  legend.wrap = true;
  legend.valign = VAlign::Top;
  int legend_style = st.AddStyle(legend);

  s.SetColumnWidth(1, 10);
  s.SetColumnWidth(2, 12);
  s.SetColumnWidth(3, 40);
  s.SetColumnWidth(4, 14);
  s.SetColumnWidth(5, 16);
  s.SetText(1, 1, "FACTURA A-12345");
  s.SetStyle(1, 1, title_style);
  s.Merge(CellRange{1, 1, 1, 5});
  s.SetRowHeight(1, 28);
  const char* labels[] = {"Emisor:", "RFC:", "Receptor:", "RFC:", "Uso CFDI:", "Fecha:"};
  const char* values[] = {"Comercializadora del Norte S.A. de C.V.", "CNO010101AAA", "Cliente Ejemplo S.A.",
                          "CEJ020202BBB", "G03 Gastos en general", "2023-03-15T10:22:31"};
  for (int i = 0; i < 6; ++i) {
    s.SetText(3 + i, 1, labels[i]);
    s.SetText(3 + i, 2, values[i]);
  }
  s.AddImage(Bmp(200), 3, 5, 80, 80);
  const char* heads[] = {"Cantidad", "Clave", "Descripción", "Precio", "Importe"};
  for (int c = 0; c < 5; ++c) {
    s.SetText(10, c + 1, heads[c]);
    s.SetStyle(10, c + 1, head_style);
  }
  double total = 0;
  for (int i = 0; i < items; ++i) {
    int r = 11 + i;
    // Quantities run from 1 to 7 and prices from 12.5 to 162.5; for i = 8 that is 2 at 112.5, an
    // amount of 225.
    double q = 1 + i % 7, p = 12.5 * (1 + i % 13);
    s.SetNumber(r, 1, q);
    s.SetText(r, 2, "P-" + std::to_string(1000 + i));
    s.SetText(r, 3, "Producto de prueba número " + std::to_string(i + 1));
    s.SetNumber(r, 4, p);
    s.SetNumber(r, 5, q * p);
    total += q * p;
    for (int c = 1; c <= 5; ++c) s.SetStyle(r, c, c >= 4 ? money_style : line_style);
  }
  // One row stays blank after the lines: with 25 items they fill rows 11 to 35, the subtotal is on
  // 37, and the legend covers 41 and 42.
  int r = 12 + items;
  s.SetText(r, 4, "Subtotal");
  s.SetNumber(r, 5, total);
  s.SetStyle(r, 5, money_style);
  s.SetText(r + 1, 4, "IVA 16%");
  s.SetNumber(r + 1, 5, total * 0.16);
  s.SetStyle(r + 1, 5, money_style);
  s.SetText(r + 2, 4, "Total");
  s.SetNumber(r + 2, 5, total * 1.16);
  s.SetStyle(r + 2, 5, money_style);
  s.SetText(r + 4, 1, "Este documento es una representación impresa de un CFDI. Sello digital: "
                      "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+/==");
  s.SetStyle(r + 4, 1, legend_style);
  s.Merge(CellRange{r + 4, 1, r + 5, 5});
  return book;
}

void BM_InvoiceOnePage(benchmark::State& state) {
  auto book = Invoice(25);
  ExportToPdfBytes(*book);  // fontconfig's first look-up is not the page's cost
  size_t bytes = 0;
  for (auto _ : state) {
    std::string pdf = ExportToPdfBytes(*book);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InvoiceOnePage)->Unit(benchmark::kMillisecond);

void BM_TenPages(benchmark::State& state) {
  auto book = Invoice(400);  // ten letter pages of concept lines
  std::string pdf;
  for (auto _ : state) {
    pdf = ExportToPdfBytes(*book);
    benchmark::DoNotOptimize(pdf);
  }
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
    // The search also hits the page tree's "/Type /Pages", so 12 characters are compared to leave
    // it out: ten pages and one tree node give eleven hits and a count of ten.
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  state.counters["pages"] = pages;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  state.counters["max_rss_MB"] = ru.ru_maxrss / 1024.0;
}
BENCHMARK(BM_TenPages)->Unit(benchmark::kMillisecond);

}  // namespace
