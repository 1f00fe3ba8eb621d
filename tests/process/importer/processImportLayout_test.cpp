// The spreadsheet layouts on the test MariaDB, with workbooks written by
// openpyxl (and the tests' .xls writer) zipped as the front end attaches
// them: journals, treasury records and staged outside lines, each request
// whole or not at all, and hostile archives.
#include "process/importer/processImportLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/importer/KVX.LayoutRows.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/LostLinkAt.h"
#include "support/StatementFiles.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::importer::TprocessImportLayout;
using nlohmann::json;
namespace files = zzz::test::statements;

// Writes two upper-case digits per byte, high half first, so byte 0xAF becomes "AF". Queue puts
// the result in an X'...' literal, which lets a zip with quotes, backslashes or zero bytes travel
// inside the SQL text. The unsigned char matters: with a signed one, a byte from 0x80 up would
// shift to a negative index into d.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// A sheet row of `header` from named cells (absent: no cell).
json Row(const std::vector<std::string>& header, const std::map<std::string, json>& cells) {
  // Walks the header, not the map, so the cells come out in column order whatever order the map
  // holds. An absent name becomes a JSON null, which keeps the later cells in their own columns. A
  // name in the map that the header lacks is dropped without a word, so a misspelt column in a
  // test simply vanishes.
  json row = json::array();
  for (const std::string& h : header) row.push_back(cells.count(h) ? cells.at(h) : json());
  return row;
}

// This list serves twice: it is pushed as the first row of the journal workbooks, and Row uses it
// to place the named cells below. The two must stay one list, or values would land under the wrong
// headings.
const std::vector<std::string> kJournalHeader = {
    "Tipo_poliza", "NumUnidenPol", "Mes", "Anio", "Fecha_Poliza", "Concepto_Poliza", "NumCta", "Concepto_transaccion",
    "Debe", "Haber", "UUID_CFDI", "MontoTotal_CFDI", "RFC_CFDI", "Moneda_CFDI", "TipCamb_CFDI", "CFD_CBB_NumFol",
    "NumFactExt", "TaxId_Ext", "MontoTotal_Ext", "Moneda_Ext", "TipCamb_Ext", "num_chq", "BanEmisNal_Chq",
    "BanEmisExt_Chq", "CtaOri_Chq", "Fecha_Chq", "Benef_Chq", "RFC_Chq", "Monto_Chq", "Moneda_Chq", "TipCamb_Chq",
    "BancoOriNal_Transfer", "CtaOri_Transfer", "BancoOriExt_Transfer", "CtaDest_Transfer", "BancoDestNal_Transfer",
    "BancoDestExt_Transfer", "Fecha_Transfer", "Benef_Transfer", "RFC_Transfer", "Monto_Transfer", "Moneda_Transfer",
    "TipCamb_Transfer", "MetPagoPol_Otro", "Fecha_Otro", "Benef_Otro", "RFC_Otro", "Monto_Otro", "Moneda_Otro",
    "TipCamb_Otro"};

// A journal line: type, number, debit, credit and further cells.
json Journal(const std::string& type, const std::string& number, const json& debe, const json& haber,
             std::map<std::string, json> more = {}) {
  // std::map::emplace leaves an existing key alone, so the cells the caller passed in win over the
  // defaults here. With {"Mes","12"} passed in, the later emplace of "1" does nothing. Passing
  // nullptr for a name also counts as present and leaves that cell empty instead of defaulted.
  more.emplace("Tipo_poliza", type);
  more.emplace("NumUnidenPol", number);
  more.emplace("Mes", "1");
  more.emplace("Anio", "2024");
  more.emplace("Fecha_Poliza", "D:2024-01-15");
  more.emplace("Concepto_Poliza", "Poliza " + number);
  more.emplace("NumCta", "1101");
  more.emplace("Concepto_transaccion", "linea");
  more.emplace("Debe", debe);
  more.emplace("Haber", haber);
  return Row(kJournalHeader, more);
}

// The common ground of the layout tests: company C01 with one ledger, a lagging journal counter
// and otherwise emptied tables. A test builds workbooks with Book, zips them, stores the request
// with Queue, makes a pass with Run and reads the stored result with Outcome. Statuses seen here
// are 10 for a waiting request, 70 for one done and 9 for one failed.
class ImportLayoutTest : public zzz::test::DatabaseSuite {
 protected:
  // The base class has to run first, since it provides the database that Db() names. A skip or
  // fatal failure in it returns from its own SetUp alone, so it is checked again here before
  // anything touches the session.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    dir_ = zzz::test::MakeTempDir("import-layout") + "/";
    // The work folder is a subfolder of dir_, apart from the books that Book writes into dir_
    // itself. Tests can then assert that tmp/E1 is empty after a pass without seeing their own
    // source files there.
    controller_.TempDirectory = dir_ + "tmp/";
    // The configuration folder is the test's own, so a server.ini written into dir_ takes effect
    // for that test alone; HostileArchives uses this to lower the limits.
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // Clears the database parameters so that fillUUID starts out unset. The test that needs the
    // lookup sets it again for itself.
    session_.ParametersDatabaseSet("");
    for (const char* t : {"process", "attachments", "gl_journals_master", "gl_journals_detail", "gl_batches",
                          "gl_journals_detail_documents", "gl_journals_detail_payments", "gr_next_numbers",
                          "next_numbers", "treasury_master", "treasury_detail", "gl_journals_import_detail",
                          "gl_journals_import_sap_postingkeys", "legal_entities", "gl_ledgers", "electronic_invoice",
                          "currencies", "contacts_legal_entities", "treasury_our_account", "banks",
                          "purchases_sales_master"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    // The tax id is stored with a blank on both sides on purpose. The invoices seeded by the UUID
    // test carry it without blanks, and they are still expected to be recognised as the company's.
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C01',' AAA010101AAA ')");
    Exec("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C01')");
    // The counter lags: journal 6 exists already.
    Exec("INSERT INTO *database*.[gr_next_numbers] ([Id],[Company],[GL_Journal]) VALUES ('G1','C01',5)");
    // With the counter at 5 and number 6 taken, a plain increment would collide. The first
    // imported journal is therefore expected to be 7, and a counter still at 5 shows that nothing
    // was kept.
    Exec("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Type_Doc],[Status]) VALUES "
         "('OLD6','C01',6,'DR',70)");
  }
  // Runs after a failed test as well. Faults are disarmed first, so one left armed by an assertion
  // that returned early can't strike the next test's statements.
  void TearDown() override {
    platform::DisarmAllFaults();
    std::filesystem::remove_all(dir_);
  }

  // A failed ASSERT here returns from Exec alone, and the calling test goes on with the failure
  // recorded. The statement is printed with it, which tells which seed was refused.
  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q_.Close();
    EXPECT_EQ(session_.OpenDataset(&q_, sql, "", "", "t"), "OK") << sql;
    return q_.IsEmpty() ? "<none>" : q_.Fields(0).IsNull() ? "<null>" : q_.Fields(0).AsString();
  }
  // The bytes of an .xlsx of one sheet (files::Xlsx's cell forms).
  std::string Book(const json& rows) { return files::Xlsx(rows, dir_ + "b" + std::to_string(++books_) + ".xlsx"); }
  // A request is two rows: the process row, which holds type and status, and an attachment tied to
  // it by Link_Id. The attachment's own Id is the request's with an A in front, so request R1 gets
  // AR1. The type chooses the layout: Layout_GLJ for journals, Layout_Trs for treasury records,
  // GL_ImpDet for staged lines.
  void Queue(const std::string& id, const std::string& type, const std::string& file) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(type) + ",'C01',10,'2024-02-01 10:00:00')");
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + ",X'" + Hex(file) + "')");
  }
  // A new process object is made for each pass, so nothing held in one pass can help or spoil the
  // next. Exceptions are not caught here: a test that provokes them decides whether they are
  // expected.
  std::string Run() {
    TprocessImportLayout p;
    p.SetKVXUserSession(&session_);
    return p.Execute_Bulk();
  }
  // CONCAT gives NULL if one part is NULL, so the missing text of a request not yet run is
  // replaced by an empty one. A waiting request therefore reads "10|" and a finished one "70|OK".
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // One line of text for the imported journals in number order, without the seeded OLD6. CONCAT_WS
  // leaves NULL fields out entirely, so a column that is unexpectedly NULL shows up as a missing
  // part between the bars.
  std::string Journals() {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT_WS('|',[Number],[Type_Doc],[Month],[Year],[Id_Batch],[Reference],[Description],"
        "[Ledger],[Status],DATE([Date])) ORDER BY [Number] SEPARATOR '; ') FROM *database*.[gl_journals_master] WHERE "
        "[Id]<>'OLD6'");
  }
  // The count comes back as text, so callers compare it with "0" or "3" and not with a number.
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM *database*.[" + table + "]"); }
  // Nothing of any request written: the seeds alone.
  void ExpectNothingImported() {
    // The one journal left is OLD6. The counter is checked along with the tables because a number
    // handed out by a failed request must be given back too. A test that seeds treasury records of
    // its own can't use this helper, as it expects those tables to be empty.
    EXPECT_EQ(Count("gl_journals_master"), "1");
    for (const char* t : {"gl_journals_detail", "gl_batches", "gl_journals_detail_documents",
                          "gl_journals_detail_payments", "treasury_master", "treasury_detail",
                          "gl_journals_import_detail"})
      EXPECT_EQ(Count(t), "0") << t;
    EXPECT_EQ(Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers]"), "5");
  }

  std::string dir_;
  // Numbers the workbook files, so two books made in one test don't share a path.
  int books_ = 0;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  // Reads go through q_ and writes through x_, so Exec doesn't disturb a result still open in q_.
  dac::TUniQuery q_, x_;
};

TEST_F(ImportLayoutTest, JournalsFromTheLayout) {
  // Consecutive rows with the same key form one journal, and the type is compared without regard
  // to case, as "dr" and "DR" join. Rows 1 and 2 make journal 7, the EG row makes 8, and the last
  // DR row makes 9: a key that comes back after another one opens a new journal instead of adding
  // to the first.
  json rows = json::array({kJournalHeader});
  // Key A, then B (same number, other type), then A again: three journals.
  rows.push_back(Journal("dr", "1", 1234.5, nullptr,
                         {{"UUID_CFDI", "UUID-1"}, {"MontoTotal_CFDI", 1160}, {"RFC_CFDI", "BBB010101BBB"},
                          {"Moneda_CFDI", "MXN"}, {"TipCamb_CFDI", 1}, {"NumFactExt", "F-9"},
                          {"TaxId_Ext", "X1"}, {"MontoTotal_Ext", 10}, {"Moneda_Ext", "USD"},
                          {"TipCamb_Ext", 17.5}}));
  // The journal's own description comes from the first row of its group, so "ignored" must not
  // appear in the result. The row also carries a cheque, a transfer and another means of payment
  // at once, and a beneficiary with a quote that has to reach the database unharmed.
  rows.push_back(Journal("DR", "1", nullptr, 1234.5,
                         {{"Concepto_Poliza", "ignored"}, {"num_chq", "C-77"}, {"BanEmisNal_Chq", "002"},
                          {"Fecha_Chq", "D:2024-01-16"}, {"Benef_Chq", "O'Brien"}, {"Monto_Chq", 1234.5},
                          {"Moneda_Chq", "MXN"}, {"TipCamb_Chq", 1}, {"BancoOriNal_Transfer", "012"},
                          {"MetPagoPol_Otro", "99"}}));
  // December checks that month and batch follow the row: the batch is 202412-EG, while the January
  // rows share 202401-DR.
  rows.push_back(Journal("EG", "1", 10, nullptr, {{"Mes", "12"}, {"Fecha_Poliza", "D:2024-12-31"}}));
  rows.push_back(Journal("DR", "1", nullptr, 10, {{"Concepto_Poliza", "otra vez"}}));
  Queue("R1", "Layout_GLJ", files::Zip({{"in/journals.xlsx", Book(rows)}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "70|OK");
  // Number 6 is in use: passed over.
  EXPECT_EQ(Journals(),
            "7|DR|01|2024|202401-DR|1|Poliza 1|L1|10|2024-01-15; "
            "8|EG|12|2024|202412-EG|1|Poliza 1|L1|10|2024-12-31; "
            "9|DR|01|2024|202401-DR|1|otra vez|L1|10|2024-01-15");
  // The counter ends on the last number used: from 5 it passes over the taken 6 and gives out 7, 8
  // and 9.
  EXPECT_EQ(Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers]"), "9");
  // A batch id is year, two-digit month and type, so "1" in the sheet becomes 01 and the key
  // 202401-DR. Journals 7 and 9 share that batch, which is why three journals leave two batches.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Id],[Month],[Year],[Description],[Status]) ORDER BY [Id]) "
                  "FROM *database*.[gl_batches]"),
            "202401-DR|01|2024|202401-DR|10,202412-EG|12|2024|202412-EG|10");
  // Line numbers start again at 1 in each journal: two lines for journal 7, one each for 8 and 9.
  // An empty amount cell is stored as zero, not as NULL, which is why both amounts show up in the
  // text.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',m.[Number],d.[Line],d.[Month],d.[Debit],d.[Credit],"
                  "d.[Auxiliary1],d.[Business_Unit],d.[Status],d.[Company]) ORDER BY m.[Number],d.[Line] SEPARATOR "
                  "'; ') FROM *database*.[gl_journals_detail] d JOIN *database*.[gl_journals_master] m ON "
                  "m.[Id]=d.[Id_Journal]"),
            "7|1|01|1234.5000|0.0000|#|#|0|C01; 7|2|01|0.0000|1234.5000|#|#|0|C01; "
            "8|1|12|10.0000|0.0000|#|#|0|C01; 9|1|01|0.0000|10.0000|#|#|0|C01");
  // One documents row for the UUID and the foreign invoice together, one
  // payments row for the cheque, the transfer and the other means.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[SAT_Cfdi_UUID],[SAT_Cfdi_Amount],[SAT_Cfdi_TaxId],"
                  "[Foreign_Invoice_Number],[Foreign_Amount],[Foreign_Exchange])) FROM "
                  "*database*.[gl_journals_detail_documents]"),
            "UUID-1|1160.0000|BBB010101BBB|F-9|10.0000|17.5000");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Check_Number],DATE([Check_Date]),[Check_Beneficiary],[Check_Amount],"
                  "[Transfer_National_Bank_Issuer],[Other_Payment])) FROM *database*.[gl_journals_detail_payments]"),
            "C-77|2024-01-16|O'Brien|1234.5000|012|99");
  // The unpacked files are gone after a successful pass; HostileArchives checks the same for the
  // failing ones.
  EXPECT_TRUE(std::filesystem::is_empty(controller_.TempDirectory + "E1"));
}

TEST_F(ImportLayoutTest, FillUuidLooksTheInvoiceUpWithinTheCompany) {
  // This switch makes the import take the amount, counterpart and currency of a UUID from the
  // company's electronic invoices instead of from the sheet.
  session_.ParametersDatabaseSet("[Import]\r\nfillUUID=on\r\n");
  // The company issued U-OUT (the receiver is the counterpart) and received
  // U-IN; another company's U-OTHER is not this company's; U-TWICE is not
  // one invoice.
  for (auto [id, company, uuid, sender, receptor] :
       {std::tuple{"E1", "C01", "U-OUT", "AAA010101AAA", "REC010101AAA"},
        std::tuple{"E2", "C01", "U-IN", "SEN010101AAA", "AAA010101AAA"},
        std::tuple{"E3", "C02", "U-OTHER", "SEN010101AAA", "AAA010101AAA"},
        std::tuple{"E4", "C01", "U-TWICE", "SEN010101AAA", "AAA010101AAA"},
        std::tuple{"E5", "C01", "U-TWICE", "SEN010101AAA", "AAA010101AAA"}})
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Receptor_TaxId],"
         "[Total_Amount],[Currency_Id],[Currency_Exchange]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(uuid) + "," + SQLLiteral(sender) + "," +
         SQLLiteral(receptor) + ",500,'USD',17.25)");
  json rows = json::array({kJournalHeader});
  // The amount cell holds a text that is no number. The request still succeeds, which shows that
  // the sheet's amount is not parsed while the lookup is on. The four rows share one key, so they
  // are lines of a single journal.
  for (const char* uuid : {"U-OUT", "U-IN", "U-OTHER", "U-TWICE"})
    rows.push_back(Journal("DR", "1", 1, nullptr, {{"UUID_CFDI", uuid}, {"MontoTotal_CFDI", "not read"}}));
  Queue("R1", "Layout_GLJ", files::Zip({{"j.xlsx", Book(rows)}}));
  Run();
  EXPECT_EQ(Outcome("R1"), "70|OK");
  // The counterpart is whichever side is not the company: the receiver for U-OUT, the sender for
  // U-IN. A UUID with no match in the company, or with two, keeps its row with the details left
  // NULL and does not fail the request. IFNULL makes those gaps visible, since CONCAT_WS would
  // skip them.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[SAT_Cfdi_UUID],IFNULL([SAT_Cfdi_Amount],'-'),"
                  "IFNULL([SAT_Cfdi_TaxId],'-'),IFNULL([SAT_Cfdi_Currency],'-')) ORDER BY [SAT_Cfdi_UUID] SEPARATOR "
                  "'; ') FROM *database*.[gl_journals_detail_documents]"),
            "U-IN|500.0000|SEN010101AAA|USD; U-OTHER|-|-|-; U-OUT|500.0000|REC010101AAA|USD; U-TWICE|-|-|-");
}

// A request that fails anywhere keeps nothing, and names the workbook, the
// sheet row and the column; fixed and queued again, it is imported once.
TEST_F(ImportLayoutTest, AFailedJournalRequestKeepsNothing) {
  // The good workbook is zipped ahead of the bad one, so a whole journal has been read before the
  // failure comes. That is what makes the check for nothing kept worth something.
  const std::string good = Book(json::array({kJournalHeader, Journal("DR", "1", 5, nullptr)}));
  // The answer is compared as an opening, not as the full text. For the overlong type the part
  // after "renglón 3: " is the database's own reason and is left open. The row is 3 because the
  // header is row 1 and a good line is row 2.
  struct Case {
    const char* name;
    json bad_row;
    const char* answer;
  } cases[] = {
      {"bad date", Journal("DR", "2", 5, nullptr, {{"Fecha_Poliza", "31/02/2024"}}),
       "9|Error: TprocessImportLayout - Insert_GLJournals b.xlsx, renglón 3, columna Fecha_Poliza: '31/02/2024' no "
       "es una fecha válida"},
      {"text amount", Journal("DR", "2", "abc", nullptr),
       "9|Error: TprocessImportLayout - Insert_GLJournals b.xlsx, renglón 3, columna Debe: 'abc' no es un importe "
       "válido"},
      {"month", Journal("DR", "2", 5, nullptr, {{"Mes", "13"}}),
       "9|Error: TprocessImportLayout - Insert_GLJournals b.xlsx, renglón 3, columna Mes: '13' no es un mes (1 a "
       "12)"},
      {"too long", Journal("DR", "2", 5, nullptr, {{"Tipo_poliza", std::string(30, 'X')}}),
       "9|Error: TprocessImportLayout - Insert_GLJournals b.xlsx, renglón 3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    const std::string bad = Book(json::array({kJournalHeader, Journal("DR", "1", 5, nullptr), c.bad_row}));
    Queue("R1", "Layout_GLJ", files::Zip({{"a.xlsx", good}, {"b.xlsx", bad}}));
    Run();
    // Cuts the stored outcome to the length of the expected opening. Both lengths are in bytes, so
    // the accented letters count the same on both sides.
    EXPECT_EQ(Outcome("R1").substr(0, std::string(c.answer).size()), c.answer);
    ExpectNothingImported();
  }
  // Fixed and queued again: imported once.
  Exec("UPDATE *database*.[attachments] SET [File]=X'" +
       Hex(files::Zip({{"a.xlsx", good}, {"b.xlsx", good}})) + "'");
  // Setting the status back to 10 is all it takes to queue a request again; the text of the failed
  // pass may stay, as the next pass replaces it.
  Exec("UPDATE *database*.[process] SET [Status]=10");
  Run();
  EXPECT_EQ(Outcome("R1"), "70|OK");
  // The same workbook under two names gives two journals with the same key, 7 and 8: grouping
  // doesn't reach across workbooks. Number 7 is free again because the failed pass gave back what
  // it had taken.
  EXPECT_EQ(Journals(),
            "7|DR|01|2024|202401-DR|1|Poliza 1|L1|10|2024-01-15; 8|DR|01|2024|202401-DR|1|Poliza 1|L1|10|2024-01-15");
}

// A database failure at each statement and at the commit of a two-workbook
// request: the request and everything it wrote land together or not at all.
TEST_F(ImportLayoutTest, DatabaseFaultsLeaveTheRequestWholeOrUntouched) {
  // One journal has a cheque and the other a UUID, so the inserts into both the payments and the
  // documents table are among the statements that get to fail.
  const std::string file = files::Zip(
      {{"a.xlsx", Book(json::array({kJournalHeader, Journal("DR", "1", 5, nullptr, {{"num_chq", "C1"}})}))},
       {"b.xlsx", Book(json::array({kJournalHeader, Journal("EG", "2", 7, nullptr, {{"UUID_CFDI", "U1"}})}))}});
  // Puts everything back, the counter included. An earlier turn of the sweep may have imported the
  // request in full, and the expected numbers hold only when the counter starts from 5.
  auto seed = [&] {
    for (const char* t : {"process", "attachments", "gl_journals_detail", "gl_batches", "gl_journals_detail_documents",
                          "gl_journals_detail_payments"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("DELETE FROM *database*.[gl_journals_master] WHERE [Id]<>'OLD6'");
    Exec("UPDATE *database*.[gr_next_numbers] SET [GL_Journal]=5");
    Queue("R1", "Layout_GLJ", file);
  };
  seed();
  // A clean pass comes first, both to count the calls that can be made to fail and to prove that
  // the request imports when nothing does. Without that proof the sweep could pass on a request
  // that never worked.
  const auto calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(Run(), "OK"); });
  EXPECT_EQ(Outcome("R1"), "70|OK");
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // The pass may throw or may store the failure and return. Both are accepted here, because
        // the judgement rests on what the database holds afterwards.
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        const std::string outcome = Outcome("R1");
        if (outcome == "70|OK") {
          // Three journals are OLD6 and the two imported ones. Those took 7 and 8, so the counter
          // must read 8.
          EXPECT_EQ(Count("gl_journals_master"), "3");
          EXPECT_EQ(Count("gl_journals_detail"), "2");
          EXPECT_EQ(Count("gl_journals_detail_payments"), "1");
          EXPECT_EQ(Count("gl_journals_detail_documents"), "1");
          EXPECT_EQ(Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers]"), "8");
        } else {
          // The request either still waits, with an empty text, or has failed with a stored error.
          // In both cases the tables must look as seeded, with no journal of the first workbook
          // left behind.
          EXPECT_TRUE(outcome == "10|" || outcome.rfind("9|Error", 0) == 0) << outcome;
          ExpectNothingImported();
        }
      });
}

// Attachments that are not what they should be, and archives that try to
// reach outside the work folder or to fill the disk.
TEST_F(ImportLayoutTest, HostileArchives) {
  const std::string book = Book(json::array({kJournalHeader, Journal("DR", "1", 5, nullptr)}));
  const std::string other = Book(json::array({kJournalHeader, Journal("EG", "1", 5, nullptr)}));
  // The limits are lowered to 3 so that small archives can reach them. They are read from
  // server.ini in the configuration folder, which is dir_ for this fixture.
  zzz::test::WriteFile(dir_ + "server.ini", "[Limits]\r\nLayoutMaxWorkbooks=3\r\nLayoutMaxRows=3\r\n");
  // Three lines are exactly the limit, so this workbook passes by itself. Followed by a book of
  // one line the request comes to 4, and the error names 2.xlsx: rows are counted over the
  // request, not per workbook.
  const std::string many_rows =
      Book(json::array({kJournalHeader, Journal("DR", "1", 5, nullptr), Journal("DR", "1", 5, nullptr),
                        Journal("DR", "1", 5, nullptr)}));
  // The journals column counts the seeded OLD6 too, so "1" means nothing was imported. In the case
  // called names, three workbooks add three journals and give "4"; three is also the most the
  // lowered limit allows, so the folder and the text entry can't have been counted as workbooks.
  struct Case {
    const char* name;
    std::string file;
    const char* answer;  // the stored outcome, or its opening
    const char* journals;
  } cases[] = {
      {"a workbook, not zipped", book, "9|Archivo ZIP Inválido...", "1"},
      {"text only", files::Zip({{"notes.txt", "'; DROP TABLE gl_batches; --"}}), "9|Archivo ZIP Inválido...", "1"},
      {"not an archive", "'; DROP", "9|Archivo ZIP Inválido...", "1"},
      // Two entries of one name in two folders are two workbooks; a name
      // that climbs out stays a name; folders and other files are skipped.
      {"names", files::Zip({{"a/x.xlsx", book}, {"b/x.xlsx", other}, {"../x.xlsx", book}, {"c/", ""},
                            {"read.me", "x"}}),
       "70|OK", "4"},
      {"a workbook that is none", files::Zip({{"x.xlsx", "'; DROP"}}),
       "9|Error: TprocessImportLayout - Insert_GLJournals x.xlsx: no es un libro", "1"},
      {"workbooks", files::Zip({{"1.xlsx", book}, {"2.xlsx", book}, {"3.xlsx", book}, {"4.xlsx", book}}),
       "9|Error: el archivo ZIP contiene más de 3 libros (LayoutMaxWorkbooks)", "1"},
      {"rows", files::Zip({{"1.xlsx", many_rows}, {"2.xlsx", book}}),
       "9|Error: TprocessImportLayout - Insert_GLJournals 2.xlsx: Error: except la solicitud pasa de 3 renglones "
       "(LayoutMaxRows)",
       "1"},
      {"bomb", files::Zip({{"bomb.xlsx", std::string(size_t{20} << 20, '\0')}}),
       "9|Error: el archivo ZIP excede el límite de descompresión", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : {"process", "attachments", "gl_journals_detail", "gl_batches"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("DELETE FROM *database*.[gl_journals_master] WHERE [Id]<>'OLD6'");
    Queue("R1", "Layout_GLJ", c.file);
    Run();
    EXPECT_EQ(Outcome("R1").substr(0, std::string(c.answer).size()), c.answer);
    EXPECT_EQ(Count("gl_journals_master"), c.journals);
    // Checked for refused archives as well as for the good one: a pass that stops halfway must
    // still clear what it unpacked.
    EXPECT_TRUE(std::filesystem::is_empty(controller_.TempDirectory + "E1"));
  }
}

// --- the treasury layout

const std::vector<std::string> kTreasuryHeader = {
    "Type_Code", "Number", "DateTime", "Notes", "Our_Reference", "Your_Reference", "Description", "Currency_Id",
    "Currency_Exchange", "Treasury_Amount", "Customer_Supplier_Contact_Legal_Entity_Id",
    "Treasury_source_our_account_id", "Treasury_Type", "Treasury_Check_Number", "Treasury_Date",
    "Treasury_Beneficiary_Bank_Id", "Treasury_Beneficiary_Bank_Account", "Treasury_Beneficiary",
    "Treasury_Beneficiary_Tax_Id", "Detail_Description", "Amount", "Purchases_sales_Id"};

json Treasury(const std::string& type, const std::string& number, const json& amount, const std::string& document,
              std::map<std::string, json> more = {}) {
  // As in Journal, the caller's cells win over these defaults. References are written as a marker
  // with a key, such as cur(MXN) or act(0123), in mixed case on purpose, and they resolve against
  // the rows that SeedTreasuryCompany inserts.
  more.emplace("Type_Code", type);
  more.emplace("Number", number);
  more.emplace("DateTime", "D:2024-03-01");
  more.emplace("Currency_Id", "cur(MXN)");
  more.emplace("Currency_Exchange", 1);
  more.emplace("Treasury_Amount", 1000);
  more.emplace("Customer_Supplier_Contact_Legal_Entity_Id", "Rfc(XEXX010101000)");
  more.emplace("Treasury_source_our_account_id", "act(0123)");
  more.emplace("Treasury_Type", "Tr");
  more.emplace("Treasury_Date", "D:2024-03-02");
  more.emplace("Treasury_Beneficiary_Bank_Id", "bnk(BANAMEX)");
  more.emplace("Treasury_Beneficiary_Bank_Account", "555");
  more.emplace("Treasury_Beneficiary", "Proveedor");
  more.emplace("Treasury_Beneficiary_Tax_Id", "XEXX010101000");
  more.emplace("Detail_Description", "pago");
  more.emplace("Amount", amount);
  more.emplace("Purchases_sales_Id", document);
  return Row(kTreasuryHeader, more);
}

// What the treasury layouts refer to: the company's counters (payments at
// 40, collections at 7), its currency, contact, bank account and bank, and
// a purchase invoice, a sales invoice and a reception numbered 1500.
void SeedTreasuryCompany(const std::function<void(const std::string&)>& exec) {
  // The statement runner is passed in because Exec is a protected member of the fixture and this
  // is a free function. The counters differ, 40 and 7, so a payment that took its number from the
  // collections' counter would be noticed.
  exec("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Treasury_Payment],[Treasury_Collect]) VALUES "
       "('N1','C01',40,7)");
  // Two companies have a currency with the code MXN. The lookup must stay within C01 and give
  // CURMXN, never CURX.
  exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CURMXN','C01','MXN'),('CURX','C02','MXN')");
  exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES "
       "('K1','C01','XEXX010101000')");
  exec("INSERT INTO *database*.[treasury_our_account] ([Id],[Company],[Bank_Id],[Account_Number]) VALUES "
       "('OA1','C01','B1','0123')");
  exec("INSERT INTO *database*.[banks] ([Id],[Company],[Bank]) VALUES ('B1','C01','BANAMEX')");
  // The three documents share number 1500, so the number alone can't decide. A payment's doc(1500)
  // finds PI1500, its docsr(1500) finds PR1500, and a collection's doc(1500) finds SI1500.
  exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Total_Amount]) VALUES "
       "('PI1500','C01','PI',1500,1000),('SI1500','C01','SI',1500,3000),('PR1500','C01','PR',1500,1000)");
}

TEST_F(ImportLayoutTest, TreasuryRecordsAreImportedThenApproved) {
  SeedTreasuryCompany([&](const std::string& sql) { Exec(sql); });
  // Collection 8 is taken already: passed over.
  Exec("INSERT INTO *database*.[treasury_master] ([Id],[Company],[Type_Code],[Number],[Status]) VALUES "
       "('OLDCO8','C01','TrCo',8,70)");
  // The number in the sheet groups rows and is not the one stored. The two payment rows numbered 7
  // become payment 41 with two lines, and the collection also numbered 7 is a record of its own
  // because its type differs.
  json rows = json::array({kTreasuryHeader});
  rows.push_back(Treasury("trpa", "7", 500, "doc(1500)"));
  // The closing parenthesis is missing on purpose, and the reference still resolves to reception
  // 1500.
  rows.push_back(Treasury("TRPA", "7", 500, "DOCSR(1500"));
  rows.push_back(Treasury("TrCo", "7", 1000, "doc(1500)", {{"Treasury_Type", nullptr}}));
  // A document may also be given by its plain id, without a marker. As a cheque with no number
  // this record is imported but refused on approval, which leaves the request itself at 70.
  rows.push_back(Treasury("TrPa", "9", -500, "PI1500",
                          {{"Treasury_Amount", -500}, {"Treasury_Type", "Ch"}, {"Treasury_Date", nullptr}}));
  // References that try to end their statement find nothing.
  rows.push_back(Treasury("TrCo", "10", 1, "doc(1'); DROP TABLE banks; --)",
                          {{"Currency_Id", "CUR(MXN' OR '1'='1)"},
                           {"Customer_Supplier_Contact_Legal_Entity_Id", "K1'; DROP TABLE banks; --"},
                           {"Treasury_Amount", 1}}));
  Queue("R1", "Layout_Trs", files::Zip({{"t.xlsx", Book(rows)}}));
  Run();
  EXPECT_EQ(Outcome("R1"), "70|OK");
  // Payments count on from 40 to 41 and 42. Collections pass over the taken 8 and get 9 and 10.
  // Batch_Id holds the request's id, and the status is the approval's verdict: 10 approved, 9
  // refused. Collection 10 shows two empty fields, since its currency and contact matched nothing.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Type_Code],[Number],[Currency_Id],"
                  "[Customer_Supplier_Contact_Legal_Entity_Id],[Treasury_Source_Our_Account_Id],[Treasury_Source_Bank_Id],"
                  "[Treasury_Source_Bank_Account],[Treasury_Beneficiary_Bank_Id],IFNULL(DATE([Treasury_Date]),'-'),[Batch_Id],"
                  "[Status]) ORDER BY [Type_Code],[Number] SEPARATOR '; ') FROM *database*.[treasury_master] WHERE "
                  "[Id]<>'OLDCO8'"),
            "TrCo|9|CURMXN|K1|OA1|B1|0123|B1|2024-03-02|R1|10; "
            "TrCo|10|||OA1|B1|0123|B1|2024-03-02|R1|9; "
            "TrPa|41|CURMXN|K1|OA1|B1|0123|B1|2024-03-02|R1|10; "
            "TrPa|42|CURMXN|K1|OA1|B1|0123|B1|-|R1|9");
  // The share is the line's amount over its document's total: 1000 of 3000 gives 0.3333333333, 500
  // of 1000 gives 0.5, and -500 of 1000 gives -0.5. A line whose document wasn't found keeps an
  // empty id and a share of 1.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',m.[Number],d.[Line],d.[Amount],d.[Purchases_Sales_Id],"
                  "d.[Percent_Partial_Payment]) ORDER BY m.[Type_Code],m.[Number],d.[Line] SEPARATOR '; ') FROM "
                  "*database*.[treasury_detail] d JOIN *database*.[treasury_master] m ON m.[Id]=d.[Treasury_Id]"),
            "9|1|1000.0000|SI1500|0.3333333333; 10|1|1.0000||1; 41|1|500.0000|PI1500|0.5; "
            "41|2|500.0000|PR1500|0.5; "
            "42|1|-500.0000|PI1500|-0.5");
  // The approval's verdicts replace the layout checks.
  EXPECT_EQ(Value("SELECT [Last_Status] FROM *database*.[treasury_master] WHERE [Type_Code]='TrPa' AND [Number]=42"),
            "Error: Falta indicar el número de cheque del Pago");
  EXPECT_EQ(Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers]"), "5");
  EXPECT_EQ(Value("SELECT CONCAT([Treasury_Payment],'|',[Treasury_Collect]) FROM *database*.[next_numbers]"), "42|10");
  // The cells with DROP TABLE in them were taken as plain keys to look up, so the table and its
  // one row are still there.
  EXPECT_EQ(Count("banks"), "1");
}

TEST_F(ImportLayoutTest, AFailedTreasuryRequestApprovesNothing) {
  Exec("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Treasury_Payment],[Treasury_Collect]) VALUES "
       "('N1','C01',40,7)");
  // Three good records come before the unknown type in sheet row 5, so payments have been read
  // before the failure. The counters must be back at 40 and 7 afterwards, and no record may be
  // left for approval.
  json rows = json::array({kTreasuryHeader});
  rows.push_back(Treasury("TrPa", "1", 500, "x"));
  rows.push_back(Treasury("TrPa", "2", 500, "x"));
  rows.push_back(Treasury("TrPa", "3", 500, "x"));
  rows.push_back(Treasury("Transfer", "4", 500, "x"));
  Queue("R1", "Layout_Trs", files::Zip({{"t.xlsx", Book(rows)}}));
  Run();
  EXPECT_EQ(Outcome("R1"),
            "9|Error: TprocessImportLayout - Insert Treasury Ln:5 t.xlsx, renglón 5, columna Type_Code: 'Transfer' no "
            "es TrPa (pago) ni TrCo (cobro)");
  ExpectNothingImported();
  EXPECT_EQ(Value("SELECT CONCAT([Treasury_Payment],'|',[Treasury_Collect]) FROM *database*.[next_numbers]"), "40|7");
}

// A workbook of three records: payment 41 of two lines, approved; payment
// 42, a cheque without its number, and collection 8 of a document that does
// not exist, refused.
json ThreeRecords() {
  json rows = json::array({kTreasuryHeader});
  rows.push_back(Treasury("TrPa", "7", 500, "doc(1500)"));
  rows.push_back(Treasury("TrPa", "7", 500, "docsr(1500)"));
  rows.push_back(Treasury("TrPa", "9", -500, "PI1500",
                          {{"Treasury_Amount", -500}, {"Treasury_Type", "Ch"}, {"Treasury_Date", nullptr}}));
  rows.push_back(Treasury("TrCo", "1", 1000, "doc(99)"));
  return rows;
}

// The three records' verdicts as a clean pass stores them.
constexpr char kThreeVerdicts[] =
    "TrCo|8|9|Error: La SI, SS, PI o PR no existe Ln:1; TrPa|41|10|OK; "
    "TrPa|42|9|Error: Falta indicar el número de cheque del Pago";

// Adds to the fixture a fixed three-record treasury request, a Seed that can be repeated between
// passes, and one check that accepts the two permitted endings.
class TreasuryLayoutTest : public ImportLayoutTest {
 protected:
  void SetUp() override {
    ImportLayoutTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The workbook is built once and its bytes are kept, since the fault sweep seeds again for
    // every turn and the file doesn't change.
    file_ = files::Zip({{"t.xlsx", Book(ThreeRecords())}});
  }
  // The company, and the workbook queued as request R1.
  void Seed() {
    // Removes what the base fixture doesn't restore between turns. The counters go back to 40 and
    // 7 through the seed, which the verdict texts rely on because they contain the record numbers.
    for (const char* t : {"process", "attachments", "treasury_master", "treasury_detail", "next_numbers", "currencies",
                          "contacts_legal_entities", "treasury_our_account", "banks", "purchases_sales_master"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    SeedTreasuryCompany([&](const std::string& sql) { Exec(sql); });
    Queue("R1", "Layout_Trs", file_);
  }
  std::string Records() {
    return Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Type_Code],[Number],[Status],[Last_Status]) ORDER BY "
                 "[Type_Code],[Number] SEPARATOR '; ') FROM *database*.[treasury_master]");
  }
  std::string Counters() {
    return Value("SELECT CONCAT([Treasury_Payment],'|',[Treasury_Collect]) FROM *database*.[next_numbers]");
  }
  // R1 ended as a clean pass ends it, or failed whole naming the reason.
  void ExpectVerdictsOrNothing() {
    // Of two endings, the first has the verdicts of a clean pass and counters at 42 and 8, for two
    // payments and one collection. The second has the injected reason in the text, no records and
    // the counters as seeded. A request still at 10 fits neither, so callers make a further pass
    // before calling this.
    const std::string outcome = Outcome("R1");
    if (outcome == "70|OK") {
      EXPECT_EQ(Records(), kThreeVerdicts);
      EXPECT_EQ(Counters(), "42|8");
    } else {
      EXPECT_TRUE(outcome.starts_with("9|Error: ") && outcome.find("injected failure") != std::string::npos)
          << outcome;
      EXPECT_EQ(outcome.find("SQL:"), std::string::npos) << outcome;
      EXPECT_EQ(Count("treasury_master"), "0");
      EXPECT_EQ(Count("treasury_detail"), "0");
      EXPECT_EQ(Counters(), "40|7");
    }
  }

  std::string file_;
};

// Whatever statement or commit of the pass the database refuses, the
// request ends with every record's verdict, or fails whole with nothing of
// it kept; the next pass leaves no record waiting for its approval.
TEST_F(TreasuryLayoutTest, EveryRecordGetsItsVerdictWhateverTheDatabaseRefuses) {
  // The clean pass is asserted before the sweep, so kThreeVerdicts is known to hold when nothing
  // fails.
  Seed();
  const auto calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Outcome("R1"), "70|OK");
  ASSERT_EQ(Records(), kThreeVerdicts);
  zzz::test::SweepDbFaults(
      calls, [&] { Seed(); },
      [&] {
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        // Has to come before the check. If the fault left the request queued, this pass completes
        // it; if it already ended as failed, it stays so and its text is what gets checked.
        Run();  // the next pass
        ExpectVerdictsOrNothing();
      });
}

// The link lost before a statement of the approvals (the first, one in the
// middle, the last): nothing of the request is kept, it stays queued, and
// the next pass ends it as a clean one does.
TEST_F(TreasuryLayoutTest, ALostLinkWhileApprovingLeavesTheRequestQueued) {
  dac::TUniConnection* link = session_.KVXDatabase().DBConnection();
  // The approvals' statements, as a clean pass sends them.
  const std::string approval = "Treasury_Approve";
  Seed();
  int approving = 0;
  // Counts the statements whose text contains the name, so the positions tested below follow the
  // real number and need no change when the approval gains or loses a statement.
  link->Monitor = [&](std::string_view sql) { approving += sql.find(approval) != std::string_view::npos ? 1 : 0; };
  Run();
  // Taken off again because the lambda refers to locals of this test and later passes shouldn't be
  // counted.
  link->Monitor = nullptr;
  ASSERT_GT(approving, 2);
  // Positions count from 1. With 10 approval statements the link would be lost before the 1st, the
  // 5th and the 10th.
  for (const int k : {1, approving / 2, approving}) {
    SCOPED_TRACE("statement " + std::to_string(k) + " of " + std::to_string(approving));
    Seed();
    {
      // The inner block ends the object's life before the checks, so the statements that read the
      // outcome aren't caught by it.
      zzz::test::LostLinkAt lose(session_.KVXDatabase(), approval, k);
      // A lost link must come out of the pass as an exception and not be stored as the request's
      // failure. A stored failure would set it to 9, and the next pass wouldn't pick it up.
      EXPECT_THROW(Run(), dac::EDBConnectionError);
      // Without this the test could pass although no statement had met the lost link.
      EXPECT_TRUE(lose.Happened());
    }
    EXPECT_EQ(Outcome("R1"), "10|");
    EXPECT_EQ(Count("treasury_master"), "0");
    EXPECT_EQ(Counters(), "40|7");
    Run();
    EXPECT_EQ(Outcome("R1"), "70|OK");
    EXPECT_EQ(Records(), kThreeVerdicts);
  }
}

// --- the staged outside lines and the posting keys

TEST_F(ImportLayoutTest, OutsideLinesAreStagedByTheirColumnsTypes) {
  // Columns are matched to the table by name, so one that the table lacks is passed over. The
  // sheet's company and STATUS are not taken: the lines get C01 and 0 although the first row says
  // C99 and 10.
  const json header = {"NumUnidenPol", "Anio", "Mes", "Fecha_Poliza", "Debe", "Haber", "No_Such_Column", "company",
                       "STATUS", "Posting_Key", "Importe_MXN"};
  // Each row's cells, and an end mark (no cell in column 1) on the fourth.
  json first = json::array({header});
  // An amount given as text may have a blank after the sign and a thousands separator: "-
  // 1,500.25" is stored as -1500.25.
  first.push_back({"P1", "2024", "1", "D:2024-01-31", "- 1,500.25", nullptr, "x", "C99", "10", "40", 1000});
  // This line has a posting key and an amount in pesos, but Haber already holds 2.5. It stays 2.5,
  // as the keys fill a line only when both amounts are zero.
  first.push_back({"P1", "2024", "1", nullptr, nullptr, " 2.5 ", "x", nullptr, nullptr, "50", -1000});
  // Key ZZ exists for company C02 alone, on the credit side. For C01 it is unknown, so the 300
  // goes to the debit.
  first.push_back({"P2", "2024", "1", nullptr, 0, 0, nullptr, nullptr, nullptr, "ZZ", 300});
  // The row without a first cell ends the reading of this sheet, so P3 below it must not appear in
  // the result. The second workbook is still read.
  first.push_back({nullptr, "after", "the", "end"});
  first.push_back({"P3", "2024", "1"});
  json second = json::array({header, {"P9", "2025", "2", "D:2025-02-01", 1, 2}});
  Exec("INSERT INTO *database*.[gl_journals_import_sap_postingkeys] ([Company],[Id],[Credit]) VALUES "
       "('C01','40',0),('C01','50',1),('C02','ZZ',1)");
  // An .xls among them: a number in the general form, a day-first date.
  using zzz::test::XlsCell;
  // The serial 45352 is 1 March 2024, shown through a day-first format, and must come out as
  // 2024-03-01. The entry's extension is in capitals, which must not keep it from being read.
  const std::string xls = zzz::test::XlsFile(
      {{"Hoja1",
        {XlsCell::Text(1, 1, "NumUnidenPol"), XlsCell::Text(1, 2, "Debe"), XlsCell::Text(1, 3, "Fecha_Poliza"),
         XlsCell::Text(2, 1, "PX"), XlsCell::Number(2, 2, 12.5),
         XlsCell::Number(2, 3, 45352, zzz::test::XlsFormat::DayFirstDate)}}});
  Queue("R1", "GL_ImpDet", files::Zip({{"1.xlsx", Book(first)}, {"2.xlsx", Book(second)}, {"3.XLS", xls}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "70|OK");
  EXPECT_NE(Value("SELECT [Delivery_DateTime] FROM *database*.[process]"), "<null>");
  // Fecha_Poliza is wrapped in IFNULL, other columns are not, so PX lacks year and month in its
  // text and P9 and PX end without a posting key.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[NumUnidenPol],[Anio],[Mes],IFNULL([Fecha_Poliza],'-'),[Debe],"
                  "[Haber],[Company],[Status],[Posting_Key]) ORDER BY [NumUnidenPol],[Debe] SEPARATOR '; ') FROM "
                  "*database*.[gl_journals_import_detail]"),
            // The first line had its amounts: the posting keys leave it; the
            // others get theirs by their key's side (an unknown key: debit).
            "P1|2024|1|2024-01-31|-1500.2500|0.0000|C01|0|40; P1|2024|1|-|0.0000|2.5000|C01|0|50; "
            "P2|2024|1|-|300.0000|0.0000|C01|0|ZZ; P9|2025|2|2025-02-01|1.0000|2.0000|C01|0; "
            "PX|2024-03-01|12.5000|0.0000|C01|0");
  // Lines with no amounts wait for the posting keys of their company.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Posting_Key],[Importe_MXN],[Debe],"
       "[Haber]) VALUES ('S1','C01','40',1000,0,0),('S2','C01','50',-1000,0,0),('S3','C01','50',-1000,5,0)");
  // Called directly, without a request. Key 40 has Credit 0, so S1 gets 1000 as debit. Key 50 has
  // Credit 1, so the -1000 of S2 becomes a credit of 1000 with the sign dropped. S3 already has a
  // debit of 5 and is left alone.
  kvx::process::importer::Update_PostingKeys(session_);
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Id],[Debe],[Haber]) ORDER BY [Id]) FROM "
                  "*database*.[gl_journals_import_detail] WHERE [Id] LIKE 'S_'"),
            "S1|1000.0000|0.0000,S2|0.0000|1000.0000,S3|5.0000|0.0000");
}

TEST_F(ImportLayoutTest, AStagedLineThatDoesNotReadFailsTheRequest) {
  const json header = {"NumUnidenPol", "Fecha_Poliza", "Debe"};
  // The third case is a text of 60 characters, refused by the database and not by the reading of
  // the cell, so its expected text stops before the reason.
  for (auto [cells, answer] :
       {std::pair{json{"P1", "el lunes", 1}, "9|Error: Línea 3 s.xlsx, renglón 3, columna Fecha_Poliza: 'el lunes' no "
                                             "es una fecha válida"},
        std::pair{json{"P1", nullptr, "uno"}, "9|Error: Línea 3 s.xlsx, renglón 3, columna Debe: 'uno' no es un "
                                              "importe válido"},
        std::pair{json{std::string(60, 'P'), nullptr, 1}, "9|Error: Línea 3 s.xlsx, renglón 3: "}}) {
    SCOPED_TRACE(answer);
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    // The line P0 ahead of the bad one reads well, so an empty table afterwards shows that it was
    // taken back.
    Queue("R1", "GL_ImpDet", files::Zip({{"s.xlsx", Book(json::array({header, {"P0", nullptr, 1}, cells}))}}));
    // The pass answers with a bar and the request's text, without the status. Skipping the two
    // characters "9|" and putting "|" in front gives a text one shorter than the expected outcome,
    // hence the size minus one.
    EXPECT_EQ(Run().substr(0, std::string(answer).size() - 1), std::string("|") + (answer + 2));
    EXPECT_EQ(Outcome("R1").substr(0, std::string(answer).size()), answer);
    EXPECT_EQ(Count("gl_journals_import_detail"), "0");
  }
}

// Whatever statement of the three queues the database refuses, a request's
// text and the pass's answer give the reason, never the statement nor the
// entity database's name.
TEST_F(ImportLayoutTest, ARefusedStatementIsToldByItsReasonAlone) {
  const std::string journals = files::Zip(
      {{"j.xlsx", Book(json::array({kJournalHeader, Journal("DR", "1", 5, nullptr, {{"num_chq", "C1"}})}))}});
  const std::string treasury =
      files::Zip({{"t.xlsx", Book(json::array({kTreasuryHeader, Treasury("TrPa", "1", 500, "x")}))}});
  // json::array is needed here. Two plain braced pairs that begin with a string would be read by
  // the library as an object, not as two rows.
  const std::string staged =
      files::Zip({{"s.xlsx", Book(json::array({json{"NumUnidenPol", "Debe"}, json{"P1", 1}}))}});
  // One request of each type, so a single pass goes through the three queues and a refused
  // statement can hit any of them.
  auto seed = [&] {
    for (const char* t : {"process", "attachments", "gl_journals_detail", "gl_batches", "gl_journals_detail_payments",
                          "treasury_master", "treasury_detail", "next_numbers", "gl_journals_import_detail"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("DELETE FROM *database*.[gl_journals_master] WHERE [Id]<>'OLD6'");
    Exec("UPDATE *database*.[gr_next_numbers] SET [GL_Journal]=5");
    Queue("R1", "Layout_GLJ", journals);
    Queue("R2", "Layout_Trs", treasury);
    Queue("R3", "GL_ImpDet", staged);
  };
  seed();
  std::string answer;
  const auto calls = zzz::test::CountDbCalls([&] { answer = Run(); });
  ASSERT_EQ(answer, "OK");
  for (const char* id : {"R1", "R2", "R3"}) ASSERT_EQ(Outcome(id), "70|OK") << id;
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          answer = Run();
        } catch (...) {
          // Clears the answer when the pass throws, so that the text of an earlier turn isn't
          // checked again in its place.
          answer.clear();
        }
      },
      [&] {
        for (const char* id : {"R1", "R2", "R3"}) {
          const std::string outcome = Outcome(id);
          EXPECT_EQ(outcome.find("SQL:"), std::string::npos) << outcome;
          EXPECT_EQ(outcome.find(Db().Entity()), std::string::npos) << outcome;
          // Requests that were not hit may have ended at 70 or still wait at 10; the reason is
          // asked for only where a failure was stored.
          if (outcome.starts_with("9|")) {
            EXPECT_NE(outcome.find("injected failure"), std::string::npos) << outcome;
          }
        }
        EXPECT_EQ(answer.find("SQL:"), std::string::npos) << answer;
      });
}

// The part of a document a treasury line pays, as Python writes the
// quotient with '%.15g'.
TEST(PercentPartialPayment, FollowsTheTextRule) {
  using kvx::Currency;
  // The text is the amount over the total. Equal values and a total of zero give plain "1". Short
  // quotients are filled to six decimals, as in 0.500000. Long ones are cut at ten, not rounded:
  // 7.89 of 123.4567 is 0.06390904665..., and the last digit stays 6. Very small shares must not
  // turn to exponent form, so 0.01 of 1000000 is 0.00000001.
  struct Case {
    const char* total;
    const char* amount;
    const char* text;
  } cases[] = {
      {"1000", "500", "0.500000"},        {"3000", "1000", "0.3333333333"}, {"1000", "1500", "1.500000"},
      {"1000", "1000", "1"},              {"0", "500", "1"},               {"3000", "1", "0.0003333333"},
      {"1000", "-500", "-0.500000"},      {"7", "2", "0.2857142857"},      {"1000000", "0.01", "0.00000001"},
      {"123.4567", "7.89", "0.0639090466"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvx::process::importer::PercentPartialPayment(*Currency::Parse(c.total), *Currency::Parse(c.amount)),
              c.text)
        << c.total << " " << c.amount;
  // The host's locale never changes the digits (a comma locale's "0,333333"
  // would cut the share to six decimals).
  zzz::test::CommaLocale comma;
  // The second round means something only under a locale with a decimal comma, so the host must
  // have one. The object lives to the end of the test and so covers the loop below.
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  for (const Case& c : cases)
    EXPECT_EQ(kvx::process::importer::PercentPartialPayment(*Currency::Parse(c.total), *Currency::Parse(c.amount)),
              c.text)
        << c.total << " " << c.amount << " under a comma locale";
}

TEST(LayoutReference, MarkersInAnyCase) {
  using kvx::process::importer::ReadReference;
  // The marker is returned as it stands in the list, in capitals, whatever the cell's case. The
  // key loses surrounding blanks and closing parentheses, even two of them as in "doc(15))". A
  // cell without a marker gives an empty marker and its whole text as the key.
  struct Case {
    const char* cell;
    const char* marker;
    const char* key;
  } cases[] = {{"cur(MXN)", "CUR(", "MXN"}, {"RFC( XEXX010101000 )", "RFC(", "XEXX010101000"},
               {"K1", "", "K1"},            {"DocSr(15)", "DOCSR(", "15"}, {"doc(15))", "DOC(", "15"}};
  for (const Case& c : cases) {
    // DOCSR( and DOC( can't be mistaken for each other, because the parenthesis is part of the
    // marker: "DocSr(15)" doesn't begin with "DOC(".
    const auto r = ReadReference(c.cell, {"CUR(", "RFC(", "DOCSR(", "DOC("});
    EXPECT_EQ(r.marker, c.marker) << c.cell;
    EXPECT_EQ(r.key, c.key) << c.cell;
  }
}

}  // namespace
