#include "platform/workbook/TemplateReport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Data.VirtualTable.h"
#include "WorkbookTestSupport.h"
#include "support/CommaLocale.h"

namespace workbook {
namespace {

// Orders with an amount and a date, and their lines linked by Order.
struct Tables {
  dac::TVirtualTable orders{"orders"}, lines{"lines"}, empty{"empty"}, pics{"pics"};
  Tables() {
    orders.AddField("Id", dac::TFieldType::Integer);
    orders.AddField("Name", dac::TFieldType::String, 40);
    orders.AddField("Amount", dac::TFieldType::Decimal);
    orders.Open();
    const char* names[] = {"Alfa", "Beta", "Gama"};
    for (int i = 0; i < 3; ++i) {
      orders.Append();
      orders.FieldByName("Id").SetAsInteger(i + 1);
      orders.FieldByName("Name").SetAsString(names[i]);
      orders.FieldByName("Amount").SetAsCurrency(kvx::Currency::FromInt(100 * (i + 1)));
      orders.Post();
    }
    lines.AddField("OrderId", dac::TFieldType::Integer);
    lines.AddField("Item", dac::TFieldType::String, 20);
    lines.Open();
    // Order 1 has two lines, order 2 none, order 3 one.
    const std::pair<int, const char*> rows[] = {{1, "a1"}, {3, "c1"}, {1, "a2"}};
    for (auto [o, item] : rows) {
      lines.Append();
      lines.FieldByName("OrderId").SetAsInteger(o);
      lines.FieldByName("Item").SetAsString(item);
      lines.Post();
    }
    empty.AddField("X", dac::TFieldType::String, 5);
    empty.Open();
  }
  void AddTo(TemplateReport& r) {
    r.AddTable("orders", &orders);
    r.AddTable("lines", &lines);
    r.AddTable("empty", &empty);
    r.AddTable("pics", &pics);
  }
};

std::string Png1x1() {
  static const unsigned char k[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
      0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(k), sizeof k);
}

TEST(TemplateReport, FillsHeaderTagsAndRepeatsABandKeepingFormats) {
  Tables t;
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  int money = book->Styles().AddStyle(CellStyle{book->Styles().AddNumberFormat("#,##0.00")});
  s.SetText(1, 1, "Cliente: <#orders.Name> (<#orders.Id>)");
  s.SetText(3, 1, "<#orders.Id>");
  s.SetText(3, 2, "<#ORDERS.name>");
  s.SetText(3, 3, "<#orders.Amount>");
  s.SetStyle(3, 3, money);
  s.SetRowHeight(3, 21);
  s.SetText(4, 1, "Total");
  s.SetFormula(4, 3, "SUM(C2:C4)", 0);
  book->SetName("__orders__", 1, CellRange{3, 1, 3, 3});

  TemplateReport r;
  t.AddTo(r);
  r.Run(*book);

  EXPECT_EQ(s.ValueText(1, 1), "Cliente: Alfa (1)");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.FindCell(3 + i, 1)->type, CellType::Number);
    EXPECT_EQ(s.ValueText(3 + i, 1), std::to_string(i + 1));
    EXPECT_EQ(s.StyleAt(3 + i, 3), money);
    EXPECT_EQ(s.DisplayText(3 + i, 3), std::to_string(100 * (i + 1)) + ".00");
    EXPECT_EQ(s.RowHeight(3 + i), 21);
  }
  EXPECT_EQ(s.ValueText(6, 1), "Total");
  EXPECT_EQ(s.FindCell(6, 3)->formula, "SUM(C2:C6)");  // the total's range grew with the band
  EXPECT_FALSE(book->FindName("__orders__").has_value());
}

TEST(TemplateReport, NestedBandShowsEachMastersDetailAndEmptyBandsGo) {
  Tables t;
  t.lines.SetMasterSource(&t.orders, "Id", "OrderId");
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  s.SetText(1, 1, "Pedido <#orders.Name>");
  s.SetText(2, 2, "<#lines.Item>");
  s.SetText(2, 3, "de <#orders.Name>");
  s.SetText(3, 1, "<#empty.X>");
  s.SetText(4, 1, "fin");
  book->SetName("__orders__", 1, CellRange{1, 1, 2, 3});
  book->SetName("__lines__", 1, CellRange{2, 1, 2, 3});
  book->SetName("__empty__", 1, CellRange{3, 1, 3, 1});

  TemplateReport r;
  t.AddTo(r);
  r.Run(*book);

  const char* expected[][3] = {{"Pedido Alfa", "", ""},   {"", "a1", "de Alfa"}, {"", "a2", "de Alfa"},
                               {"Pedido Beta", "", ""},   {"Pedido Gama", "", ""}, {"", "c1", "de Gama"},
                               {"fin", "", ""}};
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(std::to_string(r + 1) + "," + std::to_string(c + 1));
      EXPECT_EQ(s.ValueText(r + 1, c + 1), expected[r][c]);
    }
  EXPECT_EQ(s.LastRow(), 7);
}

TEST(TemplateReport, PictureFieldsAndClosedTables) {
  Tables t;
  t.pics.AddField("Logo", dac::TFieldType::Blob);
  t.pics.Open();
  t.pics.Append();
  t.pics.FieldByName("Logo").SetAsBytes(Png1x1());
  t.pics.Post();
  dac::TVirtualTable closed;
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  s.SetText(2, 2, "<#pics.Logo>");
  s.SetText(3, 1, "[<#closed.Anything>]");
  TemplateReport r;
  t.AddTo(r);
  r.AddTable("closed", &closed);
  r.Run(*book);
  ASSERT_EQ(s.Images().size(), 1u);
  EXPECT_EQ(s.Images()[0].from_row, 2);
  EXPECT_EQ(s.Images()[0].from_col, 2);
  EXPECT_EQ(s.ValueText(2, 2), "");
  EXPECT_EQ(s.ValueText(3, 1), "[]");
}

TEST(TemplateReport, UnknownTablesFieldsAndOverlappingBandsAreErrors) {
  struct Case {
    const char* text;
    const char* band;
    CellRange band_range;
    const char* band2;
    CellRange band2_range;
    const char* message_part;
  };
  static const Case kCases[] = {
      {"<#nope.X>", nullptr, {}, nullptr, {}, "'nope'"},
      {"<#orders.Missing>", nullptr, {}, nullptr, {}, "'Missing'"},
      {"x", "__nope__", {1, 1, 1, 1}, nullptr, {}, "'nope'"},
      {"x", "__orders__", {1, 1, 2, 1}, "__lines__", {2, 1, 3, 1}, "overlap"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Tables t;
    auto book = Workbook::Create();
    book->AddSheet("Hoja1").SetText(1, 1, c.text);
    if (c.band) book->SetName(c.band, 1, c.band_range);
    if (c.band2) book->SetName(c.band2, 1, c.band2_range);
    TemplateReport r;
    t.AddTo(r);
    try {
      r.Run(*book);
      ADD_FAILURE() << "no error";
    } catch (const ETemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }

  // Bands within bands, one more than a template may nest: refused before
  // anything is filled (a template from outside could nest them without end).
  auto book = Workbook::Create();
  book->AddSheet("Hoja1").SetText(100, 1, "x");
  TemplateReport r;
  std::vector<std::unique_ptr<dac::TVirtualTable>> tables;
  for (int i = 0; i < 65; ++i) {
    tables.push_back(std::make_unique<dac::TVirtualTable>("t" + std::to_string(i)));
    r.AddTable("t" + std::to_string(i), tables.back().get());
    book->SetName("__t" + std::to_string(i) + "__", 1, {1 + i, 1, 199 - i, 1});
  }
  try {
    r.Run(*book);
    ADD_FAILURE() << "no error";
  } catch (const ETemplateError& e) {
    EXPECT_NE(std::string(e.what()).find("bands nest at most 64 deep"), std::string::npos) << e.what();
  }
}

// A template written where "." is the decimal point, filled on a host whose
// user locale writes ",": the template's own numbers and the filled ones
// keep their values and are saved with ".".
TEST(TemplateReport, FillsTheSameUnderACommaLocale) {
  Tables t;
  dac::TVirtualTable rates{"rates"};
  rates.AddField("Rate", dac::TFieldType::Float);
  rates.Open();
  rates.Append();
  rates.FieldByName("Rate").SetAsFloat(2.75);
  rates.Post();
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  StyleTable& st = book->Styles();
  s.SetNumber(1, 1, 1.5);
  s.SetStyle(1, 1, st.AddStyle(CellStyle{st.AddNumberFormat("0.00")}));
  s.SetText(2, 1, "<#rates.Rate>");
  s.SetStyle(2, 1, st.AddStyle(CellStyle{st.AddNumberFormat("0.000")}));
  s.SetText(3, 1, "Tasa: <#rates.Rate>");
  s.SetText(4, 1, "<#orders.Amount>");
  s.SetStyle(4, 1, st.AddStyle(CellStyle{st.AddNumberFormat("#,##0.00")}));
  std::string template_bytes = book->SaveToBytes();

  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  TemplateReport r;
  t.AddTo(r);
  r.AddTable("rates", &rates);
  std::string filled = r.Run(template_bytes);
  std::string sheet = test::PackagePart(filled, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<v>1.5</v>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<v>2.75</v>"), std::string::npos) << sheet;
  auto out = Workbook::OpenXlsxBytes(filled, "filled.xlsx");
  const Sheet& f = out->GetSheet(1);
  EXPECT_EQ(f.DisplayText(1, 1), "1.50");
  EXPECT_EQ(f.DisplayText(2, 1), "2.750");
  EXPECT_EQ(f.ValueText(3, 1), "Tasa: 2.75");
  EXPECT_EQ(f.DisplayText(4, 1), "100.00");
}

TEST(TemplateReport, DeleteRowsMovesWhatLiesBelow) {
  auto book = Workbook::Create();
  Sheet& s = book->AddSheet("Hoja1");
  for (int r = 1; r <= 6; ++r) s.SetNumber(r, 1, r);
  s.SetFormula(6, 2, "SUM(A1:A5)+A6", 0);
  s.Merge(CellRange{5, 1, 5, 2});
  s.Merge(CellRange{3, 3, 3, 4});
  s.DeleteRows(2, 2);
  EXPECT_EQ(s.ValueText(2, 1), "4");
  EXPECT_EQ(s.ValueText(4, 1), "6");
  EXPECT_EQ(s.FindCell(4, 2)->formula, "SUM(A1:A3)+A4");
  ASSERT_EQ(s.MergedRanges().size(), 1u);
  EXPECT_EQ(s.MergedRanges()[0], (CellRange{3, 1, 3, 2}));
}

}  // namespace
}  // namespace workbook
