// Matching statement lines against a real MariaDB: contacts recognised from
// the bank's texts, lines linked to open invoices by contact and amount, by
// contact and number, by amount alone; a second run adds nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.UnitOfWork.h"
#include "process/treasury/processTreasury.h"
#include "support/DbFaultSweep.h"
#include "support/SatPaymentsFixture.h"
#include "support/StatementFiles.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::treasury::TProcessTreasury;
namespace pay = zzz::test::payments;

// SetUp lays out contacts, invoices and statement lines as one small puzzle in which each row
// stands for one rule or its exception. The tests file a request row, run the command for it, and
// compare the contacts and links left behind.
class TreasuryMatchingTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    // The rows below have fixed Ids, so their tables have to be empty before each test.
    for (const char* t : {"process", "treasury_bank_statement", "treasury_bank_statement_link",
                          "treasury_contacts_accounts", "purchases_sales_master"})
      Exec("DELETE FROM " + E(t));
    // Contact rows, tried in Id order: CT04 matches what CT01 matches.
    Contact("CT01", "K_ACME", "", "ACME", "");
    // The stored number is padded with spaces, yet it must be found in L02's description and in
    // L03's document.
    Contact("CT02", "K_BANK", " 998877 ", "", "");
    // Two tags in one field, split by a comma and a space. XYZ has to stand as a word of its own:
    // it matches "COBRO XYZ" but not "COBROXYZ".
    Contact("CT03", "K_TAG", "", "", "A1B2, XYZ");
    Contact("CT04", "K_OTHER", "", "ACME", "");
    // Open invoices (70 to 74, not paid off), and ones that are not.
    Invoice("D1", "SI", "K_ACME", 71, "0", 1500, 1, "2024-01-10");
    // One hour older than D1 although its Id comes later, so choosing by date and choosing by Id
    // give different answers.
    Invoice("D2", "SI", "K_ACME", 70, "0", 1500, 2, "2024-01-09 23:00:00");
    // The oldest of the three 1500 invoices, and it would win if the paid-off mark were ignored.
    Invoice("D3", "SI", "K_ACME", 70, "1", 1500, 3, "2024-01-01");
    // Its 999 differs from the 250 of L02, so the two can meet only through the number 123.
    Invoice("D4", "PI", "K_BANK", 70, "NULL", 999, 123, "2024-02-01");
    // The oldest of the three 800 purchases, but at status 75; the choice then falls on D6, which
    // is older than D7.
    Invoice("D5", "PI", "K_SUP1", 75, "0", 800, 5, "2024-01-01");
    Invoice("D6", "PI", "K_SUP2", 72, "0", 800, 6, "2024-02-15");
    Invoice("D7", "PI", "K_SUP3", 72, "0", 800, 7, "2024-02-20");
    Invoice("D8", "SI", "K_TAG", 70, "0", 5, 8, "2024-01-01");
    Line("L01", "2024-03-02", "SPEI RECIBIDO ACME SA", "", 1500, 0, "");
    Line("L02", "2024-03-03", "PAGO A 998877", "00123", 0, 250, "");
    // Recognised as K_BANK, but it is a deposit and that contact has only a purchase invoice, so
    // it gets a contact and no link.
    Line("L03", "2024-03-04", "DEP", "998877", 10, 0, "");
    Line("L04", "2024-03-05", "COBRO XYZ", "", 5, 0, "");
    Line("L05", "2024-03-06", "COBROXYZ", "", 5, 0, "");
    Line("L06", "2024-03-07", "CARGO DIVERSO", "", 0, 800, "");
    // Status 0 here, where most lines have NULL. Its text fits none of the contact rows.
    Line("L07", "2024-03-31 18:00:00", "PAGO F", "F-123", 0, 300, "0");
    // Text and amount would match like those of L01, but the day is just past the requested month.
    Line("L08", "2024-04-01", "ACME", "", 1500, 0, "");
    // Inside the month and a match for ACME, but already at status 10, so it must be passed over.
    Line("L09", "2024-03-08", "ACME", "", 1500, 0, "10");
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "ent0000049");
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Exec(const std::string& sql) { sql_.ExecSQL(sql); }
  std::vector<std::string> Column(const std::string& sql) { return pay::Column(sql_, sql); }
  void Contact(const std::string& id, const std::string& contact, const std::string& number,
               const std::string& description, const std::string& tags) {
    Exec("INSERT INTO " + E("treasury_contacts_accounts") +
         " (Id, Company, Contact_Id, Account_Number, Description, Tags) VALUES (" + SQLLiteral(id) + ", 'C01', " +
         SQLLiteral(contact) + ", " + SQLLiteral(number) + ", " + SQLLiteral(description) + ", " + SQLLiteral(tags) +
         ")");
  }
  // paid_off is pasted in as SQL, which is how a case can pass NULL as well as 0 or 1.
  void Invoice(const std::string& id, const std::string& type, const std::string& contact, int status,
               const std::string& paid_off, int total, int number, const std::string& date) {
    Exec("INSERT INTO " + E("purchases_sales_master") +
         " (Id, Company, Type_Code, Customer_Supplier_Contact_Legal_Entity_Id, Status, Treasury_Paid_Off, "
         "Total_Amount, Number, DateTime) VALUES (" +
         SQLLiteral(id) + ", 'C01', " + SQLLiteral(type) + ", " + SQLLiteral(contact) + ", " + std::to_string(status) +
         ", " + paid_off + ", " + std::to_string(total) + ", " + std::to_string(number) + ", " + SQLLiteral(date) + ")");
  }
  // An empty status is stored as NULL; any other text goes in as a number.
  void Line(const std::string& id, const std::string& date, const std::string& description,
            const std::string& document, int deposit, int withdrawal, const std::string& status) {
    Exec("INSERT INTO " + E("treasury_bank_statement") +
         " (Id, Company, Bank_Account_Id, DateTime, Description, Document, Deposit, Withdrawal, Status) VALUES (" +
         SQLLiteral(id) + ", 'C01', 'ACC0000001', " + SQLLiteral(date) + ", " + SQLLiteral(description) + ", " +
         SQLLiteral(document) + ", " + std::to_string(deposit) + ", " + std::to_string(withdrawal) + ", " +
         (status.empty() ? "NULL" : status) + ")");
  }
  // Stores the keyword, the account and both days as the request's parameters and returns its Id,
  // a new one on each call.
  std::string Request(const std::string& keyword, const std::string& account, const std::string& first,
                      const std::string& last) {
    const std::string id = "PRC" + std::to_string(1000000 + ++rows_);
    Exec("INSERT INTO " + E("process") +
         " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, Parameters_3) VALUES (" +
         SQLLiteral(id) + ", 'Utils', 'C01', 10, " + SQLLiteral(keyword) + ", " + SQLLiteral(account) + ", " +
         SQLLiteral(first) + ", " + SQLLiteral(last) + ")");
    return id;
  }
  // One text per link, ordered by statement line, so a line linked twice would show as an extra
  // entry.
  std::vector<std::string> Links() {
    return Column("SELECT CONCAT_WS('|', Treasury_Bank_Statement_Id, Purchases_Sales_Id, Clearing_Amount, Status, "
                  "Company) FROM " +
                  E("treasury_bank_statement_link") + " ORDER BY Treasury_Bank_Statement_Id");
  }

  dac::TUniConnection sql_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  int rows_ = 0;
};

TEST_F(TreasuryMatchingTest, ContactsThenLinksOnceEach) {
  TProcessTreasury t;
  t.SetKVXUserSession(&session_);
  // One day in quotes and the other without dashes; both have to be read as plain dates.
  const std::string id = Request("Statement_Link_Documents", "ACC0000001", "'2024-03-01'", "20240331");
  // This one call recognises the contacts and also makes the links, including that of L06, which
  // goes by amount alone.
  EXPECT_EQ(t.Treasury_Statement_Contact(id), "OK");
  // COALESCE keeps an empty contact visible as "-", since CONCAT_WS would drop it. The document
  // type follows the direction of the money: K_BANK gets PI on the withdrawal L02 and SI on the
  // deposit L03.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(Customer_Supplier_Contact_Legal_Entity_Id, '-'), "
                   "COALESCE(Type_Doc, '-')) FROM " +
                   E("treasury_bank_statement") + " ORDER BY Id"),
            (std::vector<std::string>{"L01|K_ACME|SI", "L02|K_BANK|PI", "L03|K_BANK|SI", "L04|K_TAG|SI", "L05|-|-",
                                      "L06|-|-", "L07|-|-", "L08|-|-", "L09|-|-"}));
  // The third field is the amount of the statement line, not of the invoice: L02 clears 250 of an
  // invoice for 999.
  const std::vector<std::string> links = {
      "L01|D2|1500.0000|0|C01",  // the older of two equal invoices; D3 is paid off
      "L02|D4|250.0000|0|C01",   // reference 00123 is number 123; an empty paid-off mark is open
      "L04|D8|5.0000|0|C01",
      "L06|D6|800.0000|0|C01",  // a withdrawal without contact, whatever the supplier; D5 is cancelled
  };
  EXPECT_EQ(Links(), links);
  // D1 is still open for the same 1500, so a second run that ignored the existing link would have
  // another invoice to give L01.
  EXPECT_EQ(t.Treasury_Statement_Contact(id), "OK");
  // The amount-only command meets the same situation with L06: it is linked to D6 already, while
  // D7 for 800 is still free.
  EXPECT_EQ(t.Treasury_Statement_Amount_Documents(Request("Statement_Link_Amount_Documents", "ACC0000001",
                                                          "2024-03-01", "2024-03-31")),
            "OK");
  EXPECT_EQ(Links(), links);
}

TEST_F(TreasuryMatchingTest, RequestsThatAreRefused) {
  TProcessTreasury t;
  t.SetKVXUserSession(&session_);
  EXPECT_EQ(t.Treasury_Statement_Contact(Request("Statement_Link_Documents", "ACC0000001", "2024-03-01", " ")),
            "Error: Faltan Parámetros");
  // The message ends at "--" without the space that was passed, so the value is trimmed before it
  // is checked and quoted back.
  EXPECT_EQ(t.Treasury_Statement_Contact(
                Request("Statement_Link_Documents", "ACC0000001", "2024-03-01') OR 1=1 -- ", "2024-03-31")),
            "Error: Fecha inválida 2024-03-01') OR 1=1 --");
  EXPECT_EQ(t.Treasury_Statement_Amount_Documents(
                Request("Statement_Link_Amount_Documents", "ACC0000001", "2024-03-01", "31/03/2024")),
            "Error: Fecha inválida 31/03/2024");
  // A refused request must stop before the first line is given a contact or type.
  EXPECT_EQ(Column("SELECT Id FROM " + E("treasury_bank_statement") +
                   " WHERE Type_Doc IS NOT NULL"),
            std::vector<std::string>{});
  EXPECT_EQ(Links(), std::vector<std::string>{});
}

// A command run inside the caller's transaction (as a queue's row runs it)
// that fails undoes its own writes alone: the caller's earlier write stays,
// to be committed or rolled back with the rest of the caller's work.
TEST_F(TreasuryMatchingTest, AFailureInsideTheCallersTransactionUndoesItsOwnPartOnly) {
  TProcessTreasury t;
  t.SetKVXUserSession(&session_);
  const std::string id = Request("Statement_Link_Documents", "ACC0000001", "2024-03-01", "2024-03-31");
  auto contacts = [&] {
    return Column(
        "SELECT CONCAT_WS('|', Id, COALESCE(Customer_Supplier_Contact_Legal_Entity_Id, '-'), "
        "COALESCE(Type_Doc, '-')) FROM " +
        E("treasury_bank_statement") + " ORDER BY Id");
  };
  auto callers = [&] { return Column("SELECT Id FROM " + E("process") + " WHERE Id LIKE 'CALLER%'"); };
  // The state that every failed turn has to come back to.
  const std::vector<std::string> before = contacts();
  int failures = 0;
  // Each turn makes the next statement of the command fail, n = 1, 2, 3 and so on, until n lies
  // beyond the last one and the command succeeds.
  for (int n = 1;; ++n) {
    // Ends the loop if the command keeps failing even without a fault in its way.
    ASSERT_LT(n, 200) << "the command never succeeds";
    SCOPED_TRACE("statement " + std::to_string(n));
    const std::string mark = "CALLER" + std::to_string(n);
    std::string answer;
    {
      // Lives only inside this block: leaving it without Commit rolls the transaction back.
      kvx::process::TUnitOfWork caller(session_, "zzz_test_caller");
      dac::TUniQuery x;
      // Written before the fault is armed, so that n counts the command's own statements and not
      // this one.
      ASSERT_EQ(session_.ExecuteQuery(&x,
                                      "INSERT INTO *database*.[process] ([Id],[Process_Type],[Status]) VALUES (" +
                                          SQLLiteral(mark) + ",'Utils',10)",
                                      "test"),
                "OK");
      platform::ArmFault(platform::FaultPoint::DbExecute, n);
      // A failure may arrive as an answer or as an exception; either way the caller's transaction
      // has to remain usable.
      try {
        answer = t.Treasury_Statement_Contact(id);
      } catch (const kvx::EKVXError& e) {
        answer = std::string("raised: ") + e.what();
      }
      // Disarmed before the commit, so that no fault still pending can strike the caller's own
      // work.
      platform::DisarmAllFaults();
      if (answer == "OK") break;  // the caller's unit rolls everything back
      // Committing after the failure is the real proof: anything the command had left in the
      // transaction would now become permanent.
      caller.Commit();
    }
    ++failures;
    // Read over sql_, a separate connection from the session's, so it shows what was committed.
    EXPECT_EQ(contacts(), before) << answer;
    EXPECT_EQ(callers(), std::vector<std::string>{mark}) << answer;
    // Removes this turn's mark, as the next turn expects to find its own alone.
    Exec("DELETE FROM " + E("process") + " WHERE Id=" + SQLLiteral(mark));
  }
  // Guards against a loop that ends almost at once, which would mean that the faults hardly
  // touched the command.
  EXPECT_GT(failures, 3);
  // The command's success and the caller's write were rolled back together.
  EXPECT_EQ(contacts(), before);
  EXPECT_EQ(callers(), std::vector<std::string>{});
  // After all the failures and the final rollback, the session must not be left inside a
  // transaction.
  EXPECT_FALSE(session_.KVXDatabase().DBConnection()->InTransaction());
}

// A statement the database refuses, at each point of a matching request
// through the utilities queue in turn, that ends the request ends it at 9
// with the reason, never the statement nor the entity database's name, and
// no contact or link of it kept.
TEST_F(TreasuryMatchingTest, ARefusedStatementIsTheRequestsReasonNeverTheStatement) {
  // Clears only what a pass writes and files one fresh request; the lines, invoices and contacts
  // from SetUp stay. With a single process row, the status read further down can only be this
  // request's.
  const auto seed = [&] {
    Exec("DELETE FROM " + E("process"));
    Exec("DELETE FROM " + E("treasury_bank_statement_link"));
    Exec("UPDATE " + E("treasury_bank_statement") +
         " SET Customer_Supplier_Contact_Legal_Entity_Id=NULL, Type_Doc=NULL");
    Exec("INSERT INTO " + E("process") +
         " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, Parameters_3, "
         "Request_DateTime) VALUES ('PRC1', 'Utils', 'C01', 10, 'Statement_Link_Documents', 'ACC0000001', "
         "'2024-03-01', '2024-03-31', NOW())");
  };
  const auto matched = [&] {
    return Column("SELECT Id FROM " + E("treasury_bank_statement") + " WHERE Type_Doc IS NOT NULL");
  };
  // Runs the request by way of the queue instead of calling the command directly, so the closing
  // of the row is covered too.
  const auto pass = zzz::test::statements::UtilitiesPass(session_);
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls(pass);
  // The counted pass must have found contacts and links. Otherwise the refusals would miss the
  // statements that write them, and the empty lists expected later would prove nothing.
  ASSERT_FALSE(matched().empty());
  ASSERT_FALSE(Links().empty());
  // Takes the counted calls, the seed and the pass, then a reader for the request's status and
  // reason, the entity name that must not appear in it, and the check that nothing was kept.
  zzz::test::ExpectRefusalsToldByReason(
      calls, seed, pass,
      [&] { return Column("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + E("process")).at(0); }, Db().Entity(),
      [&] {
        EXPECT_EQ(matched(), std::vector<std::string>{});
        EXPECT_EQ(Links(), std::vector<std::string>{});
      });
}

}  // namespace
