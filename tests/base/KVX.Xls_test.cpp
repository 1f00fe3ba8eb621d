/*
 * Covers loading a worksheet into an in-memory table and printing a workbook to PDF.
 * ImportSheetToDataset names the fields from the first row, turns the rows below into records and
 * makes the chosen sheet the active one. It reports problems through the text it returns, "OK" on
 * success, whereas ExportWorkbookToPdf throws. Because a failed import leaves the table closed,
 * the tests reopen it to see which fields were defined.
 */
#include "base/KVX.Xls.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../platform/workbook/WorkbookTestSupport.h"
#include "support/TestEnv.h"

namespace kvx {
namespace {

using workbook::Sheet;
using workbook::Workbook;

struct Field {
  std::string name;
  int size;
};

std::vector<Field> Fields(dac::TVirtualTable& t) {
  std::vector<Field> out;
  for (const auto& d : t.FieldDefs()) out.push_back({d.name, d.size});
  return out;
}

// Walks the table from its first record, so the cursor ends up past the last one. Null is not told
// apart from an empty text here; the test of blank rows reads its fields itself for that reason.
std::vector<std::vector<std::string>> Records(dac::TVirtualTable& t) {
  std::vector<std::vector<std::string>> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::vector<std::string> r;
    for (int i = 0; i < t.FieldCount(); ++i) r.push_back(t.Fields(i).AsString());
    out.push_back(r);
  }
  return out;
}

TEST(ImportSheetToDataset, LoadsShownTextsNamedByTheHeaderRow) {
  REQUIRE_OPENPYXL();
  std::string dir = zzz::test::MakeTempDir("xls");
  auto book = Workbook::Open(workbook::test::MakeFixture(dir));
  dac::TVirtualTable table;
  ASSERT_EQ(ImportSheetToDataset(true, table, *book, "", 5), "OK");
  EXPECT_EQ(book->ActiveSheet(), 1);
  EXPECT_TRUE(table.Active());
  std::vector<Field> f = Fields(table);
  ASSERT_EQ(f.size(), 6u);
  // Empty headers are numbered in the order they occur, not by column: the second and fourth
  // columns become XYZ1 and XYZ2. Descripción is 53 wide because its longest text has 53
  // characters, although its accented letter makes it 54 bytes in UTF-8.
  const Field kFields[] = {{"Fecha", 16}, {"XYZ1", 4}, {"Importe", 16}, {"XYZ2", 9}, {"Descripción", 53}, {"Tasa", 9}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(kFields[i].name);
    EXPECT_EQ(f[i].name, kFields[i].name);
    EXPECT_EQ(f[i].size, kFields[i].size);  // widths in characters, grown where a text is longer
  }
  auto rows = Records(table);
  ASSERT_EQ(rows.size(), 3u);  // the row of blanks is dropped
  EXPECT_EQ(rows[0], (std::vector<std::string>{"15/03/2023", "x1", "1,234.50", "", "Servicio de consultoría", "16%"}));
  EXPECT_EQ(rows[1][2], "1,500,000.00");
  EXPECT_EQ(rows[1][3], "nota");
  EXPECT_EQ(rows[2][0], "02/01/2024 13:45");
  EXPECT_EQ(rows[2][4], "Descuento con un texto mucho más largo que su columna");

  // The same table is filled again, now with stored values instead of shown ones: 15/03/2023 is
  // the serial day 45000, and 16% is 0.16.
  ASSERT_EQ(ImportSheetToDataset(false, table, *book, "Datos", 5), "OK");
  rows = Records(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "45000");
  EXPECT_EQ(rows[0][2], "1234.5");
  EXPECT_EQ(rows[0][5], "0.16");

  ASSERT_EQ(ImportSheetToDataset(true, table, *book, "Factura", 5), "OK");
  EXPECT_EQ(book->ActiveSheet(), 2);
}

TEST(ImportSheetToDataset, HeadersAndSheetChoice) {
  auto book = Workbook::Create();
  Sheet& only = book->AddSheet("Encabezados");
  only.SetText(1, 1, "A");
  only.SetText(1, 3, "B");
  only.SetText(1, 4, " ");  // a blank is a name, not an empty header
  only.SetText(1, 6, "C");
  Sheet& dup = book->AddSheet("Duplicados");
  dup.SetText(1, 1, "Clave");
  dup.SetText(1, 2, "Nombre");
  // Field names clash regardless of letter case, so this header repeats column 1.
  dup.SetText(1, 3, "clave");
  dup.SetText(2, 1, "1");

  dac::TVirtualTable table;
  ASSERT_EQ(ImportSheetToDataset(true, table, *book, "", 5), "OK");
  EXPECT_TRUE(table.Active());
  EXPECT_EQ(table.FieldNames(), (std::vector<std::string>{"A", "XYZ1", "B", " ", "XYZ2", "C"}));
  // A sheet with nothing but headers is a valid import: the table opens with its fields and no
  // records.
  EXPECT_EQ(table.RecordCount(), 0);

  EXPECT_EQ(ImportSheetToDataset(true, table, *book, "Duplicados", 5),
            "Error al leer la información del archivo. Renglón: 0. Verificar la estructura del archivo "
            "(columnas duplicadas).");
  EXPECT_FALSE(table.Active());
  table.Open();
  EXPECT_EQ(table.FieldNames(), (std::vector<std::string>{"Clave", "Nombre"}));  // defined before the clash

  // Sheet names, unlike field names, must match in letter case. The fields of the earlier import
  // are gone even though no sheet was found.
  EXPECT_EQ(ImportSheetToDataset(true, table, *book, "duplicados", 5), "No se encontró la hoja duplicados a procesar");
  EXPECT_FALSE(table.Active());
  table.Open();
  EXPECT_EQ(table.FieldCount(), 0);
  EXPECT_EQ(table.RecordCount(), 0);
}

// Kept blank rows are records of their own, and a row's missing cells are
// Null there, so a reader can tell "no cell in column 1" apart.
TEST(ImportSheetToDataset, BlankRowsDroppedOrKept) {
  auto book = Workbook::Create();
  Sheet& sheet = book->AddSheet("Renglones");
  sheet.SetText(1, 1, "A");
  sheet.SetText(1, 2, "B");
  sheet.SetText(2, 1, "1");
  sheet.SetText(2, 2, "x");
  sheet.SetText(4, 2, "y");  // row 3 has no cell, row 4 none in column 1
  // A cell holding just a space makes row 5 a blank row: Drop removes it together with row 3,
  // while Keep returns the space as it is.
  sheet.SetText(5, 1, " ");
  struct Case {
    TBlankRows blank_rows;
    std::vector<std::string> records;  // each field, "<null>" for Null
  } cases[] = {
      {TBlankRows::Drop, {"1|x", "|y"}},
      {TBlankRows::Keep, {"1|x", "<null>|<null>", "<null>|y", " |<null>"}},
  };
  for (const Case& c : cases) {
    dac::TVirtualTable table;
    ASSERT_EQ(ImportSheetToDataset(true, table, *book, 1, 5, c.blank_rows), "OK");
    std::vector<std::string> records;
    for (table.First(); !table.Eof(); table.Next())
      records.push_back((table.Fields(0).IsNull() ? "<null>" : table.Fields(0).AsString()) + "|" +
                        (table.Fields(1).IsNull() ? "<null>" : table.Fields(1).AsString()));
    EXPECT_EQ(records, c.records);
  }
}

TEST(ExportWorkbookToPdf, PrintsAFileAndLeavesNothingOnFailure) {
  std::string dir = zzz::test::MakeTempDir("xls");
  auto book = Workbook::Create();
  book->AddSheet("Hoja1").SetText(1, 1, "Hola");
  book->Save(dir + "/libro.xlsx");
  EXPECT_TRUE(ExportWorkbookToPdf(dir + "/libro.xlsx", dir + "/libro.pdf"));
  EXPECT_EQ(zzz::test::ReadFile(dir + "/libro.pdf").substr(0, 5), "%PDF-");

  zzz::test::WriteFile(dir + "/roto.xlsx", "no es un libro");
  // An older PDF stands at the target, and the failed export must remove it, so that it cannot
  // pass for the new result.
  zzz::test::WriteFile(dir + "/roto.pdf", "viejo");
  EXPECT_THROW(ExportWorkbookToPdf(dir + "/roto.xlsx", dir + "/roto.pdf"), workbook::WorkbookError);
  EXPECT_FALSE(std::ifstream(dir + "/roto.pdf").good());
  // The workbook is readable this time; the export fails because the target's folder does not
  // exist.
  EXPECT_THROW(ExportWorkbookToPdf(dir + "/libro.xlsx", dir + "/no/existe.pdf"), workbook::WorkbookError);
}

}  // namespace
}  // namespace kvx
