// The Ekvo utilities queue on the test MariaDB: approval requests' dates,
// deliveries of operation workbooks (written by openpyxl and by the .xls
// writer) loaded whole or not at all into the day rows, the day rows remade
// or kept, hostile archives and cells, and a database failure at every
// point of a two-workbook delivery. The interface operations are checked
// alone first.
#include "addons/ekvo/addon_ekvo_processUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessErrors.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace {

using kvx::Currency;
using kvx::SQLLiteral;
using nlohmann::json;
namespace ekvo = kvx::addons::ekvo;
namespace files = zzz::test::statements;
using A = ekvo::TDayAmount;

// ---- The interface operations alone ----

struct TOp {
  // Interface operation code as the sheet shows it. It stays text because the code under test does
  // the reading: "2008.00" has to land with "2008", and "1O1" has to be refused.
  const char* operation;
  // Cell texts keyed by the n of DATO_n. Only the columns that matter to a case are listed; Apply
  // gives the others an empty text.
  std::map<int, const char*> dato;
};

// Runs the operations in order over one day that starts from its defaults, so a later operation
// sees the amounts left by the earlier ones. That is what the order-dependent cases rest on. An
// exception from an operation passes straight to the caller and the day built so far is lost.
ekvo::TDayValues Apply(const std::vector<TOp>& ops, std::string_view day_key, const ekvo::TInterestWindow& window = {}) {
  ekvo::TDayValues day;
  for (const TOp& op : ops) {
    ekvo::TOperationRow row;
    row.operation = op.operation;
    // Every DATO from 2 to 15 is first present and empty. An absent key means a column the sheet
    // lacks, which operation 109 answers with EValueConvertError for DATO_2, whereas an empty text
    // is simply a blank cell.
    for (int d = 2; d <= 15; ++d) row.dato[d] = "";
    for (const auto& [n, text] : op.dato) row.dato[n] = text;
    ekvo::ApplyInterfaceOperation(row, day, day_key, window);
  }
  return day;
}

// Joins the chosen columns with one blank, in the order asked, so that one string compares several
// amounts: 180, 50 and 30 become "180 50 30". ToString gives no padding zeros, hence "1234.5" for
// 1,234.50.
std::string Amounts(const ekvo::TDayValues& day, std::initializer_list<A> columns) {
  std::string out;
  for (A a : columns) out += (out.empty() ? "" : " ") + day[a].ToString();
  return out;
}

// Each case feeds its operations through Apply and compares selected columns. Same-day parts show
// the replacement rule: 1000 of outflow with a part of 200 leaves 800, and a second part of 300
// leaves 700, not 500, because the first part is given back before the new one is taken.
TEST(EkvoInterfaceOperations, TheTableAndItsRules) {
  // The five amounts 300, 100, 50, 30 and 20 add up to 500. A settlement of 120 through the web
  // therefore leaves 380 in APARTADOS_LIQUIDACION, whichever of the two operations comes first. A
  // settlement of 0 does depend on the order: 0 when it precedes the sales, 500 when it follows
  // them.
  const std::vector<TOp> layaway = {{"202", {{6, "300"}, {8, "100"}, {15, "50"}, {10, "30"}, {9, "20"}}}};
  struct Case {
    const char* name;
    std::vector<TOp> ops;
    const char* day;
    std::initializer_list<A> columns;
    // Must list the amounts in the same order as the columns field, as Amounts keeps that order.
    const char* expected;
  } cases[] = {
      {"layaways add up", {{"701", {{3, "100"}}}, {"701", {{3, "50"}}}, {"702", {{3, "30"}}}}, "20240105",
       {A::APARTADOS_IMPORTE, A::APARTADOS_NUEVOS, A::APARTADOS_P_CTA}, "180 50 30"},
      {"outflow after its same-day part", {{"2003", {{3, "200"}}}, {"108", {{3, "1000"}}}}, "20240105",
       {A::EGRESOS_EMPENO, A::EGRESOS_EMPENO_UN_DIA}, "800 200"},
      {"outflow before its same-day part", {{"108", {{3, "1000"}}}, {"2003", {{3, "200"}}}}, "20240105",
       {A::EGRESOS_EMPENO, A::EGRESOS_EMPENO_UN_DIA}, "800 200"},
      {"a second same-day part takes the place of the first",
       {{"108", {{3, "1000"}}}, {"2003", {{3, "200"}}}, {"2003", {{3, "300"}}}}, "20240105",
       {A::EGRESOS_EMPENO, A::EGRESOS_EMPENO_UN_DIA}, "700 300"},
      {"a second part in sale takes the place of the first",
       {{"2005", {{3, "900"}}}, {"2006", {{3, "100"}}}, {"2006", {{3, "100"}}}}, "20240105",
       {A::CARTERA_VENCIDOS, A::CARTERA_VENCIDOS_EN_VENTA}, "800 100"},
      {"layaway settled after the sales", {layaway[0], {"703", {{3, "120"}}}}, "20240105",
       {A::APARTADOS_LIQUIDACION_WEB, A::APARTADOS_LIQUIDACION, A::VENTAS_CAPITAL, A::VENTAS_IVA}, "120 380 300 20"},
      {"layaway settled before the sales", {{"703", {{3, "120"}}}, layaway[0]}, "20240105",
       {A::APARTADOS_LIQUIDACION_WEB, A::APARTADOS_LIQUIDACION}, "120 380"},
      {"settlement of 0 before the sales", {{"703", {{3, "0"}}}, layaway[0]}, "20240105",
       {A::APARTADOS_LIQUIDACION}, "0"},
      {"settlement of 0 after the sales", {layaway[0], {"703", {{3, ""}}}}, "20240105", {A::APARTADOS_LIQUIDACION},
       "500"},
      {"negative interest within the window", {{"201", {{15, "-10"}, {7, "25"}, {6, "1,234.50"}}}}, "20170601",
       {A::VENTAS_INTERES_NORMAL, A::VENTAS_INTERES, A::VENTAS_CAPITAL}, "15 15 1234.5"},
      {"negative interest after the window", {{"201", {{15, "-10"}, {7, "25"}}}}, "20170814",
       {A::VENTAS_INTERES_NORMAL}, "-10"},
      {"no interest takes DATO_7", {{"205", {{15, ""}, {7, "25"}, {5, "3"}, {6, "4"}}}}, "20170814",
       {A::VENTAS_INTERES_FUNDICION, A::VENTA_LABORATORIO, A::VENTA_LABORATORIO_CAPITAL}, "25 3 4"},
      {"an unknown operation only recomputes", {{"201", {{6, "10"}}}, {"999", {{3, "5"}}}}, "20240105",
       {A::VENTAS_CAPITAL, A::VENTAS_CAPITAL_NORMAL}, "10 10"},
      {"other sales add up", {{"2008", {{2, "1.25"}}}, {"2008.00", {{2, " 2 "}}}}, "20240105", {A::VENTAS_OTROS},
       "3.25"},
      {"late renewals take DATO_11 and DATO_10", {{"104", {{11, "7"}, {10, "8"}, {3, "1"}}}}, "20240105",
       {A::REF_EXT_DESCUENTO_FIDELIDAD, A::REF_EXT_CARGO_EXT, A::REF_EXT_CAPITAL}, "7 8 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Amounts(Apply(c.ops, c.day), c.columns), c.expected);
  }

  // The window is the settings' own.
  ekvo::TInterestWindow january{"20240101", "20240131"};
  // The last day of the window counts as inside it: on 20240131 the negative interest takes DATO_7
  // in, and -10 + 25 gives 15.
  EXPECT_EQ(Apply({{"201", {{15, "-10"}, {7, "25"}}}}, "20240131", january)[A::VENTAS_INTERES_NORMAL].ToString(), "15");
  // 20170601 lies inside the default window, as the table above shows, but outside this one, so
  // -10 stays. A window passed in replaces the default rather than adding to it.
  EXPECT_EQ(Apply({{"201", {{15, "-10"}, {7, "25"}}}}, "20170601", january)[A::VENTAS_INTERES_NORMAL].ToString(), "-10");
}

// Each case has to end in EValueConvertError with a text that names the column and quotes the
// cell. The second number of the last case would bring the total to 1800000000000000, and the
// answer there is the range message instead.
TEST(EkvoInterfaceOperations, TextsThatAreNoAmountFailNamingTheColumn) {
  struct Case {
    std::vector<TOp> ops;
    const char* message;
  } cases[] = {
      {{{"101", {{3, "12,5"}}}}, "DATO_3 '12,5' no es un importe"},
      {{{"109", {{2, "abc"}}}}, "DATO_2 'abc' no es un importe"},
      {{{"1O1", {}}}, "ID_OPERACION_INTERFAZ '1O1' no es un número"},
      {{{"2008", {{2, "900000000000000"}}}, {"2008", {{2, "900000000000000"}}}}, "importe fuera de rango"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Apply(c.ops, "20240105");
      // Reached only when nothing was thrown. Without it, a text wrongly accepted as an amount
      // would let the case pass unnoticed.
      ADD_FAILURE() << "read";
    } catch (const kvx::process::EValueConvertError& e) {
      // Looks for the message anywhere in the text, so wording around it does not matter; the full
      // text is printed when it is not found.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A column the operation needs and the sheet lacks.
  ekvo::TDayValues day;
  // Built by hand and not through Apply, which would fill DATO_2 with an empty text and turn the
  // missing column into a blank cell.
  ekvo::TOperationRow row;
  row.operation = "109";
  EXPECT_THROW(ekvo::ApplyInterfaceOperation(row, day, "20240105", {}), kvx::process::EValueConvertError);
}

// ---- The queue on the database ----

const json kHeadings = json::array({"NUM_SUC_ORIGINAL", "FECHA_OPERACION", "ID_RAMO", "ID_OPERACION_INTERFAZ", "DATO_2",
                                    "DATO_3", "DATO_4", "DATO_5", "DATO_6", "DATO_7", "DATO_8", "DATO_9", "DATO_10",
                                    "DATO_11", "DATO_15"});

// A sheet row: branch, day, line and operation as texts; DATO_n values by n
// (numbers are shown "#,##0.00").
json Row(const std::string& branch, const std::string& day, const std::string& line, const std::string& op,
         std::map<int, json> dato = {}) {
  // The four texts and the values after them must follow the order of kHeadings, since a cell gets
  // its meaning only from the heading above it.
  json row = json::array({branch, day, line, op});
  // The same numbers, in the same order, as the DATO headings: 2 to 11 and then 15. A number
  // without a value becomes null, so the row keeps its full width and later values do not slide
  // under a wrong heading. An entry for 12, 13 or 14 would be dropped silently.
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}) row.push_back(dato.count(n) ? dato[n] : json(nullptr));
  return row;
}

// Fixture for the queue tests. A test builds workbooks with Book, packs them with files::Zip, puts
// them in the queue with Queue, works the queue with Run and then reads the outcome back from the
// database with Status and DayRows. Every test starts from the rows of Seed and from a temporary
// folder of its own.
class EkvoUtilitiesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // The base SetUp can skip or fail the test. Returning here keeps the rest from running without
    // a database, since a skip or fatal failure inside the called SetUp does not stop this one.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    // The closing slash is needed: the paths below and in Book are made by plain concatenation.
    dir_ = zzz::test::MakeTempDir("ekvo") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // Made beforehand because WorkFoldersGone looks into this folder, and is_empty throws when the
    // folder does not exist.
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Seed();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A fatal assertion leaves only the function it stands in, so a refused statement marks the test
  // as failed but the caller goes on to its next line.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Gives each row as one text with its fields joined by "|". NULL is written "<null>", which
  // keeps it apart from an empty text and from 0; several expectations depend on that difference.
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string line;
      for (int i = 0; i < q.FieldCount(); ++i)
        line += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
      out.push_back(line);
    }
    return out;
  }
  // Only the first row counts, so a query that can give several needs an ORDER BY. "<no row>"
  // separates an empty result from a NULL field.
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }

  // Branch 17 of C1 works Alhajas, Plata and Relojes; branch 18 every line;
  // C2 has a branch 17 of its own.
  void Seed() {
    // Emptying the tables first lets a test call Seed again midway, as the failure cases and the
    // fault sweep do, and start over without earlier requests or day rows.
    for (const char* table : {"process", "attachments", "business_units", "xx_operacion_diaria",
                              "bank_transaction_master"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    // Branch 17 has 0 for Varios and NULL for Autos, and both count as a line not worked. The
    // branch 17 of C2 works every line, so a search by number without the company could bring rows
    // for lines that C1's branch does not have.
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[xx_webservice_bu],[xx_ramo_alhajas],"
         "[xx_ramo_plata],[xx_ramo_varios],[xx_ramo_relojes],[xx_ramo_autos]) VALUES "
         "('BU17','C1',17,1,1,0,1,NULL),('BU18','C1',18,1,1,1,1,1),('BU17C2','C2',17,1,1,1,1,1)");
  }

  // Returns the content of the workbook, ready to be packed or attached. The counter gives every
  // book a file name of its own within the test.
  std::string Book(const std::vector<json>& rows, json headings = kHeadings) {
    json sheet = json::array({headings});
    for (const json& r : rows) sheet.push_back(r);
    return files::Xlsx(sheet, dir_ + "b" + std::to_string(++books_) + ".xlsx");
  }
  // A queued delivery of company C1 with `file` attached.
  void Queue(const std::string& id, const std::string& file, const std::string& command = "WEBSERVICE-VARTEL") {
    // Status 10 is what makes the request wait for the next Run; it ends at 70 when done and at 9
    // when refused.
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(command) + ",10,'C1')");
    std::string hex;
    // Writes each byte as two hexadecimal digits, high half first: "P", 0x50, becomes "50". The
    // loop variable is unsigned because a plain char may be negative from 0x80 on, and the shifted
    // value would then index before the digits.
    for (unsigned char c : file) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + ",X'" + hex + "')");
  }
  // Works everything queued with a new add-on object, so a second Run can rely only on the
  // session, the database and the folders, not on members left from the first.
  std::string Run() {
    ekvo::Taddon_ekvo_processUtilities addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  std::string Status(const std::string& id) {
    return Value("SELECT [Status],[Last_Status_Info] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  // Each day row: branch, day, line, status, its maker, and the columns.
  std::vector<std::string> DayRows(const std::string& columns = "[ABONOS_IMPORTE]") {
    // The columns text goes into the SELECT as it stands, so it may hold several columns or an
    // expression such as [Id] LIKE 'OLD%'. The ordering makes whole results comparable; lines come
    // alphabetically, not by their number.
    return Column("SELECT [Unidad_negocio],[Fecha],[Ramo_prendario],[Status],[Process_Id]," + columns +
                  " FROM *database*.[xx_operacion_diaria] ORDER BY [Unidad_negocio],[Fecha],[Ramo_prendario]");
  }
  std::string DayRowCount() { return Value("SELECT COUNT(*) FROM *database*.[xx_operacion_diaria]"); }
  // The E1 folder itself stays, as SetUp made it; what must be gone is everything a Run put
  // inside.
  bool WorkFoldersGone() { return std::filesystem::is_empty(controller_.TempDirectory + "E1"); }

  // Declared before session_, which is set up with its address, and therefore destroyed after it.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// A delivery whose code the front end wrote in other case or with a
// trailing blank is taken, as the database compares it, and answered.
TEST_F(EkvoUtilitiesTest, ADeliveryCodeInOtherCaseOrWithATrailingBlankIsAnswered) {
  // The two deliveries are for different days, so neither touches the day rows of the other.
  auto day = [&](const char* d) { return files::Zip({{"carga.xlsx", Book({Row("17", d, "1", "109", {{2, 1}})})}}); };
  Queue("R1", day("D:2024-03-05"), "webservice-vartel");
  Queue("R2", day("D:2024-03-06"), "WEBSERVICE-VARTEL ");
  Run();
  EXPECT_EQ(Status("R1"), "70|OK");
  EXPECT_EQ(Status("R2"), "70|OK");
}

// Approval requests: the dates checked; a range that passes is approved
// (here it finds no day row).
TEST_F(EkvoUtilitiesTest, ApprovalRequestsHaveTheirDatesChecked) {
  // The refused ranges each isolate a check. 20231201 to 20241231 has equal months and fails on
  // the year alone, 20240131 to 20240201 fails on the month alone, and 30 February does not exist
  // even in a leap year. The unknown command ends at 9 with an empty text.
  struct Case {
    const char* command;
    const char* first;
    const char* last;
    const char* expected;
  } cases[] = {
      {"EKVO-APROBAR-MASTER-OP", "20240201", "20240229", "70|OK"},
      {"EKVO-APROBAR-MASTER-OP", "20240131", "20240201", "9|Error: Mes Desde-Hasta debe ser igual"},
      {"EKVO-APROBAR-MASTER-OP", "20231201", "20241231", "9|Error: Año Desde-Hasta debe ser igual"},
      {"EKVO-APROBAR-MASTER-OP", "20240230", "20240229", "9|Error: Fecha Desde"},
      {"EKVO-APROBAR-MASTER-OP", "2024AB01", "20240229", "9|Error: Fecha Desde"},
      {"EKVO-APROBAR-MASTER-OP", "", "2024", "9|Error: Fecha Hasta"},
      {"EKVO-APROBAR-LOTE-OP", "20240201", "20240229", "9|"},
  };
  int n = 0;
  for (const Case& c : cases)
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Parameters_2],"
         "[Status],[Company]) VALUES (" +
         SQLLiteral("P" + std::to_string(++n)) + ",'Addons'," + SQLLiteral(c.command) + "," + SQLLiteral(c.first) +
         "," + SQLLiteral(c.last) + ",10,'C1')");
  // All the requests are queued before this single call, so a refused one must not keep those
  // after it from being worked.
  EXPECT_EQ(Run(), "");
  // Counting starts again so that the ids pair with the cases in the order they were inserted.
  n = 0;
  for (const Case& c : cases) {
    const std::string id = "P" + std::to_string(++n);
    SCOPED_TRACE(id);
    EXPECT_EQ(Status(id), c.expected);
    // IS NULL gives 0 when the column is filled: refused requests get their delivery time as well
    // as approved ones.
    EXPECT_EQ(Value("SELECT [Delivery_DateTime] IS NULL FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id)),
              "0");
  }
}

// Three records of one branch and day for "Alhajas": the day rows of every
// line the branch works are made on the first record, and the three
// operations go into the one "Alhajas" row; lines the branch does not work
// and numbers that name no line make and change nothing. Read under a comma
// locale.
TEST_F(EkvoUtilitiesTest, ADeliveryMakesTheDayRowsOfTheLinesTheBranchWorks) {
  // In the Alhajas row 100 and 50 add up to 150, while the column for new layaways keeps the last
  // value, 50. Branch " 17 " is read without its blanks, and the text file beside the workbook is
  // passed over.
  Queue("R1", files::Zip({{"dia/ops/carga.xlsx",
                           Book({Row("17", "D:2024-03-05", "1", "109", {{2, 1234.5}}),
                                 Row(" 17 ", "D:2024-03-05", "1", "701", {{3, 100}}),
                                 Row("17", "D:2024-03-05", "1", "701", {{3, 50}}),
                                 Row("17", "D:2024-03-05", "3", "109", {{2, 7}}),
                                 Row("17", "D:2024-03-05", "0", "109", {{2, 8}}),
                                 Row("17", "D:2024-03-05", "6", "109", {{2, 9}}),
                                 Row("17", "D:2024-03-05", "5", "2008", {{2, 3}})})},
                          {"notas.txt", "no es un libro"}}));
  {
    // Lives only in this block, so the locale is back to what it was before the results are read
    // and compared.
    zzz::test::CommaLocale comma;
    Run();
  }
  EXPECT_EQ(Status("R1"), "70|OK");
  // Plata received one operation, so the amounts that operation did not set are 0. Relojes
  // received none and keeps NULL in every amount shown.
  EXPECT_EQ(DayRows("[ABONOS_IMPORTE],[APARTADOS_IMPORTE],[APARTADOS_NUEVOS],[VENTAS_OTROS],[TIPO_VARTEL],"
                    "[Notas],[Last_Status]"),
            (std::vector<std::string>{
                "BU17|2024-03-05|Alhajas|0|R1|1234.5|150|50|0|1| |Carga WebService",
                "BU17|2024-03-05|Plata|0|R1|0|0|0|3|<null>| |Carga WebService",
                "BU17|2024-03-05|Relojes|0|R1|<null>|<null>|<null>|<null>|<null>| |Carga WebService",
            }));
  EXPECT_TRUE(WorkFoldersGone());
}

// A new delivery for a day remakes the rows of other requests at 10 or
// below and leaves those at 11, 12 and 70 as they are.
TEST_F(EkvoUtilitiesTest, ANewDeliveryRemakesOpenRowsAndKeepsInvoicedOnes) {
  const char* lines[] = {"Alhajas", "Plata", "Varios", "Relojes", "Autos"};
  // Paired with lines by position: Alhajas 0, Plata 10, Varios 11, Relojes 12, Autos 70. The
  // values 10 and 11 stand on either side of the limit for remaking a row.
  const int statuses[] = {0, 10, 11, 12, 70};
  for (int i = 0; i < 5; ++i)
    Exec("INSERT INTO *database*.[xx_operacion_diaria] ([Id],[Company],[Unidad_negocio],[Fecha],[Ramo_prendario],"
         "[Process_Id],[Status],[ABONOS_IMPORTE]) VALUES (" +
         SQLLiteral("OLD" + std::to_string(i)) + ",'C1','BU18','2024-03-05'," + SQLLiteral(lines[i]) + ",'R0'," +
         std::to_string(statuses[i]) + ",999)");
  std::vector<json> rows;
  // Each of the five lines gets an amount of 5 against the 999 already stored, so the amount tells
  // which rows were remade. The date is read day first, as 5 March.
  for (const char* line : {"1", "5", "4", "2", "3"}) rows.push_back(Row("18", "05/03/2024", line, "109", {{2, 5}}));
  Queue("R1", files::Zip({{"a.xlsx", Book(rows)}}));
  Run();
  EXPECT_EQ(Status("R1"), "70|OK");
  // The last field is 1 for a seeded row and 0 for one with a new Id, which shows that the remade
  // rows are replaced and not updated in place.
  EXPECT_EQ(DayRows("[ABONOS_IMPORTE],[Id] LIKE 'OLD%'"), (std::vector<std::string>{
                                            "BU18|2024-03-05|Alhajas|0|R1|5|0",
                                            "BU18|2024-03-05|Autos|70|R0|999|1",
                                            "BU18|2024-03-05|Plata|0|R1|5|0",
                                            "BU18|2024-03-05|Relojes|12|R0|999|1",
                                            "BU18|2024-03-05|Varios|11|R0|999|1",
                                        }));
}

// The same delivery worked again gives the same amounts (the additions count
// once); a row approved in between keeps its amounts.
TEST_F(EkvoUtilitiesTest, TheSameDeliveryWorkedAgainCountsOnce) {
  // The outflow of Relojes is 1000 with a same-day part of 200 given both before and after it: the
  // result is 800, as the repeated part replaces the first and is not taken off twice.
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("17", "D:2024-03-05", "1", "701", {{3, 100}}),
                                           Row("17", "D:2024-03-05", "5", "2008", {{2, 3}}),
                                           Row("17", "D:2024-03-05", "2", "2003", {{3, 200}}),
                                           Row("17", "D:2024-03-05", "2", "108", {{3, 1000}}),
                                           Row("17", "D:2024-03-05", "2", "2003", {{3, 200}})})}}));
  const std::string columns = "[APARTADOS_IMPORTE],[VENTAS_OTROS],[EGRESOS_EMPENO]";
  Run();
  ASSERT_EQ(Status("R1"), "70|OK");
  const std::vector<std::string> first = DayRows(columns);
  EXPECT_EQ(first, (std::vector<std::string>{"BU17|2024-03-05|Alhajas|0|R1|100|0|0",
                                             "BU17|2024-03-05|Plata|0|R1|0|3|0",
                                             "BU17|2024-03-05|Relojes|0|R1|0|0|800"}));
  // Queues the request again; R1 is the only one in the table, so no WHERE is needed.
  Exec("UPDATE *database*.[process] SET [Status]=10");
  Run();
  EXPECT_EQ(DayRows(columns), first);
  Exec("UPDATE *database*.[process] SET [Status]=10");
  // The row is now at 10 and was made by R1 itself. Such a row is kept when R1 runs again, unlike
  // a row at 10 that came from another request, which a new delivery remakes.
  Exec("UPDATE *database*.[xx_operacion_diaria] SET [Status]=10, [VENTAS_OTROS]=1 WHERE [Ramo_prendario]='Plata'");
  Run();
  // Plata still shows the 1 written by hand and not the 3 of the delivery, while the two rows at 0
  // come out with their former amounts.
  EXPECT_EQ(DayRows(columns), (std::vector<std::string>{"BU17|2024-03-05|Alhajas|0|R1|100|0|0",
                                                        "BU17|2024-03-05|Plata|10|R1|0|1|0",
                                                        "BU17|2024-03-05|Relojes|0|R1|0|0|800"}));
  EXPECT_EQ(DayRowCount(), "3");
}

// Two deliveries, the first failing in its second workbook: the first keeps
// nothing of its first workbook and ends 9 naming workbook and record; the
// second is loaded.
TEST_F(EkvoUtilitiesTest, AFailedDeliveryKeepsNothingAndTheNextIsLoaded) {
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("18", "D:2024-03-05", "1", "109", {{2, 1}})})},
                          {"b.xlsx", Book({Row("18", "D:2024-03-06", "1", "109", {{2, 2}}),
                                           Row("1 OR 1=1", "D:2024-03-06", "1", "109", {{2, 2}})})}}));
  Queue("R2", files::Zip({{"c.xlsx", Book({Row("17", "D:2024-03-07", "2", "109", {{2, 3}})})}}));
  Run();
  // Ln.2 counts records below the headings, so it is the third row of the sheet.
  EXPECT_EQ(Status("R1"), "9|Error: Num_suc_original '1 OR 1=1' no es un número entero. Ln.2 (archivo b.xlsx)");
  EXPECT_EQ(Status("R2"), "70|OK");
  EXPECT_EQ(DayRows(), (std::vector<std::string>{"BU17|2024-03-07|Alhajas|0|R2|<null>",
                                                 "BU17|2024-03-07|Plata|0|R2|<null>",
                                                 "BU17|2024-03-07|Relojes|0|R2|3"}));
  EXPECT_TRUE(WorkFoldersGone());
}

// Each way a delivery fails: its answer, and nothing written.
TEST_F(EkvoUtilitiesTest, FailuresNameWorkbookRecordAndColumn) {
  // Used packed inside archives as a valid first workbook, and also attached bare, where a correct
  // workbook that is not in a ZIP must be refused.
  const std::string good = Book({Row("17", "D:2024-03-05", "1", "109", {{2, 1}})});
  json blank_headings = kHeadings;
  // Gives two empty headings with an unknown one between them, for the delivery at the end of this
  // test that has to load in spite of them.
  blank_headings.push_back("");
  blank_headings.push_back("NOTA");
  blank_headings.push_back("");
  std::string big;
  {
    // A sheet whose last row is 300,001: past the rows of a request.
    const std::string path = dir_ + "big.xlsx";
    // Only two cells are filled, in rows 1 and 300001, so the limit of 250000 is passed by the
    // position of the last row and not by the amount of data.
    auto r = zzz::test::RunCommand(
        {files::Python(), "-c",
         "import openpyxl,sys\nwb=openpyxl.Workbook()\nws=wb.active\nws.cell(1,1,'NUM_SUC_ORIGINAL')\n"
         "ws.cell(300001,1,'17')\nwb.save(sys.argv[1])\n",
         path},
        "", true);
    ASSERT_EQ(r.status, 0) << r.out;
    big = zzz::test::ReadFile(path);
  }
  struct Case {
    // Shown by SCOPED_TRACE. In the cases with an empty or blank row in the middle, the bad record
    // is the third below the headings yet is reported as Ln.2, because such rows are not counted.
    std::string name;
    std::string file;
    std::string expected;
  } cases[] = {
      {"branch of no whole number", files::Zip({{"a.xlsx", Book({Row("17.5", "D:2024-03-05", "1", "109")})}}),
       "9|Error: Num_suc_original '17.5' no es un número entero. Ln.1 (archivo a.xlsx)"},
      {"branch of another company",
       files::Zip({{"a.xlsx", Book({Row("18", "D:2024-03-05", "1", "109"), Row("", "", "", ""),
                                    Row("99", "D:2024-03-05", "1", "109")})}}),
       "9|Error: Num_suc_original 99 no existe. Ln.2 (archivo a.xlsx)"},
      {"a row of spaces does not count",
       files::Zip({{"a.xlsx", Book({Row("18", "D:2024-03-05", "1", "109"), Row("  ", " ", "   ", " "),
                                    Row("17", "31/02/2024", "1", "109")})}}),
       "9|**¡ERROR!** carga de archivo FECHA_OPERACION '31/02/2024' no es una fecha. Ln.2 (archivo a.xlsx)"},
      {"decimal comma", files::Zip({{"a.xlsx", Book({Row("17", "D:2024-03-05", "1", "101", {{3, "12,50"}})})}}),
       "9|**¡ERROR!** carga de archivo DATO_3 '12,50' no es un importe. Ln.1 (archivo a.xlsx)"},
      {"missing column",
       files::Zip({{"a.xlsx", Book({json::array({"17", "D:2024-03-05", "1"})},
                                   json::array({"NUM_SUC_ORIGINAL", "FECHA_OPERACION", "ID_RAMO"}))}}),
       "9|**¡ERROR!** carga de archivo falta la columna ID_OPERACION_INTERFAZ (archivo a.xlsx)"},
      {"no archive", good, "9|Archivo ZIP Inválido..."},
      {"no workbook", files::Zip({{"notas.txt", "x"}}), "9|Archivo ZIP Inválido..."},
      {"damaged workbook", files::Zip({{"a.xlsx", good}, {"b.xlsx", "PK no es un libro"}}),
       "9|No se puede abrir el archivo de Excel b.xlsx"},
      {"zip bomb", files::Zip({{"bomb.xlsx", std::string(size_t{20} << 20, '\0')}}),
       "9|Error: el archivo ZIP excede el límite de descompresión (InflateMaxBytes/InflateMaxRatio)"},
      {"300,000 rows", files::Zip({{"a.xlsx", good}, {"big.xlsx", big}}),
       "9|Error: la solicitud pasa de 250000 renglones (LayoutMaxRows) (archivo big.xlsx)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the request and any day row of the case before, so the count of 0 below speaks for
    // this case alone.
    Seed();
    const std::string id = "F" + std::to_string(++n);
    Queue(id, c.file);
    Run();
    EXPECT_EQ(Status(id), c.expected);
    // Matters most where a valid a.xlsx comes before the bad workbook: its rows must not stay
    // either.
    EXPECT_EQ(DayRowCount(), "0");
    EXPECT_TRUE(WorkFoldersGone());
  }

  // Entry names never reach a path; empty headings are named and left
  // alone; an .xls workbook reads as the .xlsx ones.
  using zzz::test::XlsCell;
  std::vector<XlsCell> cells;
  // The cells of the .xls writer count columns from 1, while the headings array counts from 0.
  for (size_t c = 0; c < kHeadings.size(); ++c) cells.push_back(XlsCell::Text(1, int(c) + 1, kHeadings[c]));
  // The serial 45357 with a date format is 6 March 2024, one day after the other two workbooks, so
  // this sheet gets a day row of its own. Column 5 is DATO_2, where operation 109 takes its 4.5.
  for (auto cell : {XlsCell::Text(2, 1, "17"), XlsCell::Number(2, 2, 45357, zzz::test::XlsFormat::DayFirstDate),
                    XlsCell::Number(2, 3, 1), XlsCell::Number(2, 4, 109), XlsCell::Number(2, 5, 4.5)})
    cells.push_back(cell);
  Seed();
  // Two entries share the base name x.xlsx in different folders, and both have to be loaded: one
  // brings the 1 and the other the 2 of the same day row. The extension in capitals must be
  // accepted too.
  Queue("OK1", files::Zip({{"../x.xlsx", Book({Row("17", "D:2024-03-05", "1", "109", {{2, 1}})}, blank_headings)},
                           {"dia/x.xlsx", Book({Row("17", "D:2024-03-05", "1", "2008", {{2, 2}})})},
                           {"y.XLS", zzz::test::XlsFile({{"Hoja1", cells}})}}));
  Run();
  EXPECT_EQ(Status("OK1"), "70|OK");
  EXPECT_EQ(Value("SELECT [Fecha],[ABONOS_IMPORTE],[VENTAS_OTROS] FROM *database*.[xx_operacion_diaria] WHERE "
                  "[Ramo_prendario]='Alhajas' ORDER BY [Fecha]"),
            "2024-03-05|1|2");
  EXPECT_EQ(Value("SELECT [ABONOS_IMPORTE] FROM *database*.[xx_operacion_diaria] WHERE [Fecha]='2024-03-06' AND "
                  "[Ramo_prendario]='Alhajas'"),
            "4.5");
  // This is where "../x.xlsx" would end up if its name were followed from inside the E1 folder.
  EXPECT_FALSE(std::filesystem::exists(controller_.TempDirectory + "x.xlsx"));
}

// The interest window comes from the entity database's settings.
TEST_F(EkvoUtilitiesTest, TheInterestWindowIsASetting) {
  // The last day of the window is 5 March. The same two values give -10 + 25 = 15 on that day and
  // stay at -10 on the 6th.
  session_.ParametersDatabaseSet("[EKVO]\r\nInterestWindowFrom=20240301\r\nInterestWindowTo=20240305\r\n");
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("17", "D:2024-03-05", "1", "201", {{15, -10}, {7, 25}}),
                                           Row("17", "D:2024-03-06", "1", "201", {{15, -10}, {7, 25}})})}}));
  Run();
  session_.ParametersDatabaseSet("");
  EXPECT_EQ(Status("R1"), "70|OK");
  EXPECT_EQ(Column("SELECT [VENTAS_INTERES_NORMAL],[VENTAS_INTERES] FROM *database*.[xx_operacion_diaria] WHERE "
                   "[Ramo_prendario]='Alhajas' ORDER BY [Fecha]"),
            (std::vector<std::string>{"15|15", "-10|-10"}));
}

// A database failure at every statement and commit of a two-workbook
// delivery leaves no day row, the request at 9 or still queued; queued
// again, it is loaded once.
TEST_F(EkvoUtilitiesTest, AFailureAnywhereKeepsNothingAndRequeuedLoadsOnce) {
  // Branch 17 appears in both workbooks, so its Alhajas amount of 110 needs both of them. A
  // delivery kept in part, or loaded twice, would show another figure.
  const std::string zip = files::Zip({{"a.xlsx", Book({Row("17", "D:2024-03-05", "1", "701", {{3, 100}})})},
                                      {"b.xlsx", Book({Row("18", "D:2024-03-05", "4", "701", {{3, 50}}),
                                                       Row("17", "D:2024-03-05", "1", "701", {{3, 10}})})}});
  auto seed = [&] {
    Seed();
    Queue("R1", zip);
  };
  seed();
  // A run without faults: it supplies the calls for the sweep to go through and the finished rows
  // that every later outcome is compared with.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Status("R1"), "70|OK");
  const std::vector<std::string> loaded = DayRows("[APARTADOS_IMPORTE]");
  // Three lines of branch 17 and five of branch 18.
  ASSERT_EQ(loaded.size(), 8u);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // How the run ends is of no interest here; an exception is swallowed and the check that
        // follows judges only what the database holds.
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        // A failure after the delivery's commit (the bank pass) finds it
        // done and whole.
        const std::string status = Status("R1");
        if (status == "70|OK") {
          EXPECT_EQ(DayRows("[APARTADOS_IMPORTE]"), loaded);
          return;
        }
        EXPECT_EQ(DayRowCount(), "0");
        // Finding "9|" at position 0 is a test for the prefix, as the text after it varies with
        // the failure. "10|<null>" is a request that was left exactly as it was queued.
        EXPECT_TRUE(status.rfind("9|", 0) == 0 || status == "10|<null>") << status;
        // Puts a request that ended at 9 back in the queue; for one still at 10 it changes
        // nothing.
        Exec("UPDATE *database*.[process] SET [Status]=10");
        Run();
        EXPECT_EQ(Status("R1"), "70|OK");
        // Equal to the rows of the undisturbed run, so nothing from the failed attempt was added
        // on top.
        EXPECT_EQ(DayRows("[APARTADOS_IMPORTE]"), loaded);
        EXPECT_TRUE(WorkFoldersGone());
      });
}

}  // namespace
