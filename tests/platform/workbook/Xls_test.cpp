// .xls reading, on a fixture written by the tests' BIFF8 writer.
#include <gtest/gtest.h>

#include "platform/workbook/Workbook.h"
#include "support/TestEnv.h"
#include "support/XlsWriter.h"

namespace workbook {
namespace {

using zzz::test::XlsCell;
using zzz::test::XlsFormat;

// Two sheets: shared and accented strings, numbers, a built-in and a custom
// date format.
std::string Fixture() {
  return zzz::test::XlsFile({
      {"Movimientos",
       {XlsCell::Text(1, 1, "Clave"), XlsCell::Text(1, 2, "Descripción"), XlsCell::Text(1, 3, "Fecha"),
        XlsCell::Text(1, 4, "Importe"), XlsCell::Text(2, 1, "A-01"), XlsCell::Text(2, 2, "Año nuevo"),
        XlsCell::Number(2, 3, 45000, XlsFormat::BuiltInDate), XlsCell::Number(2, 4, 1234.5),
        XlsCell::Number(3, 1, 7), XlsCell::Number(3, 3, 45001, XlsFormat::DayFirstDate),
        XlsCell::Number(3, 4, -0.25)}},
      {"Catálogo", {XlsCell::Text(1, 1, "Ñandú")}},
  });
}

TEST(Xls, ReadsSheetsValuesAndDates) {
  std::string dir = zzz::test::MakeTempDir("xls");
  std::string path = dir + "/movimientos.xls";
  zzz::test::WriteFile(path, Fixture());
  auto book = Workbook::Open(path);
  ASSERT_EQ(book->SheetCount(), 2);
  EXPECT_EQ(book->GetSheet(1).Name(), "Movimientos");
  EXPECT_EQ(book->GetSheet(2).Name(), "Catálogo");
  const Sheet& s = book->GetSheet(1);
  EXPECT_EQ(s.LastRow(), 3);
  EXPECT_EQ(s.LastColumn(), 4);
  EXPECT_EQ(s.DisplayText(1, 2), "Descripción");
  EXPECT_EQ(s.DisplayText(2, 2), "Año nuevo");
  EXPECT_EQ(s.DisplayText(2, 3), "15/03/2023");
  EXPECT_EQ(s.ValueText(2, 3), "45000");
  EXPECT_EQ(s.DisplayText(3, 3), "16/03/2023");
  EXPECT_EQ(s.DisplayText(2, 4), "1234.5");
  EXPECT_EQ(s.DisplayText(3, 1), "7");
  EXPECT_EQ(s.DisplayText(3, 4), "-0.25");
  EXPECT_EQ(s.FindCell(3, 2), nullptr);
  EXPECT_EQ(book->GetSheet(2).DisplayText(1, 1), "Ñandú");

  // What was read from .xls saves as .xlsx.
  auto again = Workbook::OpenXlsxBytes(book->SaveToBytes());
  EXPECT_EQ(again->GetSheet(1).DisplayText(2, 3), "15/03/2023");
}

// Names the program would not give a sheet it makes, as files made elsewhere
// hold them: a "/", 31 accented characters (62 bytes), the same name twice.
TEST(Xls, SheetNamesAreReadAsTheFileHoldsThem) {
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "\xC3\xB1";  // ñ
  const std::vector<std::string> names = {"Catál/go", accented, "Catál/go"};
  std::vector<zzz::test::XlsSheet> sheets;
  for (const std::string& name : names) sheets.push_back({name, {XlsCell::Text(1, 1, "Ñandú")}});
  const std::string path = zzz::test::MakeTempDir("xls") + "/nombres.xls";
  zzz::test::WriteFile(path, zzz::test::XlsFile(sheets));
  auto book = Workbook::Open(path);
  auto again = Workbook::OpenXlsxBytes(book->SaveToBytes());
  for (const Workbook* b : {book.get(), again.get()}) {
    ASSERT_EQ(b->SheetCount(), 3);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(b->GetSheet(i).Name(), names[static_cast<size_t>(i - 1)]);
      EXPECT_EQ(b->GetSheet(i).DisplayText(1, 1), "Ñandú");
    }
  }
}

TEST(Xls, DamagedFileIsAnError) {
  std::string dir = zzz::test::MakeTempDir("xls");
  std::string bytes = Fixture();
  bytes.resize(700);
  zzz::test::WriteFile(dir + "/cut.xls", bytes);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {dir + "/cut.xls", "it is damaged or not a workbook"},
      // The fixture with its compound file's directory mangled: the library
      // writes past a buffer of its own while reading it (the address
      // sanitizer stops it there; without it the library ends in an error of
      // its own). The reader runs apart, so either way this is an error,
      // never the server's end.
      {zzz::test::SourceDir() + "/tests/platform/workbook/data/freexl-overflow.xls", "cannot read the .xls workbook"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Workbook::Open(c.path);
      ADD_FAILURE() << "opened";
    } catch (const WorkbookError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace workbook
