// The Halvorin add-on's staged journals into the ledger through the driver's
// real run on the test databases: the one-pass export, the master pass with
// the record-by-record and the set-based line passes, the placeholder
// descriptions; journals found by company, period and number, lines
// numbered after a journal's own, a failure undoing its journal alone.
#include "addons/halvorin/addon_halvorin_processFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/econta/processSATeConta1_3.h"
#include "process/journals/processGLEntryJournals.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

using TColumns = std::map<std::string, std::string>;  // column -> literal

// Tests share one pattern: put rows in the staging and ledger tables, queue a row in the process
// table, call Run, then read the tables back as "|"-joined texts. The state under test lives in
// the database, so a helper that changes a table changes what the next run finds.
class HalvorinJournalsTest : public zzz::test::DatabaseSuite {
 protected:
  // The base SetUp can skip or fail the test, and then the early return leaves the session and the
  // add-on unconnected. gtest still calls TearDown after that, with dir_ empty, and remove_all
  // finds nothing to remove.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The slash at the end matters: paths are made by plain joining, as in dir_ + "tmp/" here and
    // dir_ + "polizas.xml" in the last test.
    dir_ = zzz::test::MakeTempDir("halvorin_journals") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    Clear();
    session_.ParametersDatabaseSet("[HALVORIN]\r\nExecuteProcessOldProcess=on\r\n");
    addon_.SetKVXUserSession(&session_);
  }
  void TearDown() override {
    // A sweep that ends early can leave a fault armed. The faults are not tied to this fixture
    // object, so one left behind would hit the next test's database calls.
    platform::DisarmAllFaults();
    session_.ParametersDatabaseSet("");
    std::filesystem::remove_all(dir_);
  }

  // Runs from SetUp and again inside tests that start over, between routes and before the runs of
  // a sweep. The entity, account, balance and attachment tables are not in the list; the last test
  // empties those itself.
  void Clear() {
    for (const char* table :
         {"process", "gl_journals_import_detail", "gl_journals_import_detail_documents", "gl_journals_master",
          "gl_journals_detail", "gl_journals_detail_documents", "gl_journals_detail_payments", "gl_batches"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }
  // ASSERT_EQ leaves only this helper, not the test that called it. A failed statement is reported
  // with its SQL and the test goes on with the rows it has.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Each row's columns joined by "|" (Null as "<null>").
  std::vector<std::string> Rows(const std::string& sql) {
    // EXPECT_EQ is used because gtest's ASSERT macros work only in functions that return void.
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      // Null must stay apart from the empty text, since the export routes differ in just that. A
      // row of 1, Null and '' becomes "1|<null>|".
      for (int i = 0; i < q.FieldCount(); ++i)
        row += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
      out.push_back(row);
    }
    return out;
  }
  // Gives the first row and ignores the rest. "<no row>" differs from an empty text and from
  // "<null>", so a test can expect that a request was not queued at all.
  std::string Value(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() ? "<no row>" : rows[0];
  }
  // Values go into the SQL as they stand, so texts must come already quoted and numbers bare:
  // {"Id", "'M5'"} and {"Status", "5"} give ([Id],[Status]) VALUES ('M5',5). One loop builds both
  // lists, which keeps names and values in step.
  void Insert(const std::string& table, const TColumns& columns) {
    std::string names, values;
    for (const auto& [name, value] : columns) {
      names += (names.empty() ? "[" : ",[") + name + "]";
      values += (values.empty() ? "" : ",") + value;
    }
    Exec("INSERT INTO *database*.[" + table + "] (" + names + ") VALUES (" + values + ")");
  }
  // A staged line of journal `number`; `more` adds or replaces columns.
  void Stage(const std::string& id, const std::string& company, const std::string& number, const std::string& type,
             const std::string& year, const std::string& month, const std::string& account, const std::string& debit,
             const std::string& credit, TColumns more = {}) {
    // The line starts pending, with Status 0, and is dated the 5th of its month. Debit and credit
    // are bare SQL numbers, the other arguments are quoted here. The line's own text, such as
    // "Linea S01", carries its id, so a later check can tell whether it was replaced.
    TColumns c = {{"Id", SQLLiteral(id)},
                  {"Company", SQLLiteral(company)},
                  {"Status", "0"},
                  {"NumUnidenPol", SQLLiteral(number)},
                  {"Tipo_poliza", SQLLiteral(type)},
                  {"Anio", SQLLiteral(year)},
                  {"Mes", SQLLiteral(month)},
                  {"NumCta", SQLLiteral(account)},
                  {"Debe", debit},
                  {"Haber", credit},
                  {"Fecha_Poliza", SQLLiteral(year + "-" + month + "-05")},
                  {"Concepto_Poliza", SQLLiteral("Poliza " + number)},
                  {"Concepto_transaccion", SQLLiteral("Linea " + id)}};
    // The map's keys are case-sensitive but the database's column names are not. A replacement
    // must spell the key just as above: "Concepto_Transaccion" would be added beside
    // "Concepto_transaccion" and the insert would name that column twice.
    for (const auto& [k, v] : more) c[k] = v;
    Insert("gl_journals_import_detail", c);
  }
  // Puts a waiting request, Status 10, in the process table. Year and month are texts, so a test
  // can pass an unreadable period. `seconds` spaces the request times of a test that queues
  // several, which gives them a definite order.
  void Queue(const std::string& id, const std::string& type, const std::string& year, const std::string& month,
             const std::string& company = "C1", int seconds = 0) {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Request_DateTime]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) + ",10,'Halvorin'," + SQLLiteral(year) +
        "," + SQLLiteral(month) + ",DATE_ADD('2024-01-01', INTERVAL " + std::to_string(seconds) + " SECOND))");
  }
  // COALESCE is needed because CONCAT with a Null gives Null. A request still waiting with no
  // message therefore reads "10 ", with the blank at the end, and the tests compare against that
  // exact text.
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT(Status, ' ', COALESCE(Last_Status_Info, '')) FROM *database*.[process] WHERE Id=" +
                 SQLLiteral(id));
  }
  // An exception becomes a text so that the checks after a run still take place, above all in the
  // fault sweeps. The tests judge a run by the rows it leaves, not by this result.
  std::string Run() {
    try {
      return addon_.Execute_Bulk();
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }

  // The staging of the route tests: two companies, two periods, journal
  // 123 written 123 and 00123, CFDI documents, a foreign and a printed
  // invoice, a cheque with a transfer, another payment, vendor and
  // customer codes.
  void StageTheClientsJournals() {
    // Journal 123 balances only if 123 and 00123 are read as one number: 1160 debit here against
    // 1000 and 160 credit on S02 and S03. The line has both a customer and a vendor code, a
    // negative second-currency amount and a rate with blanks around it, because the routes must
    // show how they treat these.
    Stage("S01", "C1", "123", "D", "2015", "03", "1000", "1160", "0",
          {{"xx_customer", "'CUS1'"},
           {"xx_vendor", "'VEN1'"},
           {"UUID_CFDI", "'11111111-2222-3333-4444-555555555551'"},
           {"MontoTotal_CFDI", "1160"},
           {"RFC_CFDI", "'AAA010101AAA'"},
           {"xx_amountLCurr2", "-150.5"},
           {"xx_Curr", "'USD'"},
           {"xx_ExchangeGL", "' 17.25 '"},
           {"xx_TransactionCode", "'TC1'"},
           {"Num_Chq", "'501'"},
           {"BanEmisNal_Chq", "'002'"},
           {"CtaOri_Chq", "'1234567890'"},
           {"Fecha_Chq", "'2015-03-05'"},
           {"Benef_Chq", "'Proveedor SA'"},
           {"RFC_Chq", "'AAA010101AAA'"},
           {"Monto_Chq", "1160"},
           {"Moneda_Chq", "'MXN'"},
           {"TipCamb_Chq", "1"},
           {"BancoOriNal_Transfer", "'012'"},
           {"CtaOri_Transfer", "'111'"},
           {"CtaDest_Transfer", "'222'"},
           {"BancoDestNal_Transfer", "'014'"},
           {"Fecha_Transfer", "'2015-03-06'"},
           {"Benef_Transfer", "'Ana'"},
           {"RFC_Transfer", "'AAA010101AAA'"},
           {"Monto_Transfer", "30"},
           {"Moneda_Transfer", "'USD'"},
           {"TipCamb_Transfer", "17.5"}});
    // No customer code here, so the vendor is the contact by any route. The foreign invoice and
    // the printed invoice sit on the same line and are expected in one document row where the
    // route writes both.
    Stage("S02", "C1", "123", "D", "2015", "03", "2000", "0", "1000",
          {{"xx_vendor", "'VEN2'"},
           {"NumFactExt", "'INV-9'"},
           {"TaxId_Ext", "'TX99'"},
           {"MontoTotal_Ext", "50"},
           {"Moneda_Ext", "'USD'"},
           {"TipCamb_Ext", "17.25"},
           {"CFD_CBB_NumFol", "'45'"},
           {"CFD_CBB_Serie", "'A'"},
           {"CFD_CBB_MontoTotal", "10"},
           {"CFD_CBB_RFC", "'AAA010101AAA'"},
           {"CFD_CBB_Moneda", "'MXN'"},
           {"CFD_CBB_TipCamb", "1"}});
    // Printed invoice number '0' counts as no invoice: account 3000 has no row in the expected
    // documents. With no customer or vendor code, its contact stays Null.
    Stage("S03", "C1", "00123", "D", "2015", "03", "3000", "0", "160",
          {{"CFD_CBB_NumFol", "'0'"},
           {"MetPagoPol_Otro", "'03'"},
           {"Fecha_Otro", "'2015-03-07'"},
           {"Benef_Otro", "'Luis'"},
           {"RFC_Otro", "'AAA010101AAA'"},
           {"Monto_Otro", "160"},
           {"Moneda_Otro", "'MXN'"},
           {"TipCamb_Otro", "1"}});
    Stage("S04", "C1", "124", "I", "2015", "03", "4000", "500", "0");
    Stage("S05", "C1", "124", "I", "2015", "03", "5000", "0", "500");
    // The same number in another period and in another company.
    Stage("S06", "C1", "123", "D", "2015", "04", "6000", "7", "0");
    // S06 to S09 balance in pairs, 7 against 7 and 9 against 9. They share number and type with
    // the exported journal, so a lookup that forgot the period or the company would mix them into
    // it.
    Stage("S07", "C1", "123", "D", "2015", "04", "7000", "0", "7");
    Stage("S08", "C2", "123", "D", "2015", "03", "8000", "9", "0");
    Stage("S09", "C2", "123", "D", "2015", "03", "9000", "0", "9");
    // Both documents hang on S01 through Id_import_detail, and the first repeats the UUID that S01
    // carries itself. Their amount and tax id differ from the line's, which shows later where a
    // ledger document took its values. The rate has six decimals on purpose; the ledger gives back
    // 19.8765.
    for (const auto& [id, uuid] : {std::pair{"G1", "11111111-2222-3333-4444-555555555551"},
                                   std::pair{"G2", "11111111-2222-3333-4444-555555555552"}})
      Insert("gl_journals_import_detail_documents", {{"Id", SQLLiteral(id)},
                                                     {"Company", "'C1'"},
                                                     {"Id_import_detail", "'S01'"},
                                                     {"UUID_CFDI", SQLLiteral(uuid)},
                                                     {"MontoTotal_CFDI", "1160.5"},
                                                     {"RFC_CFDI", "'BBB010101BB1'"},
                                                     {"Moneda_CFDI", "'USD'"},
                                                     {"TipCamb_CFDI", "19.876543"}});
  }

  // The ledger as the routes leave it, each line by its account.
  std::vector<std::string> Masters() {
    // The master's id is left out, so journals are compared by what they say. DATE drops the time
    // of day.
    return Rows(
        "SELECT Company, Type_Doc, Number, Year, Month, Status, Id_Batch, Ledger, Description, DATE(Date) "
        "FROM *database*.[gl_journals_master] ORDER BY Company, Year, Month, Number");
  }
  std::vector<std::string> Lines() {
    // The inner join drops a line whose master is missing, so such a line would not show here. The
    // fault sweep counts the tables directly for that reason among others.
    return Rows(
        "SELECT m.Number, d.Line, d.Account, d.Debit, d.Credit, d.Contact, d.Source_Amount_USD, "
        "d.Source_Currency_Id, d.Source_Currency_Exchange_USD_To_Local, d.Detail_User_Field1, d.SAT_Cfdi_UUID, "
        "d.SAT_Cfdi_Amount, DATE(d.Date), d.Status, d.Company, d.Month, d.Year FROM "
        "*database*.[gl_journals_detail] d JOIN *database*.[gl_journals_master] m ON m.Id=d.Id_Journal "
        "ORDER BY m.Company, m.Year, m.Month, m.Number, d.Line");
  }
  std::vector<std::string> Documents() {
    return Rows(
        "SELECT d.Account, x.SAT_Cfdi_UUID, x.SAT_Cfdi_Amount, x.SAT_Cfdi_TaxId, x.SAT_Cfdi_Currency, "
        "x.SAT_Cfdi_Exchange, x.CFD_CBB_Serie, x.CFD_CBB_Number, x.CFD_CBB_Amount, x.Foreign_Invoice_Number, "
        "x.Foreign_TaxId, x.Foreign_Amount, x.Foreign_Exchange, x.Company FROM "
        "*database*.[gl_journals_detail_documents] x JOIN *database*.[gl_journals_detail] d ON d.Id=x.Id_Detail "
        "ORDER BY d.Account, x.SAT_Cfdi_UUID, x.Foreign_Invoice_Number");
  }
  std::vector<std::string> Payments() {
    return Rows(
        "SELECT d.Account, p.Check_Number, p.Check_National_Bank_Issuer, p.Check_Amount, DATE(p.Check_Date), "
        "p.Transfer_National_Bank_Issuer, p.Transfer_Target_Account, p.Transfer_Amount, p.Transfer_Exchange, "
        "p.Other_Payment, p.Other_Amount, DATE(p.Other_Date), p.Company FROM "
        "*database*.[gl_journals_detail_payments] p JOIN *database*.[gl_journals_detail] d ON d.Id=p.Id_Detail "
        "ORDER BY d.Account");
  }
  // Journals whose debit and credit differ.
  std::vector<std::string> Unbalanced() {
    // The inner join leaves out a journal without lines. The groups go by master id and not by
    // number, as the same number can exist in two companies or periods.
    return Rows(
        "SELECT m.Number FROM *database*.[gl_journals_master] m JOIN *database*.[gl_journals_detail] d ON "
        "d.Id_Journal=m.Id GROUP BY m.Id HAVING SUM(d.Debit)<>SUM(d.Credit)");
  }
  std::vector<std::string> StagedStatuses() {
    // Takes in the lines of other companies and periods too, so a comparison also proves that
    // those were left at 0.
    return Rows("SELECT CONCAT(Id, ' ', Status) FROM *database*.[gl_journals_import_detail] ORDER BY Id");
  }

  std::string dir_;
  // Members are destroyed in reverse order, so the add-on goes first, then the session it points
  // to, then the controller the session was given. Keep this order when adding fields.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  Taddon_halvorin_processFiles addon_;
};

// ---- the description fix ------------------------------------------------------

TEST_F(HalvorinJournalsTest, PlaceholderDescriptionsTakeTheirJournalsOwn) {
  // The request is for month 03 of C1, yet D03 of month 02 is fixed as well: the period selects
  // the journal and the fix reaches the company's lines of that number. A placeholder line takes
  // the text in both columns. D02, the source, keeps its own blanks and line text and is only
  // marked 10.
  struct Line {
    const char* id;
    const char* company;
    const char* number;
    const char* month;
    const char* description;
    const char* expected;  // Concepto_Poliza|Concepto_Transaccion|status_process after the runs
  } lines[] = {
      // The first other line's description, trimmed, in any period of the company.
      {"D01", "C1", "J1", "03", "...", "Pago renta|Pago renta|10"},
      {"D02", "C1", "J1", "03", " \tPago renta \r\n", " \tPago renta \r\n|Linea D02|10"},
      {"D03", "C1", "J1", "02", "...", "Pago renta|Pago renta|10"},
      // No other description: kept, and looked at once.
      {"D04", "C1", "J2", "03", "...", "...|Linea D04|10"},
      // A quote and a comment mark are text like any other.
      {"D05", "C1", "J3", "03", "...", "O'Brien ; --|O'Brien ; --|10"},
      {"D06", "C1", "J3", "03", "O'Brien ; --", "O'Brien ; --|Linea D06|10"},
      // Blanks only count as none.
      {"D07", "C1", "J4", "03", "...", "...|Linea D07|10"},
      {"D08", "C1", "J4", "03", "   ", "   |Linea D08|10"},
      // Another company's journal of the same number is not touched.
      {"D09", "C2", "J1", "03", "...", "...|Linea D09|<null>"},
      {"D10", "C2", "J1", "03", "Otra", "Otra|Linea D10|<null>"},
  };
  for (const Line& l : lines)
    Stage(l.id, l.company, l.number, "D", "2021", l.month, "1000", "0", "0",
          {{"Concepto_Poliza", SQLLiteral(l.description)}});
  Queue("F1", "QMR_FixDes", "2021", "03");
  // F2's year begins like a good one, but the whole text must be a number. It is refused with the
  // text quoted back, and F1 in the same run is still worked on.
  Queue("F2", "QMR_FixDes", "2021 OR 1=1", "03", "C1", 1);
  Run();
  EXPECT_EQ(Outcome("F1"), "10 ") << "journals were looked at: the request stays for the next run";
  EXPECT_EQ(Outcome("F2"), "9 Error: el año '2021 OR 1=1' no es un número entero entre 1 y 9999");
  // A run that looked at journals leaves the request at 10. This second run finds no unmarked
  // placeholder journal and closes it with 70. F2 was settled at 9 in the first run.
  Run();
  EXPECT_EQ(Outcome("F1"), "70 OK");
  // CONCAT_WS skips Nulls, so without COALESCE an unmarked line would give two parts instead of
  // three. C2's lines are expected unmarked, since the request named C1.
  for (const Line& l : lines)
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', Concepto_Poliza, Concepto_Transaccion, COALESCE(status_process, "
                    "'<null>')) FROM *database*.[gl_journals_import_detail] WHERE Id=" +
                    SQLLiteral(l.id)),
              l.expected)
        << l.id;

  // A new placeholder line of a journal looked at brings it back.
  Stage("D11", "C1", "J1", "D", "2021", "03", "1000", "0", "0", {{"Concepto_Poliza", "'...'"}});
  // D11 is the one unmarked line of a journal whose other lines carry the mark 10. The journal
  // must be picked up again, which takes two runs as before: one to fix, one to close.
  Queue("F3", "QMR_FixDes", "2021", "03", "C1", 2);
  Run();
  Run();
  EXPECT_EQ(Outcome("F3"), "70 OK");
  EXPECT_EQ(Value("SELECT Concepto_Poliza FROM *database*.[gl_journals_import_detail] WHERE Id='D11'"), "Pago renta");
}

TEST_F(HalvorinJournalsTest, ADescriptionFixTakesAThousandJournalsPerRun) {
  // One insert of many rows, instead of 1001 calls of Stage. The first entry is
  // ('X1','C1',0,'100001','2021','03','...') and the last has number 101001. Each journal is a
  // single placeholder line with nothing to copy from, so it is only marked.
  std::string values;
  for (int j = 1; j <= 1001; ++j)
    values += std::string(values.empty() ? "" : ",") + "('X" + std::to_string(j) + "','C1',0,'" +
              std::to_string(100000 + j) + "','2021','03','...')";
  Exec(
      "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumUnidenPol],[Anio],[Mes],"
      "[Concepto_Poliza]) VALUES " +
      values);
  Queue("F1", "QMR_FixDes", "2021", "03");
  const char* looked = "SELECT COUNT(*) FROM *database*.[gl_journals_import_detail] WHERE status_process=10";
  // The first run marks 1000 journals and the second the one left over. The second still found
  // work, so the request stays at 10, and the third run, with nothing to look at, closes it.
  const struct {
    const char* outcome;
    const char* looked;
  } runs[] = {{"10 ", "1000"}, {"10 ", "1001"}, {"70 OK", "1001"}};
  for (const auto& r : runs) {
    Run();
    EXPECT_EQ(Outcome("F1"), r.outcome);
    EXPECT_EQ(Value(looked), r.looked);
  }
}

// A failure at each statement and commit of a run with one journal to fix:
// the journal is fixed and marked whole or not at all, and a request whose
// fix failed records why.
TEST_F(HalvorinJournalsTest, ADescriptionFixIsWholeOrNothing) {
  // The sweep needs the same start for its runs. Without the Clear, rows marked or fixed by one
  // run would leave the next with nothing to do.
  auto seed = [&] {
    Clear();
    Stage("D01", "C1", "J1", "D", "2021", "03", "1000", "0", "0", {{"Concepto_Poliza", "'...'"}});
    Stage("D02", "C1", "J1", "D", "2021", "03", "1000", "0", "0", {{"Concepto_Poliza", "'Renta'"}});
    Queue("F1", "QMR_FixDes", "2021", "03");
  };
  seed();
  // The run without faults gives the number of database calls to sweep. The check below makes sure
  // that this run did fix D01; otherwise the sweep would cover calls that do no fix.
  const auto calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Value("SELECT Concepto_Transaccion FROM *database*.[gl_journals_import_detail] WHERE Id='D01'"), "Renta");
  int recorded = 0;
  zzz::test::SweepDbFaults(
      calls, seed, [&] { Run(); },
      [&] {
        // Both rows are folded into one text, so a half-done fix matches neither of the two
        // accepted states. GROUP_CONCAT leaves out Nulls, hence the '-' for a line without a mark.
        // Before the fix this reads "...,Renta|Linea D01,Linea D02|-,-".
        const std::string state = Value(
            "SELECT CONCAT_WS('|', GROUP_CONCAT(Concepto_Poliza ORDER BY Id), GROUP_CONCAT(Concepto_Transaccion ORDER "
            "BY "
            "Id), GROUP_CONCAT(COALESCE(status_process, '-') ORDER BY Id)) FROM "
            "*database*.[gl_journals_import_detail]");
        const std::string outcome = Outcome("F1");
        if (state == "...,Renta|Linea D01,Linea D02|-,-") {
          // Untouched rows allow two outcomes: the request still waits, or it failed and says why.
          // rfind from position 0 asks whether the text begins with the prefix.
          if (outcome != "10 ") {
            EXPECT_EQ(outcome.rfind("9 Error: ", 0), 0u) << outcome;
            ++recorded;
          }
        } else {
          // A finished fix leaves the request at 10, not 70, because closing it takes one more
          // run.
          EXPECT_EQ(state, "Renta,Renta|Renta,Linea D02|10,10");
          EXPECT_EQ(outcome, "10 ");
        }
      });
  // Without this the sweep could pass with no failure ever written to the request.
  EXPECT_GT(recorded, 0);
}

// ---- the journal exports ------------------------------------------------------

// The client's staging through each route: the same journals, lines,
// documents and payments, with the differences each route keeps (the
// contact, the sign of the second-currency amount, the printed invoice, the
// line numbers); another company's and another period's lines stay staged.
TEST_F(HalvorinJournalsTest, EachRouteWritesTheCompanysJournalsOfThePeriod) {
  // One row is a way to export the same staging from cleared tables. `outcomes` runs parallel to
  // `requests`, so the two must have the same length.
  struct Route {
    const char* name;
    std::vector<std::pair<std::string, std::string>> requests;  // id, process type
    std::vector<std::string> outcomes;
    std::vector<std::string> masters, lines, documents, payments;
    std::string followUp;  // the queued "QMR_GLZlk4" request's outcome
  };
  const std::vector<std::string> kStaged = {"S01 10", "S02 10", "S03 10", "S04 10", "S05 10",
                                            "S06 0",  "S07 0",  "S08 0",  "S09 0"};
  // Five staged lines make two masters, as 123 and 00123 are one journal, stored as number 123
  // with the text of the line staged as 00123. The batch is period and type, such as 201503-D. The
  // status is a parameter because the record-by-record pass leaves masters at 7 and the other
  // routes at 10.
  auto masters = [](const char* status) {
    return std::vector<std::string>{std::string("C1|D|123|2015|03|") + status + "|201503-D|#|Poliza 00123|2015-03-05",
                                    std::string("C1|I|124|2015|03|") + status + "|201503-I|#|Poliza 124|2015-03-05"};
  };
  // The end shared by the expected lines: date, line status, company, month and year.
  const std::string tail = "|2015-03-05|0|C1|03|2015";
  // Record by record: Null columns read as empty texts and 0.
  const std::string s01 = "1000|1160|0|CUS1|150.5|USD|17.25|TC1|11111111-2222-3333-4444-555555555551|1160" + tail;
  // The number and line come in front later, because the routes number differently. After account,
  // debit, credit and contact come the second-currency amount, its currency and rate, the
  // transaction code, and the CFDI's UUID and amount. A missing contact stays Null here while the
  // other missing values read as '' or 0.
  const std::string s02 = "2000|0|1000|VEN2|0||0|||0" + tail, s03 = "3000|0|160|<null>|0||0|||0" + tail;
  const std::vector<std::string> bareLines124 = {"124|1|4000|500|0|<null>|0||0|||0" + tail,
                                                 "124|2|5000|0|500|<null>|0||0|||0" + tail};
  // Amount and tax id are those of the staged document, 1160.5 and BBB010101BB1, not the 1160 and
  // AAA010101AAA on the line. The UUID that the line repeats makes no row of its own, so account
  // 1000 has two documents and not three.
  const std::string cfdi1 =
      "1000|11111111-2222-3333-4444-555555555551|1160.5|BBB010101BB1|USD|19.8765|<null>|<null>|<null>|<null>|<null>|<"
      "null>|<null>|C1";
  const std::string cfdi2 =
      "1000|11111111-2222-3333-4444-555555555552|1160.5|BBB010101BB1|USD|19.8765|<null>|<null>|<null>|<null>|<null>|<"
      "null>|<null>|C1";
  const std::vector<std::string> documents = {cfdi1, cfdi2,
                                              "2000|<null>|<null>|<null>|<null>|<null>|A|45|10|INV-9|TX99|50|17.25|C1"};
  // A line's cheque and transfer share one payment row, as on account 1000. Account 2000 staged no
  // payment and has no row.
  const std::vector<std::string> payments = {
      "1000|501|002|1160|2015-03-05|012|222|30|17.5|<null>|<null>|<null>|C1",
      "3000|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|03|160|2015-03-07|C1"};
  // In one pass the line staged as 00123 comes first, which is where text order puts it before
  // 123. Record by record the lines follow the staged ids, S01 to S03.
  std::vector<std::string> onePass = {"123|1|" + s03, "123|2|" + s01, "123|3|" + s02};
  onePass.insert(onePass.end(), bareLines124.begin(), bareLines124.end());
  std::vector<std::string> byRecord = {"123|1|" + s01, "123|2|" + s02, "123|3|" + s03};
  byRecord.insert(byRecord.end(), bareLines124.begin(), bareLines124.end());
  // By set statements: the vendor code wins, the second-currency amount
  // keeps its sign, Null columns stay Null, no printed invoice.
  const std::string nulls = "|<null>|<null>|<null>|<null>|<null>|<null>" + tail;
  // S01 has both codes, so VEN1 here against CUS1 above is the difference in the contact. `nulls`
  // covers the six columns from the second-currency amount to the CFDI amount.
  const std::vector<std::string> bySet = {
      "123|1|1000|1160|0|VEN1|-150.5|USD|17.25|TC1|11111111-2222-3333-4444-555555555551|1160" + tail,
      "123|2|2000|0|1000|VEN2" + nulls, "123|3|3000|0|160|<null>" + nulls, "124|1|4000|500|0|<null>" + nulls,
      "124|2|5000|0|500|<null>" + nulls};
  // The master request queues a QMR_GLZlk4 request by itself, while the one pass queues none and
  // expects "<no row>". In the third route QMR_GLZlk3 has written the lines first, so the
  // follow-up ends at 70 without changing them and the masters stay at 7.
  const Route routes[] = {
      {"one pass", {{"G1", "QMR_GLZlk"}}, {"70 OK"}, masters("10"), onePass, documents, payments, "<no row>"},
      {"masters and set statements",
       {{"G1", "QMR_GLZlk2"}},
       {"70 OK"},
       masters("10"),
       bySet,
       {cfdi1, cfdi2, "2000|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|INV-9|TX99|50|17.25|C1"},
       payments,
       "70 OK"},
      {"masters and lines record by record",
       {{"G1", "QMR_GLZlk2"}, {"G2", "QMR_GLZlk3"}},
       {"70 OK", "70 OK"},
       masters("7"),
       byRecord,
       documents,
       payments,
       "70 OK"},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    Clear();
    StageTheClientsJournals();
    int n = 0;
    for (const auto& [id, type] : r.requests) Queue(id, type, "2015", "03", "C1", ++n);
    // A single run must take the route's requests and also the follow-up that the master pass
    // queues while it works.
    Run();
    for (size_t i = 0; i < r.requests.size(); ++i) EXPECT_EQ(Outcome(r.requests[i].first), r.outcomes[i]);
    EXPECT_EQ(Masters(), r.masters);
    EXPECT_EQ(Lines(), r.lines);
    EXPECT_EQ(Documents(), r.documents);
    EXPECT_EQ(Payments(), r.payments);
    EXPECT_EQ(StagedStatuses(), kStaged);
    EXPECT_EQ(Unbalanced(), std::vector<std::string>());
    EXPECT_EQ(Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM *database*.[process] WHERE "
                    "Process_Type='QMR_GLZlk4'"),
              r.followUp);
    // One batch for each journal type in the period, the same by any route, and none for the April
    // or C2 lines.
    EXPECT_EQ(Rows("SELECT Id, Company, Month, Year, Description, Status FROM *database*.[gl_batches] ORDER BY Id"),
              (std::vector<std::string>{"201503-D|C1|03|2015|201503-D|10", "201503-I|C1|03|2015|201503-I|10"}));
  }
}

// A journal is joined only in its own company while it still takes lines,
// numbered after its lines; what cannot be written fails its journal alone.
TEST_F(HalvorinJournalsTest, AJournalJoinsOnlyItsCompanysOpenMaster) {
  auto master = [&](const char* id, const char* company, const char* type, int number, int status) {
    Insert("gl_journals_master", {{"Id", SQLLiteral(id)},
                                  {"Company", SQLLiteral(company)},
                                  {"Type_Doc", SQLLiteral(type)},
                                  {"Number", std::to_string(number)},
                                  {"Year", "'2015'"},
                                  {"Month", "'03'"},
                                  {"Status", std::to_string(status)}});
  };
  // Four starting points: M124 at 10 and M129 at 5 still take lines, M125 at 70 is posted, and
  // M126 has the right number but belongs to C2.
  master("M124", "C1", "I", 124, 10);
  master("M125", "C1", "D", 125, 70);
  master("M126", "C2", "D", 126, 10);
  master("M129", "C1", "D", 129, 5);
  for (int l = 1; l <= 2; ++l)
    Insert("gl_journals_detail", {{"Id", SQLLiteral("E" + std::to_string(l))},
                                  {"Id_Journal", "'M124'"},
                                  {"Line", std::to_string(l)},
                                  {"Account", "'0000'"}});
  // The id is in lower case while the export makes 201503-D. The last check expects this to remain
  // the one batch, so the comparison must ignore case.
  Insert("gl_batches", {{"Id", "'201503-d'"}, {"Company", "'C1'"}});
  Queue("G1", "QMR_GLZlk", "2015", "03");
  Queue("G2", "QMR_GLZlk", "2015", "13", "C1", 1);

  // `more` goes on all lines of its journal. With an empty `master`, the lines are looked for in a
  // master the run made. In journal 128 the bad rate must leave G1 and G2 staged and no master
  // behind.
  struct Journal {
    const char* number;
    const char* type;
    std::vector<const char*> staged;
    TColumns more;
    const char* master;              // the master its lines join ("" none)
    std::vector<std::string> lines;  // Line|Account of that master after the run
    const char* failure;             // in the request's outcome ("" none)
  } journals[] = {
      {"124", "I", {"A1", "A2"}, {}, "M124", {"1|0000", "2|0000", "3|A1", "4|A2"}, ""},
      {"125", "D", {"B1", "B2"}, {}, "M125", {}, "(M125) está en estado 70 y ya no admite líneas"},
      {"126", "D", {"C1", "C2"}, {}, "", {"1|C1", "2|C2"}, ""},
      {"129", "D", {"D1"}, {}, "M129", {"1|D1"}, ""},
      {"abc", "D", {"F1"}, {}, "", {}, "el número de póliza 'abc' no es un número entero mayor que 0"},
      {"0", "D", {"H1"}, {}, "", {}, "el número de póliza '0' no es un número entero mayor que 0"},
      {"128",
       "D",
       {"G1", "G2"},
       {{"xx_ExchangeGL", "'diecisiete'"}},
       "",
       {},
       "la línea G1 tiene el tipo de cambio 'diecisiete', que no es un número"},
  };
  // The staged id doubles as the account, so a ledger line tells where it came from: "3|A1" is
  // line A1 numbered 3. The lines carry a debit of 1 and no credit; the export writes them
  // although the journal does not balance.
  for (const Journal& j : journals)
    for (const char* id : j.staged) Stage(id, "C1", j.number, j.type, "2015", "03", id, "1", "0", j.more);
  Run();

  const std::string outcome = Outcome("G1");
  // Errors of single journals are gathered with a bar in front, unlike the "9 Error: " of a
  // request refused as a whole. The request ends at 9 even though journals 124, 126 and 129 were
  // written.
  EXPECT_EQ(outcome.rfind("9 |Error: ", 0), 0u) << outcome;
  Run();  // one export request per run
  EXPECT_EQ(Outcome("G2"), "9 Error: el mes '13' no es un número entero entre 1 y 12");
  for (const Journal& j : journals) {
    SCOPED_TRACE(j.number);
    const bool failed = *j.failure != 0;
    if (failed) {
      EXPECT_NE(outcome.find(j.failure), std::string::npos) << outcome;
    }
    for (const char* id : j.staged)
      EXPECT_EQ(Value("SELECT Status FROM *database*.[gl_journals_import_detail] WHERE Id=" + SQLLiteral(id)),
                failed ? "0" : "10");
    // Masters inserted by the test have ids beginning with M. For journals without one of those,
    // the search goes by company and number and leaves those ids out, so it finds a master the run
    // made or nothing.
    const std::string where = *j.master
                                  ? "m.Id=" + SQLLiteral(j.master)
                                  : "m.Company='C1' AND m.Number=" + SQLLiteral(j.number) + " AND m.Id NOT LIKE 'M%'";
    EXPECT_EQ(Rows("SELECT d.Line, d.Account FROM *database*.[gl_journals_detail] d JOIN "
                   "*database*.[gl_journals_master] m ON m.Id=d.Id_Journal WHERE " +
                   where + " ORDER BY d.Line"),
              j.lines);
  }
  // Masters joined are left as they were; one made for 126 in this company.
  EXPECT_EQ(Rows("SELECT Company, Number, Status FROM *database*.[gl_journals_master] ORDER BY Company, Number"),
            (std::vector<std::string>{"C1|124|10", "C1|125|70", "C1|126|10", "C1|129|5", "C2|126|10"}));
  // A batch id differing in case is the batch.
  EXPECT_EQ(Rows("SELECT Id FROM *database*.[gl_batches]"), std::vector<std::string>{"201503-d"});
}

// The two passes: lines staged after their master are stamped by the next
// master pass and numbered after the journal's; a period with nothing
// pending still releases its masters; a line stamped with a journal taken by
// the checks is not copied; the record-by-record pass appends as well.
TEST_F(HalvorinJournalsTest, TheTwoPassesJoinTheirPeriodsOpenMasters) {
  StageTheClientsJournals();
  Queue("G1", "QMR_GLZlk2", "2015", "03");
  Run();
  ASSERT_EQ(Outcome("G1"), "70 OK");
  // These lines carry no Id_Journal. The second master request has to find the master of 124 made
  // by the first and stamp them, and its follow-up numbers them 3 and 4.
  Stage("S10", "C1", "124", "I", "2015", "03", "4100", "5", "0");
  Stage("S11", "C1", "124", "I", "2015", "03", "5100", "0", "5");
  Queue("G2", "QMR_GLZlk2", "2015", "03", "C1", 1);
  Run();
  EXPECT_EQ(Outcome("G2"), "70 OK");
  EXPECT_EQ(Rows("SELECT d.Line, d.Account, m.Status FROM *database*.[gl_journals_detail] d JOIN "
                 "*database*.[gl_journals_master] m ON m.Id=d.Id_Journal WHERE m.Number=124 ORDER BY d.Line"),
            (std::vector<std::string>{"1|4000|10", "2|5000|10", "3|4100|10", "4|5100|10"}));
  // Still 123 and 124: the second request joined the master at 10 and made no new one.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "2");

  // A period whose masters wait with nothing pending; a line stamped with a
  // posted journal; an unreadable period.
  Insert("gl_journals_master", {{"Id", "'M5'"},
                                {"Company", "'C1'"},
                                {"Type_Doc", "'D'"},
                                {"Number", "5"},
                                {"Year", "'2015'"},
                                {"Month", "'05'"},
                                {"Status", "5"}});
  Insert("gl_journals_master", {{"Id", "'M6'"},
                                {"Company", "'C1'"},
                                {"Type_Doc", "'D'"},
                                {"Number", "6"},
                                {"Year", "'2015'"},
                                {"Month", "'05'"},
                                {"Status", "70"}});
  // The stamp is set by hand on a line whose journal is at 70, which the set statements must pass
  // over without failing the request.
  Stage("S20", "C1", "6", "D", "2015", "05", "6100", "1", "0", {{"Id_Journal", "'M6'"}});
  // The set statements are requested directly, with no master pass before them. M5 has no lines to
  // receive and must still go from 5 to 10.
  Queue("Q1", "QMR_GLZlk4", "2015", "05", "C1", 2);
  Queue("Q2", "QMR_GLZlk4", "2015 OR 1=1", "05", "C1", 3);
  Run();
  EXPECT_EQ(Outcome("Q1"), "70 OK");
  EXPECT_EQ(Outcome("Q2"), "9 Error: el año '2015 OR 1=1' no es un número entero entre 1 y 9999");
  EXPECT_EQ(Rows("SELECT Id, Status FROM *database*.[gl_journals_master] WHERE Month='05' ORDER BY Id"),
            (std::vector<std::string>{"M5|10", "M6|70"}));
  // The line stays pending though Q1 ended at 70, so a good outcome does not mean that all stamped
  // lines were copied.
  EXPECT_EQ(Value("SELECT Status FROM *database*.[gl_journals_import_detail] WHERE Id='S20'"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail] WHERE Id_Journal='M6'"), "0");

  // Record by record onto a master at 5 that has a line already.
  Insert("gl_journals_master", {{"Id", "'M7'"},
                                {"Company", "'C1'"},
                                {"Type_Doc", "'D'"},
                                {"Number", "7"},
                                {"Year", "'2015'"},
                                {"Month", "'06'"},
                                {"Status", "5"}});
  Insert("gl_journals_detail", {{"Id", "'E7'"}, {"Id_Journal", "'M7'"}, {"Line", "1"}, {"Account", "'0000'"}});
  Stage("S30", "C1", "7", "D", "2015", "06", "7100", "1", "0", {{"Id_Journal", "'M7'"}});
  Queue("R1", "QMR_GLZlk3", "2015", "06", "C1", 4);
  Run();
  EXPECT_EQ(Outcome("R1"), "70 OK");
  EXPECT_EQ(Rows("SELECT Id, Line FROM *database*.[gl_journals_detail] WHERE Id_Journal='M7' ORDER BY Line"),
            (std::vector<std::string>{"E7|1", "S30|2"}));
  EXPECT_EQ(Value("SELECT Status FROM *database*.[gl_journals_master] WHERE Id='M7'"), "7");
}

// A journal of the period whose master is already posted fails the master
// export's request, naming it, but the masters the request made or joined
// still get their lines by the set statements; a later request of the
// period does the same with what was staged since.
TEST_F(HalvorinJournalsTest, APostedMasterFailsItsJournalNotThePeriod) {
  Insert("gl_journals_master", {{"Id", "'M125'"},
                                {"Company", "'C1'"},
                                {"Type_Doc", "'D'"},
                                {"Number", "125"},
                                {"Year", "'2015'"},
                                {"Month", "'03'"},
                                {"Status", "70"}});
  Stage("S04", "C1", "124", "I", "2015", "03", "4000", "500", "0");
  Stage("S05", "C1", "124", "I", "2015", "03", "5000", "0", "500");
  Stage("B1", "C1", "125", "D", "2015", "03", "6000", "1", "0");
  // The message names type, number, period, master id and status. The same text is expected from
  // both requests because B1 stays staged and meets the posted M125 again.
  const std::string refused = "Error: la póliza D 125 de 2015/03 (M125) está en estado 70 y ya no admite líneas";
  const struct {
    const char* request;
    std::vector<std::string> staged;  // what the request finds staged besides B1
    std::vector<std::string> lines;   // Number|Line|Account of the ledger after its run
  } runs[] = {
      {"G1", {}, {"124|1|4000", "124|2|5000"}},
      {"G2", {"S06"}, {"124|1|4000", "124|2|5000", "124|3|4100"}},
  };
  int n = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE(r.request);
    for (const std::string& id : r.staged) Stage(id, "C1", "124", "I", "2015", "03", "4100", "0", "0");
    Queue(r.request, "QMR_GLZlk2", "2015", "03", "C1", ++n);
    Run();
    EXPECT_EQ(Outcome(r.request), "9 " + refused);
    // The master request ends at 9 but its follow-up is queued and succeeds all the same, so after
    // the nth request there are n follow-ups at 70.
    EXPECT_EQ(Rows("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM *database*.[process] WHERE "
                   "Process_Type='QMR_GLZlk4' ORDER BY Request_DateTime, Id"),
              std::vector<std::string>(static_cast<size_t>(n), "70 OK"));
    EXPECT_EQ(Rows("SELECT CONCAT_WS('|', m.Number, d.Line, d.Account) FROM *database*.[gl_journals_detail] d JOIN "
                   "*database*.[gl_journals_master] m ON m.Id=d.Id_Journal ORDER BY m.Number, d.Line"),
              r.lines);
    EXPECT_EQ(Rows("SELECT CONCAT_WS('|', Number, Status) FROM *database*.[gl_journals_master] ORDER BY Number"),
              (std::vector<std::string>{"124|10", "125|70"}));
    EXPECT_EQ(Value("SELECT Status FROM *database*.[gl_journals_import_detail] WHERE Id='B1'"), "0");
  }
}

// A failure at each statement and commit of a run exporting one journal,
// and of a run of the set statements: the journal, or the period's lines,
// written whole or not at all, and a request that failed says why.
TEST_F(HalvorinJournalsTest, AJournalAndTheSetStatementsAreWholeOrNothing) {
  // `stage` must build the whole starting state, since it runs again after a Clear before the
  // faulted runs.
  struct Sweep {
    const char* name;
    std::function<void()> stage;
    std::string request;
    std::string done, untouched;  // the ledger's counts and the staged statuses
  } sweeps[] = {
      {"one journal",
       [&] {
         Stage("S04", "C1", "124", "I", "2015", "03", "4000", "500", "0");
         Stage("S05", "C1", "124", "I", "2015", "03", "5000", "0", "500");
         Queue("G1", "QMR_GLZlk", "2015", "03");
       },
       "G1", "1|10|2|0|0|1|10,10", "0|-|0|0|0|0|0,0"},
      {"set statements",
       [&] {
         // Prepares by hand what the master pass would leave: masters at 5 and lines stamped with
         // their ids. The sweep then covers the calls of the set statements alone.
         StageTheClientsJournals();
         Insert("gl_journals_master", {{"Id", "'M123'"},
                                       {"Company", "'C1'"},
                                       {"Type_Doc", "'D'"},
                                       {"Number", "123"},
                                       {"Year", "'2015'"},
                                       {"Month", "'03'"},
                                       {"Status", "5"}});
         Insert("gl_journals_master", {{"Id", "'M124'"},
                                       {"Company", "'C1'"},
                                       {"Type_Doc", "'I'"},
                                       {"Number", "124"},
                                       {"Year", "'2015'"},
                                       {"Month", "'03'"},
                                       {"Status", "5"}});
         // Number 00123 falls to M123 through the IF. The condition leaves April and C2 unstamped,
         // so their four lines stay at 0 in both expected states.
         Exec(
             "UPDATE *database*.[gl_journals_import_detail] SET Id_Journal=IF(NumUnidenPol='124','M124','M123') "
             "WHERE Company='C1' AND Mes='03'");
         Queue("Q1", "QMR_GLZlk4", "2015", "03");
       },
       "Q1", "2|10|5|3|2|0|10,10,10,10,10,0,0,0,0", "2|5|0|0|0|0|0,0,0,0,0,0,0,0,0"},
  };
  // The order is masters, their statuses, lines, documents, payments, batches and staged statuses.
  // "2|10|5|3|2|0|..." is two masters at 10 with five lines, three documents, two payments and no
  // batch. DISTINCT shows a release of only one master as two statuses, and '-' keeps the place
  // when there is no master, since CONCAT_WS skips Null.
  const std::string state =
      "SELECT CONCAT_WS('|', (SELECT COUNT(*) FROM *database*.[gl_journals_master]), "
      "(SELECT COALESCE(GROUP_CONCAT(DISTINCT Status),'-') FROM *database*.[gl_journals_master]), "
      "(SELECT COUNT(*) FROM *database*.[gl_journals_detail]), "
      "(SELECT COUNT(*) FROM *database*.[gl_journals_detail_documents]), "
      "(SELECT COUNT(*) FROM *database*.[gl_journals_detail_payments]), "
      "(SELECT COUNT(*) FROM *database*.[gl_batches]), "
      "(SELECT GROUP_CONCAT(Status ORDER BY Id) FROM *database*.[gl_journals_import_detail]))";
  for (const Sweep& sw : sweeps) {
    SCOPED_TRACE(sw.name);
    auto seed = [&] {
      Clear();
      sw.stage();
    };
    seed();
    const auto calls = zzz::test::CountDbCalls([&] { Run(); });
    // The clean run must reach the finished state first; otherwise the counted calls would not
    // cover the export.
    ASSERT_EQ(Value(state), sw.done);
    ASSERT_EQ(Outcome(sw.request), "70 OK");
    int recorded = 0;
    zzz::test::SweepDbFaults(
        calls, seed, [&] { Run(); },
        [&] {
          const std::string now = Value(state), outcome = Outcome(sw.request);
          if (now == sw.done) {
            // A written ledger with the request still open or failed is not accepted: the lines
            // and the closing of the request have to stand or fall together.
            EXPECT_EQ(outcome, "70 OK");
          } else {
            EXPECT_EQ(now, sw.untouched);
            // Queued: untouched, or waiting for batches that did not read.
            if (outcome != "10 " && outcome != "10 En espera: Error: al abrir la tabla gl_batches.") {
              // The error is searched for anywhere after the 9, because the one-pass export puts a
              // bar before it and the set statements need not.
              EXPECT_EQ(outcome.rfind("9 ", 0), 0u) << outcome;
              EXPECT_NE(outcome.find("Error: "), std::string::npos) << outcome;
              ++recorded;
            }
          }
        });
    EXPECT_GT(recorded, 0);
  }
}

// The one-pass journals posted by the journal checks and reported by the
// tax authority's journals file of the period, which its schema accepts.
TEST_F(HalvorinJournalsTest, ExportedJournalsArePostedAndMakeAValidJournalsFile) {
  // Needs the tax authority's schema files and the xmllint program on the machine.
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  // Clear does not empty these tables, so rows of earlier tests could otherwise end up in the
  // checks or in the attachment read below.
  for (const char* table : {"legal_entities", "gl_accounts", "gl_balances", "attachments"})
    Exec(std::string("DELETE FROM *database*.[") + table + "]");
  Exec("DELETE FROM *globaldatabase*.[entities] WHERE [Id]='E1'");
  Exec("INSERT INTO *globaldatabase*.[entities] ([Id]) VALUES ('E1')");
  Insert("legal_entities", {{"Id", "'C1'"}, {"Tax_Id", "'EKU9003173C9'"}, {"Config_File", "''"}});
  // The five accounts are those of C1's March lines, the only ones exported here.
  for (const char* account : {"1000", "2000", "3000", "4000", "5000"})
    Insert("gl_accounts", {{"Id", SQLLiteral(account)},
                           {"Company", "'C1'"},
                           {"Account", SQLLiteral(account)},
                           {"Description", SQLLiteral(std::string("Cuenta ") + account)}});
  StageTheClientsJournals();
  Queue("G1", "QMR_GLZlk", "2015", "03");
  Run();
  ASSERT_EQ(Outcome("G1"), "70 OK");

  // The export leaves both masters at 10. Two passes of the checks must bring them to 70, the
  // status at which a journal takes no more lines.
  process::journals::TprocessGLEntryJournals checks;
  checks.SetKVXUserSession(&session_);
  checks.Execute_Bulk();
  checks.Execute_Bulk();
  EXPECT_EQ(Rows("SELECT Number, Status FROM *database*.[gl_journals_master] ORDER BY Number"),
            (std::vector<std::string>{"123|70", "124|70"}));

  // This replaces the whole parameters text, the [HALVORIN] section included. The add-on has
  // finished its work by now.
  session_.ParametersDatabaseSet("[Currencies]\nMXN=mxn,pesos\nUSD=usd,dlls\n");
  // Queue does not fit here: it writes 'Halvorin' first and the year second, while this request
  // has the year in Parameters_0 and the month in Parameters_1.
  Exec(
      "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
      "[Parameters_2],[Parameters_3],[Request_DateTime]) VALUES ('P1','SATPoliza1','C1',10,'2015','03','AF',"
      "'ABC6912345/01','2015-04-02 10:00:00')");
  process::econta::TprocessSATeConta1_3 econta;
  econta.SetKVXUserSession(&session_);
  ASSERT_EQ(econta.CreateXMLPolizas("P1"), "OK");
  dac::TUniQuery q;
  // The file is stored as an attachment linked to the request's id, P1, and its content is a zip
  // archive.
  ASSERT_EQ(session_.OpenDataset(&q, "SELECT [File] FROM *database*.[attachments] WHERE [Link_Id]='P1'", "", "", ""),
            "OK");
  ASSERT_FALSE(q.IsEmpty());
  auto zip = platform::ZipArchive::OpenMemory(q.Fields(0).AsBytes());
  ASSERT_EQ(zip->EntryCount(), 1u);
  std::string xml;
  // The callback appends, so an entry handed over in several pieces still comes out whole.
  zip->ReadEntry(0, 65536, [&](const char* data, size_t size) { xml.append(data, size); });
  // The three bytes of the UTF-8 byte order mark are cut off, and the line ends after them, before
  // the text is written out again.
  const std::string bom = "\xEF\xBB\xBF";
  if (xml.starts_with(bom)) xml = xml.substr(bom.size());
  while (!xml.empty() && (xml.back() == '\n' || xml.back() == '\r')) xml.pop_back();
  const std::string path = dir_ + "polizas.xml";
  zzz::test::WriteFile(path, xml);
  const std::string xsd = zzz::test::SatDir() + "/esquemas/ContabilidadE/1_3/PolizasPeriodo/PolizasPeriodo_1_3.xsd";
  // --nonet keeps xmllint from fetching anything over the network and --noout keeps the document
  // out of its output, which leaves the errors. Status 0 means the file was read and fits the
  // schema.
  const auto lint = zzz::test::RunCommand({"xmllint", "--nonet", "--noout", "--schema", xsd, path}, "", true);
  EXPECT_EQ(lint.status, 0) << lint.out << xml;
  // A file can fit the schema and still lack a journal or document, so these texts check the
  // content: both numbers without leading zeros, the foreign and the printed invoice, and the
  // second CFDI of S01.
  for (const char* part : {"NumUnIdenPol=\"123\"", "NumUnIdenPol=\"124\"", "NumFactExt=\"INV-9\"",
                           "CFD_CBB_NumFol=\"45\"", "UUID_CFDI=\"11111111-2222-3333-4444-555555555552\""})
    EXPECT_NE(xml.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace kvx::addons
