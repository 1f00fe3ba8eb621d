// The Brisko add-on on the test MariaDB: trial balances replacing their
// period's rows (header row, debits and credits of the second sheet, the
// Kessbrink layout), general-ledger reports staged as batches of journal
// lines, and refused requests leaving the old rows as they were.
#include "addons/brisko/addon_brisko_processFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/journals/processExternalAuxiliaries.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::addons::Taddon_brisko_processFiles;
using nlohmann::json;
namespace files = zzz::test::statements;

// Each test queues requests with zipped workbooks, runs the add-on over them, and reads the
// outcome back from the process row and from the tables the request changes. The session, the
// controller and the temporary folder belong to the fixture, so a test may queue several requests
// and run them together. The tests compare whole tables as one string, so a row that should have
// stayed or gone shows up as plainly as a wrong amount.
class BriskoTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base's SetUp returns from that function alone. Without this
    // check the code below would go on to use a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    // The closing slash matters, because the paths below are made by plain concatenation: dir_ +
    // "tmp/", dir_ + "b1.xlsx".
    dir_ = zzz::test::MakeTempDir("brisko") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // The folder name repeats the "E1" given to UseTestDatabases. WorkFoldersGone looks in this
    // folder, so the two must stay the same.
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Seed();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs from SetUp and again from the refused-statement test, so it empties the tables before
  // inserting and can be repeated with the same Ids. T1 is the row a V1 request for 2024/03
  // replaces; T2, T3 and T4 each differ from it in one key: version, company, month. T5 has its
  // month written '3', the form the Kessbrink requests use. kUntouched spells out these rows and
  // must change with them.
  void Seed() {
    for (const char* t : {"process", "attachments", "trial_balances", "gl_journals_import_master",
                          "gl_journals_import_detail"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    // Rows of the period to replace, and rows of another version, company
    // and month that stay.
    Exec(
        "INSERT INTO *database*.[trial_balances] ([Id],[Company],[Trial_Balance_Version],[Year],[Month],[Account],"
        "[Beginning_Balance]) VALUES ('T1','C01','V1','2024','03','old',1),('T2','C01','V2','2024','03','v2',1),"
        "('T3','C02','V1','2024','03','c02',1),('T4','C01','V1','2024','04','april',1),"
        "('T5','C01','K1','2024','3','kold',1)");
  }

  // A failed ASSERT returns from Exec and not from the test, so the caller carries on with the
  // failure recorded. The SQL is printed to show which statement it was.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Gives the first field of the first row. No row and a NULL field both come back as "", so
  // queries that must tell NULL apart wrap the column in IFNULL. It uses EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "test"), "OK") << sql;
    return q.IsEmpty() || q.Fields(0).IsNull() ? "" : q.Fields(0).AsString();
  }
  // A workbook of `sheets` (each a list of rows): a text "D:<iso>" is a date
  // shown dd/mm/yyyy, a number is shown with thousands and two decimals,
  // null is no cell.
  std::string Book(const json& sheets) {
    // With python -c, argv[0] is "-c", so argv[1] is the workbook to write and argv[2] the JSON to
    // read. Rows and columns count from 1, as openpyxl does. The number format matters to the
    // tests: 2024 given as a number is shown as "2,024.00" and 12 as "12.00".
    static constexpr char kMake[] = R"(
import datetime, json, sys, openpyxl
wb = openpyxl.Workbook()
for n, rows in enumerate(json.load(open(sys.argv[2], encoding='utf-8'))):
    ws = wb.active if n == 0 else wb.create_sheet()
    for r, row in enumerate(rows, 1):
        for c, v in enumerate(row, 1):
            if isinstance(v, str) and v.startswith('D:'):
                ws.cell(r, c, datetime.datetime.fromisoformat(v[2:])).number_format = 'dd/mm/yyyy'
            elif isinstance(v, (int, float)):
                ws.cell(r, c, v).number_format = '#,##0.00'
            elif v is not None:
                ws.cell(r, c, v)
wb.save(sys.argv[1])
)";
    // The counter gives each workbook of a test its own name, b1.xlsx, b2.xlsx and so on, so a
    // later book does not overwrite an earlier one.
    const std::string path = dir_ + "b" + std::to_string(++books_) + ".xlsx";
    zzz::test::WriteFile(path + ".json", sheets.dump());
    EXPECT_EQ(zzz::test::RunCommand({files::Python(), "-c", kMake, path, path + ".json"}, "", true).status, 0);
    return zzz::test::ReadFile(path);
  }
  // Stores a request in status 10 with its archive, joined by Link_Id. The meaning of p0 to p2
  // depends on the type: version, year and month for a trial balance; a blank, year and month for
  // Kessbrink, whose version is in the sheet; batch and the two halves of the description for a
  // ledger report.
  void Queue(const std::string& id, std::string_view type, const std::string& file, const char* p0, const char* p1,
             const char* p2) {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime],[Parameters_0],"
        "[Parameters_1],[Parameters_2]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(type) + ",'C01',10,'2024-05-01'," + SQLLiteral(p0) + "," + SQLLiteral(p1) +
        "," + SQLLiteral(p2) + ")");
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + "," + kvx::SQLBytesLiteral(file) + ")");
  }
  // Gives status and message as one text, such as "70 OK". CONCAT is NULL as soon as one argument
  // is, so without IFNULL a request with no message would lose its status too.
  std::string Request(const std::string& id) {
    return Value("SELECT CONCAT([Status],' ',IFNULL([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // The whole table as one line, a row per blank-separated group. CONCAT_WS leaves out NULL
  // arguments, which would shift the later amounts to the left, so a '-' holds their place. The
  // sort makes the text repeatable; Beginning_Balance comes last in it to settle the order of two
  // rows of one account.
  std::string Balances() {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT_WS('|',[Company],[Trial_Balance_Version],[Year],[Month],[Account],"
        "IFNULL([Beginning_Balance],'-'),IFNULL([Debits],'-'),IFNULL([Credits],'-'),IFNULL([Ending_Balance],'-')) "
        "ORDER BY [Company],[Trial_Balance_Version],[Year],[Month],[Account],[Beginning_Balance] SEPARATOR ' ') "
        "FROM *database*.[trial_balances]");
  }
  // Works the queued requests with a fresh add-on object. The text returned is the run's own; what
  // became of one request is read with Request.
  std::string Run() {
    Taddon_brisko_processFiles addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  // The E1 folder itself has to remain, since is_empty throws on a missing path. What must be gone
  // is anything a request left inside it.
  bool WorkFoldersGone() { return std::filesystem::is_empty(controller_.TempDirectory + "E1"); }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// The rows of Seed in the order Balances sorts them: T5, T1, T4, T2, T3. Debits, credits and
// ending balance are not seeded, hence the dashes.
const std::string kUntouched =
    "C01|K1|2024|3|kold|1.0000|-|-|- C01|V1|2024|03|old|1.0000|-|-|- C01|V1|2024|04|april|1.0000|-|-|- "
    "C01|V2|2024|03|v2|1.0000|-|-|- C02|V1|2024|03|c02|1.0000|-|-|-";

// Sheet 1 from the last header row of rows 2 to 15 while column A is not
// blank; sheet 2's totals down to the report's total.
json Balance(const json& first_accounts) {
  // Rows 3 and 6 both carry the heading, so the data starts at row 7. Taking row 3 instead would
  // make "x" the first account row, and the blank row 5 would end the list before the real
  // accounts. Account is in column D, beginning balance in E and ending balance in G.
  json accounts = json::array({json::array({"Trial balance"}), json::array({}),
                               json::array({"Natural Account"}), json::array({"x"}), json::array({}),
                               json::array({"natural account", "B", "C", "Account", "Begin", "F", "End"})});
  for (const json& row : first_accounts) accounts.push_back(row);
  // Column A is blank here, which ends the list. Account 9999 must therefore be missing from every
  // expected result.
  accounts.push_back(json::array({nullptr, nullptr, nullptr, "9999", 5, nullptr, 5}));
  // An account stands in the row below an "Oracle Account" heading, and its total row holds debits
  // in column K and credits in L. The 1, 1 row comes before any account and the 99, 99 row after
  // the report total, so neither may reach the table: 1105 gets 5 and 6. A total for an account
  // that sheet 1 lacks adds no row.
  const json totals = json::array({json::array({"Total - no account yet", nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, 1, 1}),
                                   json::array({"Oracle Account"}), json::array({"1105"}),
                                   json::array({"Total - 1105", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, 5, 6}),
                                   json::array({"oracle account"}),
                                   json::array({"2105"}),
                                   json::array({"total - 2105", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, "7.5", "1,008"}),
                                   json::array({" Report Total "}), json::array({"oracle account"}),
                                   json::array({"1105"}),
                                   json::array({"total - 1105", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, 99, 99})});
  return json::array({accounts, totals});
}

// Both archive entries have the bare name balanza.xlsx in different folders, and both must be
// worked.
TEST_F(BriskoTest, ATrialBalanceReplacesItsPeriod) {
  const json first = json::array({json::array({"100", "", "", "1105", 10, "", 20})});
  // Account 2105 gives its opening balance as text with a thousands comma and has no ending
  // balance. They are stored as 1000.5000 and 0.0000.
  const json second = json::array({json::array({"100", "", "", "1105", 10, "", 20}),
                                   json::array({"101", "", "", "2105", "1,000.50", "", nullptr})});
  // Two workbooks of one period: the second replaces the first's rows.
  Queue("R1", kvx::addons::kBriskoBalances,
        files::Zip({{"a/balanza.xlsx", Book(Balance(first))}, {"b/balanza.xlsx", Book(Balance(second))}}), "V1",
        "2024", "03");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Request("R1"), "70 OK");
  // 1105 appears once although both workbooks bring it, because the second workbook removes what
  // the first one stored. 'old' is gone, while the other month, version, company and K1 stay.
  EXPECT_EQ(Balances(),
            "C01|K1|2024|3|kold|1.0000|-|-|- C01|V1|2024|03|1105|10.0000|5.0000|6.0000|20.0000 "
            "C01|V1|2024|03|2105|1000.5000|7.5000|1008.0000|0.0000 C01|V1|2024|04|april|1.0000|-|-|- "
            "C01|V2|2024|03|v2|1.0000|-|-|- C02|V1|2024|03|c02|1.0000|-|-|-");
  EXPECT_TRUE(WorkFoldersGone());
}

TEST_F(BriskoTest, AKessbrinkBalanceReplacesItsVersionsPeriod) {
  // Version, month and year are read from columns A, C and D, the account from J and the amounts
  // from K to N. The row with no account ends the sheet, so 4009 after it is not stored. Years
  // come both as a number and as text, and both give 2024.
  const json rows = json::array(
      {json::array({"Version", "", "Month", "Year", "", "", "", "", "", "Account", "Begin", "Debit", "Credit", "End"}),
       json::array({"K1", "", "3", 2024, "", "", "", "", "", "4000", 1, 2, "3", 4}),
       json::array({"K1", "", "4", "2024", "", "", "", "", "", "4001", 5, 6, 7, 8}),
       json::array({"K1", "", "3", 2024, "", "", "", "", "", nullptr, 9, 9, 9, 9}),
       json::array({"K1", "", "3", 2024, "", "", "", "", "", "4009", 9, 9, 9, 9})});
  Queue("R1", kvx::addons::kBriskoKessbrinkBalances, files::Zip({{"k.xlsx", Book(json::array({rows}))}}), "", "2024",
        "3");
  // J2 blank: the version's rows go, none come.
  json blank = rows;
  // Indexes count from 0 here, so blank[1][9] is cell J2 and blank[1][0] is A2. The version whose
  // rows go is thus V2, and R1's K1 rows are left alone.
  blank[1][9] = nullptr;
  blank[1][0] = "V2";
  // T2 is seeded with month '03' while this request says '3'. The row is put in the request's form
  // so that it belongs to the period being replaced.
  Exec("UPDATE *database*.[trial_balances] SET [Month]='3' WHERE [Id]='T2'");
  Queue("R2", kvx::addons::kBriskoKessbrinkBalances, files::Zip({{"k.xlsx", Book(json::array({blank}))}}), "", "2024",
        "3");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Request("R1"), "70 OK");
  EXPECT_EQ(Request("R2"), "70 OK");
  // The sheet's second row says month 4, so 4001 is stored under month 4 although the request was
  // for month 3. V2 has no row left.
  EXPECT_EQ(Balances(),
            "C01|K1|2024|3|4000|1.0000|2.0000|3.0000|4.0000 C01|K1|2024|4|4001|5.0000|6.0000|7.0000|8.0000 "
            "C01|V1|2024|03|old|1.0000|-|-|- C01|V1|2024|04|april|1.0000|-|-|- C02|V1|2024|03|c02|1.0000|-|-|-");
}

// A refused request keeps the old rows and says why.
TEST_F(BriskoTest, ARefusedBalanceKeepsTheOldRows) {
  const json good = json::array({json::array({"100", "", "", "1105", 10, "", 20})});
  // Fifteen filler rows push the heading to row 16, one past the last row searched. The account
  // row below it is good, so the heading's place is the one cause of the refusal.
  json late_header = Balance(good);
  late_header[0] = json::array();
  for (int i = 0; i < 15; ++i) late_header[0].push_back(json::array({"x"}));
  late_header[0].push_back(json::array({"natural account"}));
  late_header[0].push_back(good[0]);
  // The heading is on row 6 and the accounts start on row 7, so "diez" is at row 8, column E, as
  // the message says. The good row before it must not be stored either.
  json bad_cell = Balance(json::array({json::array({"100", "", "", "1105", 10, "", 20}),
                                       json::array({"101", "", "", "2105", "diez", "", 20})}));
  // The first data row is good and the second has a year that is not a number, at D3. K1's old row
  // must survive, so a refusal found midway has to undo the replacement as a whole.
  json bad_year = json::array({json::array(
      {json::array({"Version", "", "Month", "Year", "", "", "", "", "", "Account", "Begin", "Debit", "Credit", "End"}),
       json::array({"K1", "", "3", 2024, "", "", "", "", "", "4000", 1, 2, 3, 4}),
       json::array({"K1", "", "3", "20x4", "", "", "", "", "", "4001", 1, 2, 3, 4})})});
  // The outcome is the full text Request returns: status 9, a blank and the message in the words
  // the user reads. Changing a message means changing it here.
  struct {
    std::string_view type;
    std::string file;
    const char* year;
    const char* month;
    const char* outcome;
  } cases[] = {
      {kvx::addons::kBriskoBalances, files::Zip({{"b.xlsx", Book(late_header)}}), "2024", "03",
       "9 Error: b.xlsx: no hay renglón de encabezado (\"natural account\" en la columna A de los renglones 2 a 15)"},
      {kvx::addons::kBriskoBalances, files::Zip({{"b.xlsx", Book(bad_cell)}}), "2024", "03",
       "9 Error: b.xlsx, hoja 1, renglón 8, columna E: \"diez\" no es un importe"},
      {kvx::addons::kBriskoBalances, files::Zip({{"b.xlsx", Book(Balance(good))}}), "2024 OR 1=1", "03",
       "9 Error: el año \"2024 OR 1=1\" no es un número entero"},
      {kvx::addons::kBriskoBalances, files::Zip({{"b.xlsx", Book(Balance(good))}}), "2024", " ",
       "9 Error: falta el mes"},
      {kvx::addons::kBriskoBalances, "no zip", "2024", "03", "9 Archivo ZIP Inválido..."},
      {kvx::addons::kBriskoKessbrinkBalances, files::Zip({{"k.xlsx", Book(bad_year)}}), "2024", "3",
       "9 Error: k.xlsx, hoja 1, renglón 3, columna D: el año \"20x4\" no es un número entero"},
  };
  int n = 0;
  // Finished requests stay in the table, so each case takes a new Id: R1, R2 and so on. The
  // balances need no new seed, because every case is expected to leave them as they were.
  for (const auto& c : cases) {
    const std::string id = "R" + std::to_string(++n);
    Queue(id, c.type, c.file, "V1", c.year, c.month);
    Run();
    EXPECT_EQ(Request(id), c.outcome);
    EXPECT_EQ(Balances(), kUntouched) << c.outcome;
  }
  EXPECT_TRUE(WorkFoldersGone());
}

// Report rows in these tests list their values in this order. "Account" has blanks around it and
// the last heading is one the add-on does not use; neither may stop the report from being read.
const json kReportHeading = json::array({" Account ", "JE ID", "GL Date", "GL Period", "Batch Name",
                                         "Line Description", "Debit", "Credit", "Source", "Trx Number",
                                         "Document Date", "Party Name", "Ignored"});

// Headings in any case and order, values in fixed forms whatever the host's
// locale; a row without account writes no line.
TEST_F(BriskoTest, AGLReportBecomesAStagedBatch) {
  const zzz::test::CommaLocale comma;
  // In the first row the period and the date disagree on purpose: Dec-20 must give month 12 and
  // year 2020, while the date stays 2024-12-05. The third row leaves the journal number and the
  // date blank, which gives 0 and NULL, and its 300 characters must arrive uncut.
  const json report = json::array(
      {kReportHeading,
       json::array({"AA.BB.CC.DD.EEEEEE.FF", 12, "D:2024-12-05", "Dec-20", "Lote 1", "Línea 1", "1,000.50", "",
                    "SRC", "0123abcd-4567-89ef-0123-456789abcdef", "05/12/2020", "Proveedor", "x"}),
       json::array({"", 13, "D:2024-12-06", "Dec-20", "Lote 1", "sin cuenta", 1, 0, "", "", "", "", ""}),
       json::array({"AB.CDEFGHI", "", "", "Jan-21", "Lote 2", std::string(300, 'x'), "", 1000.5, "", "", "", "",
                    ""})});
  // The file name stored with each line is the bare "diciembre.xlsx", without the folder. The last
  // two parameters are joined with a hyphen into the description "Cierre-Dic".
  Queue("R1", kvx::addons::kBriskoGLReports, files::Zip({{"gl/diciembre.xlsx", Book(json::array({report}))}}), "B-7",
        "Cierre", "Dic");
  Run();
  EXPECT_EQ(Request("R1"), "70 OK");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Batch],[Description],[Company]) FROM *database*.[gl_journals_import_master]"),
            "B-7|Cierre-Dic|C01");
  // The join has no condition, so it pairs every line with every batch; with one batch, each line
  // appears once. The closing 1 shows that the line points to that batch. CHAR_LENGTH counts
  // characters and not bytes, so "Línea 1" is 7. Blank text cells are stored as empty strings,
  // which is why they show no dash.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[NumCta],[NumCta_Zelkor],IFNULL([NumUnidenPol],'-'),"
                  "IFNULL([Fecha_Poliza],'-'),[Mes],[Anio],[Concepto_Poliza],CHAR_LENGTH([Concepto_transaccion]),"
                  "[Debe],[Haber],IFNULL([User_Field1],'-'),IFNULL([Referencia],'-'),IFNULL([Link_UUID],'-'),"
                  "IFNULL([User_Field5],'-'),IFNULL([User_Field6],'-'),[Nombre_Archivo],"
                  "d.[Id_Batch]=m.[Id]) ORDER BY [NumCta] SEPARATOR ' ') FROM *database*.[gl_journals_import_detail] "
                  "d JOIN *database*.[gl_journals_import_master] m"),
            "CDEFGH|CDEFGH|0|-|01|2021|Lote 2|300|0.0000|1000.5000||||||diciembre.xlsx|1 "
            "EEEEEE|EEEEEE|12|2024-12-05|12|2020|Lote 1|7|1000.5000|0.0000|SRC|"
            "0123abcd-4567-89ef-0123-456789abcdef|0123abcd-4567-89ef-0123-456789abcdef|05/12/2020|Proveedor|"
            "diciembre.xlsx|1");
}

// A failed report is named, whichever workbook it is, and the request
// stages nothing.
TEST_F(BriskoTest, AFailedGLReportStagesNothing) {
  const json good = json::array(
      {kReportHeading, json::array({"AB.CDEFGHI", 1, "", "Jan-21", "", "", "1", "0", "", "", "", "", ""})});
  // The bad period follows a good line, and its workbook comes before a good one in the archive.
  // Neither the line already read nor the later workbook may hide the failure or be staged.
  const json bad_period = json::array(
      {kReportHeading, json::array({"AB.CDEFGHI", 1, "", "Jan-21", "", "", "1", "0", "", "", "", "", ""}),
       json::array({"AB.CDEFGHI", 2, "", "Xyz-20", "", "", "1", "0", "", "", "", "", ""})});
  Queue("R1", kvx::addons::kBriskoGLReports,
        files::Zip({{"a.xlsx", Book(json::array({bad_period}))}, {"b.xlsx", Book(json::array({good}))}}), "B", "x",
        "y");
  Run();
  // The position counts from 0: GL Period is the fourth column, hence Col:3, and Xyz-20 is on the
  // sheet's third row, hence Ln:2.
  EXPECT_EQ(Request("R1"),
            "9 Error:  Col:3 Ln:2-gl period / Xyz-20 E: EConvertError no es un periodo (Mmm-aa) (a.xlsx)");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_master]"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_detail]"), "0");
}

// A request type in other case or with a trailing blank is taken, as the
// database compares it, and answered; a number cell holding a sum's residue
// (0.1 + 0.2 - 0.3, shown "0.00") is 0; a total row changes the first row of
// its account only.
TEST_F(BriskoTest, ATypeInOtherCaseIsWorkedAResidueIsZeroAndATotalChangesOneRow) {
  const json rows = json::array({json::array({"100", "", "", "1105", 0.1 + 0.2 - 0.3, "", 10}),
                                 json::array({"101", "", "", "1105", 2, "", 3})});
  Queue("R1", "bri_bal1", files::Zip({{"b.xlsx", Book(Balance(rows))}}), "V1", "2024", "03");
  // These amounts are texts, unlike the number cell in the trial balance. They must be read with
  // their exponents: 5.55112E-17 comes to 0.0000 and 1.5E+3 to 1500.0000.
  const json report = json::array(
      {kReportHeading, json::array({"AB.CDEFGHI", 1, "", "Jan-21", "", "", "5.55112E-17", "1.5E+3", "", "", "", "",
                                    ""})});
  Queue("R2", "Bri_GLRep ", files::Zip({{"gl.xlsx", Book(json::array({report}))}}), "B", "x", "y");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Request("R1"), "70 OK");
  EXPECT_EQ(Request("R2"), "70 OK");
  // Sheet 2 gives 5 and 6 for 1105, and they land on the row read first. The second 1105 row keeps
  // NULL debits and credits.
  EXPECT_EQ(Balances(),
            "C01|K1|2024|3|kold|1.0000|-|-|- C01|V1|2024|03|1105|0.0000|5.0000|6.0000|10.0000 "
            "C01|V1|2024|03|1105|2.0000|-|-|3.0000 "
            "C01|V1|2024|04|april|1.0000|-|-|- C01|V2|2024|03|v2|1.0000|-|-|- C02|V1|2024|03|c02|1.0000|-|-|-");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Debe],[Haber]) FROM *database*.[gl_journals_import_detail]"),
            "0.0000|1500.0000");
}

// The staged lines go on to the ledger as the outside journals of their
// period.
TEST_F(BriskoTest, StagedReportLinesArePostedAsJournals) {
  // Seed does not clear these tables, and rows left by other tests could change the journal read
  // back below.
  for (const char* t : {"gl_journals_master", "gl_journals_detail", "gl_batches", "legal_entities", "gl_accounts"})
    Exec(std::string("DELETE FROM *database*.[") + t + "]");
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Config_File]) VALUES ('C01','')");
  Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('AC1','C01','1101'),"
       "('AC2','C01','2101')");
  // Both lines share journal 12, the date and the period, and 250.00 stands on each side, so they
  // form one balanced journal. The account cells X.1101 and X.2101 give 1101 and 2101, the two
  // accounts inserted above.
  const json report = json::array(
      {kReportHeading,
       json::array({"X.1101", 12, "D:2020-12-05", "Dec-20", "Lote", "cargo", "250.00", "", "", "", "", "", ""}),
       json::array({"X.2101", 12, "D:2020-12-05", "Dec-20", "Lote", "abono", "", "250.00", "", "", "", "", ""})});
  Queue("R1", kvx::addons::kBriskoGLReports, files::Zip({{"gl.xlsx", Book(json::array({report}))}}), "B", "x", "y");
  Run();
  // Posting needs the staged lines, so the test stops here if staging failed.
  ASSERT_EQ(Request("R1"), "70 OK");
  // Inserted directly because Queue would also attach a file. The job is named in Parameters_0,
  // and the year and month have to match the 2020 and 12 that Dec-20 was staged under.
  Exec(
      "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
      "[Parameters_2],[Request_DateTime]) VALUES ('R2','Addons','C01',10,'APPLY_EXTERNALS_AUXILIARIES','2020','12',"
      "'2024-05-02')");
  kvx::process::journals::TprocessExternalAuxiliaries post;
  post.SetKVXUserSession(&session_);
  post.Execute_Bulk();
  EXPECT_EQ(Request("R2"), "70 OK");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Number],[Year],[Month]) FROM *database*.[gl_journals_master]"),
            "12|2020|12");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Status]) ORDER BY [Id]) FROM "
                  "*database*.[gl_journals_import_detail]"),
            "10,10");
}

TEST_F(BriskoTest, ReportCellsReadInFixedForms) {
  const zzz::test::CommaLocale comma;
  // At most six characters are kept: after the single dot here, from the start where there is no
  // dot, and after the fourth dot in "A.B.C.D.E.F", which leaves "E.F".
  EXPECT_EQ(Taddon_brisko_processFiles::AccountCell("AB.CDEFGHI"), "CDEFGH");
  EXPECT_EQ(Taddon_brisko_processFiles::AccountCell("ABCDEFGHI"), "ABCDEF");
  EXPECT_EQ(Taddon_brisko_processFiles::AccountCell("A.B.C.D.E.F"), "E.F");
  const kvx::addons::TBriskoPeriod dec = Taddon_brisko_processFiles::PeriodCell("Dec-20");
  EXPECT_EQ(dec.month + dec.year, "122020");
  // An unknown month is handed back in lower case and not refused here. The refusal comes while
  // the report is staged, as with Xyz-20 above.
  const kvx::addons::TBriskoPeriod xyz = Taddon_brisko_processFiles::PeriodCell("Xyz-20");
  EXPECT_EQ(xyz.month + xyz.year, "xyz2020");
  // A raw Currency value counts ten-thousandths: 1000.50 x 10000 = 10005000. A blank cell is zero,
  // while text that is no number gives nullopt, so a caller can tell the two apart.
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("1,000.50"), kvx::Currency::FromRaw(10005000));
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell(""), kvx::Currency());
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("mil"), std::nullopt);
  // Exponents as a sheet shows them: General's six digits, a value's
  // shortest form; four decimals, as always.
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("5.55112E-17"), kvx::Currency());
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("-5.551115123125783e-17"), kvx::Currency());
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("1.23456E+5"), kvx::Currency::FromInt(123456));
  // 0.000065 is 0.65 of a ten-thousandth and rounds up to raw 1; cutting it off would give 0.
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("6.5E-5"), kvx::Currency::FromRaw(1));
  EXPECT_EQ(Taddon_brisko_processFiles::AmountCell("1E+30"), std::nullopt);
  EXPECT_EQ(Taddon_brisko_processFiles::DateCell("05/12/2024"), Taddon_brisko_processFiles::DateCell("2024-12-05"));
  // Dates are day first. 31 is no month, and the cell is refused instead of being tried again as
  // month first.
  EXPECT_EQ(Taddon_brisko_processFiles::DateCell("12/31/2024"), std::nullopt);
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell(""), 0);
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell("0"), 0);
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell("1,204"), 1204);
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell("x"), std::nullopt);
  // "12.00" is how a number cell holding 12 is shown in these workbooks, so a zero fraction is
  // accepted. "12.5" has a real fraction and is refused.
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell("12.00"), 12);
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell("12abc"), std::nullopt);
  EXPECT_EQ(Taddon_brisko_processFiles::JournalCell("12.5"), std::nullopt);
}

// A refused statement of a request's work is its answer (9, the period's
// rows as they were): the reason, never the statement nor the entity
// database's name.
TEST_F(BriskoTest, ARefusedStatementIsAnsweredWithoutTheStatement) {
  const std::string file =
      files::Zip({{"b.xlsx", Book(Balance(json::array({json::array({"100", "", "", "1105", 10, "", 20})})))}});
  // Puts the tables and request R1 back to the start. Seed deletes the old request and attachment
  // first, so the same Ids can be inserted again. The archive is built once, outside, to avoid
  // running Python on every repeat.
  const auto seed = [&] {
    Seed();
    Queue("R1", kvx::addons::kBriskoBalances, file, "V1", "2024", "03");
  };
  seed();
  // An undisturbed run supplies the database calls that the sweep below works from. The 70 has to
  // be checked, since a run that stopped early would give too few.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Request("R1"), "70 OK");
  zzz::test::ExpectRefusalsToldByReason(
      calls, seed, [&] { Run(); }, [&] { return Request("R1"); }, Db().Entity(),
      [&] { EXPECT_EQ(Balances(), kUntouched); });
}

}  // namespace
