// The treasury commands against a real MariaDB: the approval of imported
// records, the journals of marked statement lines, and pay-off adjustments,
// with a database failure at every point of the last two.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/FaultPoints.h"
#include "process/treasury/processTreasury.h"
#include "support/DbFaultSweep.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"
#include "support/TreasuryFixture.h"

namespace {

using kvx::Currency;
using kvx::SQLLiteral;
using kvx::process::treasury::TProcessTreasury;
namespace pay = zzz::test::payments;

// Each test seeds rows over sql_, runs a command of t_ through session_, and reads the tables back
// over sql_. The expectations therefore rest on what the command left in the database as well as
// on its answer.
class TreasuryCommandsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before anything uses the databases.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    rows_ = std::make_unique<zzz::test::treasury::Rows>(sql_, Db().Entity());
    Seed();
    // The command object gets its session last, when the connection and the seeded rows already
    // exist.
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "ent0000050");
    t_.SetKVXUserSession(&session_);
  }
  // Faults are armed through free functions, not through this object, so one left by a test that
  // ended early would otherwise reach the next test.
  void TearDown() override { platform::DisarmAllFaults(); }

  // Tests call this again between cases and runs, so it must be repeatable: banks is emptied
  // before BNK1 goes in with the same Id.
  void Seed() {
    R().Seed();
    R().Exec("DELETE FROM " + R().E("banks"));
    R().Exec("INSERT INTO " + R().E("banks") + " (Id, Company, Name) VALUES ('BNK1', 'C01', 'Banco')");
  }
  // Valid only once SetUp has got past its early return, as rows_ is null until then.
  zzz::test::treasury::Rows& R() { return *rows_; }
  std::string Value(const std::string& sql) { return pay::Value(sql_, sql); }
  std::vector<std::string> Column(const std::string& sql) { return pay::Column(sql_, sql); }
  // The count comes back as text, so tests compare it with "1" rather than 1. The condition is
  // pasted into the statement as it stands, and the default counts the whole table.
  std::string Count(const std::string& table, const std::string& where = "1=1") {
    return Value("SELECT COUNT(*) FROM " + R().E(table) + " WHERE " + where);
  }

  // Members are destroyed in reverse order: the command object goes before the session it points
  // to, and the session before the controller it was given.
  dac::TUniConnection sql_;
  std::unique_ptr<zzz::test::treasury::Rows> rows_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  TProcessTreasury t_;
};

// --- approval ---------------------------------------------------------------

TEST_F(TreasuryCommandsTest, ApprovalQueuesSoundRecordsAndSetsAsideFaultyOnesWithEveryFault) {
  using Columns = std::map<std::string, std::string>;
  const Columns sound = {{"Type_Code", "TrCo"},
                         {"Currency_Id", "MXN"},
                         {"Currency_Exchange", "1"},
                         {"Customer_Supplier_Contact_Legal_Entity_Id", "K01"},
                         {"Treasury_Source_Our_Account_Id", "ACCMXN"},
                         {"Treasury_Type", "Tr"},
                         {"Treasury_Amount", "800"}};
  // The amount, the advance and the credit notes together must equal the sum of the lines: 700 +
  // 100 and 650 + 150 both reach 500 + 300, while 700 alone does not. Several faults are joined
  // behind a single "Error: ". A case without lines and with amount 0 gets one fault, since 0
  // equals the empty sum; with 800 it gets two.
  const struct {
    const char* name;
    Columns changes;
    // The position in this list becomes the line number that the verdict quotes as "Ln:3". NODOC
    // carries amount 0 so that the sum stays at 800 and only the unknown document is reported.
    std::vector<std::string> lines;  // document:amount
    // Expected twice: as the command's answer and as the text stored in the record.
    const char* verdict;
  } cases[] = {
      {"two lines make the amount", {}, {"D1:500", "D2:300"}, "OK"},
      {"the advance makes up the rest",
       {{"Treasury_Amount", "700"}, {"Treasury_Amount_InAdvance", "100"}},
       {"D1:500", "D2:300"},
       "OK"},
      {"credit notes and a known advance account",
       {{"Treasury_Amount", "650"},
        {"Treasury_Amount_Credit_Notes", "150"},
        {"Treasury_InAdvance", "1"},
        {"Treasury_GL_Account_Receivable_Payable_Id", "A1100"}},
       {"D1:500", "D2:300"},
       "OK"},
      {"700 alone",
       {{"Treasury_Amount", "700"}},
       {"D1:500", "D2:300"},
       "Error: Los importes globales no coinciden con la suma de transacciones"},
      {"a payment by cheque without number nor bank, in an unknown currency",
       {{"Type_Code", "TrPa"},
        {"Currency_Id", "EUR"},
        {"Treasury_Type", "Ch"},
        {"Treasury_Beneficiary_Bank_Account", "012345"},
        {"Treasury_Beneficiary", "Proveedor"},
        {"Treasury_Beneficiary_Tax_Id", "AAA010101AAA"}},
       {"D1:500", "D2:300"},
       "Error: La moneda indicada no existe. Falta indicar el número de cheque del Pago. Datos del beneficiario "
       "Faltantes (Banco,Cuenta,Nombre o RFC)"},
      {"a payment with its beneficiary",
       {{"Type_Code", "TrPa"},
        {"Treasury_Beneficiary_Bank_Id", "BNK1"},
        {"Treasury_Beneficiary_Bank_Account", "012345"},
        {"Treasury_Beneficiary", "Proveedor"},
        {"Treasury_Beneficiary_Tax_Id", "AAA010101AAA"}},
       {"D1:500", "D2:300"},
       "OK"},
      {"no rate, unknown advance account and bank account",
       {{"Currency_Exchange", "0"},
        {"Treasury_InAdvance", "1"},
        {"Treasury_GL_Account_Receivable_Payable_Id", "A9999"},
        {"Treasury_Source_Our_Account_Id", "ACCC02"}},
       {"D1:500", "D2:300"},
       "Error: Falta indicar el tipo de cambio. La cuenta contable de anticipos no existe. Nuestra de Cuenta de "
       "Banco no existe"},
      {"no lines, totals 0",
       {{"Treasury_Amount", "0"}},
       {},
       "Error: El registro de tesorería no tiene transacciones"},
      {"no lines, totals not 0",
       {},
       {},
       "Error: El registro de tesorería no tiene transacciones. Los importes globales no coinciden con la suma de "
       "transacciones"},
      {"a missing third document", {}, {"D1:500", "D2:300", "NODOC:0"}, "Error: La SI, SS, PI o PR no existe Ln:3"},
      {"a missing third document after another fault",
       {{"Customer_Supplier_Contact_Legal_Entity_Id", "NOBODY"}},
       {"D1:500", "D2:300", "NODOC:0"},
       "Error: Contacto no existe. La SI, SS, PI o PR no existe Ln:3"},
      {"a document of another company", {}, {"D1:500", "DC02:300"}, "Error: La SI, SS, PI o PR no existe Ln:2"},
      {"a quote and a backslash in imported ids",
       {{"Currency_Id", "MX'N\\"}, {"Customer_Supplier_Contact_Legal_Entity_Id", "K0\\'1"}},
       {"D1:500", "D2:300"},
       "Error: La moneda indicada no existe. Contacto no existe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the Ids REC1, L1 and L2, so the rows of the case before have to go first.
    Seed();
    R().Document("D1", "SI", 1, "500");
    R().Document("D2", "SI", 2, "300");
    // This document and the account below do exist, but under C02. The cases that name them show
    // that a lookup by Id alone is not enough: the company has to match too.
    R().Exec("INSERT INTO " + R().E("purchases_sales_master") + " (Id, Company) VALUES ('DC02', 'C02')");
    R().Exec("INSERT INTO " + R().E("treasury_our_account") + " (Id, Company) VALUES ('ACCC02', 'C02')");
    Columns record = sound;
    // A change replaces a column of the sound record or adds one: Treasury_Amount becomes 700,
    // while Treasury_Amount_InAdvance is new.
    for (const auto& [k, v] : c.changes) record[k] = v;
    std::string columns = "Id, Company, Number, Status", values = "'REC1', 'C01', 1, 0";
    // Both lists grow in the same pass, which keeps each value under its column.
    for (const auto& [k, v] : record) {
      columns += ", " + k;
      values += ", " + SQLLiteral(v);
    }
    R().Exec("INSERT INTO " + R().E("treasury_master") + " (" + columns + ") VALUES (" + values + ")");
    int n = 0;
    for (const std::string& line : c.lines) {
      ++n;
      // "D1:500" splits into document D1 and amount 500; the amount is then written without
      // quotes, as a number.
      const auto colon = line.find(':');
      R().Exec("INSERT INTO " + R().E("treasury_detail") + " (Id, Company, Treasury_Id, Line, Purchases_Sales_Id, " +
               "Amount) VALUES ('L" + std::to_string(n) + "', 'C01', 'REC1', " + std::to_string(n) + ", " +
               SQLLiteral(line.substr(0, colon)) + ", " + line.substr(colon + 1) + ")");
    }
    EXPECT_EQ(t_.Treasury_Approve("REC1"), c.verdict);
    // An approved record moves from 0 to 10 and a refused one to 9. The verdict is made a
    // std::string first because comparing two char pointers would compare addresses.
    const std::string status = std::string(c.verdict) == "OK" ? "10" : "9";
    EXPECT_EQ(Value("SELECT CONCAT(Status, '|', Last_Status) FROM " + R().E("treasury_master") + " WHERE Id='REC1'"),
              status + "|" + c.verdict);
  }
}

TEST_F(TreasuryCommandsTest, ApprovalLeavesMissingAndAlreadyQueuedRecordsAlone) {
  // The quote in the Id must neither break the lookup nor come back escaped in the message.
  EXPECT_EQ(t_.Treasury_Approve("NOPE'1"), "Error: Registro no encontrado (Id=NOPE'1)");
  R().Record("REC1", "TrCo", 1, 70, "800");
  EXPECT_EQ(t_.Treasury_Approve("REC1"), "Error: Registro no pendiente de aprobar (Id=REC1, Status=70)");
  // CONCAT gives NULL as soon as one argument is NULL, so COALESCE turns an unwritten Last_Status
  // into a visible "-". Status 70 must also still be there.
  EXPECT_EQ(Value("SELECT CONCAT(Status, '|', COALESCE(Last_Status, '-')) FROM " + R().E("treasury_master")), "70|-");
}

// --- journals of statement lines ---------------------------------------------

// One journal line per statement line, its interest against the bank.
std::string StatementScript() {
  // The dataset(...) marks take the query's column aliases. Both detail lines use the same Total,
  // one as credit and one as debit, so the journal balances. The query filters by account and
  // Status 12 but not by date, so keeping to the requested days is left to the command.
  return "[Poliza1]\r\n"
         "Asiento.Query1=SELECT tbs.[DateTime] AS DocDateTime, tbs.[Interest_Income] AS Total, tbs.[Id] AS Doc "
         "FROM *database*.[treasury_bank_statement] tbs WHERE tbs.[Bank_Account_Id]='*currentid*' AND "
         "tbs.[Status]=12\r\n"
         "Asiento.1.Master.Description=Intereses dataset(ds01,Doc)\r\n"
         "Asiento.1.Master.Date=dataset(ds01,DocDateTime)\r\n"
         "Asiento.1.Master.Type_Doc=TrIn\r\n"
         "Asiento.1.Master.Reference=dataset(ds01,Doc)\r\n"
         "Asiento.2.Detail.Account=1100\r\n"
         "Asiento.2.Detail.Amount=dataset(ds01,Total)\r\n"
         "Asiento.2.Detail.Type=CREDIT\r\n"
         "Asiento.3.Detail.Account=1000\r\n"
         "Asiento.3.Detail.Amount=dataset(ds01,Total)\r\n"
         "Asiento.3.Detail.Type=DEBIT\r\n";
}

class TreasuryJournalsTest : public TreasuryCommandsTest {
 protected:
  // The lines stand on the edges of March 2024: S1 at its first instant, S2 in its last minute, S7
  // one second before it and S3 right after it. S4 and S5 lie inside the month with other
  // statuses, and S6 belongs to another account. For ACCMXN only S1 and S2 should post.
  void SeedLines() {
    Seed();
    // Account number 7777 exists, but for C02, so a C01 request that names it must be refused.
    R().Exec("INSERT INTO " + R().E("treasury_our_account") +
             " (Id, Company, Bank_Id, Account_Number) VALUES ('ACCC02', 'C02', 'BNK1', '7777')");
    R().Exec("INSERT INTO " + R().E("treasury_bank_statement") +
             " (Id, Company, Bank_Account_Id, DateTime, Interest_Income, Status) VALUES "
             "('S1', 'C01', 'ACCMXN', '2024-03-01 00:00:00', 10, 12), "
             "('S2', 'C01', 'ACCMXN', '2024-03-31 23:59:00', 20, 12), "
             "('S3', 'C01', 'ACCMXN', '2024-04-01 00:00:00', 30, 12), "
             "('S4', 'C01', 'ACCMXN', '2024-03-15 10:00:00', 40, 11), "
             "('S5', 'C01', 'ACCMXN', '2024-03-15 10:00:00', 50, 13), "
             "('S6', 'C01', 'ACCUSD', '2024-03-15 10:00:00', 60, 12), "
             "('S7', 'C01', 'ACCMXN', '2024-02-29 23:59:59', 70, 12)");
  }
  // Writes the request row that the commands read their account and days from, and returns its Id.
  // The counter keeps the Ids apart, because Seed is not relied on to empty the process table.
  std::string Request(const std::string& type, const std::string& account, const std::string& first,
                      const std::string& last) {
    const std::string id = "PRC" + std::to_string(++requests_);
    R().Exec("INSERT INTO " + R().E("process") +
             " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, Parameters_3) VALUES (" +
             SQLLiteral(id) + ", 'Utils', 'C01', 10, " + SQLLiteral(type) + ", " + SQLLiteral(account) + ", " +
             SQLLiteral(first) + ", " + SQLLiteral(last) + ")");
    return id;
  }
  // "S1:72 S2:72 ..." in Id order.
  std::string Lines() {
    std::string out;
    for (const std::string& s :
         Column("SELECT CONCAT(Id, ':', Status) FROM " + R().E("treasury_bank_statement") + " ORDER BY Id"))
      out += (out.empty() ? "" : " ") + s;
    return out;
  }
  // Has to agree with the statuses that SeedLines inserts; change both together.
  static constexpr char kUntouched[] = "S1:12 S2:12 S3:12 S4:11 S5:13 S6:12 S7:12";
  int requests_ = 0;
};

TEST_F(TreasuryJournalsTest, InterestIncomeOfAMonthPostsOneJournalAndMarksOnlyItsLines) {
  SeedLines();
  R().Script("TreasuryInterestIncome", StatementScript());
  // The account is given by its number while the lines hold its Id, and the two days are written
  // in different forms. The command has to resolve all of these.
  EXPECT_EQ(t_.Treasury_GL_Interest_Income(Request("Treasury_Interest_Income", "0011223344", "2024-03-01", "20240331")),
            "OK");
  EXPECT_EQ(Count("gl_journals_master"), "1");
  // 10 + 20 for S1 and S2. S3 alone would also give 30, which the statuses checked next rule out.
  EXPECT_EQ(Value("SELECT SUM(Credit) FROM " + R().E("gl_journals_detail")), "30");
  // Only the two posted lines go from 12 to 72; the others keep the status they were seeded with.
  EXPECT_EQ(Lines(), "S1:72 S2:72 S3:12 S4:11 S5:13 S6:12 S7:12");

  // Nothing waits any more in that month.
  EXPECT_EQ(t_.Treasury_GL_Interest_Income(Request("Treasury_Interest_Income", "0011223344", "2024-03-01", "2024-03-31")),
            "Error: Asiento.Query1 sin Registros");
  // The refused second request must leave the first journal as the only one.
  EXPECT_EQ(Count("gl_journals_master"), "1");
  EXPECT_EQ(Lines(), "S1:72 S2:72 S3:12 S4:11 S5:13 S6:12 S7:12");
}

TEST_F(TreasuryJournalsTest, ADayRangeTakesTheWholeDay) {
  SeedLines();
  R().Script("TreasuryInterestIncome", StatementScript());
  // First and last day are the same, and the first comes wrapped in quotes. S2 at 23:59 is still
  // taken, so the last day runs to its end and does not stop at midnight.
  EXPECT_EQ(t_.Treasury_GL_Interest_Income(Request("Treasury_Interest_Income", "0011223344", "'2024-03-31'", "2024-03-31")),
            "OK");
  EXPECT_EQ(Lines(), "S1:12 S2:72 S3:12 S4:11 S5:13 S6:12 S7:12");
}

TEST_F(TreasuryJournalsTest, RequestsThatCannotPostChangeNoLine) {
  SeedLines();
  R().Script("TreasuryInterestIncome", StatementScript());
  R().Script("TreasuryCommissions", StatementScript());
  // Commissions asks for the account among its parameters, whereas interest income takes an empty
  // one to the lookup and answers that it does not exist. A blank " " counts as not given. Scripts
  // were stored for interest and commissions only, so a complete withdrawal request fails on its
  // script.
  const struct {
    const char* name;
    // A pointer to member lets one table drive all three commands. The call needs the parentheses
    // of (t_.*c.run)(id), since a call binds tighter than .* does.
    std::string (TProcessTreasury::*run)(const std::string&);
    const char* account;
    const char* first;
    const char* last;
    const char* answer;
  } cases[] = {
      {"commissions without account", &TProcessTreasury::Treasury_GL_Commissions, "", "2024-03-01", "2024-03-31",
       "Error: Faltan parámetros (Cuenta, Rango de fechas)"},
      {"interest without last day", &TProcessTreasury::Treasury_GL_Interest_Income, "0011223344", "2024-03-01", " ",
       "Error: Faltan parámetros (Rango de fechas)"},
      {"withdrawals without first day", &TProcessTreasury::Treasury_GL_Investment_WithDrawal, "0011223344", "",
       "2024-03-31", "Error: Faltan parámetros (Rango de fechas)"},
      {"interest without account", &TProcessTreasury::Treasury_GL_Interest_Income, "", "2024-03-01", "2024-03-31",
       "Error: La cuenta indicada no existe"},
      {"an account of another company", &TProcessTreasury::Treasury_GL_Interest_Income, "7777", "2024-03-01",
       "2024-03-31", "Error: La cuenta indicada no existe"},
      {"no script", &TProcessTreasury::Treasury_GL_Investment_WithDrawal, "0011223344", "2024-03-01", "2024-03-31",
       "Error: Falta el script de pólizas TreasuryInvestmentWithDrawal"},
      {"a day with SQL in it", &TProcessTreasury::Treasury_GL_Interest_Income, "0011223344",
       "2021-01-01' OR '1'='1", "2024-03-31", "Error: Fecha inválida 2021-01-01' OR '1'='1"},
      {"an impossible day", &TProcessTreasury::Treasury_GL_Interest_Income, "0011223344", "2024-03-01", "20240231",
       "Error: Fecha inválida 20240231"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The type is just "X": called directly, the commands go by the other parameters of the row.
    const std::string id = Request("X", c.account, c.first, c.last);
    EXPECT_EQ((t_.*c.run)(id), c.answer);
    // The lines are not seeded again between cases, so a change made by one request would also
    // show in all the later ones.
    EXPECT_EQ(Lines(), kUntouched);
    EXPECT_EQ(Count("gl_journals_master"), "0");
  }
  // A request without its parameters is closed at 9 with the message.
  EXPECT_EQ(Value("SELECT CONCAT(Status, '|', Last_Status_Info) FROM " + R().E("process") + " WHERE Id='PRC1'"),
            "9|Error: Faltan parámetros (Cuenta, Rango de fechas)");
}

TEST_F(TreasuryJournalsTest, AFailureAnywhereLeavesNoJournalAndNoMarkedLine) {
  // Puts back the same starting point for every run. The process table is emptied and the counter
  // reset so that the request is PRC1 each time without clashing with the previous one.
  auto seed = [&] {
    SeedLines();
    R().Script("TreasuryInterestIncome", StatementScript());
    R().Exec("DELETE FROM " + R().E("process"));
    requests_ = 0;
    Request("Treasury_Interest_Income", "0011223344", "2024-03-01", "2024-03-31");
  };
  // The first run also opens the session's link: count a later one.
  seed();
  // The answer is ignored here, as this run only warms up the session; its writes are undone by
  // the seed that follows.
  t_.Treasury_GL_Interest_Income("PRC1");
  seed();
  // The ASSERT leaves only the lambda, but it still fails the test if the counted run did not go
  // all the way to a posted journal.
  const auto calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(t_.Treasury_GL_Interest_Income("PRC1"), "OK"); });
  // The sweep takes the counted calls, the seed, the run that has to fail and the check
  // afterwards. Only the start of the answer is compared, so any text beginning with OK would
  // count as success.
  zzz::test::SweepDbFaults(
      calls, seed, [&] { EXPECT_NE(t_.Treasury_GL_Interest_Income("PRC1").substr(0, 2), "OK"); },
      [&] {
        EXPECT_EQ(Count("gl_journals_master"), "0");
        // The engine may answer a failed read as a refusal: the month's lines
        // then wait at 9, without a journal.
        const std::string lines = Lines();
        // Just two outcomes are accepted: nothing changed, or S1 and S2 both at 9. One line moved
        // without the other, or a line at 72 without its journal, fails.
        if (lines != kUntouched) {
          EXPECT_EQ(lines, "S1:9 S2:9 S3:12 S4:11 S5:13 S6:12 S7:12");
        }
      });
}

// --- pay-off adjustments ------------------------------------------------------

class TreasuryPayOffTest : public TreasuryCommandsTest {
 protected:
  // A posted invoice of `contact` for `total`, paid `paid`.
  void Invoice(const std::string& id, const std::string& contact, const std::string& total, const std::string& paid,
               int status = 70, const std::string& currency = "MXN", const std::string& type = "SI") {
    // The total and the paid amount are pasted in as numbers and the texts are escaped. What
    // remains open is total minus paid: 500 less 499.40 leaves 0.60, and an overpaid invoice gives
    // a negative figure.
    R().Exec("INSERT INTO " + R().E("purchases_sales_master") +
             " (Id, Company, Status, Type_Code, Currency_Id, Total_Amount, Treasury_Paid_Payments, "
             "Customer_Supplier_Contact_Legal_Entity_Id) VALUES (" +
             SQLLiteral(id) + ", 'C01', " + std::to_string(status) + ", " + SQLLiteral(type) + ", " +
             SQLLiteral(currency) + ", " + total + ", " + paid + ", " + SQLLiteral(contact) + ")");
  }
  std::string Run(const std::string& type = "SI", const char* tolerance = "1.00") {
    // The result of Parse is dereferenced unchecked, so a test must pass a tolerance that parses.
    return t_.Treasury_PayOff_Adjustment(type, *Currency::Parse(tolerance), "ACCMXN", "C01");
  }
  // "TrCo|1|K01|MXN|1.0000|-0.1000|0|Tr|BNK1|0011223344|Ajuste ..." per record, by Number.
  std::vector<std::string> Records() {
    // CONCAT_WS leaves NULL columns out, so a field that was not filled shortens the text and
    // fails the comparison.
    return Column("SELECT CONCAT_WS('|', Type_Code, Number, Customer_Supplier_Contact_Legal_Entity_Id, Currency_Id, "
                  "Currency_Exchange, Treasury_Amount, Status, Treasury_Type, Treasury_Source_Bank_Id, "
                  "Treasury_Source_Bank_Account, Description) FROM " +
                  R().E("treasury_master") + " ORDER BY Number, Currency_Id");
  }
  // "1|D1|0.6000|0.0012" per line, by record number and line.
  std::vector<std::string> Lines() {
    // Lines are shown by their record's number rather than its Id, which lets the tests predict
    // the whole text.
    return Column("SELECT CONCAT_WS('|', m.Number, d.Line, d.Purchases_Sales_Id, d.Amount, d.Percent_Partial_Payment) "
                  "FROM " +
                  R().E("treasury_detail") + " d JOIN " + R().E("treasury_master") +
                  " m ON m.Id=d.Treasury_Id ORDER BY m.Number, m.Currency_Id, d.Line");
  }
  std::string Counter() {
    // Reads "0" when the company has no counter row, so a test without one can still compare.
    return Value("SELECT COALESCE(MAX(Treasury_Collect), 0) FROM " + R().E("next_numbers") + " WHERE Company='C01'");
  }
};

TEST_F(TreasuryPayOffTest, InvoicesWithinTheToleranceGetOneRecordPerCustomer) {
  // The last number used is 41, so the first new record must be 42.
  R().Exec("INSERT INTO " + R().E("next_numbers") + " (Id, Company, Treasury_Collect) VALUES ('N1', 'C01', 41)");
  // K01 owes 0.60 on this invoice and has 0.70 too much on the next, which nets to the record's
  // -0.10. The tolerance applies to each invoice, not to the sum.
  Invoice("D1", "K01", "500", "499.40");
  Invoice("D2", "K01", "300", "300.70");
  Invoice("D3", "K01", "200", "200");     // paid exactly
  Invoice("D4", "K01", "200", "198.50");  // beyond the tolerance
  Invoice("D5", "K01", "200", "199.90", 75);  // cancelled
  // An overpayment on a total of 0, for which a share of the total cannot be divided out; the
  // expected line carries 1 instead.
  Invoice("D6", "K02", "0", "0.50");
  Invoice("D7", "K02", "900", "899.99", 70, "MXN", "PI");  // a purchase
  Invoice("D8", "K02", "3", "2.99");
  ASSERT_EQ(Run(), "OK");
  // The description shows the tolerance as 1 although it was passed as "1.00".
  const std::string tail = "|0|Tr|BNK1|0011223344|Ajuste automático de saldos +- 1";
  EXPECT_EQ(Records(), (std::vector<std::string>{"TrCo|42|K01|MXN|1.0000|-0.1000" + tail,
                                                 "TrCo|43|K02|MXN|1.0000|-0.4900" + tail}));
  // The last figure is the amount over the invoice's total: 0.60 / 500 = 0.0012, -0.70 / 300 =
  // -0.0023333333 and 0.01 / 3 = 0.0033333333. Line numbers start again at 1 in each record.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"42|1|D1|0.6000|0.0012", "42|2|D2|-0.7000|-0.0023333333",
                                               "43|1|D6|-0.5000|1", "43|2|D8|0.0100|0.0033333333"}));
  EXPECT_EQ(Counter(), "43");

  // Before they are posted, a second run finds nothing new.
  ASSERT_EQ(Run(), "OK");
  // An empty run must neither add a record nor use up a number.
  EXPECT_EQ(Count("treasury_master"), "2");
  EXPECT_EQ(Counter(), "43");
}

TEST_F(TreasuryPayOffTest, ACustomerWithTwoCurrenciesGetsARecordForEach) {
  // The run's day is the server's local one: the same rate around today.
  R().Exec("INSERT INTO " + R().E("currencies_exchanges") + " (Id, Company, Currency, Date, Exchange) VALUES " +
           "('X1', 'C01', 'USD', CURDATE() - INTERVAL 1 DAY, 17.25), ('X2', 'C01', 'USD', CURDATE(), 17.25), " +
           "('X3', 'C01', 'USD', CURDATE() + INTERVAL 1 DAY, 17.25)");
  // Exactly 0.50 open against a tolerance of 0.5: the limit itself still counts as within.
  Invoice("D1", "K01", "100", "99.50", 70, "USD");
  Invoice("D2", "K01", "100", "100.25", 70, "MXN");
  ASSERT_EQ(Run("SI", "0.5"), "OK");
  const std::string tail = "|0|Tr|BNK1|0011223344|Ajuste automático de saldos +- 0.5";
  // The amount stays in the invoice's currency with the day's rate beside it, so 0.50 USD is not
  // turned into pesos. Each currency takes a number of its own.
  EXPECT_EQ(Records(), (std::vector<std::string>{"TrCo|1|K01|USD|17.2500|0.5000" + tail,
                                                 "TrCo|2|K01|MXN|1.0000|-0.2500" + tail}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"1|1|D1|0.5000|0.005", "2|1|D2|-0.2500|-0.0025"}));
}

TEST_F(TreasuryPayOffTest, ArgumentsAndAZeroToleranceWriteNothing) {
  Invoice("D1", "K01", "500", "499.40");
  // With tolerance 0 even the 0.60 open on D1 stays as it is, and the answer is still OK.
  EXPECT_EQ(Run("SI", "0"), "OK");
  EXPECT_EQ(t_.Treasury_PayOff_Adjustment("XX", *Currency::Parse("1"), "", "C01"),
            "Error: Debe indicar el Tipo de Documento (SI/PI) y la cuenta de tesorería");
  EXPECT_EQ(t_.Treasury_PayOff_Adjustment("XX", *Currency::Parse("1"), "ACCMXN", "C01"),
            "Error: Debe indicar el Tipo de Documento (SI/PI)");
  // The space at the end belongs to the expected message.
  EXPECT_EQ(t_.Treasury_PayOff_Adjustment("SI", *Currency::Parse("1"), "", "C01"),
            "Error: Falta indicar la cuenta de tesorería ");
  // Taken as a plain value, this company matches nothing and the run ends with no work. Pasted in
  // unescaped, the OR would reach D1 and write a record.
  EXPECT_EQ(t_.Treasury_PayOff_Adjustment("SI", *Currency::Parse("1"), "ACCMXN", "C01' OR '1'='1"), "OK");
  EXPECT_EQ(Count("treasury_master"), "0");
  // No counter row was seeded, so 0 here means that the runs did not even create one.
  EXPECT_EQ(Count("next_numbers"), "0");
}

TEST_F(TreasuryPayOffTest, AFailureAnywhereWritesNothingAndSpendsNoNumber) {
  // Two customers make two records, so a failure on the second also has to take back the first.
  // The counter at 7 shows whether a number was spent.
  auto seed = [&] {
    Seed();
    R().Exec("INSERT INTO " + R().E("next_numbers") + " (Id, Company, Treasury_Collect) VALUES ('N1', 'C01', 7)");
    Invoice("D1", "K01", "500", "499.40");
    Invoice("D2", "K02", "300", "300.70");
  };
  seed();
  // A first full run before the counted one, so that work done only once per session stays out of
  // the count.
  ASSERT_EQ(Run(), "OK");
  seed();
  const auto calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  // Makes sure that the counted run wrote both records; otherwise the sweep would cover only part
  // of the writing.
  ASSERT_EQ(Count("treasury_master"), "2");
  zzz::test::SweepDbFaults(
      calls, seed, [&] { EXPECT_NE(Run(), "OK"); },
      [&] {
        EXPECT_EQ(Count("treasury_master"), "0");
        EXPECT_EQ(Count("treasury_detail"), "0");
        // The number has to be taken in the same transaction as the records, or a rolled-back run
        // would leave a gap.
        EXPECT_EQ(Counter(), "7");
      });
}

}  // namespace
