// Gasvel sales invoices on the test MariaDB: "CreateSI" requests with a
// zipped workbook written by openpyxl, the amounts the tax authority checks,
// the refusals that name their row, and a database failure at every point of
// a request.
#include "addons/gasvel/addon_Gasvel_processUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.LocalTime.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using nlohmann::json;
namespace files = zzz::test::statements;

// Row() fills its cells in this order, so the two must change together. Index 3, "Payment Terms",
// is the heading the refusal test renames.
const json kHeadings =
    json::array({"Invoice Application No.", "Invoiced Amount", "Currency", "Payment Terms", "VAT NO",
                 "Tax Type-Tax Rate(1)"});
// ITGAS is the item Seed() inserts; GLREC, BU1 and GLAUX have no seeded record and are only looked
// for in the finished document.
constexpr char kSettings[] =
    "[GASVEL]\nReceivableAccountId=GLREC\nBusinessUnitId=BU1\nInvoiceItemId=ITGAS\nAuxiliaryAccountId=GLAUX\n";

// The amount is json so that a test can write a number, a text such as "1.16E+2" or, with nullptr,
// an empty cell.
json Row(const std::string& ref, json amount, const std::string& currency = "MXN",
         const std::string& rfc = "CUS010101AAA") {
  return json::array({ref, amount, currency, "30 days", rfc, "IVA-16%"});
}

// A test seeds, writes a workbook with Book(), queues it zipped with Queue(), works the queue with
// Run() and reads the result back as text through Status(), Doc(), Line() and Counter(). The
// workbooks and the add-on's temporary folder lie under `dir_`, which goes with the test.
class GasvelTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp() returns only from that function, so it has to be
    // asked for here before the session is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    dir_ = zzz::test::MakeTempDir("gasvel") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    session_.ParametersDatabaseSet(kSettings);
    Seed();
  }
  void TearDown() override {
    // GoogleTest calls TearDown() even after a skipped SetUp(), and `dir_` is then still empty.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    // A fatal assertion leaves only this helper: the test is marked as failed, but its caller runs
    // on.
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    // NULL gets a text of its own so that an expectation can tell it from an empty string, as "<no
    // row>" in Value() tells a missing row from both.
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }

  // Tests call this again between rounds, so it empties the tables before filling them.
  // `next_numbers` stays empty: the first invoice has to create the counter row, and Counter()
  // reads "<no row>" until then.
  void Seed() {
    for (const char* table : {"process", "attachments", "purchases_sales_master", "purchases_sales_detail",
                              "next_numbers", "contacts_legal_entities", "items", "measurements", "taxes",
                              "currencies", "currencies_exchanges"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    // CUS2 belongs to company C2, while requests are queued for C1. Its RFC therefore exists in
    // the table and still has to be refused.
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
         "('CUS1','C1','Cliente Uno','CUS010101AAA'),('CUS2','C2','Otra empresa','OTR010101AAA')");
    Exec("INSERT INTO *database*.[items] ([Id],[Company],[Measurement_Id],[SAT_ClaveProdServ_Id]) VALUES "
         "('ITGAS','C1','MGAS','78101800')");
    Exec("INSERT INTO *database*.[measurements] ([Id],[SAT_ClaveUnidad_Id]) VALUES ('MGAS','E48')");
    Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type],[Percentage],[SAT_Impuesto_Id],[SAT_TipoFactor],"
         "[SAT_TasaOCuota_ValorMaximo]) VALUES ('IVA16','C1','IVA',16,'002','Tasa',0.16)");
    // MXN is the local currency and needs no rate. USD gets one below and EUR gets none, which the
    // "no rate of the day" case relies on.
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES "
         "('CMXN','C1','MXN',1),('CUSD','C1','USD',0),('CEUR','C1','EUR',0)");
    // The rate is dated with the session's own CFDI time rather than a fixed day, so the USD
    // invoice finds it whenever the test runs.
    Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
         "('X1','C1','CUSD'," +
         kvx::SQLDateLiteral(kvx::process::CfdiNow(session_)) + ",17.1234)");
  }

  // The headings take sheet row 1, so rows[0] is "renglón 2" in the answers.
  std::string Book(const std::vector<json>& rows, json headings = kHeadings) {
    json sheet = json::array({headings});
    for (const json& r : rows) sheet.push_back(r);
    // The running number keeps two workbooks of one test from sharing a file.
    return files::Xlsx(sheet, dir_ + "b" + std::to_string(++books_) + ".xlsx");
  }
  // `code` as the front end wrote it.
  void Queue(const std::string& id, const std::string& workbook, const char* code = "CreateSI") {
    // Status 10 is the queued state; the tests expect 70 after success and 9 after a refusal.
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(code) + ",10,'C1')");
    const std::string zip = files::Zip({{"Facturas.xlsx", workbook}});
    std::string hex;
    // Each byte becomes two digits, high half first: 'P' (0x50) gives "50". The unsigned char
    // matters, since a negative char would index before the digit string.
    for (unsigned char c : zip) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + ",X'" + hex + "')");
  }
  // Each run gets a new add-on object, so nothing one run leaves in it can reach the next; only
  // the session and the database carry over.
  std::string Run() {
    kvx::addons::Taddon_Gasvel_processUtilities addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  std::string Status(const std::string& id) {
    return Value("SELECT [Status] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id)) + " " +
           Value("SELECT [Last_Status_Info] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  int Documents() { return std::stoi(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master]")); }
  std::string Counter() { return Value("SELECT [Sales_Invoice] FROM *database*.[next_numbers]"); }
  // CONCAT_WS leaves out NULL arguments, so an unexpected NULL shortens the text and the
  // comparison fails.
  std::string Doc(const std::string& ref, const std::string& columns) {
    return Value("SELECT CONCAT_WS(' '," + columns + ") FROM *database*.[purchases_sales_master] WHERE [Our_Reference]=" +
                 SQLLiteral(ref));
  }
  std::string Line(const std::string& ref, const std::string& columns) {
    return Value("SELECT CONCAT_WS(' '," + columns +
                 ") FROM *database*.[purchases_sales_detail] d JOIN *database*.[purchases_sales_master] m ON "
                 "m.[Id]=d.[Purchases_Sales_Id] WHERE m.[Our_Reference]=" +
                 SQLLiteral(ref));
  }

  // Declared before the session that is given its address, so it is destroyed after it.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// Three rows in lower-case headings: numbers 1 to 3 from a new counter row,
// at 10, with the amounts the tax authority checks; 1.05 cannot be split into
// cents that add up to it, and the answer names the row and both totals.
TEST_F(GasvelTest, SheetRowsBecomeNumberedInvoicesWhoseAmountsAddUp) {
  // A blank is put on both sides of each heading as well, so the match has to ignore blanks and
  // case.
  json lower = json::array();
  for (const json& h : kHeadings) lower.push_back(" " + kvx::LowerAZ(h.get<std::string>()) + " ");
  // At 16%, 1.05 / 1.16 rounds to 0.91, whose tax is 0.15, total 1.06; a subtotal of 0.90 with tax
  // 0.14 gives 1.04. No subtotal in cents reaches 1.05.
  Queue("R1", Book({Row("GA-1", 116), Row("GA-2", 100), Row("GA-3", 1000, "USD"), Row("GA-4", 1.05)}, lower));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"),
            "70 OK|Renglón 5: Invoiced Amount 1.05 facturado en 1.06 (subtotal 0.91 + IVA 0.15)");
  // The counter holds the last number given, not the next one.
  EXPECT_EQ(Counter(), "4");
  EXPECT_EQ(Value("SELECT [Company] FROM *database*.[next_numbers]"), "C1");
  const char* master =
      "[Number],[Type_Code],[Status],[Customer_Supplier_Contact_Legal_Entity_Id],[Currency_Id],[Currency_Exchange],"
      "[Total_Subtotal],[Total_Tax_Sales],[Total_Amount]";
  EXPECT_EQ(Doc("GA-1", master), "1 SI 10 CUS1 CMXN 1.0000 100.0000 16.0000 116.0000");
  // 100 / 1.16 = 86.2069, rounded to 86.21; 16% of that is 13.7936, rounded to 13.79, and the two
  // add up to 100.00 again.
  EXPECT_EQ(Doc("GA-2", master), "2 SI 10 CUS1 CMXN 1.0000 86.2100 13.7900 100.0000");
  EXPECT_EQ(Doc("GA-3", master), "3 SI 10 CUS1 CUSD 17.1234 862.0700 137.9300 1000.0000");
  EXPECT_EQ(Doc("GA-4", master), "4 SI 10 CUS1 CMXN 1.0000 0.9100 0.1500 1.0600");
  // GLREC and BU1 come from the settings; PPD, 03 and G03 are in neither the settings, the sheet
  // nor the seeded tables.
  EXPECT_EQ(Doc("GA-1", "[GL_Account_Receivable_Payable_Id],[Business_Unit_Id],[SAT_MetodoPago_Id],[SAT_FormaPago_Id],"
                        "[SAT_UsoCFDI_Id]"),
            "GLREC BU1 PPD 03 G03");
  const char* line =
      "d.[Item_Id],d.[Quantity],d.[BaseItem_Unit_Cost_Price],d.[Local_Unit_Cost_Price],d.[Document_Tax_Sales1_Id],"
      "d.[Document_Tax_Sales1_Amount],d.[Document_Total_Amount],d.[Auxiliary_Account_Id],d.[Auxiliary_Contact_Id],"
      "d.[SAT_ClaveProdServ],d.[SAT_ClaveUnidad],d.[Company]";
  EXPECT_EQ(Line("GA-1", line), "ITGAS 1.000000 100.000000 100.000000 IVA16 16.0000 116.0000 GLAUX CUS1 78101800 E48 C1");
  // The local price is the document price at the day's rate, rounded to cents: 862.07 * 17.1234 =
  // 14761.5694, so 14761.57.
  EXPECT_EQ(Line("GA-3", line), "ITGAS 1.000000 862.070000 14761.570000 IVA16 137.9300 1000.0000 GLAUX CUS1 78101800 E48 C1");
}

// The queue takes a code in other case or with a trailing blank, as the
// database compares it, and answers each request so taken; an amount shown
// with an exponent reads as the sheet shows it.
TEST_F(GasvelTest, ACodeInOtherCaseOrWithATrailingBlankIsWorkedAndAnswered) {
  Queue("R1", Book({Row("GA-1", 116)}), "createsi");
  // Both requests wait before the single Run(), so one run has to work and answer the two of them.
  Queue("R2", Book({Row("GA-2", "1.16E+2")}), "CreateSI ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"), "70 OK");
  EXPECT_EQ(Status("R2"), "70 OK");
  EXPECT_EQ(Doc("GA-2", "[Total_Amount]"), "116.0000");
}

// Requests refused whole: nothing written, no number spent, the row named.
TEST_F(GasvelTest, RefusedRequestsWriteNothing) {
  json no_terms = kHeadings;
  no_terms[3] = "Terms";
  // `answer` is only the start of the expected text, because the missing-rate message goes on with
  // the current date. In the unknown RFC case row 2 is good and row 3 fails, which shows that the
  // good row is not kept either.
  const struct {
    const char* name;
    json headings;
    std::vector<json> rows;
    const char* answer;
  } cases[] = {
      {"missing Payment Terms", no_terms, {Row("GA-1", 116)},
       "Error: El Layout no tiene las columnas necesarias para realiza la carga"},
      {"unknown RFC", kHeadings, {Row("GA-1", 116), Row("GA-2", 116, "MXN", "OTR010101AAA")},
       "Error: renglón 3: no hay cliente con el RFC 'OTR010101AAA'"},
      {"amount that is no number", kHeadings, {Row("GA-1", "1,o00")},
       "Error: renglón 2: Invoiced Amount '1,o00' NO es un importe"},
      {"empty amount", kHeadings, {Row("GA-1", nullptr)}, "Error: renglón 2: Invoiced Amount '' NO es un importe"},
      {"unknown currency", kHeadings, {Row("GA-1", 116, "JPY")}, "Error: renglón 2: la moneda 'JPY' no existe"},
      {"no rate of the day", kHeadings, {Row("GA-1", 116, "EUR")},
       "Error: renglón 2: no hay tipo de cambio de EUR del "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's request, so the id R1 can be used again and the unfiltered SELECT
    // below finds one row.
    Seed();
    Queue("R1", Book(c.rows, c.headings));
    const std::string answer = Run();
    // A refused request puts nothing before the bar in the run's answer, only its own status text
    // after it.
    EXPECT_EQ(answer, "|" + Value("SELECT [Last_Status_Info] FROM *database*.[process]"));
    EXPECT_EQ(Status("R1").rfind(std::string("9 ") + c.answer, 0), 0u) << Status("R1");
    EXPECT_EQ(Documents(), 0);
    EXPECT_EQ(Counter(), "<no row>");
  }
}

// Each fixed record is a setting without a default; without it nothing is
// read and the request names it.
TEST_F(GasvelTest, AMissingSettingEndsTheRequestNamingIt) {
  // The same settings as kSettings without InvoiceItemId, the one key the answer has to name.
  session_.ParametersDatabaseSet("[GASVEL]\nReceivableAccountId=GLREC\nBusinessUnitId=BU1\nAuxiliaryAccountId=GLAUX\n");
  Queue("R1", Book({Row("GA-1", 116)}));
  Run();
  session_.ParametersDatabaseSet(kSettings);
  EXPECT_EQ(Status("R1"), "9 Error: falta el parámetro [GASVEL] InvoiceItemId");
  EXPECT_EQ(Documents(), 0);
}

// A database failure at every statement and commit leaves no document and no
// number; queued again, the request is created once.
TEST_F(GasvelTest, AFailureAnywhereKeepsNothingAndRequeuedCreatesOnce) {
  // Built once outside `seed`, so each round queues the same bytes without writing the workbook
  // again.
  const std::string book = Book({Row("GA-1", 116), Row("GA-2", 100)});
  auto seed = [&] {
    Seed();
    Queue("R1", book);
  };
  seed();
  // The undisturbed run gives the calls to be failed later, so it must start from the same seed as
  // the sweep's rounds.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  ASSERT_EQ(Documents(), 2);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // A failure may come out as an exception or as a returned text. Both are let go here,
        // since the check that follows judges the database alone.
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        EXPECT_EQ(Documents(), 0);
        EXPECT_EQ(Counter(), "<no row>");
        // Whatever status the failed run left, the request is queued again; R1 is the only row in
        // the table.
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(Run(), "OK");
        EXPECT_EQ(Documents(), 2);
        // Two invoices and a counter of 2 show that the failed run used up no number.
        EXPECT_EQ(Counter(), "2");
        EXPECT_EQ(Status("R1"), "70 OK");
      });
}

}  // namespace
