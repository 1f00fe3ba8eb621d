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
#include <thread>

#include "WorkbookTestSupport.h"

namespace workbook {
namespace {

using ::testing::HasSubstr;
using zzz::test::RunCommand;


// Reads the page count from pdfinfo's report, or gives -1 when it has no "Pages:" line. The
// offsets 6 and 10 are the lengths of the two labels. The size keeps the rest of its line, units
// included, so callers look for a substring instead of comparing the whole; without a size line it
// ends up empty.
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
  // The change is made only in the open workbook, not in the fixture file, so the export has to
  // follow the state in memory.
  book->FindSheet("Datos")->SetVisibility(Visibility::Hidden);
  std::string pdf = dir + "/factura.pdf";
  ExportToPdf(*book, pdf);

  std::string size;
  EXPECT_EQ(Pages(pdf, &size), 2);  // Factura, Duplicados; Datos and Oculta are hidden
  EXPECT_THAT(size, HasSubstr("612 x 792"));
  // With -layout the text follows its position on the page, so the cells of one row come out from
  // left to right, which the ordered search below relies on.
  auto text = RunCommand({"pdftotext", "-layout", "-f", "1", "-l", "1", pdf, "-"}).out;
  static const char* const kInOrder[] = {
      "FACTURA DE PRUEBA", "Cliente:", "Comercializadora del Norte S.A. de C.V.", "Fecha:", "15/03/2023",
      "Cantidad", "Descripción", "Precio", "Importe", "Tornillo hexagonal", "$12.50", "$25.00",
      "Tuerca de seguridad", "$3.75", "$37.50", "Servicio de instalación", "$1,500.00", "Total", "$1,562.50",
      "Este documento es una representación impresa"};
  size_t at = 0;
  // Each search starts just past the beginning of the previous match, so a text that appears only
  // earlier on the page counts as missing. The assertion must stop the loop: npos + 1 wraps to 0,
  // and the next search would start again from the top.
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
  // At 50 dpi a page of 612 x 792 points becomes 425 x 550 pixels. -singlefile keeps the page
  // number out of the output name, so the picture is exactly page.png.
  ASSERT_EQ(RunCommand({"pdftoppm", "-r", "50", "-gray", "-png", "-f", "1", "-l", "1", "-singlefile", pdf,
                        dir + "/page"}).status, 0);
  std::string reference = test::DataDir() + "invoice_page1.png";
  // When the variable is set, the new page replaces the reference before the comparison, so the
  // first check then compares the page with itself. The check without the fill still compares two
  // different pictures.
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
  // The script counts a pixel as clearly different from 64 grey levels up. Of 425 x 550 = 233750
  // pixels, the limit of 0.005 allows about 1168. Pictures of different sizes print a "size" line
  // instead, which sscanf can't match, so the assertion fails and shows both sizes.
  std::string out = test::RunPython(kCompare, {dir + "/page.png", reference});
  double mean = 99, big = 1;
  ASSERT_EQ(std::sscanf(out.c_str(), "mean=%lf big=%lf", &mean, &big), 2) << out;
  EXPECT_LT(mean, 1.5) << out;
  EXPECT_LT(big, 0.005) << out;

  // The same page without its header fill is told apart.
  book->Styles().fills.back().pattern = "none";
  // This proves that the limit can fail: the same 0.005 that the good page stays under must be
  // exceeded once the fill is gone. The PDF is overwritten, but the picture gets its own name.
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
  // A default row is 15 points high, so 120 rows need 1800 points; two letter pages give 1584 even
  // without margins, hence three pages. Twenty rows take 300 points and would fit on one page, so
  // the second page in that case comes from the manual break alone. Landscape is seen in the size,
  // where the longer side comes first. A sheet with no cells still prints one page.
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
    // A new workbook for each case keeps the page settings of one from reaching the next.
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

TEST(PdfExport, DrawsPicturesWhereTheyAreAnchored) {
  REQUIRE_OPENPYXL();
  ZZZ_REQUIRE_PROGRAM("pdftoppm");
  std::string dir = zzz::test::MakeTempDir("pdf");
  // A red JPEG and a blue PNG from Pillow; a green 24-bit BMP and a 1-bit
  // black BMP (the QR codes' format) written here. Then two pictures of a
  // few bytes whose headers claim 60000 x 60000 (JPEG) and 30000 x 30000
  // (PNG) pixels: left out of the print, nothing allocated for them.
  test::RunPython(R"PY(
import sys, struct, zlib
from PIL import Image
Image.new("RGB", (16, 16), (230, 0, 0)).save(sys.argv[1] + "/red.jpg", quality=95)
Image.new("RGB", (16, 16), (0, 0, 230)).save(sys.argv[1] + "/blue.png")
Image.new("RGB", (1, 1), (0, 230, 0)).save(sys.argv[1] + "/huge.jpg")
Image.new("RGB", (1, 1), (0, 230, 0)).save(sys.argv[1] + "/huge.png")
j = bytearray(open(sys.argv[1] + "/huge.jpg", "rb").read())
at = j.find(b"\xff\xc0")
j[at + 5:at + 9] = struct.pack(">HH", 60000, 60000)
open(sys.argv[1] + "/huge.jpg", "wb").write(bytes(j))
p = bytearray(open(sys.argv[1] + "/huge.png", "rb").read())
p[16:24] = struct.pack(">II", 30000, 30000)
p[29:33] = struct.pack(">I", zlib.crc32(bytes(p[12:29])))
open(sys.argv[1] + "/huge.png", "wb").write(bytes(p))
)PY", {dir});
  // Builds an 8 x 8 BMP of one colour: 54 bytes of headers, a palette of two 4-byte entries for 1
  // bit only, then the rows.
  auto bmp = [](int bits, uint32_t rgb) {
    std::string b = "BM";
    auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto le16 = [&](uint16_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
    int n = 8;
    // Rows are padded to a multiple of 4 bytes. At 24 bits, (192 + 31) / 32 = 6 words make 24
    // bytes; at 1 bit, (8 + 31) / 32 = 1 word makes 4 bytes.
    uint32_t row = ((n * bits + 31) / 32) * 4, palette = bits == 1 ? 8 : 0;
    le32(54 + palette + row * n); le32(0); le32(54 + palette);
    le32(40); le32(n); le32(n); le16(1); le16(static_cast<uint16_t>(bits)); le32(0); le32(row * n);
    le32(2835); le32(2835); le32(bits == 1 ? 2 : 0); le32(0);
    if (bits == 1) { le32(rgb); le32(0xFFFFFF); }  // index 0 is the colour
    for (int y = 0; y < n; ++y) {
      std::string r;
      // Pixels are stored blue, green, red. At 1 bit the loop doesn't run, and the resize below
      // fills the row with zeros, so every pixel takes palette index 0.
      for (int x = 0; x < n && bits == 24; ++x) {
        r += static_cast<char>(rgb & 0xFF); r += static_cast<char>((rgb >> 8) & 0xFF); r += static_cast<char>(rgb >> 16);
      }
      r.resize(row, '\0');
      b += r;
    }
    return b;
  };
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  s.SetText(12, 8, "fin");
  s.Page().margin_left = s.Page().margin_top = 1;  // one inch: 72 points
  // Columns of 64 pixels are 48 points; rows are 15 points.
  s.AddImage(zzz::test::ReadFile(dir + "/red.jpg"), 1, 1, 36, 36);
  // Column 3 starts at 72 + 2 * 48 = 168 points, and half of the 36-point width puts the centre at
  // 186. In the same way row 1 has its centre at 72 + 18 = 90 and row 5 at 72 + 4 * 15 + 18 = 150.
  s.AddImage(zzz::test::ReadFile(dir + "/blue.png"), 1, 3, 36, 36);
  s.AddImage(bmp(24, 0x00C000), 5, 1, 36, 36);
  s.AddImage(bmp(1, 0x000000), 5, 3, 36, 36);
  // Row 8 starts at 72 + 7 * 15 = 177 points, below the row 5 pictures, which end at 168, so the
  // centres at 195 show only what these two would draw.
  s.AddImage(zzz::test::ReadFile(dir + "/huge.jpg"), 8, 1, 36, 36);
  s.AddImage(zzz::test::ReadFile(dir + "/huge.png"), 8, 3, 36, 36);
  std::string pdf = dir + "/p.pdf";
  // The peak never falls, so the difference is what the export added to it. Even one byte per
  // pixel for the 30000 x 30000 picture would take about 858 MiB, far over the limit of 64. Where
  // the peak can't be read, the check is skipped.
  const std::optional<long> before = zzz::test::PeakResidentMiB();
  ExportToPdf(*book, pdf);
  if (before) {
    EXPECT_LT(*zzz::test::PeakResidentMiB() - *before, 64);
  }
  // At 72 dpi one pixel is one point, so positions worked out from margins, columns and rows are
  // also pixel coordinates.
  ASSERT_EQ(RunCommand({"pdftoppm", "-r", "72", "-png", "-f", "1", "-l", "1", "-singlefile", pdf, dir + "/p"}).status, 0);
  // The centre of each picture, in pixels at 72 dpi.
  std::string out = test::RunPython(R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
for x, y in ((90, 90), (186, 90), (90, 150), (186, 150), (300, 300), (90, 195), (186, 195)):
    print("%d,%d=%02x%02x%02x" % ((x, y) + im.getpixel((x, y))))
)PY", {dir + "/p.png"});
  auto color_at = [&](const std::string& key) {
    size_t p = out.find(key + "=");
    return p == std::string::npos ? 0u : static_cast<uint32_t>(std::stoul(out.substr(p + key.size() + 1, 6), nullptr, 16));
  };
  // Compares each channel separately and allows a difference of 40, because JPEG doesn't keep
  // colours exactly: for a wanted red of 230, anything from 190 up passes. The casts to int come
  // before the subtraction, which would wrap around in unsigned arithmetic.
  auto near = [](uint32_t got, uint32_t want) {
    for (int sh = 0; sh <= 16; sh += 8) {
      if (std::abs(static_cast<int>((got >> sh) & 0xFF) - static_cast<int>((want >> sh) & 0xFF)) > 40) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(color_at("90,90"), 0xE60000)) << out;
  EXPECT_TRUE(near(color_at("186,90"), 0x0000E6)) << out;
  EXPECT_TRUE(near(color_at("90,150"), 0x00C000)) << out;
  EXPECT_TRUE(near(color_at("186,150"), 0x000000)) << out;
  EXPECT_TRUE(near(color_at("300,300"), 0xFFFFFF)) << out;
  // Both oversized pictures hold a green pixel, so white here means that neither was drawn.
  EXPECT_TRUE(near(color_at("90,195"), 0xFFFFFF)) << out;
  EXPECT_TRUE(near(color_at("186,195"), 0xFFFFFF)) << out;
}

// Each thread has its own workbook and writes only its own element of results, which has its full
// size before the first thread starts and is read only after the joins. The index is captured by
// value because the loop goes on changing it. Equal content must give PDFs of equal length; the
// bytes themselves are not compared.
TEST(PdfExport, SeveralThreadsPrintAtOnce) {
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      auto book = Workbook::Create();
      Sheet& s = book->AddSheet("Hoja1");
      for (int r = 1; r <= 200; ++r) {
        s.SetText(r, 1, "Renglón " + std::to_string(r));
        s.SetNumber(r, 2, r * 1.5);
      }
      results[i] = ExportToPdfBytes(*book);
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& pdf : results) {
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(pdf.size(), results[0].size());
  }
}

TEST(PdfExport, UnwritableFileIsAnError) {
  auto book = Workbook::Create();
  book->AddSheet("Hoja1").SetText(1, 1, "x");
  // The folder doesn't exist, so the file can't be created, and the failure has to reach the
  // caller as a WorkbookError.
  EXPECT_THROW(ExportToPdf(*book, "/nonexistent-folder/x.pdf"), WorkbookError);
}

}  // namespace
}  // namespace workbook
