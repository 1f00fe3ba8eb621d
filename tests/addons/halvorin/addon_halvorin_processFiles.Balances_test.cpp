// The Halvorin trial balance loads: balance and movements reports and
// posting-key listings into `trial_balances`, worked by the add-on's run,
// each request whole or not at all.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "HalvorinLoadsFixture.h"
#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"
#include "platform/workbook/Workbook.h"
#include "process/econta/processSATeConta1_3.h"
#include "support/DbFaultSweep.h"

namespace kvx::addons::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A balance report: J7 the range, from row 14 the account (E) and the
// amount (K) of each row.
std::string BalanceReport(const std::string& range, const Rows& rows) {
  std::vector<zzz::test::XlsCell> cells;
  AddCell(cells, 1, 1, "Balanza de comprobación");
  AddCell(cells, 7, 10, range);
  for (size_t n = 0; n < rows.size(); ++n) {
    // rows[0] lies on sheet row 14, so the row numbers in the expected messages are the index plus
    // 14. An empty text writes no cell at all.
    AddCell(cells, 14 + static_cast<int>(n), 5, rows[n][0]);
    AddCell(cells, 14 + static_cast<int>(n), 11, rows[n][1]);
  }
  return zzz::test::XlsFile({{"Hoja1", cells}});
}

// A movements report: from row 7 the account (D), debits (H), credits (J).
std::string MovementsReport(const Rows& rows) {
  std::vector<zzz::test::XlsCell> cells;
  for (size_t n = 0; n < rows.size(); ++n) {
    // rows[0] lies on sheet row 7; an empty debit or credit is a missing cell, not a zero.
    AddCell(cells, 7 + static_cast<int>(n), 4, rows[n][0]);
    AddCell(cells, 7 + static_cast<int>(n), 8, rows[n][1]);
    AddCell(cells, 7 + static_cast<int>(n), 10, rows[n][2]);
  }
  return zzz::test::XlsFile({{"Hoja1", cells}});
}

// A sheet whose rows are written from row 1.
std::string Sheet(const Rows& rows) {
  std::vector<zzz::test::XlsCell> cells;
  // The cell writer counts rows and columns from 1, the vectors from 0.
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) AddCell(cells, static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
  return zzz::test::XlsFile({{"Hoja1", cells}});
}

// A range is accepted when it starts and ends in the same month; P5 below is refused for spanning
// two.
constexpr char kMarch[] = "[03.2021-03.2021]";

class HalvorinBalancesTest : public HalvorinLoadsTest {
 protected:
  // The fixture's SetUp() empties these beside its own three tables. A table that a test fills but
  // that is not named here would keep its rows for the next test.
  std::vector<const char*> Tables() const override {
    return {"trial_balances", "xx_posting_keys", "gl_accounts", "legal_entities"};
  }
  // The company's rows of a version, one text each.
  std::vector<std::string> Balances(const std::string& company = "C1") {
    // COALESCE writes '-' for NULL because CONCAT_WS would drop the column and shift the ones
    // after it. It also keeps "never loaded" apart from a loaded 0.0000.
    return Column(
        "SELECT CONCAT_WS('|', Trial_Balance_Version, Year, Month, Account, COALESCE(Beginning_Balance, '-'), "
        "COALESCE(Debits, '-'), COALESCE(Credits, '-'), COALESCE(Ending_Balance, '-')) FROM "
        "*database*.[trial_balances] WHERE Company=" +
        SQLLiteral(company) + " ORDER BY Trial_Balance_Version, Year, Month, Account");
  }
};

TEST(HalvorinLayouts, PlainAccountsMonthsAndAmounts) {
  // Digits with an optional minus are plain. A leading zero, a plus, a blank on either side or a
  // number of twenty nines is not.
  for (const auto& [text, plain] : std::vector<std::pair<std::string, bool>>{
           {"110001", true}, {"-5", true}, {"0110", false}, {"110001 ", false}, {" 110001", false},
           {"1100-01", false}, {"+5", false}, {"Total", false}, {"", false}, {"99999999999999999999", false}})
    EXPECT_EQ(HalvorinPlainAccount(text), plain) << text;
  // The month comes back as two digits, the form in which it is stored. Blanks around it are
  // dropped, but text after the number refuses the whole value instead of reading "3 OR 1=1" as 3.
  for (const auto& [text, month] : std::vector<std::pair<std::string, std::string>>{
           {"3", "03"}, {"03", "03"}, {" 12 ", "12"}, {"0", "-"}, {"13", "-"}, {"3 OR 1=1", "-"}, {"", "-"}})
    EXPECT_EQ(HalvorinMonthText(text).value_or("-"), month) << text;
  for (const auto& [text, year] : std::vector<std::pair<std::string, int>>{
           {"2021", 2021}, {" 2021", 2021}, {"21", 0}, {"2021 OR 1=1", 0}, {"20210", 0}})
    EXPECT_EQ(HalvorinYear(text).value_or(0), year) << text;
  // A blank cell counts as 0, whereas text that is no number gives no value. -0.00005, half a unit
  // of the fourth decimal, becomes 0 and not -0.0001; a thousands comma is refused.
  for (const auto& [text, amount] : std::vector<std::pair<std::string, std::string>>{
           {"", "0"}, {"  ", "0"}, {"1234.5", "1234.5"}, {"-0.00005", "0"}, {"1,234.50", "-"}, {"abc", "-"}}) {
    const std::optional<Currency> a = HalvorinAmountCell(text);
    EXPECT_EQ(a ? a->ToString() : "-", amount) << text;
  }
}

TEST_F(HalvorinBalancesTest, ReportsLoadIntoTheirPeriodWholeOrNotAtAll) {
  // December's ending balances to carry into January; another company's
  // and another version's rows stay out.
  Exec("INSERT INTO *database*.[trial_balances] (Id, Company, Trial_Balance_Version, Year, Month, Account, "
       "Beginning_Balance, Debits, Credits, Ending_Balance) VALUES "
       "('D1','C1','1','2021','12','1000',1,2,3,500),('D2','C1','1','2021','12','2000',0,0,0,NULL),"
       "('D3','C1','1','2021','12','2500',0,0,0,300),('D4','C2','1','2021','12','4000',0,0,0,9),"
       "('D5','C1','2','2021','12','4100',0,0,0,9),('J1','C1','1','2022','01','2500',7,NULL,NULL,NULL)");
  // Three rows load: 14, 17 and 19. The leading blank is accepted on row 14, the first one, while
  // row 16 is refused with rows 15 and 18. Account 110001 comes twice and adds up to 105.25, the
  // missing amount of 110003 counts as 0, and 999 is not read because "P&L Result" ends the
  // accounts.
  const std::string beginning = BalanceReport(kMarch, {{" 110001", "100"},
                                                       {"1100-01", "1"},
                                                       {" 110002", "1"},
                                                       {"110003", ""},
                                                       {"Total", "1"},
                                                       {"110001", "5.25"},
                                                       {"P&L Result", "1"},
                                                       {"999", "1"}});
  // The parameters are year, month and version. The workbook is found inside nested folders and
  // named without them in the answer; the .csv beside it is passed over.
  Queue("P1", "QMR_BegBal", {"2021", "3", "1"}, files::Zip({{"a/b/beg.xls", beginning}, {"notas.csv", "x,y\n"}}));
  // The same month with one digit: the movements find the rows stored as 03.
  Queue("P2", "QMR_MovBal", {"2021", "3", "1"},
        files::Zip({{"mov.xls", MovementsReport({{"110001", "10", "20"}, {"110003", "1", ""}, {"777", "1", "1"}})}}));
  // Loading January brings in December's ending balances as beginning balances: 1000 starts with
  // 500, and 2000, whose ending is NULL, with 0. Account 2500 already has a January row and keeps
  // its 7 instead of taking 300. Account 3000 has no December row, starts with 0 and adds its two
  // lines to 10.
  const std::string ending =
      BalanceReport("[01.2022-01.2022]", {{"1000", "50"}, {"3000", "7"}, {"3000", "3"}, {"2500", "-1.5"}});
  // The month is written "01" here and "1" in P4; both mean the same period.
  Queue("P3", "QMR_EndBal", {"2022", "01", "1"}, files::Zip({{"end.xls", ending}}));
  // Refused whole: a report loaded before, a range of two months after a
  // good report, an amount that is no number, no "P&L Result" with an
  // amount past the accounts, nothing to move, a bad year and month.
  Queue("P4", "QMR_EndBal", {"2022", "1", "1"}, files::Zip({{"otra vez.xls", ending}}));
  // good.xls could be loaded on its own, but two.xls in the same archive is refused, so account
  // 5000 must not show up in the balances either.
  Queue("P5", "QMR_BegBal", {"2021", "5", "1"},
        files::Zip({{"good.xls", BalanceReport("[05.2021-05.2021]", {{"5000", "1"}})},
                    {"two.xls", BalanceReport("[05.2021-06.2021]", {{"5001", "1"}})}}));
  // Account 6000 on row 14 is readable; the bad amount on row 15 has to take it out again.
  Queue("P6", "QMR_BegBal", {"2021", "6", "1"},
        files::Zip({{"abc.xls", BalanceReport("[06.2021-06.2021]", {{"6000", "1"}, {"6001", "abc"}})}}));
  // Movements are only added to accounts that already have a row in the period. P2 lists its one
  // stranger, 777, and succeeds; here no account matches, so the request is refused.
  Queue("P7", "QMR_MovBal", {"2021", "3", "1"}, files::Zip({{"nada.xls", MovementsReport({{"888", "1", "1"}})}}));
  Queue("P8", "QMR_BegBal", {"2021 OR 1=1", "3", "1"}, files::Zip({{"x.xls", beginning}}));
  // The attached workbook is a balance report, not a movements report, yet the answer is about the
  // month.
  Queue("P9", "QMR_MovBal", {"2021", "13", "1"}, files::Zip({{"x.xls", beginning}}));
  // An empty range writes no J7 cell, so this is the missing range and not a wrong one.
  Queue("P10", "QMR_BegBal", {"2021", "7", "1"}, files::Zip({{"sinj7.xls", BalanceReport("", {{"7000", "1"}})}}));
  // An archive without a workbook is refused, unlike P1, where the .csv comes with one.
  Queue("P11", "QMR_BegBal", {"2021", "7", "1"}, files::Zip({{"solo.csv", "a,b\n"}}));
  // With no "P&L Result" row the reading goes on past the blank row 15, so 8000 and 8001 both
  // load, and the blank row is not reported as an invalid account.
  Queue("P12", "QMR_BegBal", {"2021", "8", "1"},
        files::Zip({{"sinfin.xls", BalanceReport("[08.2021-08.2021]", {{"8000", "2"}, {"", ""}, {"8001", "3"}})}}));
  // No step runs the gap load; it loads as the movements do.
  Queue("P13", "QMR_GapBal", {"2021", "03", "1"}, files::Zip({{"gap.xls", MovementsReport({{"110003", "2", "0"}})}}));
  Run();
  // The run has to leave this request queued and untouched, since the next line calls its load
  // directly.
  EXPECT_EQ(Outcome("P13"), "10 ");
  EXPECT_EQ(addon_.Process_GapBalance("P13", "C1"), "OK: 1 cuentas");

  EXPECT_EQ(Outcome("P13"), "70 OK: 1 cuentas");
  // The count is of loaded lines, not of different accounts: 110001 is counted twice.
  EXPECT_EQ(Outcome("P1"), "70 OK: 3 cuentas; 3 renglones sin cuenta válida (beg.xls 15, beg.xls 16, beg.xls 18)");
  EXPECT_EQ(Outcome("P2"), "70 OK: 2 cuentas; 1 cuentas sin renglón del periodo (mov.xls 777)");
  EXPECT_EQ(Outcome("P3"), "70 OK: 4 cuentas");
  EXPECT_EQ(Outcome("P4"), "9 Archivo: otra vez.xls Cargado Previamnete");
  EXPECT_EQ(Outcome("P5"), "9 Rango de Fechas Erróneos: libro two.xls, J7 '05.2021' a '06.2021'");
  EXPECT_EQ(Outcome("P6"), "9 Error: libro abc.xls, renglón 15, columna K: 'abc' no es un importe");
  EXPECT_EQ(Outcome("P7"),
            "9 Error: libro nada.xls: ninguna de sus cuentas tiene renglón en el periodo 2021-03, versión '1'");
  EXPECT_EQ(Outcome("P8"), "9 Error: el año '2021 OR 1=1' no es un año de cuatro cifras");
  EXPECT_EQ(Outcome("P9"), "9 Error: el mes '13' no es un número entre 1 y 12");
  EXPECT_EQ(Outcome("P10"), "9 Error: libro sinj7.xls, renglón 7, columna J: falta el rango de fechas");
  EXPECT_EQ(Outcome("P11"), "9 Archivo ZIP Inválido...");
  EXPECT_EQ(Outcome("P12"), "70 OK: 2 cuentas");
  // None of the accounts 5000, 6000 or 7000 appears, so the refused requests left nothing behind.
  // 110003 has debits of 3 because the 2 of the gap load was added to the 1 of P2. The December
  // rows are as they were inserted.
  EXPECT_EQ(Balances(), (std::vector<std::string>{
                            "1|2021|03|110001|105.2500|10.0000|20.0000|-",
                            "1|2021|03|110003|0.0000|3.0000|0.0000|-",
                            "1|2021|08|8000|2.0000|-|-|-",
                            "1|2021|08|8001|3.0000|-|-|-",
                            "1|2021|12|1000|1.0000|2.0000|3.0000|500.0000",
                            "1|2021|12|2000|0.0000|0.0000|0.0000|-",
                            "1|2021|12|2500|0.0000|0.0000|0.0000|300.0000",
                            // Carried forward: 2000 without a report line keeps 0.
                            "1|2022|01|1000|500.0000|0.0000|0.0000|50.0000",
                            "1|2022|01|2000|0.0000|0.0000|0.0000|0.0000",
                            "1|2022|01|2500|7.0000|-|-|-1.5000",
                            "1|2022|01|3000|0.0000|-|-|10.0000",
                            "2|2021|12|4100|0.0000|0.0000|0.0000|9.0000",
                        }));
  // Only files of successful requests are recorded, the gap load under the kind of the movements.
  // Link_Id sorts as text, so P12 and P13 come before P2.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Kind, File_Name, Link_Id) FROM *database*.[xx_loaded_files] ORDER BY Link_Id"),
            (std::vector<std::string>{"trial_balances QMR_BegBal|beg.xls|P1", "trial_balances QMR_BegBal|sinfin.xls|P12",
                                      "trial_balances QMR_MovBal|gap.xls|P13", "trial_balances QMR_MovBal|mov.xls|P2",
                                      "trial_balances QMR_EndBal|end.xls|P3"}));
  // The work folders went with their requests.
  EXPECT_TRUE(std::filesystem::is_empty(controller_.TempDirectory + "E1"));
}

TEST_F(HalvorinBalancesTest, ListingsAddByPostingKeyIntoVersionOne) {
  // Key 40 posts to debits and 50 to credits; 31 has no side set. Key 99 exists only for company
  // C2, so for C1 it is unknown.
  Exec("INSERT INTO *database*.[xx_posting_keys] (Company, Id, Credito) VALUES ('C1','40',0),('C1','50',1),"
       "('C1','31',NULL),('C2','99',0)");
  // Account 7000 has two rows in the same period, so a line for it has no single row to go to. T4
  // is account 5000 in version 2, which the listings must not touch.
  Exec("INSERT INTO *database*.[trial_balances] (Id, Company, Trial_Balance_Version, Year, Month, Account, "
       "Beginning_Balance, Debits, Credits) VALUES ('T1','C1','1','2021','04','5000',10,NULL,NULL),"
       "('T2','C1','1','2021','04','6000',NULL,1,1),('T3','C1','1','2021','04','6100',5,0,0),"
       "('T4','C1','2','2021','04','5000',0,0,0),('T5','C1','1','2021','04','7000',0,0,0),"
       "('T6','C1','1','2021','04','7000',0,0,0)");
  // Headers in any order and case, blanks around; a header after a blank
  // header cell is no header.
  const Rows head{{"Balances", " G/L ", "PK", "Amount in local cur.", "MONTH", "Year", "", "pk"}};
  // The headings are sheet row 1, so the first line passed in is row 2 in the messages.
  auto listing = [&](Rows lines) {
    Rows rows = head;
    rows.insert(rows.end(), lines.begin(), lines.end());
    return Sheet(rows);
  };
  // With balances 0 a line goes to debits or credits: 5000 gets debits of 1500 + 0.5 and, from
  // -1500 under key 31, credits of 1500. With balances 1 it is added with its sign to the
  // beginning balance: 6000 goes from NULL to 1500, 6100 from 5 to -1495. The 99 in the eighth
  // column is ignored, as its heading comes after a blank one.
  Queue("P1", "QMR_Vir", {"Hoja1"},
        files::Zip({{"v.xls", listing({{"0", "5000", "40", "1500", "4", "2021", "", "99"},
                                       {"0", "5000", "31", "-1500", "04", "2021"},
                                       {"1", "6000", "40", "1500", "4", "2021"},
                                       {"1", "6100", "50", "-1500", "4", "2021"},
                                       {"0", "5000", "99", "1", "4", "2021"},
                                       {"0", "8888", "40", "1", "4", "2021"},
                                       {"0", "7000", "40", "1", "4", "2021"}})},
                    {"w.xlsx", files::Xlsx(nlohmann::json::array({nlohmann::json::array({"g/l", "pk", "year", "month",
                                                                                          "amount in local cur.", "balances"}),
                                                                  nlohmann::json::array({"5000", "40", "2021", "4", 0.5, "0"}),
                                                                  nlohmann::json::array({"5000", "40", "2021", "4", 9, "2"})}),
                                           dir_ + "w.xlsx")}}));
  // The fourth line fails: nothing of the listing stays.
  Queue("P2", "QMR_Vir", {"Hoja1"},
        files::Zip({{"bad.xls", listing({{"0", "5000", "40", "1", "4", "2021"},
                                         {"0", "5000", "40", "1", "4", "2021"},
                                         {"0", "5000", "40", "abc", "4", "2021"}})}}));
  // The first heading row lacks the account column, so the answer names row 1 and the heading
  // instead of a line.
  Queue("P3", "QMR_Vir", {"Hoja1"}, files::Zip({{"sin gl.xls", Sheet({{"pk", "year", "month"}, {"40", "2021", "4"}})}}));
  Queue("P4", "QMR_Vir", {"Hoja1"},
        files::Zip({{"year.xls", listing({{"0", "5000", "40", "1", "4", "21"}})}}));
  Run();

  // The five lines are rows 2 to 5 of v.xls and row 2 of w.xlsx. Row 8, the account with two rows,
  // is counted together with row 7, which has none. Skipped lines do not refuse a listing, unlike
  // an unreadable amount or year.
  EXPECT_EQ(Outcome("P1"),
            "70 OK: 5 líneas; 1 líneas con clave de contabilización desconocida (v.xls 6); 2 líneas sin un renglón del "
            "periodo (v.xls 7, v.xls 8); 1 líneas sin marca de saldos 0 o 1 (w.xlsx 3)");
  EXPECT_EQ(Outcome("P2"), "9 Error: libro bad.xls, renglón 4, columna D: 'abc' no es un importe");
  EXPECT_EQ(Outcome("P3"), "9 Error: libro sin gl.xls, renglón 1: falta la columna 'g/l'");
  EXPECT_EQ(Outcome("P4"), "9 Error: libro year.xls, renglón 2, columna F: '21' no es un año de cuatro cifras");
  // Debits of 1500.50 on account 5000 also prove that the two good lines of bad.xls, 1 each, were
  // taken back.
  EXPECT_EQ(Balances(), (std::vector<std::string>{"1|2021|04|5000|10.0000|1500.5000|1500.0000|-",
                                                  "1|2021|04|6000|1500.0000|1.0000|1.0000|-",
                                                  "1|2021|04|6100|-1495.0000|0.0000|0.0000|-",
                                                  "1|2021|04|7000|0.0000|0.0000|0.0000|-",
                                                  "1|2021|04|7000|0.0000|0.0000|0.0000|-",
                                                  "2|2021|04|5000|0.0000|0.0000|0.0000|-"}));
}

// A month's beginning, ending and movements reports give the trial balance
// the tax authority's file is made of: the file validates against its
// schema and its lines are the reports' columns.
TEST_F(HalvorinBalancesTest, AMonthsReportsMakeTheTaxAuthoritysTrialBalance) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C1','Uno','EKU9003173C9')");
  // 110001 is a debit account and 210001 a creditor one, and the reports below close accordingly:
  // 100 + 30.50 - 20 = 110.50 and 200 - 30 + 50 = 220.
  Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
       "[grouper_Id],[InActive_Record]) VALUES ('110001','C1','110001','Caja',1,0,'G1',0),"
       "('210001','C1','210001','Proveedores',1,1,'G1',0)");
  const std::string range = "[04.2023-04.2023]";
  // The beginning report creates the month's rows, so the movements have accounts to be added to.
  // "V1" shows that a version may be a text.
  Queue("P1", "QMR_BegBal", {"2023", "4", "V1"},
        files::Zip({{"ini.xls", BalanceReport(range, {{"110001", "100"}, {"210001", "200"}, {"P&L Result", ""}})}}));
  Queue("P2", "QMR_EndBal", {"2023", "4", "V1"},
        files::Zip({{"fin.xls", BalanceReport(range, {{"110001", "110.5"}, {"210001", "220"}, {"P&L Result", ""}})}}));
  Queue("P3", "QMR_MovBal", {"2023", "4", "V1"},
        files::Zip({{"mov.xls", MovementsReport({{"110001", "30.5", "20"}, {"210001", "30", "50"}})}}));
  Run();
  for (const char* id : {"P1", "P2", "P3"}) EXPECT_EQ(Outcome(id), "70 OK: 2 cuentas") << id;

  // Parameters_4 has to repeat the version the reports were loaded under; the year, the month and
  // the 'N' come back in the chain at the end.
  Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
       "[Parameters_2],[Parameters_3],[Parameters_4],[Request_DateTime]) VALUES "
       "('B1','SATBalanz1','C1',10,'2023','4','N','','V1','2023-05-02 10:00:00')");
  process::econta::TprocessSATeConta1_3 econta;
  econta.SetKVXUserSession(&session_);
  ASSERT_EQ(econta.ValidaBalanza("B1"), "OK");
  ASSERT_EQ(econta.CreateXMLBalanza("B1"), "OK");
  dac::TUniQuery q;
  ASSERT_EQ(session_.OpenDataset(&q, "SELECT [Delivery_File] FROM *database*.[process] WHERE [Id]='B1'", "", "", "t"),
            "OK");
  const std::string file = q.Fields(0).AsBytes();
  // The file must open with the three-byte UTF-8 mark and close with a line break. Having both
  // also guarantees at least five bytes, so the subtraction below cannot wrap around.
  ASSERT_TRUE(file.starts_with("\xEF\xBB\xBF") && file.ends_with("\r\n")) << file;
  const std::string sat = zzz::test::SatDir() + "/esquemas/ContabilidadE/1_3/BalanzaComprobacion/";
  const std::string path = dir_ + "balanza.xml";
  // Drops the three bytes in front and the two at the end, five in all, and leaves the bare XML
  // for the tools.
  zzz::test::WriteFile(path, file.substr(3, file.size() - 5));
  // --nonet keeps xmllint from fetching anything over the network, so the schema has to come from
  // the local folder.
  const auto lint = zzz::test::RunCommand(
      {"xmllint", "--nonet", "--noout", "--schema", sat + "BalanzaComprobacion_1_3.xsd", path}, "", true);
  EXPECT_EQ(lint.status, 0) << lint.out;
  const auto chain = zzz::test::RunCommand({"xsltproc", sat + "BalanzaComprobacion_1_2.xslt", path});
  EXPECT_EQ(chain.status, 0) << chain.out;
  // After the heading fields each account gives its number, beginning, debits, credits and ending.
  // The amounts have two decimals here, against four in the table.
  EXPECT_EQ(chain.out, "||1.3|EKU9003173C9|04|2023|N|110001|100.00|30.50|20.00|110.50|210001|200.00|30.00|50.00|220.00||");
}

TEST_F(HalvorinBalancesTest, AFailureAnywhereLeavesTheDatabaseAsItWas) {
  const std::string december = "INSERT INTO *database*.[trial_balances] (Id, Company, Trial_Balance_Version, Year, "
                               "Month, Account, Ending_Balance) VALUES ('D1','C1','1','2021','12','1000',500),"
                               "('D2','C1','1','2021','12','2000',300)";
  // Two workbooks in one archive, so that a failure during the second has to undo the first as
  // well. Accounts 1000 and 2000 have December balances to carry, 3000 and 4000 have none.
  const std::string first = BalanceReport("[01.2022-01.2022]", {{"1000", "50"}, {"3000", "7"}});
  const std::string second = BalanceReport("[01.2022-01.2022]", {{"2000", "5"}, {"4000", "1"}});
  auto seed = [&] {
    // The fixture empties the tables once per test, but the sweep needs the same start for each
    // round.
    for (const char* t : {"process", "attachments", "trial_balances", "xx_loaded_files"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec(december);
    Queue("P1", "QMR_EndBal", {"2022", "1", "1"}, files::Zip({{"uno.xls", first}, {"dos.xls", second}}));
  };
  // Calls the one step directly instead of Run(), so the counted calls are those of this load
  // alone.
  auto load = [&] { return addon_.Process_EndBalance("P1", "C1"); };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(load(), "OK: 4 cuentas"); });
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          load();
        } catch (const std::exception&) {
        }
      },
      [&] {
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[trial_balances]"), "2");
        // A file left recorded here would make the second load refuse it as loaded before.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_loaded_files]"), "0");
        const std::string outcome = Outcome("P1");
        // The request is normally marked as refused. It stays at 10 with no text when the failure
        // also kept its outcome from being written.
        EXPECT_TRUE(outcome.rfind("9 ", 0) == 0 || outcome == "10 ") << outcome;
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(load(), "OK: 4 cuentas");
        // 50 + 7 + 5 + 1 = 63, each line once; the carried rows of 1000 and 2000 take the reported
        // ending balances.
        EXPECT_EQ(Value("SELECT SUM(Ending_Balance) FROM *database*.[trial_balances] WHERE Year='2022'"), "63");
      });
}

TEST_F(HalvorinBalancesTest, DebugFileMovesTheHeaderUpAndRefusesToMisnameAnXls) {
  const std::string xlsx = dir_ + "aux.xlsx";
  // A title and an empty row stand above the headings, which begin on row 3.
  files::Xlsx(nlohmann::json::array({nlohmann::json::array({"Reporte"}), nlohmann::json::array({nullptr}),
                                     nlohmann::json::array({"Type", "DocumentNo"}), nlohmann::json::array({"SA", "1"})}),
              xlsx);
  EXPECT_EQ(addon_.Debug_File(xlsx, "Aux"), "OK");
  // Opened again from disk, which shows that the file itself was rewritten: the headings are now
  // row 1 and the first data row is row 2.
  std::unique_ptr<::workbook::Workbook> book = ::workbook::Workbook::Open(xlsx);
  EXPECT_EQ(book->GetSheet(1).ValueText(1, 2), "DocumentNo");
  EXPECT_EQ(book->GetSheet(1).ValueText(2, 1), "SA");

  const std::string xls = dir_ + "aux.xls";
  // The heading is on row 2 here, so this file too would need its rows moved; it is refused for
  // its format.
  const std::string bytes = Sheet({{"x"}, {"documentno"}});
  zzz::test::WriteFile(xls, bytes);
  EXPECT_EQ(addon_.Debug_File(xls, "Aux"), "Error: aux.xls: solo se reescriben libros .xlsx");
  // Refusing must leave the file byte for byte as it was.
  EXPECT_EQ(zzz::test::ReadFile(xls), bytes);
}

}  // namespace
}  // namespace kvx::addons::testing
