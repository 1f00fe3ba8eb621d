// The multi-currency process on the test MariaDB: a month's exchange
// differences worked by hand, the account revaluation, the four queues with
// their journals through the journal engine, and a failure at every
// statement of a journal row.
#include "process/multicurrency/processMultiCurrencies.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/TestSession.h"

namespace {

namespace mc = kvx::process::multicurrency;
using kvx::SQLLiteral;

// Fixed at 2 April 2024, 09:00, the time expected in the Request_DateTime of the commands that a
// rate correction queues.
struct HandClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 4, 2, 9, 0, 0); }
};

// The base of the tests here: three companies with their own currencies and a table of rates,
// helpers that write one kind of record each, and one process object. Tests call a method directly
// with an id, or queue rows and let Execute_Bulk find them, then read the result back as short
// strings.
class MultiCurrencyTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base ends only the base's own SetUp, so it is asked for here
    // before a database that may not be there is used.
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // Emptied first because many checks count or list whole tables, and because the queues take
    // whatever row waits in them, also one left by another test.
    for (const char* table :
         {"process", "legal_entities", "currencies", "currencies_exchanges", "purchases_sales_master",
          "treasury_master", "treasury_detail", "documents_exchanges_rates_master", "documents_exchanges_rates_detail",
          "gl_revaluation_master", "gl_revaluation_detail", "gl_accounts", "gl_balances", "gl_ledgers",
          "journals_config", "gr_next_numbers", "gl_batches", "gl_journals_master", "gl_journals_detail",
          "gl_open_periods"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    Exec(
        "INSERT INTO *database*.[legal_entities] ([Id],[Name],[GL_Reporting_Currency_Id]) VALUES "
        "('C01','Uno','CUSD'),('C02','Dos','DUSD'),('C03','Tres','TUSD')");
    // Each company has its own ids for the same codes, as in CUSD, DUSD and TUSD for USD, so a
    // rate recorded for one company says nothing about another.
    Exec(
        "INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES "
        "('CMXN','C01','MXN',1),('CUSD','C01','USD',0),('CEUR','C01','EUR',0),"
        "('DMXN','C02','MXN',1),('DUSD','C02','USD',0),('DEUR','C02','EUR',0),"
        "('TMXN','C03','MXN',1),('TUSD','C03','USD',0)");
    // The month ends 2024-02-29 at 16.80 and 2024-03-31 at 17.50 carry the March differences; the
    // other four are days on which invoices are paid.
    Rates("C01", "CUSD",
          {{"2024-02-20", "16.90"}, {"2024-02-29", "16.80"}, {"2024-03-10", "17.20"}, {"2024-03-15", "17.30"},
           {"2024-03-01", "17.10"}, {"2024-03-31", "17.50"}});
    Rates("C02", "DUSD", {{"2024-03-31", "17.50"}});
  }
  // A fault left armed by a test that stopped halfway would otherwise strike a statement of the
  // next test.
  void TearDown() override { platform::DisarmAllFaults(); }

  // The ASSERT leaves this helper alone: the caller is marked failed but runs on. It works on x,
  // so it does not touch the rows that Query left in q.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  void Rates(const std::string& company, const std::string& currency,
             const std::vector<std::pair<std::string, std::string>>& rates) {
    for (const auto& [day, rate] : rates) {
      Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES (" +
           SQLLiteral(session.NewId10()) + "," + SQLLiteral(company) + "," + SQLLiteral(currency) + "," +
           SQLLiteral(day) + "," + rate + ")");
    }
  }
  // An invoice of C01: id, type, number, date-time, currency, rate, total,
  // status, paid off, last paid.
  void Document(const std::string& id, const std::string& number, const std::string& when,
                const std::string& currency, const std::string& rate, const std::string& total,
                const std::string& paid_off = "0", const std::string& last_paid = "NULL",
                const std::string& type = "SI", const std::string& status = "70",
                const std::string& company = "C01") {
    // The total is in the document's currency and the rate is local money per unit, so 1000 at
    // 17.00 is worth 17,000. The word NULL for last_paid goes in bare and becomes a real NULL; a
    // date is quoted.
    Exec(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[DateTime],"
        "[Currency_Id],[Currency_Exchange],[Total_Amount],[Status],[Treasury_Paid_Off],[Treasury_paid_last_date]) "
        "VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(type) + "," + number + "," + SQLLiteral(when) +
        "," + SQLLiteral(currency) + "," + rate + "," + total + "," + status + "," + paid_off + "," +
        (last_paid == "NULL" ? last_paid : SQLLiteral(last_paid)) + ")");
  }
  // A payment of C01 applied to `document`.
  void Payment(const std::string& id, const std::string& document, const std::string& number,
               const std::string& when, const std::string& currency, const std::string& rate,
               const std::string& amount, const std::string& status = "70") {
    // A payment takes two rows: the master has date, currency, rate and status, the detail ties an
    // amount to one document. The amount is in the payment's currency, which need not be the
    // document's: T3 below pays a dollar invoice with 1,000 pesos.
    Exec(
        "INSERT INTO *database*.[treasury_master] ([Id],[Company],[Type_Code],[Number],[DateTime],[Currency_Id],"
        "[Currency_Exchange],[Status]) VALUES (" +
        SQLLiteral(id) + ",'C01','CO'," + number + "," + SQLLiteral(when) + "," + SQLLiteral(currency) + "," + rate +
        "," + status + ")");
    Exec("INSERT INTO *database*.[treasury_detail] ([Id],[Company],[Treasury_Id],[Purchases_Sales_Id],[Amount]) "
         "VALUES (" +
         SQLLiteral(session.NewId10()) + ",'C01'," + SQLLiteral(id) + "," + SQLLiteral(document) + "," + amount +
         ")");
  }
  void Request(const std::string& id, const std::string& type, const std::string& year, const std::string& month,
               const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2]) VALUES (" +
         SQLLiteral(id) + ",'GLExchRate'," + SQLLiteral(company) + ",10," + SQLLiteral(type) + "," +
         SQLLiteral(year) + "," + SQLLiteral(month) + ")");
  }
  // The answer refers to the one shared query: the next Query or Value closes it, so its rows have
  // to be read before either is called.
  dac::TUniQuery& Query(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q;
  }
  std::string Value(const std::string& sql) {
    auto& r = Query(sql);
    return r.IsEmpty() || r.Fields(0).IsNull() ? "<none>" : r.Fields(0).AsString();
  }
  // NULL becomes - to keep a value that was not computed apart from a computed 0, and the currency
  // text drops trailing zeros, so 17.5000 is 17.5.
  static std::string Money(dac::TDataSet& r, const char* f) {
    return r.FieldByName(f).IsNull() ? "-" : r.FieldByName(f).AsCurrency().ToString();
  }
  // The calculation's rows: "document type number | this-month L C | document-amount rate-on-payment-day |
  // current-revaluation revaluation | last-balance treasury-balance document-balance | local status".
  std::map<std::string, std::string> DetailRows(const std::string& master) {
    // Keyed and sorted by the text of the key, so the comparison does not depend on the order in
    // which the rows were written. The summary row RevD has no number and shows - in its place.
    std::map<std::string, std::string> out;
    auto& r = Query("SELECT * FROM *database*.[documents_exchanges_rates_detail] WHERE [Documents_Exchanges_Id]=" +
                    SQLLiteral(master));
    for (r.First(); !r.Eof(); r.Next()) {
      const std::string key = r.FieldByName("Document").AsString() + " " +
                              r.FieldByName("Source_Type_Code").AsString() + " " +
                              (r.FieldByName("Source_Number").IsNull() ? "-" : r.FieldByName("Source_Number").AsString());
      out[key] = (r.FieldByName("This_Month").IsNull() ? "-" : r.FieldByName("This_Month").AsString()) + " " +
                 Money(r, "Last_Currency_Exchange") + " " + Money(r, "Current_Currency_Exchange") + " | " +
                 Money(r, "Document_Amount") + " " + Money(r, "Document_Currency_Exchange") + " | " +
                 Money(r, "Current_Revaluation_amount") + " " + Money(r, "Revaluation_Amount") + " | " +
                 Money(r, "Last_Document_Balance") + " " + Money(r, "Current_Treasury_Balance") + " " +
                 Money(r, "Current_Document_Balance") + " | " + Money(r, "local_Amount") + " " +
                 r.FieldByName("Status").AsString();
    }
    return out;
  }
  std::string MasterOf(const std::string& process_id) {
    return Value("SELECT [Id] FROM *database*.[documents_exchanges_rates_master] WHERE [Process_Id]=" +
                 SQLLiteral(process_id));
  }

  HandClock clock;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  mc::TprocessMultiCurrencies process;
  dac::TUniQuery q, x;

 public:
  MultiCurrencyTest() { process.SetKVXUserSession(&session); }
};

// --- exchange differences ---------------------------------------------------


TEST_F(MultiCurrencyTest, AMonthOfOpenInvoicesWorkedByHand) {
  // Issued in the month at 17.00, 400 paid in it at 17.20; a payment after
  // the month end and payments at 10 and 75 are not taken.
  Document("D1", "1", "2024-03-05 10:00:00", "CUSD", "17.00", "1000");
  // Taken back at the document's own rate, 400 x (17.50 - 17.00) = 200, while its local worth uses
  // the payment's rate, 400 x 17.20 = 6,880.
  Payment("T1", "D1", "11", "2024-03-10 12:00:00", "CUSD", "17.20", "400");
  // Midnight of 1 April is the first moment past the month, so it tests that the upper bound is
  // left out.
  Payment("T4", "D1", "14", "2024-04-01 00:00:00", "CUSD", "17.60", "100");
  Payment("T5", "D1", "15", "2024-03-12 00:00:00", "CUSD", "17.20", "50", "10");
  Payment("T7", "D1", "17", "2024-03-12 00:00:00", "CUSD", "17.20", "60", "75");
  // Issued before the month, 200 paid before it at 16.90, 1,000 pesos
  // collected in it (another currency: no document amount, no difference,
  // its local amount counts).
  Document("D2", "2", "2024-01-15 09:00:00", "CUSD", "16.50", "500");
  // Counts against the difference from the previous month end, 200 x (17.50 - 16.80) = 140, not
  // from its own 16.90, because it was paid before the month began.
  Payment("T2", "D2", "12", "2024-02-20 16:00:00", "CUSD", "16.90", "200");
  // The 17.30 in its expected row is the dollar rate of the payment day; the 1,000 pesos join T2's
  // 3,380 to make the treasury balance of 4,380.
  Payment("T3", "D2", "13", "2024-03-15 08:00:00", "CMXN", "1", "1000");
  // Dated on the month's last day in the afternoon: it is of the month.
  Document("D3", "3", "2024-03-31 15:00:00", "CUSD", "17.40", "100");
  // Issued and paid off in the month: not taken.
  Document("D4", "4", "2024-03-02 10:00:00", "CUSD", "17.00", "80", "1", "2024-03-20");
  // Issued before the month and last paid during the previous month's last
  // day: already settled, not taken.
  Document("D5", "5", "2024-02-10 10:00:00", "CUSD", "16.70", "90", "1", "2024-02-29 18:00:00");
  // Issued before the month and paid off in it: taken, its payment revalued
  // from the payment's own rate.
  Document("D6", "6", "2024-02-10 10:00:00", "CUSD", "16.70", "300", "1", "2024-03-01 11:00:00");
  // Paid within March on an older invoice, so its part runs from 17.10: 300 x (17.50 - 17.10) =
  // 120 against the invoice's 210, leaving 90.
  Payment("T6", "D6", "16", "2024-03-01 11:00:00", "CUSD", "17.10", "300");
  // Not of the request: cancelled, local currency, a purchase, another
  // company.
  Document("D7", "7", "2024-03-05 10:00:00", "CUSD", "17.00", "10", "0", "NULL", "SI", "75");
  Document("D8", "8", "2024-03-05 10:00:00", "CMXN", "1", "10");
  Document("D9", "9", "2024-03-05 10:00:00", "CUSD", "17.00", "10", "0", "NULL", "PI");
  Document("DA", "10", "2024-03-05 10:00:00", "DUSD", "17.00", "10", "0", "NULL", "SI", "70", "C02");

  // The type in lower case is accepted here, while UpdateCurrencyExchangePS refuses it.
  Request("P1", "si", "2024", "3");
  ASSERT_EQ(process.Calculate_Exchange_rate_loss("P1"), "OK");
  const std::string master = MasterOf("P1");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[documents_exchanges_rates_master] WHERE [Id]=" +
                  SQLLiteral(master)),
            "0");
  // The RevD row sums up its document: the payments' part, the invoice's part plus it, then issued
  // worth, paid worth and what is left. For SI1 that is -200, 500 - 200 = 300, and 17,000 - 6,880
  // = 10,120.
  const std::map<std::string, std::string> expected = {
      // 1000 x (17.50 - 17.00); 400 paid at the document's own rate 17.00.
      {"SI1 SI 1", "1 17 17.5 | 1000 17 | 500 - | - - - | 17000 0"},
      {"SI1 CO 11", "1 17 17.5 | 400 17.2 | - -200 | - - - | 6880 0"},
      {"SI1 RevD -", "- - - | - - | -200 300 | 17000 6880 10120 | - 0"},
      // 500 x (17.50 - 16.80); 200 paid before the month takes back its part.
      {"SI2 SI 2", "0 16.8 17.5 | 500 16.5 | 350 - | - - - | 8250 0"},
      {"SI2 CO 12", "0 16.8 17.5 | 200 16.9 | - -140 | - - - | 3380 0"},
      {"SI2 CO 13", "1 1 17.5 | - 17.3 | - 0 | - - - | 1000 0"},
      {"SI2 RevD -", "- - - | - - | -140 210 | 8250 4380 3870 | - 0"},
      {"SI3 SI 3", "1 17.4 17.5 | 100 17.4 | 10 - | - - - | 1740 0"},
      {"SI3 RevD -", "- - - | - - | 0 10 | 1740 0 1740 | - 0"},
      // 300 x (17.50 - 16.80), paid in the month at 17.10.
      {"SI6 SI 6", "0 16.8 17.5 | 300 16.7 | 210 - | - - - | 5010 0"},
      {"SI6 CO 16", "1 17.1 17.5 | 300 17.1 | - -120 | - - - | 5130 0"},
      {"SI6 RevD -", "- - - | - - | -120 90 | 5010 5130 -120 | - 0"},
  };
  // The maps are compared whole, so a row from an invoice or payment that should have been passed
  // over fails the test as much as a wrong figure.
  EXPECT_EQ(DetailRows(master), expected);
}

TEST_F(MultiCurrencyTest, AMonthWithoutItsMonthEndRateIsWrittenAt75AndNamed) {
  Document("D1", "1", "2024-03-05 10:00:00", "CUSD", "17.00", "1000");
  // The fixture has no April rate, so this payment day and the month end are both missing, and the
  // answer names both, the month end first.
  Payment("T1", "D1", "11", "2024-04-10 12:00:00", "CUSD", "17.20", "400");
  Request("P1", "SI", "2024", "04");
  const std::string answer = process.Calculate_Exchange_rate_loss("P1");
  // Still opens with OK: the calculation is written, and the missing rates show in its status 75
  // and in the 9 of its rows.
  EXPECT_EQ(answer, "OK: Falta registrar tipo de cambio: USD 2024/04/30, USD 2024/04/10");
  const std::string master = MasterOf("P1");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[documents_exchanges_rates_master] WHERE [Id]=" +
                  SQLLiteral(master)),
            "75");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT [Status]) FROM *database*.[documents_exchanges_rates_detail] WHERE "
                  "[Documents_Exchanges_Id]=" +
                  SQLLiteral(master)),
            "9");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[documents_exchanges_rates_detail] WHERE "
                  "[Documents_Exchanges_Id]=" +
                  SQLLiteral(master)),
            "3");
}

TEST_F(MultiCurrencyTest, RequestsThatWriteNothingOrAnEmptyCalculation) {
  Document("D1", "1", "2024-03-05 10:00:00", "CUSD", "17.00", "1000");
  // masters is the number of calculations left behind. The first three are refused and leave none;
  // month 13 fails when it is made into a date, and C09 has no local currency.
  struct Case {
    const char* id;
    const char* type;
    const char* year;
    const char* month;
    const char* company;
    const char* answer;
    const char* masters;
  } cases[] = {
      {"P1", "XX", "2024", "3", "C01", "Error: Falta indicar parámetro (PI/SI)", "0"},
      {"P2", "SI", "2024", "13", "C01", "Error: '01/13/2024' no es una fecha válida", "0"},
      {"P3", "SI", "2024", "3", "C09", "Error: Falta indicar cuál es la moneda local ", "0"},
      // Before the invoice: an empty calculation.
      {"P4", "SI", "2023", "1", "C01", "OK", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Request(c.id, c.type, c.year, c.month, c.company);
    EXPECT_EQ(process.Calculate_Exchange_rate_loss(c.id), c.answer);
    EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM *database*.[documents_exchanges_rates_master] WHERE "
                                "[Process_Id]='") +
                    c.id + "'"),
              c.masters);
  }
  EXPECT_EQ(process.Calculate_Exchange_rate_loss("NOPE"), "Error: No recs");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[documents_exchanges_rates_detail]"), "0");
}

// --- account revaluation ----------------------------------------------------

class RevaluationTest : public MultiCurrencyTest {
 protected:
  void SetUp() override {
    MultiCurrencyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A NULL in Revaluation counts like 0, as A2 is revalued, whereas A4 with 1 is expected to be
    // left out.
    Exec(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Currency],[Revaluation]) VALUES "
        "('A1','C01','1000',NULL,0),('A2','C01','1020','CUSD',NULL),('A3','C01','1030','CMXN',0),"
        "('A4','C01','9000','CUSD',1),"
        "('B1','C02','1000',NULL,0),('B2','C02','1050','DEUR',0),('B3','C02','1060','DUSD',0),"
        "('E1','C03','1000',NULL,0)");
    // A1: periods 00 to 03 count, 04 does not.
    Balance("C01", "L1", "A1", "CO",
            "[Debits00]=1000,[Debits01]=500,[Credits02]=200,[Debits03]=100,[Debits04]=9999,"
            "[Debits_Reporting00]=60,[Credits_Reporting03]=5");
    // A2 kept in dollars, on two ledgers; a business-unit row is not summed.
    Balance("C01", "L1", "A2", "CO", "[Debits00]=17000,[Debits_Source00]=1000,[Debits_Reporting00]=1000");
    Balance("C01", "L2", "A2", "CO", "[Debits01]=1750,[Debits_Source01]=100,[Debits_Reporting01]=100");
    Balance("C01", "L1", "A2", "BU", "[Debits01]=5000");
    // A4 gets a balance so that its absence from the result comes from its flag and not from
    // having nothing to revalue.
    Balance("C01", "L1", "A4", "CO", "[Debits01]=5000");
  }
  void Balance(const std::string& company, const std::string& ledger, const std::string& account,
               const std::string& type, const std::string& sets) {
    Exec("INSERT INTO *database*.[gl_balances] SET [Id]=" + SQLLiteral(session.NewId10()) +
         ",[Company]=" + SQLLiteral(company) + ",[Year]='2024',[Ledger]=" + SQLLiteral(ledger) +
         ",[Account]=" + SQLLiteral(account) + ",[Type]=" + SQLLiteral(type) + ",[Auxiliary]='#'," + sets);
  }
  void RevaluationRequest(const std::string& id, const std::string& company, const std::string& year,
                          const std::string& month, const std::string& status = "10") {
    Exec("INSERT INTO *database*.[gl_revaluation_master] ([Id],[Company],[Year],[Month],[Status]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + year + "," + month + "," + status + ")");
  }
  // "account a p L R S local reporting status" per detail row.
  std::vector<std::string> Rows(const std::string& master) {
    std::vector<std::string> out;
    auto& r = Query(
        "SELECT d.*, a.[Account] FROM *database*.[gl_revaluation_detail] d JOIN *database*.[gl_accounts] a ON "
        "a.[Id]=d.[Account_Id] WHERE d.[Revaluation_Master_Id]=" +
        SQLLiteral(master) + " ORDER BY a.[Account]");
    for (r.First(); !r.Eof(); r.Next()) {
      out.push_back(r.FieldByName("Account").AsString() + " " + Money(r, "Source_Currency_Exchange") + " " +
                    Money(r, "Reporting_Currency_Exchange") + " " + Money(r, "Balance_Account_Local") + " " +
                    Money(r, "Balance_Account_Reporting") + " " + Money(r, "Balance_Account_Source") + " " +
                    Money(r, "Revaluation_Local") + " " + Money(r, "Revaluation_Reporting") + " " +
                    (r.FieldByName("Status").IsNull() ? "-" : r.FieldByName("Status").AsString()));
    }
    return out;
  }
};

TEST_F(RevaluationTest, MarchSumsPeriodsZeroToThreeAndARerunReplacesTheRows) {
  RevaluationRequest("R1", "C01", "2024", "3");
  // For account 1000 the local balance is 1,000 + 500 - 200 + 100 = 1,400, period 04 left out, and
  // the reporting one 60 - 5 = 55, so 1,400 / 17.50 = 80 gives 25 to add.
  const std::vector<std::string> expected = {
      // No currency: a = 1; 1,400 pesos are 80 dollars, 55 kept.
      "1000 1 17.5 1400 55 0 0 25 -",
      // 1,100 dollars at 17.50 are 19,250 pesos, 18,750 kept.
      "1020 17.5 17.5 18750 1100 1100 500 0 -",
      // The local currency: a = 1.
      "1030 1 17.5 0 0 0 0 0 -",
  };
  ASSERT_EQ(process.Revaluation_Account("R1"), "OK");
  EXPECT_EQ(Rows("R1"), expected);
  // If the second call added its rows instead of replacing the first three, the count below would
  // be 6.
  ASSERT_EQ(process.Revaluation_Account("R1"), "OK");
  EXPECT_EQ(Rows("R1"), expected);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_revaluation_detail]"), "3");
}

TEST_F(RevaluationTest, MissingRatesAreNamed) {
  // The euro account has no month-end rate: its row at 9, no balances.
  RevaluationRequest("R2", "C02", "2024", "3");
  EXPECT_EQ(process.Revaluation_Account("R2"),
            "Error: Falta registrar tipo de cambio para las monedas de las cuenta(s): 1050");
  // One missing rate stops the balances of the whole company: 1000 and 1060 have their rates but
  // NULL amounts, and 1050 alone is marked 9.
  EXPECT_EQ(Rows("R2"), (std::vector<std::string>{"1000 1 17.5 - - - - - -", "1050 0 17.5 - - - - - 9",
                                                  "1060 17.5 17.5 - - - - - -"}));
  // No rate for the reporting currency: an answer, not a division by zero.
  RevaluationRequest("R3", "C03", "2024", "3");
  EXPECT_EQ(process.Revaluation_Account("R3"),
            "Error: Falta registrar tipo de cambio de la moneda de reporteo USD al 2024/03/31");
  // A company without a reporting currency is told so by name.
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]=NULL WHERE [Id]='C03'");
  EXPECT_EQ(process.Revaluation_Account("R3"),
            "Error: La empresa C03 no tiene moneda de reporteo (GL_Reporting_Currency_Id)");
  RevaluationRequest("R4", "C01", "2024", "13");
  EXPECT_EQ(process.Revaluation_Account("R4"), "Error: Año o Mes erróneo");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_revaluation_detail] WHERE [Revaluation_Master_Id]='R4'"),
            "0");
}

// --- the queues and their journals ------------------------------------------

std::string ScriptText(const std::string& query, const std::string& amount) {
  // One journal of two lines with the same amount, debit to 1000 and credit to 1030, so it
  // balances whatever the amount is. Both are accounts of C01 in the fixture. query and amount go
  // in unchanged, so amount can be an expression read from the query's row, as in
  // dataset(ds01,Revaluation_Amount).
  return "[Poliza1]\r\nAsiento.Query1=" + query +
         "\r\nAsiento.1.Master.Description=Revaluación dataset(ds01,Id)\r\n"
         "Asiento.1.Master.Date=2024-03-31\r\n"
         "Asiento.1.Master.Type_Doc=RD\r\n"
         "Asiento.1.Master.Reference=dataset(ds01,Id)\r\n"
         "Asiento.2.Detail.Account=1000\r\n"
         "Asiento.2.Detail.Amount=" +
         amount +
         "\r\nAsiento.2.Detail.Type=DEBIT\r\n"
         "Asiento.3.Detail.Account=1030\r\n"
         "Asiento.3.Detail.Amount=" +
         amount + "\r\nAsiento.3.Detail.Type=CREDIT\r\n";
}

class QueuesTest : public RevaluationTest {
 protected:
  void Script(const std::string& code, const std::string& text) {
    Exec("INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES (" +
         SQLLiteral(session.NewId10()) + "," + SQLLiteral(code) + ",'C01'," + SQLLiteral(text) + ")");
  }
  // Reads the summary rows alone, so a calculation posts its net difference once and not also the
  // invoice and payment rows it was summed from. The id of the calculation being posted takes the
  // place of *currentid*.
  void DocumentsScript() {
    Script("RevaluationDocuments",
           ScriptText("SELECT 'RevD' AS Type_code, CAST('2024-03-31' AS DATETIME) AS DocDateTime, d.* FROM "
                      "*database*.[documents_exchanges_rates_detail] d WHERE "
                      "[Documents_Exchanges_Id]='*currentid*' AND [Source_Type_Code]='RevD'",
                      "dataset(ds01,Revaluation_Amount)"));
  }
  // An unset Last_Status must not turn the whole answer into NULL, so a row that was left alone
  // reads as its status and a blank, such as "0 ".
  std::string Status(const std::string& table, const std::string& id) {
    return Value("SELECT CONCAT([Status],' ',COALESCE([Last_Status],'')) FROM *database*.[" + table +
                 "] WHERE [Id]=" + SQLLiteral(id));
  }
  // Headers, lines and total debit in one string, so one comparison catches a half-written journal
  // as well as a wrong amount. COALESCE covers the SUM of no rows, which is NULL.
  std::string Journals() {
    return Value(
        "SELECT CONCAT((SELECT COUNT(*) FROM *database*.[gl_journals_master]),'/',"
        "(SELECT COUNT(*) FROM *database*.[gl_journals_detail]),'/',"
        "(SELECT COALESCE(SUM([Debit]),0) FROM *database*.[gl_journals_detail]))");
  }
};

TEST_F(QueuesTest, EmptyQueuesAnswerOK) {
  EXPECT_EQ(process.Execute_Bulk(), "OK");
  EXPECT_EQ(Journals(), "0/0/0.0000");
}

TEST_F(QueuesTest, TheFourQueuesInOrder) {
  // The one invoice P2 has to calculate; P1 fails on its type and must not keep P2 from being
  // served.
  Document("D3", "3", "2024-03-31 15:00:00", "CUSD", "17.40", "100");
  Request("P1", "XX", "2024", "3");
  Request("P2", "SI", "2024", "3");
  // Released calculations take their journal; those at 0 or 75 are left.
  Exec("INSERT INTO *database*.[documents_exchanges_rates_master] ([Id],[Company],[Status]) VALUES "
       "('M10','C01',10),('M0','C01',0),('M75','C01',75)");
  // Of these three, X1's 300 alone may reach a journal: X2 is not a summary row and X3 belongs to
  // a calculation at 0.
  Exec(
      "INSERT INTO *database*.[documents_exchanges_rates_detail] ([Id],[Company],[Documents_Exchanges_Id],"
      "[Source_Type_Code],[Revaluation_Amount]) VALUES ('X1','C01','M10','RevD',300),('X2','C01','M10','SI',500),"
      "('X3','C01','M0','RevD',7)");
  DocumentsScript();
  // A revaluation that passes 12 and fails at its journal (no script); one
  // without its reporting rate; a month that is none.
  RevaluationRequest("R1", "C01", "2024", "3");
  RevaluationRequest("R3", "C03", "2024", "3");
  RevaluationRequest("R4", "C01", "2024", "13");

  const std::string answer = process.Execute_Bulk();
  EXPECT_EQ(Value("SELECT CONCAT([Status],' ',[Last_Status_Info]) FROM *database*.[process] WHERE [Id]='P1'"),
            "9 Error: Falta indicar parámetro (PI/SI)");
  EXPECT_EQ(Value("SELECT CONCAT([Status],' ',[Last_Status_Info]) FROM *database*.[process] WHERE [Id]='P2'"),
            "70 OK");
  EXPECT_EQ(Value("SELECT [Delivery_DateTime] FROM *database*.[process] WHERE [Id]='P2'"), "<none>");
  // P2's calculation waits at 0 for the front end.
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[documents_exchanges_rates_master] WHERE [Process_Id]='P2'"), "0");
  EXPECT_EQ(Status("documents_exchanges_rates_master", "M10").substr(0, 5), "70 OK");
  EXPECT_EQ(Status("documents_exchanges_rates_master", "M0"), "0 ");
  EXPECT_EQ(Status("documents_exchanges_rates_master", "M75"), "75 ");
  // One journal: the summary row's 300 on both sides.
  EXPECT_EQ(Journals(), "1/2/300.0000");
  const std::string r1 = Status("gl_revaluation_master", "R1");
  EXPECT_TRUE(r1.starts_with("9 Error")) << r1;
  EXPECT_EQ(Rows("R1").size(), 3u);  // revalued before its journal failed
  EXPECT_EQ(Status("gl_revaluation_master", "R3"),
            "9 Error: Falta registrar tipo de cambio de la moneda de reporteo USD al 2024/03/31");
  EXPECT_EQ(Status("gl_revaluation_master", "R4"), "9 Error: Año o Mes erróneo");
  // Failures are joined by | in the order they happen. R1 comes last although R3 and R4 were
  // requested after it, because its revaluation passes and its journal is tried in a later queue,
  // once those two have been refused; substr(2) drops the "9 " that Status put in front.
  EXPECT_EQ(answer, "|Error: Falta indicar parámetro (PI/SI)|Error: Falta registrar tipo de cambio de la moneda de "
                    "reporteo USD al 2024/03/31|Error: Año o Mes erróneo|" +
                        r1.substr(2));
}

TEST_F(QueuesTest, AccountRevaluationJournal) {
  // Accounts 1000 and 1030 have a local difference of 0 and are filtered out, which leaves the 500
  // of account 1020 as one journal.
  Script("RevaluationAccounts",
         ScriptText("SELECT CAST('2024-03-31' AS DATETIME) AS DocDateTime, d.* FROM *database*.[gl_revaluation_detail] d "
                    "WHERE [Revaluation_Master_Id]='*currentid*' "
                    "AND [Revaluation_Local]<>0",
                    "dataset(ds01,Revaluation_Local)"));
  RevaluationRequest("R1", "C01", "2024", "3");
  // One run does both steps: it revalues R1 and then, in the next queue, finds it ready for its
  // journal.
  EXPECT_EQ(process.Execute_Bulk(), "OK");
  EXPECT_EQ(Status("gl_revaluation_master", "R1").substr(0, 5), "70 OK");
  EXPECT_EQ(Journals(), "1/2/500.0000");
  EXPECT_EQ(process.CreateAccountRevaluationGLJournal("NOPE"),
            "Error: No se encontró registro en la tabla gl_revaluation_master con id : NOPE");
}

TEST_F(QueuesTest, AFailureAtEveryStatementLeavesNeitherJournalNorStatus) {
  Exec("INSERT INTO *database*.[documents_exchanges_rates_master] ([Id],[Company],[Status]) VALUES "
       "('M10','C01',10)");
  Exec("INSERT INTO *database*.[documents_exchanges_rates_detail] ([Id],[Company],[Documents_Exchanges_Id],"
       "[Source_Type_Code],[Revaluation_Amount]) VALUES ('X1','C01','M10','RevD',300)");
  DocumentsScript();
  // How many statements and commits a clean run passes through, measured
  // on the second of two runs (the first also reads the tables' layouts),
  // each run's journal then taken away and its row put back.
  const auto undo = [&] {
    // The numbering and the batches go too, so that each round starts from the same state and
    // passes through the same statements as the measured run.
    for (const char* table : {"gl_journals_master", "gl_journals_detail", "gl_batches", "gr_next_numbers"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    Exec("UPDATE *database*.[documents_exchanges_rates_master] SET [Status]=10,[Last_Status]=NULL");
  };
  ASSERT_EQ(process.Execute_Bulk(), "OK");
  undo();
  platform::ResetFaultCounters();
  ASSERT_EQ(process.Execute_Bulk(), "OK");
  // The last two statements read queues 3 and 4, after the row's commit.
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute) - 2;
  const long commits = platform::FaultCallCount(platform::FaultPoint::DbCommit);
  ASSERT_EQ(Journals(), "1/2/300.0000");
  // One commit holds the journal and the status together; the rounds below rely on it to find
  // neither after a failure.
  ASSERT_EQ(commits, 1);
  undo();

  // Rounds 1 to statements fail that statement; the ones after fail the commit. With 20 statements
  // and 1 commit, round 21 would arm commit 21 - 20 = 1.
  for (long i = 1; i <= statements + commits; ++i) {
    SCOPED_TRACE("failure " + std::to_string(i));
    const bool commit = i > statements;
    platform::ArmFault(commit ? platform::FaultPoint::DbCommit : platform::FaultPoint::DbExecute,
                       commit ? i - statements : i);
    std::string outcome;
    // Some failures come back as an answer and others as an exception; both end in outcome, so the
    // same checks serve them.
    try {
      outcome = process.Execute_Bulk();
    } catch (const kvx::EKVXError& e) {
      outcome = std::string("raised: ") + e.what();
    }
    // Disarmed before the checks, which run statements of their own.
    platform::DisarmAllFaults();
    EXPECT_NE(outcome, "OK");
    EXPECT_EQ(Journals(), "0/0/0.0000");
    const std::string status = Status("documents_exchanges_rates_master", "M10");
    EXPECT_FALSE(status.starts_with("70")) << status;
    // A failure the engine answered (rather than raised) refuses the row
    // without a journal; put it back for the next round.
    undo();
  }
  ASSERT_EQ(process.Execute_Bulk(), "OK");
  EXPECT_EQ(Journals(), "1/2/300.0000");
  EXPECT_EQ(Status("documents_exchanges_rates_master", "M10").substr(0, 5), "70 OK");
  // The row is at 70 now, so a further run finds nothing and adds no second journal.
  ASSERT_EQ(process.Execute_Bulk(), "OK");
  EXPECT_EQ(Journals(), "1/2/300.0000");
}

// --- rate corrections and rate-table copies --------------------------------

class RateToolsTest : public MultiCurrencyTest {
 protected:
  // p1 to p3 fill Parameters_1 to Parameters_3 after the command in Parameters_0. Their meaning
  // depends on the command: type, year and month for a correction, first and last day for a copy.
  void Utils(const std::string& id, const std::string& company, const std::string& command, const std::string& p1,
             const std::string& p2, const std::string& p3 = "") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Parameters_3]) VALUES (" +
         SQLLiteral(id) + ",'Utils'," + SQLLiteral(company) + ",10," + SQLLiteral(command) + "," + SQLLiteral(p1) +
         "," + SQLLiteral(p2) + "," + SQLLiteral(p3) + ")");
  }
  void Journal(const std::string& id, const std::string& reference, const std::string& status) {
    Exec("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Type_Doc],[Reference],[Status],[Id_Batch]) "
         "VALUES (" +
         SQLLiteral(id) + ",'C01','SI'," + SQLLiteral(reference) + "," + status + ",'B1')");
  }
  // "company code date rate" of every rate, in order.
  std::string AllRates() {
    // Every rate of the two companies in one string, so a copy is checked for what it must not
    // touch as well as for what it writes.
    return Value(
        "SELECT GROUP_CONCAT(CONCAT(e.[Company],' ',c.[Code],' ',e.[Date],' ',e.[Exchange]) ORDER BY e.[Company],"
        "c.[Code],e.[Date] SEPARATOR ', ') FROM *database*.[currencies_exchanges] e JOIN *database*.[currencies] c "
        "ON c.[Id]=e.[Currency] WHERE e.[Company] IN ('C02','C03')");
  }
};

TEST_F(RateToolsTest, ADifferingRateCorrectsTheDocumentAndCancelsItsPostedJournals) {
  Document("D1", "1", "2024-03-10 16:00:00", "CUSD", "17.00", "1000");  // recorded: 17.20
  Document("D2", "2", "2024-03-15 09:00:00", "CUSD", "17.30", "100");   // the recorded rate
  Document("D3", "3", "2024-03-20 09:00:00", "CUSD", "17.00", "100");   // no recorded rate
  // Of SI1's journals the posted one (70) is to be cancelled; those at 10 and 11 stay, and so does
  // J4, posted but for an invoice whose rate was right.
  Journal("J1", "SI1", "70");
  Journal("J2", "SI1", "10");
  Journal("J3", "SI1", "11");
  Journal("J4", "SI2", "70");
  Utils("U1", "C01", "UpdateCurrencyExchange", "SI", "2024", "3");
  ASSERT_EQ(process.UpdateCurrencyExchangePS("U1"), "OK");
  // D1 moves to 17.20, keeps its former 17 in User_Field10 and goes to status 7. D3 has no rate on
  // its day and is left as it is, not treated as different.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],' ',[Status],' ',[Currency_Exchange],' ',"
                  "COALESCE([User_Field10],'-')) ORDER BY [Id]) FROM *database*.[purchases_sales_master]"),
            "D1 7 17.2000 17,D2 70 17.3000 -,D3 70 17.0000 -");
  // The cancelled journal also leaves batch B1 for the batch borrar, which the queued
  // DeleteJETransactions command names.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],' ',[Status],' ',[Id_Batch],' ',COALESCE([Description],'-')) "
                  "ORDER BY [Id]) FROM *database*.[gl_journals_master]"),
            "J1 75 borrar Cancelada por diferencia en tipo de cambio,J2 10 B1 -,J3 11 B1 -,J4 70 B1 -");
  // U1 is left out because it is of the same type. The correction leaves follow-up work to two
  // queued commands, one carrying the batch borrar and the other the year 2024.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Parameters_0],' ',[Parameters_1],' ',[Status],' ',[Company],' ',"
                  "[Request_DateTime]) ORDER BY [Parameters_0] DESC) FROM *database*.[process] WHERE "
                  "[Process_Type]='Utils' AND [Id]<>'U1'"),
            "DeleteJETransactions borrar 10 C01 2024-04-02 09:00:00,Clear-Balance 2024 10 C01 2024-04-02 09:00:00");

  struct Case {
    const char* type;
    const char* year;
    const char* month;
    const char* answer;
  } cases[] = {
      {"si", "2024", "3", "Error: Parámetors erróneos, indicar Tipo(SI/PI), Año y Mes"},
      {"SI", "2024", "", "Error: Parámetors erróneos, indicar Tipo, Año y Mes"},
      {"XX", "0", "3", "Error: Parámetors erróneos, indicar Tipo, Año y Mes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "V" + std::to_string(++n);
    Utils(id, "C01", "UpdateCurrencyExchange", c.type, c.year, c.month);
    EXPECT_EQ(process.UpdateCurrencyExchangePS(id), c.answer) << id;
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[process] WHERE [Process_Type]='Utils'"), "6");  // the requests and two commands
}

TEST_F(RateToolsTest, RatesAreCopiedToTheTargetsOfTheRange) {
  // The source and the targets live in the Config_File of C01, the company that sends the request,
  // and not in the request itself. The targets are a list of quoted ids, as in 'C03'.
  const auto configure = [&](const std::string& source, const std::string& targets) {
    Exec("UPDATE *database*.[legal_entities] SET [Config_File]=" +
         SQLLiteral("[UpdateTableCurrenciesExchanges]\r\nSource_Legal_Entity_Id= " + source +
                    "\r\nTargets_Legal_Entites_Ids= " + targets + "\r\n") +
         " WHERE [Id]='C01'");
  };
  // Gives the euro of C02 two more fields, so the test can see that a currency made for C03 brings
  // them along.
  Exec("UPDATE *database*.[currencies] SET [Description]='Euro',[SAT_Moneda_Id]='EUR' WHERE [Id]='DEUR'");
  // For both currencies one rate falls within March and one after it, to show where the range ends
  // in the source as well as in the target.
  Rates("C02", "DEUR", {{"2024-03-15", "19.00"}, {"2024-04-15", "19.50"}});
  Rates("C03", "TUSD", {{"2024-03-10", "1.00"}, {"2024-05-01", "18.00"}});
  const std::string before = AllRates();

  // Refused with nothing deleted.
  struct Case {
    const char* source;
    const char* targets;
    const char* first;
    const char* last;
    const char* answer;
  } refused[] = {
      {"C02", "", "20240301", "20240331",
       "Error: No se declararon entidades destino (Targets_Legal_Entites_Ids) en la configuración de la entidad"},
      {"C02", "'C03') OR 1=1", "20240301", "20240331",
       "Error: Revisar configuración de la entidad (Targets_Legal_Entites_Ids)"},
      {"C02", "'C03','C0'3'", "20240301", "20240331",
       "Error: Revisar configuración de la entidad (Targets_Legal_Entites_Ids)"},
      {"C02", "'C03'", "20240301') OR 1=1", "20240331",
       "Error: Revisar el rango de fechas (Parameters_1 y Parameters_2): indicar AAAAMMDD o AAAA-MM-DD"},
      {"C02", "'C03'", "20240301", "'2024-03-31'",
       "Error: Revisar el rango de fechas (Parameters_1 y Parameters_2): indicar AAAAMMDD o AAAA-MM-DD"},
      {"", "'C03'", "20240301", "20240331",
       "Error: No se declaró la entidad origen (Source_Legal_Entity_Id) en la configuración de la entidad"},
      {"C77", "'C03'", "20240301", "20240331", "Error: No existe la entidad origen (Source_Legal_Entity_Id) C77"},
  };
  int n = 0;
  // Targets and dates are checked for their form: a list that is not plain quoted ids, such as
  // 'C03','C0'3', or a date with a quote in it is answered with the setting to look at.
  for (const Case& c : refused) {
    const std::string id = "W" + std::to_string(++n);
    configure(c.source, c.targets);
    Utils(id, "C01", "UpdateTableCurrenciesExchanges", c.first, c.last);
    EXPECT_EQ(process.UpdateTableCurrenciesExchanges(id), c.answer) << id;
    // Checked after each refusal, because a copy replaces the targets' rates of the range; a
    // refusal has to come before any of them is removed.
    EXPECT_EQ(AllRates(), before) << id;
  }

  // C03 has no euro: it gets the currency before its rates; its dollar rate
  // of the range is replaced, the one after it kept. A second copy gives
  // the same rates.
  configure("C02", "'C03'");
  Utils("X1", "C01", "UpdateTableCurrenciesExchanges", "20240301", "2024-03-31");
  // C03's dollar rate of 1.00 on 10 March is gone though C02 has none for that day: the range is
  // replaced as a whole, not day by day. The source's 19.50 of 15 April lies outside and is not
  // copied.
  const std::string expected =
      "C02 EUR 2024-03-15 19.0000, C02 EUR 2024-04-15 19.5000, C02 USD 2024-03-31 17.5000, "
      "C03 EUR 2024-03-15 19.0000, C03 USD 2024-03-31 17.5000, C03 USD 2024-05-01 18.0000";
  ASSERT_EQ(process.UpdateTableCurrenciesExchanges("X1"), "OK");
  EXPECT_EQ(AllRates(), expected);
  ASSERT_EQ(process.UpdateTableCurrenciesExchanges("X1"), "OK");
  EXPECT_EQ(AllRates(), expected);
  // Two copies have run by now, so the 1 shows that the second found the currency made by the
  // first.
  EXPECT_EQ(Value("SELECT CONCAT(COUNT(*),' ',MIN([Description]),' ',MIN([SAT_Moneda_Id])) FROM "
                  "*database*.[currencies] WHERE [Company]='C03' AND [Code]='EUR'"),
            "1 Euro EUR");

  // A statement failing anywhere in a copy leaves the rates as they were and
  // answers its reason with one opening.
  std::string answer;
  // Counted on a copy that starts from the finished state, the same one the sweep's copies start
  // from, so the number of calls fits.
  const zzz::test::DbCalls calls =
      zzz::test::CountDbCalls([&] { ASSERT_EQ(process.UpdateTableCurrenciesExchanges("X1"), "OK"); });
  // The first step is empty because nothing needs resetting: a whole copy and an undone one both
  // leave the expected rates, so each round starts alike.
  zzz::test::SweepDbFaults(
      calls, [] {}, [&] { answer = process.UpdateTableCurrenciesExchanges("X1"); },
      [&] {
        EXPECT_TRUE(answer == "OK" || (answer.starts_with("Error:") && !answer.starts_with("Error: Error"))) << answer;
        EXPECT_EQ(AllRates(), expected);
      });
}

}  // namespace
