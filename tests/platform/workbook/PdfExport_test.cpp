// Printing to PDF, checked with poppler's tools: the text and its order
// (pdftotext), the page count and size (pdfinfo), and the first page's picture
// (pdftoppm) against data/invoice_page1.png.
//
// The reference picture is this printer's own output of the fixture invoice
// at 50 dpi in grey, checked by eye against the fixture (title, merged and
// wrapped cells, borders, fill, picture, amounts) when it was made. To make it
// again after a deliberate change of the layout:
//   ZZZ_WRITE_REFERENCE=1 build/default/tests/platform/test_platform_workbook_PdfExport
#include "platform/workbook/PdfExport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "WorkbookTestSupport.h"

namespace workbook {
namespace {

using ::testing::HasSubstr;
using zzz::test::RunCommand;


int Pages(const std::string& pdf, std::string* size = nullptr) {
  auto r = RunCommand({"pdfinfo", pdf});
  size_t p = r.out.find("Pages:");
  if (size) {
    size_t s = r.out.find("Page size:");
    *size = s == std::string::npos ? "" : r.out.substr(s + 10, r.out.find('\n', s) - s - 10);
    size->erase(0, size->find_first_not_of(' '));
  }
  return p == std::string::npos ? -1 : std::atoi(r.out.c_str() + p + 6);
}

TEST(PdfExport, PrintsVisibleSheetsWithTheirShownValuesInOrder) {
  REQUIRE_OPENPYXL();
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  std::string dir = zzz::test::MakeTempDir("pdf");
  auto book = Workbook::Open(test::MakeFixture(dir));
  book->FindSheet("Datos")->SetVisibility(Visibility::Hidden);
  std::string pdf = dir + "/factura.pdf";
  ExportToPdf(*book, pdf);

  std::string size;
  EXPECT_EQ(Pages(pdf, &size), 2);  // Factura, Duplicados; Datos and Oculta are hidden
  EXPECT_THAT(size, HasSubstr("612 x 792"));
  auto text = RunCommand({"pdftotext", "-layout", "-f", "1", "-l", "1", pdf, "-"}).out;
  static const char* const kInOrder[] = {
      "FACTURA DE PRUEBA", "Cliente:", "Comercializadora del Norte S.A. de C.V.", "Fecha:", "15/03/2023",
      "Cantidad", "Descripción", "Precio", "Importe", "Tornillo hexagonal", "$12.50", "$25.00",
      "Tuerca de seguridad", "$3.75", "$37.50", "Servicio de instalación", "$1,500.00", "Total", "$1,562.50",
      "Este documento es una representación impresa"};
  size_t at = 0;
  for (const char* want : kInOrder) {
    SCOPED_TRACE(want);
    size_t found = text.find(want, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found + 1;
  }
  EXPECT_EQ(text.find("no debe imprimirse"), std::string::npos);
  EXPECT_THAT(RunCommand({"pdftotext", "-f", "2", "-l", "2", pdf, "-"}).out, HasSubstr("Nombre"));
}

TEST(PdfExport, FirstPageLooksLikeTheReference) {
  REQUIRE_OPENPYXL();
  ZZZ_REQUIRE_PROGRAM("pdftoppm");
  std::string dir = zzz::test::MakeTempDir("pdf");
  auto book = Workbook::Open(test::MakeFixture(dir));
  book->FindSheet("Datos")->SetVisibility(Visibility::Hidden);
  std::string pdf = dir + "/factura.pdf";
  ExportToPdf(*book, pdf);
  ASSERT_EQ(RunCommand({"pdftoppm", "-r", "50", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile", pdf,
                        dir + "/page"}).status, 0);
  std::string reference = test::DataDir() + "invoice_page1.png";
  if (std::getenv("ZZZ_WRITE_REFERENCE")) {
    zzz::test::WriteFile(reference, zzz::test::ReadFile(dir + "/page.png"));
  }
  // Mean grey difference and the share of clearly different pixels: small
  // shifts of anti-aliasing pass, a missing border, fill, text line or
  // picture does not.
  const char* const kCompare = R"PY(
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert("L")
b = Image.open(sys.argv[2]).convert("L")
if a.size != b.size:
    print("size %s %s" % (a.size, b.size)); sys.exit(0)
d = ImageChops.difference(a, b)
h = d.histogram()
n = a.size[0] * a.size[1]
mean = sum(i * c for i, c in enumerate(h)) / n
big = sum(h[64:]) / n
print("mean=%.3f big=%.4f" % (mean, big))
)PY";
  std::string out = test::RunPython(kCompare, {dir + "/page.png", reference});
  double mean = 99, big = 1;
  ASSERT_EQ(std::sscanf(out.c_str(), "mean=%lf big=%lf", &mean, &big), 2) << out;
  EXPECT_LT(mean, 1.5) << out;
  EXPECT_LT(big, 0.005) << out;

  // The same page without its header fill is told apart.
  book->Styles().fills.back().pattern = "none";
  ExportToPdf(*book, pdf);
  RunCommand({"pdftoppm", "-r", "50", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, dir + "/bad"});
  out = test::RunPython(kCompare, {dir + "/bad.png", reference});
  ASSERT_EQ(std::sscanf(out.c_str(), "mean=%lf big=%lf", &mean, &big), 2) << out;
  EXPECT_GT(big, 0.005) << out;
}

TEST(PdfExport, PageSetUpDecidesPagesAndPaper) {
  ZZZ_REQUIRE_PROGRAM("pdfinfo");
  struct Case {
    const char* what;
    int rows;
    int paper;
    Orientation orientation;
    bool fit;
    std::vector<int> breaks;
    int pages;
    const char* size;
  };
  static const Case kCases[] = {
      {"120 default rows on letter", 120, 0, Orientation::Default, false, {}, 3, "612 x 792"},
      {"fit to one page", 120, 0, Orientation::Default, true, {}, 1, "612 x 792"},
      {"manual break after row 10", 20, 0, Orientation::Default, false, {10}, 2, "612 x 792"},
      {"A4 landscape", 10, 9, Orientation::Landscape, false, {}, 1, "841.89 x 595.28"},
      {"empty sheet", 0, 0, Orientation::Default, false, {}, 1, "612 x 792"},
  };
  std::string dir = zzz::test::MakeTempDir("pdf");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto book = Workbook::Create();
    Sheet& s = book->AddSheet("Hoja1");
    for (int r = 1; r <= c.rows; ++r) s.SetNumber(r, 1, r);
    s.Page().paper_size = c.paper;
    s.Page().orientation = c.orientation;
    s.Page().fit_to_page = c.fit;
    s.Page().row_breaks = c.breaks;
    std::string pdf = dir + "/p.pdf";
    ExportToPdf(*book, pdf);
    std::string size;
    EXPECT_EQ(Pages(pdf, &size), c.pages);
    EXPECT_THAT(size, HasSubstr(c.size));
  }
}

TEST(PdfExport, UnwritableFileIsAnError) {
  auto book = Workbook::Create();
  book->AddSheet("Hoja1").SetText(1, 1, "x");
  EXPECT_THROW(ExportToPdf(*book, "/nonexistent-folder/x.pdf"), WorkbookError);
}

}  // namespace
}  // namespace workbook
