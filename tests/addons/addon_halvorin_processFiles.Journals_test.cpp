// The Halvorin add-on's staged journals into the ledger through the driver's
// real run on the test databases: the one-pass export, the master pass with
// the record-by-record and the set-based line passes, the placeholder
// descriptions; journals found by company, period and number, lines
// numbered after a journal's own, a failure undoing its journal alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "addons/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

using TColumns = std::map<std::string, std::string>;  // column -> literal

// Fixture the tests share. A test stages lines with Stage, queues a request with Queue, calls Run,
// then reads the tables back as "|"-joined text and compares it with literals. Everything passes
// through the one session_, so the helpers and the add-on see the same databases.
class HalvorinJournalsTest : public zzz::test::DatabaseSuite {
 protected:
  // The base SetUp may skip or fail the test, and the early return then leaves the session and
  // tables alone. Clear has to follow UseTestDatabases, because its deletes run through session_.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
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
    // Comes first, so that a fault a test left armed cannot hit the cleanup below or the next
    // test.
    platform::DisarmAllFaults();
    session_.ParametersDatabaseSet("");
    std::filesystem::remove_all(dir_);
  }

  // Also called by the fault sweep's seed between runs, so it has to empty each table a run could
  // leave rows in.
  void Clear() {
    for (const char* table : {"process", "gl_journals_import_detail", "gl_journals_import_detail_documents",
                              "gl_journals_master", "gl_journals_detail", "gl_journals_detail_documents",
                              "gl_journals_detail_payments", "gl_batches"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }
  // Stays void because gtest's ASSERT macros need it. A failure returns from Exec only: the helper
  // that called it carries on, with the test already marked failed.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Each row's columns joined by "|" (Null as "<null>").
  std::vector<std::string> Rows(const std::string& sql) {
    // EXPECT rather than ASSERT, as a fatal assertion cannot stand in a function that returns a
    // value.
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i)
        row += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
      out.push_back(row);
    }
    return out;
  }
  // The first row only, with its columns joined as Rows does. "<no row>" keeps a missing row apart
  // from an empty or Null value.
  std::string Value(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() ? "<no row>" : rows[0];
  }
  // Values go into the statement as they are, so text must arrive already quoted, by SQLLiteral or
  // by hand. Names and values come from one walk of the map and so stay paired: {Debe: 5, Id:
  // 'S1'} gives ([Debe],[Id]) VALUES (5,'S1').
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
    // Debit and credit are put in unquoted, as numbers. The journal date is the 5th of the given
    // month, so year 2015 and month 03 give '2015-03-05'.
    TColumns c = {{"Id", SQLLiteral(id)},         {"Company", SQLLiteral(company)}, {"Status", "0"},
                  {"NumUnidenPol", SQLLiteral(number)}, {"Tipo_poliza", SQLLiteral(type)},
                  {"Anio", SQLLiteral(year)},     {"Mes", SQLLiteral(month)},       {"NumCta", SQLLiteral(account)},
                  {"Debe", debit},                {"Haber", credit},
                  {"Fecha_Poliza", SQLLiteral(year + "-" + month + "-05")},
                  {"Concepto_Poliza", SQLLiteral("Poliza " + number)},
                  {"Concepto_transaccion", SQLLiteral("Linea " + id)}};
    // Assignment lets `more` win over a default: a Concepto_Poliza of '...' replaces "Poliza J1".
    // Inserting into the map would keep the default instead.
    for (const auto& [k, v] : more) c[k] = v;
    Insert("gl_journals_import_detail", c);
  }
  // The request starts at status 10. `seconds` spaces the request times, giving several requests a
  // definite order. Year and month are quoted but not checked here, so a test can queue a year
  // that is no number.
  void Queue(const std::string& id, const std::string& type, const std::string& year, const std::string& month,
             const std::string& company = "C1", int seconds = 0) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) + ",10,'Halvorin'," + SQLLiteral(year) +
         "," + SQLLiteral(month) + ",DATE_ADD('2024-01-01', INTERVAL " + std::to_string(seconds) + " SECOND))");
  }
  // Status, a space, then the info text. COALESCE is needed because CONCAT with a Null gives Null;
  // a request without info therefore reads "10 ", with the space at the end.
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT(Status, ' ', COALESCE(Last_Status_Info, '')) FROM *database*.[process] WHERE Id=" +
                 SQLLiteral(id));
  }
  // One pass of the add-on. A standard exception becomes text, so a run broken by an injected
  // fault still returns and the test can go on to check the tables.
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
    // The debit of 1160 is matched by 1000 on S02 and 160 on S03, so journal 123 balances only if
    // S03's 00123 is taken as the same number. The blanks around 17.25 and the negative amount are
    // part of the input under test.
    Stage("S01", "C1", "123", "D", "2015", "03", "1000", "1160", "0",
          {{"xx_customer", "'CUS1'"}, {"xx_vendor", "'VEN1'"}, {"UUID_CFDI", "'U-1'"}, {"MontoTotal_CFDI", "1160"},
           {"RFC_CFDI", "'AAA010101AAA'"}, {"xx_amountLCurr2", "-150.5"}, {"xx_Curr", "'USD'"},
           {"xx_ExchangeGL", "' 17.25 '"}, {"xx_TransactionCode", "'TC1'"}, {"Num_Chq", "'501'"},
           {"BanEmisNal_Chq", "'002'"}, {"CtaOri_Chq", "'1234567890'"}, {"Fecha_Chq", "'2015-03-05'"},
           {"Benef_Chq", "'Proveedor SA'"}, {"RFC_Chq", "'AAA010101AAA'"}, {"Monto_Chq", "1160"},
           {"Moneda_Chq", "'MXN'"}, {"TipCamb_Chq", "1"}, {"BancoOriNal_Transfer", "'012'"},
           {"CtaOri_Transfer", "'111'"}, {"CtaDest_Transfer", "'222'"}, {"BancoDestNal_Transfer", "'014'"},
           {"Fecha_Transfer", "'2015-03-06'"}, {"Benef_Transfer", "'Ana'"}, {"RFC_Transfer", "'AAA010101AAA'"},
           {"Monto_Transfer", "30"}, {"Moneda_Transfer", "'USD'"}, {"TipCamb_Transfer", "17.5"}});
    Stage("S02", "C1", "123", "D", "2015", "03", "2000", "0", "1000",
          {{"xx_vendor", "'VEN2'"}, {"NumFactExt", "'INV-9'"}, {"TaxId_Ext", "'TX99'"}, {"MontoTotal_Ext", "50"},
           {"Moneda_Ext", "'USD'"}, {"TipCamb_Ext", "17.25"}, {"CFD_CBB_NumFol", "'45'"}, {"CFD_CBB_Serie", "'A'"},
           {"CFD_CBB_MontoTotal", "10"}, {"CFD_CBB_RFC", "'AAA010101AAA'"}, {"CFD_CBB_Moneda", "'MXN'"},
           {"CFD_CBB_TipCamb", "1"}});
    // A folio of '0' here stands against the real folio '45' on S02.
    Stage("S03", "C1", "00123", "D", "2015", "03", "3000", "0", "160",
          {{"CFD_CBB_NumFol", "'0'"}, {"MetPagoPol_Otro", "'03'"}, {"Fecha_Otro", "'2015-03-07'"},
           {"Benef_Otro", "'Luis'"}, {"RFC_Otro", "'AAA010101AAA'"}, {"Monto_Otro", "160"},
           {"Moneda_Otro", "'MXN'"}, {"TipCamb_Otro", "1"}});
    Stage("S04", "C1", "124", "I", "2015", "03", "4000", "500", "0");
    Stage("S05", "C1", "124", "I", "2015", "03", "5000", "0", "500");
    // The same number in another period and in another company.
    Stage("S06", "C1", "123", "D", "2015", "04", "6000", "7", "0");
    // Each of these small journals balances by itself, at 7 and at 9, so lines mixed between
    // periods or companies would show in the amounts.
    Stage("S07", "C1", "123", "D", "2015", "04", "7000", "0", "7");
    Stage("S08", "C2", "123", "D", "2015", "03", "8000", "9", "0");
    Stage("S09", "C2", "123", "D", "2015", "03", "9000", "0", "9");
    // U-1 repeats the UUID that S01 carries in its own columns, with another amount (1160.5
    // against 1160) and another RFC, while U-2 is new. The rate has six decimals, so rounding
    // would be visible.
    for (const auto& [id, uuid] : {std::pair{"G1", "U-1"}, std::pair{"G2", "U-2"}})
      Insert("gl_journals_import_detail_documents",
             {{"Id", SQLLiteral(id)}, {"Company", "'C1'"}, {"Id_import_detail", "'S01'"},
              {"UUID_CFDI", SQLLiteral(uuid)}, {"MontoTotal_CFDI", "1160.5"}, {"RFC_CFDI", "'BBB010101BBB'"},
              {"Moneda_CFDI", "'USD'"}, {"TipCamb_CFDI", "19.876543"}});
  }

  // The ledger as the routes leave it, each line by its account.
  std::vector<std::string> Masters() {
    // CONCAT_WS leaves out Null arguments, so a Null column shortens the row instead of showing as
    // a mark. The fixed order lets the result be compared with a plain list.
    return Rows("SELECT CONCAT_WS('|', Company, Type_Doc, Number, Year, Month, Status, Id_Batch, Ledger, Description, "
                "DATE(Date)) FROM *database*.[gl_journals_master] ORDER BY Company, Year, Month, Number");
  }
  std::vector<std::string> Lines() {
    // The inner join means a line whose journal master is missing does not appear here at all.
    return Rows("SELECT CONCAT_WS('|', m.Number, d.Line, d.Account, d.Debit, d.Credit, COALESCE(d.Contact,'-'), "
                "d.Source_Amount_USD, d.Source_Currency_Id, d.Source_Currency_Exchange_USD_To_Local, "
                "d.Detail_User_Field1, d.SAT_Cfdi_UUID, d.Status, d.Company, d.Month, d.Year) "
                "FROM *database*.[gl_journals_detail] d JOIN *database*.[gl_journals_master] m ON m.Id=d.Id_Journal "
                "ORDER BY m.Company, m.Year, m.Month, m.Number, d.Line");
  }
  std::vector<std::string> Documents() {
    // Each column that may be Null becomes '-', since CONCAT_WS would otherwise drop it and shift
    // the later ones to the left.
    return Rows("SELECT CONCAT_WS('|', d.Account, COALESCE(x.SAT_Cfdi_UUID,'-'), COALESCE(x.SAT_Cfdi_Amount,'-'), "
                "COALESCE(x.SAT_Cfdi_Exchange,'-'), COALESCE(x.CFD_CBB_Serie,'-'), COALESCE(x.CFD_CBB_Number,'-'), "
                "COALESCE(x.Foreign_Invoice_Number,'-'), COALESCE(x.Foreign_Exchange,'-'), x.Company) "
                "FROM *database*.[gl_journals_detail_documents] x JOIN *database*.[gl_journals_detail] d "
                "ON d.Id=x.Id_Detail ORDER BY d.Account, x.SAT_Cfdi_UUID, x.Foreign_Invoice_Number");
  }
  std::vector<std::string> Payments() {
    return Rows("SELECT CONCAT_WS('|', d.Account, COALESCE(p.Check_Number,'-'), COALESCE(p.Check_Amount,'-'), "
                "COALESCE(DATE(p.Check_Date),'-'), COALESCE(p.Transfer_National_Bank_Issuer,'-'), "
                "COALESCE(p.Transfer_Amount,'-'), COALESCE(p.Other_Payment,'-'), COALESCE(p.Other_Amount,'-'), "
                "COALESCE(DATE(p.Other_Date),'-'), p.Company) FROM *database*.[gl_journals_detail_payments] p "
                "JOIN *database*.[gl_journals_detail] d ON d.Id=p.Id_Detail ORDER BY d.Account");
  }
  std::vector<std::string> StagedStatuses() {
    return Rows("SELECT CONCAT(Id, ' ', Status) FROM *database*.[gl_journals_import_detail] ORDER BY Id");
  }

  // Ends in "/", because SetUp builds the other paths by appending to it. TearDown removes the
  // whole tree.
  std::string dir_;
  // The declaration order matters: SetUp passes on the controller's address along with the
  // session, and gives the session's to the add-on. Members are destroyed in reverse, so each
  // outlives the one that was handed its address.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  Taddon_halvorin_processFiles addon_;
};

// ---- the description fix ------------------------------------------------------

TEST_F(HalvorinJournalsTest, PlaceholderDescriptionsTakeTheirJournalsOwn) {
  // One row per staged line, with its text before and after the runs. A final 10 marks a line
  // whose journal was looked at; the C2 lines stay Null because both requests are for C1.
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
  // The year is quoted text in the request, so it reaches the add-on whole and has to be refused
  // there, not run as a condition.
  Queue("F2", "QMR_FixDes", "2021 OR 1=1", "03", "C1", 1);
  Run();
  EXPECT_EQ(Outcome("F1"), "10 ") << "journals were looked at: the request stays for the next run";
  EXPECT_EQ(Outcome("F2"), "9 Error: el año '2021 OR 1=1' no es un número entero entre 1 y 9999");
  // The first run marked the journals it looked at, so this one finds none left and can close F1
  // with 70.
  Run();
  EXPECT_EQ(Outcome("F1"), "70 OK");
  for (const Line& l : lines)
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', Concepto_Poliza, Concepto_Transaccion, COALESCE(status_process, "
                    "'<null>')) FROM *database*.[gl_journals_import_detail] WHERE Id=" + SQLLiteral(l.id)),
              l.expected)
        << l.id;

  // A new placeholder line of a journal looked at brings it back.
  Stage("D11", "C1", "J1", "D", "2021", "03", "1000", "0", "0", {{"Concepto_Poliza", "'...'"}});
  // J1's older lines already carry 10 and only D11 is unmarked. Two runs are needed again: one to
  // fix the line, one to find nothing more and close the request.
  Queue("F3", "QMR_FixDes", "2021", "03", "C1", 2);
  Run();
  Run();
  EXPECT_EQ(Outcome("F3"), "70 OK");
  EXPECT_EQ(Value("SELECT Concepto_Poliza FROM *database*.[gl_journals_import_detail] WHERE Id='D11'"), "Pago renta");
}

// 1001 journals of one line each, one more than a run takes. None has another description to copy,
// so they are only marked.
TEST_F(HalvorinJournalsTest, ADescriptionFixTakesAThousandJournalsPerRun) {
  std::string values;
  for (int j = 1; j <= 1001; ++j)
    values += std::string(values.empty() ? "" : ",") + "('X" + std::to_string(j) + "','C1',0,'" +
              std::to_string(100000 + j) + "','2021','03','...')";
  // A single statement with 1001 rows, which spares as many round trips.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumUnidenPol],[Anio],[Mes],"
       "[Concepto_Poliza]) VALUES " + values);
  Queue("F1", "QMR_FixDes", "2021", "03");
  // With one line per journal, this count of marked lines is also the count of journals looked at.
  const char* looked = "SELECT COUNT(*) FROM *database*.[gl_journals_import_detail] WHERE status_process=10";
  const struct {
    const char* outcome;
    const char* looked;
  } runs[] = {{"10 ", "1000"}, {"10 ", "1001"}, {"70 OK", "1001"}};
  // Run one marks 1000. Run two marks the last one, and because it still found work the request
  // stays at 10. Run three finds none and ends with 70.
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
  // Rebuilds the same starting state every time, since a run changes both the lines and the
  // request.
  auto seed = [&] {
    Clear();
    Stage("D01", "C1", "J1", "D", "2021", "03", "1000", "0", "0", {{"Concepto_Poliza", "'...'"}});
    Stage("D02", "C1", "J1", "D", "2021", "03", "1000", "0", "0", {{"Concepto_Poliza", "'Renta'"}});
    Queue("F1", "QMR_FixDes", "2021", "03");
  };
  seed();
  // A run without faults, to learn which database calls there are to fail. It needs the seed just
  // before it, or there would be no journal to fix.
  const auto calls = zzz::test::CountDbCalls([&] { Run(); });
  // Makes sure the counted run really did the fix; otherwise the sweep would go over calls that
  // never touch a journal.
  ASSERT_EQ(Value("SELECT Concepto_Transaccion FROM *database*.[gl_journals_import_detail] WHERE Id='D01'"), "Renta");
  int recorded = 0;
  zzz::test::SweepDbFaults(calls, seed, [&] { Run(); }, [&] {
    // Both lines in one string, ordered by Id so D01 comes first. GROUP_CONCAT skips Nulls, hence
    // the '-' for an unmarked line.
    const std::string state = Value(
        "SELECT CONCAT_WS('|', GROUP_CONCAT(Concepto_Poliza ORDER BY Id), GROUP_CONCAT(Concepto_Transaccion ORDER BY "
        "Id), GROUP_CONCAT(COALESCE(status_process, '-') ORDER BY Id)) FROM *database*.[gl_journals_import_detail]");
    const std::string outcome = Outcome("F1");
    // Nothing was changed. The request may then still be waiting at "10 ", or hold the error;
    // rfind with position 0 tests that the text starts with the prefix.
    if (state == "...,Renta|Linea D01,Linea D02|-,-") {
      if (outcome != "10 ") {
        EXPECT_EQ(outcome.rfind("9 Error: ", 0), 0u) << outcome;
        ++recorded;
      }
    } else {
      // Any other state must be the complete fix. D01 described but not marked, for example, would
      // read "-,-" at the end and fail here.
      EXPECT_EQ(state, "Renta,Renta|Renta,Linea D02|10,10");
      EXPECT_EQ(outcome, "10 ");
    }
  });
  // Without this the sweep could pass with every failed fix leaving its request at "10 " and no
  // reason recorded.
  EXPECT_GT(recorded, 0);
}

}  // namespace
}  // namespace kvx::addons
