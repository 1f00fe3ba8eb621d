#include "platform/workbook/Workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/workbook/Csv.h"
#include "WorkbookTestSupport.h"
#include "support/CommaLocale.h"

namespace workbook {
namespace {

using ::testing::HasSubstr;
using zzz::test::MakeTempDir;

// openpyxl's view of a saved workbook, one "key=value" line each.
const char* const kReadBack = R"PY(
import sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
print("sheets=" + ",".join(wb.sheetnames))
ws = wb[sys.argv[2]]
print("merges=" + ",".join(sorted(str(r) for r in ws.merged_cells.ranges)))
print("images=%d" % len(ws._images))
for ref in sys.argv[3:]:
    c = ws[ref]
    color = c.font.color.rgb if c.font and c.font.color is not None else None
    fill = c.fill.fgColor.rgb if c.fill and c.fill.fill_type == "solid" else None
    print("%s=%r|fmt=%s|bold=%s|size=%s|color=%s|fill=%s|border=%s" % (
        ref, c.value, c.number_format, c.font.b, c.font.sz, color, fill,
        c.border.left.style if c.border.left is not None else None))
print("widthB=%s" % ws.column_dimensions["B"].width)
print("margins=%s,%s" % (ws.page_margins.left, ws.page_margins.top))
print("area=%s" % ws.print_area)
)PY";

TEST(Workbook, ReadsValuesFormatsAndLayoutOfAnXlsx) {
  REQUIRE_OPENPYXL();
  std::string dir = MakeTempDir("wb");
  std::string path = test::MakeFixture(dir);
  ASSERT_FALSE(path.empty());
  auto book = Workbook::Open(path);
  ASSERT_EQ(book->SheetCount(), 4);
  EXPECT_EQ(book->GetSheet(1).Name(), "Datos");
  EXPECT_EQ(book->ActiveSheet(), 2);
  EXPECT_EQ(book->GetSheet(3).GetVisibility(), Visibility::Hidden);
  EXPECT_EQ(book->FindSheet("factura"), nullptr);  // letter case counts

  Sheet& d = *book->FindSheet("Datos");
  EXPECT_EQ(d.LastRow(), 5);
  EXPECT_EQ(d.LastColumn(), 6);
  EXPECT_EQ(d.DisplayText(1, 5), "Descripción");
  EXPECT_EQ(d.FindCell(1, 2), nullptr);
  EXPECT_EQ(d.DisplayText(2, 1), "15/03/2023");
  EXPECT_EQ(d.ValueText(2, 1), "45000");
  EXPECT_EQ(d.DisplayText(2, 3), "1,234.50");
  EXPECT_EQ(d.DisplayText(3, 3), "1,500,000.00");
  EXPECT_EQ(d.DisplayText(5, 3), "-75.13");
  EXPECT_EQ(d.ValueText(5, 3), "-75.125");
  EXPECT_EQ(d.DisplayText(2, 6), "16%");
  EXPECT_EQ(d.DisplayText(5, 1), "02/01/2024 13:45");
  EXPECT_DOUBLE_EQ(d.ColumnWidth(1), 12);
  EXPECT_NEAR(d.ColumnWidth(4), 9.14, 0.01);  // the default column
  EXPECT_EQ(d.FindCell(2, 3)->type, CellType::Number);
  EXPECT_EQ(d.FindCell(2, 2)->type, CellType::Text);

  Sheet& f = *book->FindSheet("Factura");
  ASSERT_EQ(f.MergedRanges().size(), 2u);
  EXPECT_EQ(f.MergedRanges()[0].ToString(), "A1:D1");
  ASSERT_NE(f.MergedRangeAt(14, 3), nullptr);
  EXPECT_EQ(f.MergedRangeAt(14, 3)->ToString(), "A13:D14");
  const StyleTable& st = book->Styles();
  const Font& title = st.FontOf(f.StyleAt(1, 1));
  EXPECT_TRUE(title.bold);
  EXPECT_EQ(title.size, 16);
  EXPECT_EQ(title.name, "DejaVu Sans");
  EXPECT_EQ(book->ResolveColor(title.color, 0), 0x1F4E79u);
  const CellStyle& head = st.Style(f.StyleAt(6, 1));
  EXPECT_EQ(st.fills[static_cast<size_t>(head.fill)].pattern, "solid");
  EXPECT_EQ(book->ResolveColor(st.fills[static_cast<size_t>(head.fill)].fg, 0), 0x1F4E79u);
  EXPECT_EQ(st.borders[static_cast<size_t>(head.border)].left.style, LineStyle::Thin);
  EXPECT_EQ(head.halign, HAlign::Center);
  EXPECT_EQ(f.DisplayText(9, 4), "$1,500.00");
  EXPECT_DOUBLE_EQ(f.RowHeight(1), 30);
  ASSERT_EQ(f.Images().size(), 1u);
  EXPECT_EQ(f.Images()[0].extension, "png");
  EXPECT_EQ(f.Images()[0].from_row, 3);
  EXPECT_EQ(f.Images()[0].from_col, 4);
  EXPECT_DOUBLE_EQ(f.Page().margin_left, 0.5);
  EXPECT_TRUE(f.Page().center_horizontally);
  ASSERT_TRUE(f.PrintArea().has_value());
  EXPECT_EQ(f.PrintArea()->ToString(), "A1:D16");
}

TEST(Workbook, FilledTemplateKeepsStylesMergesAndPictures) {
  REQUIRE_OPENPYXL();
  std::string dir = MakeTempDir("wb");
  std::string path = test::MakeFixture(dir);
  ASSERT_FALSE(path.empty());
  auto book = Workbook::Open(path);
  Sheet& f = *book->FindSheet("Factura");
  f.SetFormula(11, 4, "SUM(D7:D9)", 1562.5);
  // Two more item rows, shaped like the first.
  f.InsertRows(8, 2);
  f.CopyRow(7, 8);
  f.CopyRow(7, 9);
  f.SetNumber(8, 1, 3);
  f.SetText(8, 2, "Arandela plana");
  f.SetNumber(8, 3, 1.2);
  f.SetText(3, 2, "Cliente Nuevo");
  EXPECT_EQ(f.FindCell(13, 4)->formula, "SUM(D7:D11)");
  EXPECT_EQ(f.MergedRangeAt(15, 1)->ToString(), "A15:D16");
  EXPECT_EQ(f.PrintArea()->ToString(), "A1:D18");
  std::string out = dir + "/filled.xlsx";
  book->Save(out);

  std::string r = test::RunPython(kReadBack, {out, "Factura", "A1", "A6", "B8", "C8", "D13", "B3"});
  EXPECT_THAT(r, HasSubstr("sheets=Datos,Factura,Oculta,Duplicados"));
  EXPECT_THAT(r, HasSubstr("merges=A15:D16,A1:D1"));
  EXPECT_THAT(r, HasSubstr("images=1"));
  EXPECT_THAT(r, HasSubstr("A1='FACTURA DE PRUEBA'|fmt=General|bold=True|size=16.0|color=001F4E79"));
  EXPECT_THAT(r, HasSubstr("A6='Cantidad'|fmt=General|bold=True|size=10.0|color=00FFFFFF|fill=001F4E79|border=thin"));
  EXPECT_THAT(r, HasSubstr("B8='Arandela plana'|fmt=General|bold=False|size=10.0"));
  EXPECT_THAT(r, HasSubstr("C8=1.2|fmt=\"$\"#,##0.00"));
  EXPECT_THAT(r, HasSubstr("D13='=SUM(D7:D11)'|fmt=\"$\"#,##0.00|bold=True"));
  EXPECT_THAT(r, HasSubstr("B3='Cliente Nuevo'"));
  EXPECT_THAT(r, HasSubstr("widthB=38"));
  EXPECT_THAT(r, HasSubstr("margins=0.5,0.6"));
  EXPECT_THAT(r, HasSubstr("area=['$A$1:$D$18']"));

  // Our own reader sees the same, the picture moved with its row.
  auto again = Workbook::Open(out);
  Sheet& g = *again->FindSheet("Factura");
  EXPECT_EQ(g.DisplayText(8, 3), "$1.20");
  EXPECT_EQ(g.Images().size(), 1u);
  EXPECT_EQ(g.Images()[0].from_row, 3);
  EXPECT_EQ(g.DisplayText(2 + 13, 1).substr(0, 15), "Este documento ");
  EXPECT_EQ(again->GetSheet(3).GetVisibility(), Visibility::Hidden);
  EXPECT_EQ(again->ActiveSheet(), 2);
}

std::string SmallBmp() {
  // 2x2 pixels, 24 bits: the picture format of the QR codes.
  std::string b = "BM";
  auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
  auto le16 = [&](uint16_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
  le32(70); le32(0); le32(54);
  le32(40); le32(2); le32(2); le16(1); le16(24); le32(0); le32(16); le32(2835); le32(2835); le32(0); le32(0);
  b += std::string("\x00\x00\x00\xFF\xFF\xFF\x00\x00", 8);
  b += std::string("\xFF\xFF\xFF\x00\x00\x00\x00\x00", 8);
  return b;
}

TEST(Workbook, NewWorkbookIsReadableByOtherTools) {
  REQUIRE_OPENPYXL();
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Reporte");
  StyleTable& st = book->Styles();
  Font bold;
  bold.bold = true;
  bold.size = 12;
  bold.color = Color::Rgb(0xC00000);
  CellStyle title;
  title.font = st.AddFont(bold);
  title.fill = st.AddFill(Fill{"solid", Color::Rgb(0xDDEBF7), {}});
  title.halign = HAlign::Center;
  BorderLine thin{LineStyle::Thin, {}};
  title.border = st.AddBorder(Border{thin, thin, thin, thin});
  s.SetText(1, 1, "Ventas por mes");
  s.SetStyle(1, 1, st.AddStyle(title));
  s.Merge(CellRange{1, 1, 1, 3});
  CellStyle money;
  money.num_fmt = st.AddNumberFormat("#,##0.00");
  s.SetNumber(2, 2, 98765.432);
  s.SetStyle(2, 2, st.AddStyle(money));
  s.SetDateTime(2, 1, kvx::EncodeDate(2024, 2, 29));
  s.SetText(2, 3, " con blancos ");
  s.SetBoolean(3, 1, true);
  s.SetColumnWidth(2, 18);
  s.AddImage(SmallBmp(), 4, 1, 20, 20);
  book->SetName("Ventas", 1, CellRange{2, 1, 2, 3});
  EXPECT_THROW(s.Merge(CellRange{1, 2, 2, 2}), std::invalid_argument);
  EXPECT_THROW(book->AddSheet("REPORTE"), std::invalid_argument);
  EXPECT_THROW(book->AddSheet("a/b"), std::invalid_argument);
  std::string dir = MakeTempDir("wb");
  std::string out = dir + "/nuevo.xlsx";
  book->Save(out);

  std::string r = test::RunPython(kReadBack, {out, "Reporte", "A1", "B2", "A2", "C2", "A3"});
  EXPECT_THAT(r, HasSubstr("merges=A1:C1"));
  EXPECT_THAT(r, HasSubstr("images=1"));
  EXPECT_THAT(r, HasSubstr("A1='Ventas por mes'|fmt=General|bold=True|size=12.0|color=FFC00000|fill=FFDDEBF7|border=thin"));
  EXPECT_THAT(r, HasSubstr("B2=98765.432|fmt=#,##0.00"));
  EXPECT_THAT(r, HasSubstr("A2=datetime.datetime(2024, 2, 29, 0, 0)|fmt=dd/mm/yyyy"));
  EXPECT_THAT(r, HasSubstr("C2=' con blancos '"));
  EXPECT_THAT(r, HasSubstr("A3=True"));
  EXPECT_THAT(r, HasSubstr("widthB=18"));

  auto again = Workbook::Open(out);
  EXPECT_EQ(again->GetSheet(1).DisplayText(2, 1), "29/02/2024");
  EXPECT_EQ(again->GetSheet(1).DisplayText(2, 2), "98,765.43");
  EXPECT_EQ(again->GetSheet(1).Images().size(), 1u);
  EXPECT_EQ(again->GetSheet(1).Images()[0].extension, "bmp");
  auto named = again->FindName("ventas");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->range.ToString(), "A2:C2");
}

// The window's toolkit switches the C library to the user's locale. Under a
// Spanish one a saved workbook must still hold "1.5", and a workbook written
// elsewhere must still read 1.5, not 1.
TEST(Workbook, NumbersKeepTheirPointUnderACommaLocale) {
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Cifras");
  StyleTable& st = book->Styles();
  Font font;
  font.size = 10.5;
  font.color = Color::Rgb(0x1F4E79);
  font.color.tint = 0.25;
  CellStyle money;
  money.font = st.AddFont(font);
  money.num_fmt = st.AddNumberFormat("#,##0.00");
  s.SetNumber(1, 1, 1.5);
  s.SetNumber(2, 1, -1234567.891);
  s.SetStyle(2, 1, st.AddStyle(money));
  s.SetNumber(3, 1, 2.5e-7);
  s.SetColumnWidth(1, 12.75);
  s.SetRowHeight(2, 20.25);
  s.Page().margin_left = 0.625;
  std::string written_here = book->SaveToBytes();  // in the "C" locale

  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  auto read = Workbook::OpenXlsxBytes(written_here, "cifras.xlsx");
  const Sheet& r = read->GetSheet(1);
  EXPECT_EQ(r.FindCell(1, 1)->number, 1.5);
  EXPECT_EQ(r.ValueText(1, 1), "1.5");
  EXPECT_EQ(r.ValueText(2, 1), "-1234567.891");
  EXPECT_EQ(r.DisplayText(2, 1), "-1,234,567.89");
  EXPECT_EQ(r.ValueText(3, 1), "2.5e-07");
  EXPECT_EQ(r.ColumnWidth(1), 12.75);
  EXPECT_EQ(r.RowHeight(2), 20.25);
  EXPECT_EQ(r.Page().margin_left, 0.625);
  const Font& f = read->Styles().FontOf(r.StyleAt(2, 1));
  EXPECT_EQ(f.size, 10.5);
  EXPECT_EQ(f.color.tint, 0.25);

  // Saved under the comma locale: the same parts as saved in the "C" one.
  std::string written_there = read->SaveToBytes();
  static const struct {
    const char* part;
    const char* text;
  } kTexts[] = {
      {"xl/worksheets/sheet1.xml", "<v>1.5</v>"},     {"xl/worksheets/sheet1.xml", "<v>-1234567.891</v>"},
      {"xl/worksheets/sheet1.xml", "<v>2.5e-07</v>"}, {"xl/worksheets/sheet1.xml", "width=\"12.75\""},
      {"xl/worksheets/sheet1.xml", "ht=\"20.25\""},  {"xl/worksheets/sheet1.xml", "left=\"0.625\""},
      {"xl/styles.xml", "<sz val=\"10.5\"/>"},       {"xl/styles.xml", "tint=\"0.25\""},
  };
  for (const auto& t : kTexts) {
    SCOPED_TRACE(t.text);
    EXPECT_THAT(test::PackagePart(written_there, t.part), HasSubstr(t.text));
  }
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/styles.xml"}) {
    EXPECT_EQ(test::PackagePart(written_there, part), test::PackagePart(written_here, part)) << part;
  }
}

// What other generators write (bank portals, accounting programs): prefixed
// element names, inline and rich strings, cells and rows without references,
// formulas with cached texts, Booleans, errors, characters escaped as
// UTF-16 units ("_xHHHH_").
const char* const kForeignPackage = R"PY(
import sys, zipfile
ns = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
parts = {
 "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
 "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="R1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/workbook.xml"/></Relationships>',
 "xl/workbook.xml": '<?xml version="1.0"?><x:workbook %s><x:sheets><x:sheet name="Movimientos" sheetId="1" r:id="R7"/></x:sheets></x:workbook>' % ns,
 "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="R7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/><Relationship Id="R8" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
 "xl/sharedStrings.xml": '<?xml version="1.0"?><x:sst %s><x:si><x:t>Concepto</x:t></x:si><x:si><x:r><x:rPr><x:b/></x:rPr><x:t>Dep\u00f3sito </x:t></x:r><x:r><x:t xml:space="preserve">en efectivo</x:t></x:r></x:si><x:si><x:t>Tab_x0009_y _xD83D__xDE00_ _x005F_x</x:t></x:si></x:sst>' % ns,
 "xl/worksheets/sheet1.xml": '<?xml version="1.0"?><x:worksheet %s><x:sheetData><x:row><x:c t="s"><x:v>0</x:v></x:c><x:c t="inlineStr"><x:is><x:t>Importe</x:t></x:is></x:c><x:c t="s"><x:v>2</x:v></x:c></x:row><x:row><x:c t="s"><x:v>1</x:v></x:c><x:c><x:v>1500.5</x:v></x:c><x:c t="b"><x:v>1</x:v></x:c><x:c t="e"><x:v>#DIV/0!</x:v></x:c><x:c t="str"><x:f>A2&amp;"!"</x:f><x:v>Dep\u00f3sito en efectivo!</x:v></x:c></x:row></x:sheetData></x:worksheet>' % ns,
}
# Hostile variants (a second argument): a rich string nested 300,000 deep
# (names that vary, so that it packs no better than a workbook does), a
# sheet padded to 12 MiB of blanks (about 1000:1), a sheet part that claims
# 448 MiB.
variant = sys.argv[2] if len(sys.argv) > 2 else ""
if variant == "deep":
    import random
    rnd = random.Random(7)
    names = ["x:" + "".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(4)) for _ in range(300000)]
    parts["xl/sharedStrings.xml"] = parts["xl/sharedStrings.xml"].replace(
        "<x:rPr><x:b/></x:rPr>",
        "<x:rPr>" + "".join("<%s>" % n for n in names) + "".join("</%s>" % n for n in reversed(names)) + "</x:rPr>")
if variant == "ratio":
    parts["xl/worksheets/sheet1.xml"] += " " * (12 << 20)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text.encode("utf-8"))
if variant == "declared":
    data = bytearray(open(sys.argv[1], "rb").read())
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        name_len = int.from_bytes(data[at + 28:at + 30], "little")
        if data[at + 46:at + 46 + name_len] == b"xl/worksheets/sheet1.xml":
            data[at + 24:at + 28] = (448 << 20).to_bytes(4, "little")
        at = data.find(b"PK\x01\x02", at + 4)
    open(sys.argv[1], "wb").write(bytes(data))
)PY";

TEST(Workbook, ReadsWhatOtherGeneratorsWrite) {
  REQUIRE_OPENPYXL();
  std::string dir = MakeTempDir("wb");
  test::RunPython(kForeignPackage, {dir + "/banco.xlsx"});
  auto book = Workbook::Open(dir + "/banco.xlsx");
  ASSERT_EQ(book->SheetCount(), 1);
  Sheet& s = book->GetSheet(1);
  EXPECT_EQ(s.DisplayText(1, 1), "Concepto");
  EXPECT_EQ(s.DisplayText(1, 2), "Importe");
  EXPECT_EQ(s.DisplayText(1, 3), "Tab\ty \xF0\x9F\x98\x80 _x");  // a surrogate pair is one character
  EXPECT_EQ(s.DisplayText(2, 1), "Depósito en efectivo");
  EXPECT_EQ(s.DisplayText(2, 2), "1500.5");
  EXPECT_EQ(s.DisplayText(2, 3), "TRUE");
  EXPECT_EQ(s.DisplayText(2, 4), "#DIV/0!");
  EXPECT_EQ(s.DisplayText(2, 5), "Depósito en efectivo!");
  EXPECT_EQ(s.FindCell(2, 5)->formula, "A2&\"!\"");
  s.SetRowHeight(3, 40);
  s.SetText(3, 1, "Nuevo");
  book->Save(dir + "/banco2.xlsx");
  std::string r = test::RunPython(R"PY(
import sys
from openpyxl import load_workbook
ws = load_workbook(sys.argv[1]).active
print("A2=%s|bold=%s" % (ws["A2"].value, ws["A2"].font.b))
for ref in ("B2", "C2", "D2", "E2", "A3"):
    print("%s=%r" % (ref, ws[ref].value))
print("h3=%s|custom=%s" % (ws.row_dimensions[3].height, ws.row_dimensions[3].customHeight))
)PY", {dir + "/banco2.xlsx"});
  EXPECT_THAT(r, HasSubstr("A2=Depósito en efectivo"));
  EXPECT_THAT(r, HasSubstr("B2=1500.5"));
  EXPECT_THAT(r, HasSubstr("C2=True"));
  EXPECT_THAT(r, HasSubstr("D2='#DIV/0!'"));
  EXPECT_THAT(r, HasSubstr("E2='=A2&\"!\"'"));
  EXPECT_THAT(r, HasSubstr("A3='Nuevo'"));
  EXPECT_THAT(r, HasSubstr("h3=40.0|custom=True"));
}


TEST(Workbook, RefusesWhatIsNoWorkbook) {
  REQUIRE_OPENPYXL();
  std::string dir = MakeTempDir("wb");
  zzz::test::WriteFile(dir + "/text.xlsx", "Fecha,Importe\n");
  zzz::test::WriteFile(dir + "/cut.xlsx", std::string("PK\x03\x04garbage", 11));
  for (const char* variant : {"deep", "ratio", "declared"})
    test::RunPython(kForeignPackage, {dir + "/" + variant + ".xlsx", variant});
  struct Case {
    const char* file;
    const char* error;  // part of the error's text; nullptr: it opens
  };
  const Case cases[] = {
      {"missing.xlsx", "cannot open"},
      {"text.xlsx", "no .xlsx or .xls workbook"},
      {"cut.xlsx", "no valid .xlsx package"},
      // Each part grows only as it inflates, within the archive's budget.
      {"declared.xlsx", "has a part too large to read: xl/worksheets/sheet1.xml"},
      {"ratio.xlsx", "has a part too large to read: xl/worksheets/sheet1.xml"},
      // Rich text nested far beyond any stack's depth is read like any other.
      {"deep.xlsx", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<long> before = zzz::test::PeakResidentMiB();
    try {
      auto book = Workbook::Open(dir + "/" + c.file);
      EXPECT_EQ(c.error, nullptr) << "opened";
      EXPECT_EQ(book->GetSheet(1).DisplayText(2, 1), "Depósito en efectivo");
      book->Save(dir + "/saved.xlsx");
      EXPECT_EQ(Workbook::Open(dir + "/saved.xlsx")->GetSheet(1).DisplayText(2, 1), "Depósito en efectivo");
    } catch (const WorkbookError& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.error));
      // Refused before anything near the claimed size was held.
      if (before) {
        EXPECT_LT(*zzz::test::PeakResidentMiB() - *before, 32);
      }
    }
  }
  auto empty = Workbook::Create();
  EXPECT_THROW(empty->Save(dir + "/empty.xlsx"), WorkbookError);
}

TEST(Workbook, RowInsertionMovesFormulaReferences) {
  struct Case {
    const char* formula;
    const char* shifted;
  };
  static const Case kCases[] = {
      {"SUM(D7:D9)", "SUM(D7:D11)"},            // a range spanning the insertion grows
      {"D10*2", "D12*2"},                       // below: moves
      {"$D$10+D5", "$D$12+D5"},                 // above: stays; absolute refs move too
      {"Factura!A9+Otra!A9", "Factura!A11+Otra!A9"},
      {"'Factura'!B8", "'Factura'!B10"},
      {"\"D9\"&LOG10(D9)", "\"D9\"&LOG10(D11)"},  // texts and function names untouched
      {"VentasD9", "VentasD9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(ShiftFormulaRows(c.formula, "Factura", true, 8, 2), c.shifted);
  }
  EXPECT_EQ(ShiftFormulaRows("A9", "Factura", false, 8, 2), "A9");
}

TEST(Csv, ReadsAndWritesQuotedFields) {
  auto rows = ParseCsv("\xEF\xBB\xBF" "a,\"b,c\",\"d \"\"e\"\"\"\r\n1,,\"x\ny\"\n\nz", ',');
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b,c", "d \"e\""}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "", "x\ny"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{""}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"z"}));
  EXPECT_EQ(ParseCsv("caf\xE9;1", ';', CsvEncoding::Ansi)[0][0], "café");

  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  s.SetText(1, 1, "Nombre");
  s.SetText(1, 2, "Importe");
  s.SetText(2, 1, "Pérez, Juan");
  s.SetNumber(2, 2, 1234.5);
  CellStyle money;
  money.num_fmt = book->Styles().AddNumberFormat("#,##0.00");
  s.SetStyle(2, 2, book->Styles().AddStyle(money));
  EXPECT_EQ(WriteCsv(s), "Nombre,Importe\r\n\"Pérez, Juan\",\"1,234.50\"\r\n");
  EXPECT_EQ(WriteCsv(s, ',', false), "Nombre,Importe\r\n\"Pérez, Juan\",1234.5\r\n");
  EXPECT_EQ(WriteCsv(s, ';', false, CsvEncoding::Ansi), "Nombre;Importe\r\nP\xE9rez, Juan;1234.5\r\n");
}

}  // namespace
}  // namespace workbook
