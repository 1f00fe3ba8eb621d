// Quotations, sales orders and fixed-asset depreciation entries against a
// real MariaDB: the journal of a released record with and without its
// script, a failing journal, the sales order's inventory step, and which
// depreciation entries are taken.
#include "process/sales/processJournalOnlyRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/inventory/KVX.DocumentSteps.h"
#include "process/sales/processDocumentStatuses.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace sales = zzz::test::sales;
namespace jo = kvx::process::sales;
using kvx::SQLLiteral;

// Checks processors that post a journal and make no treasury record, for sales documents and for
// depreciation entries kept in a table of their own. Reseed restores the tables and installs a
// recording inventory step; a test then adds records and scripts, runs a processor through Run or
// directly, and reads Status, Last_Status and the journal count back. A test that needs another
// inventory step must install it after Reseed, which would overwrite it. The step's answer comes
// from a fixture member that is read when the step is called.
constexpr char kDoc[] = "QDOC000001";

// The query's aliases (DocDateTime, Amount, Doc) are the names that the dataset(ds01,...)
// references use, so they must change together. The credit to 4000 and the debit to 1100 take the
// same amount, 125.5 for the entries added here, so the journal balances. Reference carries the
// entry's Id, which lets a test read the posting order from the journals.
std::string DepreciationScript() {
  return "[Poliza1]\r\n"
         "Asiento.Query1=SELECT [Date] AS DocDateTime, [Amount] AS Amount, [Id] AS Doc "
         "FROM *database*.[fixed_assets_depreciation_amortization] WHERE [Id]='*currentid*'\r\n"
         "Asiento.1.Master.Description=Depreciacion dataset(ds01,Doc)\r\n"
         "Asiento.1.Master.Date=dataset(ds01,DocDateTime)\r\n"
         "Asiento.1.Master.Type_Doc=FA\r\n"
         "Asiento.1.Master.Reference=dataset(ds01,Doc)\r\n"
         "Asiento.2.Detail.Account=4000\r\n"
         "Asiento.2.Detail.Amount=dataset(ds01,Amount)\r\n"
         "Asiento.2.Detail.Type=CREDIT\r\n"
         "Asiento.1.Resumen.Account=1100\r\n"
         "Asiento.1.Resumen.Amount=dataset(ds01,Amount)\r\n"
         "Asiento.1.Resumen.Type=DEBIT\r\n";
}

// Shares one connection, session and call log among the cases of a test. Reseed resets the log and
// the tables between cases but not inventory_answer_, which a test sets for itself.
class JournalOnlyTest : public zzz::test::DatabaseSuite {
 protected:
  // Returns early when the base has skipped or failed, because the steps below need its databases.
  // Reseed comes last since it uses the connection, the certificate and the session.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    Reseed();
  }
  // The installed lambdas point to this fixture, so they are removed before it is destroyed.
  void TearDown() override { kvx::process::sales::DocumentInventorySteps() = {}; }
  // Depreciation entries are deleted explicitly so that a later case can add the same Id again.
  void Reseed() {
    em::SeedEntity(sql_, Db(), csd_, "");
    sales::SeedSales(sql_, Db());
    sql_.ExecSQL("DELETE FROM " + E("fixed_assets_depreciation_amortization"));
    session_.ParametersGlobalSet("");
    steps_.clear();
    // The fill always answers "OK", while the transaction answers whatever inventory_answer_ holds
    // at the time of the call. A test can therefore choose the answer after Reseed without
    // installing the step again.
    kvx::process::sales::DocumentInventorySteps() = {
        [this](kvx::TKVXUserSession&, const std::string& id) {
          steps_ += "fill " + id + ";";
          return std::string("OK");
        },
        [this](kvx::TKVXUserSession&, const std::string& id) {
          steps_ += "transaction " + id + ";";
          return inventory_answer_;
        }};
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Value(const std::string& sql) { return zzz::test::payments::Value(sql_, sql); }
  // Takes the table as an argument because the records under test live in two different tables.
  std::string Of(const std::string& table, const std::string& column, const std::string& id) {
    return Value("SELECT " + column + " FROM " + E(table) + " WHERE Id=" + SQLLiteral(id));
  }
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM " + E(table)); }
  // The processor type is a template argument, so each call makes a new object of that class.
  // Execute_Bulk is expected to answer with an empty string even when a record ends at 9; the
  // reason is read from the record.
  template <class P>
  void Run() {
    P p;
    p.SetKVXUserSession(&session_);
    EXPECT_EQ(p.Execute_Bulk(), "");
  }
  // Leaves Last_Status empty and fixes the amount and the company. Company C01 is the one named in
  // the error for a missing script.
  void AddEntry(const std::string& id, const std::string& type, const std::string& date, int status = 10) {
    sql_.ExecSQL("INSERT INTO " + E("fixed_assets_depreciation_amortization") +
                 " (Id, Company, Status, Last_Status, Depreciation_Amortization_Type, Date, Amount) VALUES (" +
                 SQLLiteral(id) + ", 'C01', " + SQLLiteral(status) + ", '', " + SQLLiteral(type) + ", " +
                 SQLLiteral(date) + ", 125.5)");
  }

  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string steps_;
  // Read by the transaction lambda through the fixture pointer; anything a test puts here other
  // than "OK" acts as a refusal.
  std::string inventory_answer_ = "OK";
};

TEST_F(JournalOnlyTest, AReleasedDocumentPostsItsJournal) {
  // Only the sales order is expected to call the inventory step; the two quotations must leave the
  // log empty.
  const struct Member {
    const char* type;
    const char* script;
    std::function<void()> run;
    bool inventory;
  } members[] = {
      {"SQ", "SalesQuotation", [this] { Run<jo::TprocessSalesQuotation>(); }, false},
      {"SO", "SalesOrder", [this] { Run<jo::TProcessSalesOrders>(); }, true},
      {"PQ", "PurchasesQuotation", [this] { Run<jo::TprocessPurchasesQuotation>(); }, false},
  };
  // The expected log of a sales order: fill first, then transaction, each entry closed by a
  // semicolon.
  const std::string committed = std::string("fill ") + kDoc + ";transaction " + kDoc + ";";
  for (const Member& m : members) {
    for (bool script : {true, false}) {
      SCOPED_TRACE(std::string(m.type) + (script ? " with" : " without") + " script");
      Reseed();
      sales::AddDocument(sql_, Db(), kDoc, m.type, 7, 10);
      // A second document of the same type at 12 shows that the bulk run selects by status: it
      // must still be at 12 afterwards.
      sales::AddDocument(sql_, Db(), "OTHER00001", m.type, 8, 12);
      sql_.ExecSQL("UPDATE " + E("purchases_sales_master") + " SET Currency_Exchange=0");
      if (script) sales::AddScript(sql_, Db(), m.script);
      m.run();
      EXPECT_EQ(Of("purchases_sales_master", "Status", kDoc), "70");
      const std::string text = Of("purchases_sales_master", "Last_Status", kDoc);
      if (script) {
        EXPECT_EQ(text.rfind("Post Journals:OK", 0), 0u) << text;
      } else {
        // Without a script these documents still reach 70, with plain "OK" and no journal.
        EXPECT_EQ(text, "OK");
      }
      EXPECT_EQ(Of("purchases_sales_master", "Currency_Exchange", kDoc), "1");
      EXPECT_EQ(Count("gl_journals_master"), script ? "1" : "0");
      // Compared with and without a script, since the sales order's inventory calls do not depend
      // on a journal being posted.
      EXPECT_EQ(steps_, m.inventory ? committed : "");
      EXPECT_EQ(Of("purchases_sales_master", "Status", "OTHER00001"), "12");
      EXPECT_EQ(Count("treasury_master"), "0");
    }
  }
}

// Execute posts a document at 10 or 12 (journal only); the selection takes
// only 10, and a document at another status, or a fixed-asset entry at 12,
// is left as it is.
TEST_F(JournalOnlyTest, ExecutePostsADocumentAskedForItsJournalOnly) {
  // The after column is the status once Execute has been called. A sales order at 12 goes to 70
  // with one journal, while one at 13 or already at 70 keeps its status and gets none.
  const struct Case {
    const char* name;
    const char* type;  // "" a fixed-asset entry
    int status;
    const char* after;
    const char* journals;
  } cases[] = {
      {"quotation at 12", "SQ", 12, "70", "1"},
      {"sales order at 12", "SO", 12, "70", "1"},
      {"purchase quotation at 12", "PQ", 12, "70", "1"},
      {"sales order at 13", "SO", 13, "13", "0"},
      {"sales order already posted", "SO", 70, "70", "0"},
      {"fixed-asset entry at 12", "", 12, "12", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reseed();
    // Held through the common base class so that the same calls below serve all four processors.
    std::unique_ptr<jo::TProcessJournalOnlyRecords> p;
    std::string table = "purchases_sales_master";
    if (*c.type == '\0') {
      table = "fixed_assets_depreciation_amortization";
      sales::AddScript(sql_, Db(), "FixedAssetsDepreciation", DepreciationScript());
      // The type and the past date would qualify this entry, so its status of 12 is the only thing
      // that keeps it from being posted.
      AddEntry(kDoc, "LRA", "2021-01-31 00:00:00", c.status);
      p = std::make_unique<jo::TProcessFixedAssetsItems>();
    } else {
      sales::AddDocument(sql_, Db(), kDoc, c.type, 7, c.status);
      const std::string type = c.type;
      sales::AddScript(sql_, Db(), type == "SQ" ? "SalesQuotation" : type == "SO" ? "SalesOrder" : "PurchasesQuotation");
      if (type == "SQ") p = std::make_unique<jo::TprocessSalesQuotation>();
      if (type == "SO") p = std::make_unique<jo::TProcessSalesOrders>();
      if (type == "PQ") p = std::make_unique<jo::TprocessPurchasesQuotation>();
    }
    p->SetKVXUserSession(&session_);
    // The bulk run goes first and must change nothing, so whatever is posted afterwards comes from
    // Execute alone.
    EXPECT_EQ(p->Execute_Bulk(), "");
    EXPECT_EQ(Of(table, "Status", kDoc), std::to_string(c.status));  // the selection takes 10 alone
    // An empty answer is expected for records that are left alone too, so it does not tell whether
    // anything was posted.
    EXPECT_EQ(p->Execute(kDoc), "");
    EXPECT_EQ(Of(table, "Status", kDoc), c.after) << Of(table, "Last_Status", kDoc);
    EXPECT_EQ(Count("gl_journals_master"), c.journals);
    if (std::string(c.journals) == "1") {
      EXPECT_EQ(Of(table, "Last_Status", kDoc).rfind("Post Journals:OK", 0), 0u);
    }
  }
}

// Only a rate of 0 (or Null) is replaced by 1; one below 1 stays.
TEST_F(JournalOnlyTest, ARateBelowOneIsKeptAsARate) {
  // The same boundary values as for documents with a treasury record: 0.5 and 0.5001 would part
  // ways if the rate were rounded to a whole number, and 0.0001 would be lost by a test for small
  // values.
  const struct {
    const char* stored;
    const char* rate;
  } cases[] = {{"0.1234", "0.1234"}, {"0.0001", "0.0001"}, {"0.5", "0.5"}, {"0.5001", "0.5001"},
               {"17.5", "17.5"},     {"0", "1"},           {"NULL", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    Reseed();
    sales::AddDocument(sql_, Db(), kDoc, "SQ", 7, 10);
    sql_.ExecSQL("UPDATE " + E("purchases_sales_master") + " SET Currency_Exchange=" + c.stored);
    // No script is added, so the document reaches 70 without a journal and the rate in its own row
    // is all that is checked.
    Run<jo::TprocessSalesQuotation>();
    EXPECT_EQ(Of("purchases_sales_master", "Status", kDoc), "70");
    EXPECT_EQ(Of("purchases_sales_master", "Currency_Exchange", kDoc), c.rate);
  }
}

// A failing journal or inventory step: 9 with the reason, nothing posted.
TEST_F(JournalOnlyTest, AFailedSalesOrderCommitsNothing) {
  // The query's WHERE 1=0 returns no row and the script has no detail lines, so there is nothing
  // to build a journal from.
  const std::string failing_script =
      "[Poliza1]\r\nAsiento.Query1=SELECT 1 FROM DUAL WHERE 1=0\r\nAsiento.1.Master.Description=x\r\n";
  for (bool journal_fails : {true, false}) {
    SCOPED_TRACE(journal_fails ? "journal" : "inventory");
    Reseed();
    // Set on every pass because Reseed does not restore it; otherwise a refusal would carry over
    // into a following case.
    inventory_answer_ = journal_fails ? "OK" : "Can not Open datasetPS_Inventory";
    sales::AddDocument(sql_, Db(), kDoc, "SO", 7, 10);
    sales::AddScript(sql_, Db(), "SalesOrder", journal_fails ? failing_script : sales::JournalScript());
    Run<jo::TProcessSalesOrders>();
    EXPECT_EQ(Of("purchases_sales_master", "Status", kDoc), "9");
    const std::string text = Of("purchases_sales_master", "Last_Status", kDoc);
    if (journal_fails) {
      EXPECT_EQ(text.rfind("Post Journals:", 0), 0u) << text;
      // An empty log shows that the journal comes before the inventory step, which is not reached
      // once the journal has failed.
      EXPECT_EQ(steps_, "");
    } else {
      EXPECT_EQ(text, "Error: Inventory:CreatePSI_To_InventoryTransactions:Can not Open datasetPS_Inventory");
    }
    // In the inventory case the journal script is a working one, so a count of 0 means that the
    // journal was undone with the rest.
    EXPECT_EQ(Count("gl_journals_master"), "0");
  }
}

// The record's outcome, or the order's inventory rows (through the
// program's inventory step), refused by the server (here a trigger's, with
// its own message): 9 with that message, never the statement that names the
// entity's database; nothing posted.
TEST_F(JournalOnlyTest, ARefusedOutcomeStoresTheServersMessage) {
  // The {} in each trigger text stands for the qualified table name. The first trigger refuses
  // only the update to 70, so the later write of status 9 still passes; the second refuses every
  // new inventory row.
  const struct {
    const char* table;
    const char* trigger;  // and the rows it refuses
    std::string stored;   // the start of the text
  } cases[] = {
      {"purchases_sales_master", "BEFORE UPDATE ON {} FOR EACH ROW IF NEW.Status = 70",
       "Error: except sin permiso de escritura"},
      {"purchases_sales_inventory", "BEFORE INSERT ON {} FOR EACH ROW IF 1=1",
       "Error: Inventory:Fill_Purchases_Sales_Inventory:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Reseed();
    // Must follow Reseed, which has just installed the recording step, and that one writes no
    // inventory rows for the trigger to refuse.
    kvx::process::inventory::InstallDocumentInventorySteps();
    sales::AddDocument(sql_, Db(), kDoc, "SO", 7, 10);
    sales::AddScript(sql_, Db(), "SalesOrder", sales::JournalScript());
    std::string trigger = c.trigger;
    // Replaces the two characters of the placeholder, giving for example BEFORE INSERT ON followed
    // by the table in the entity's database.
    trigger.replace(trigger.find("{}"), 2, E(c.table));
    sql_.ExecSQL("CREATE OR REPLACE TRIGGER " + E("zzz_refused") + " " + trigger +
                 " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin permiso de escritura'; END IF");
    Run<jo::TProcessSalesOrders>();
    // Removed at once so that it cannot refuse writes in the next case or a later test.
    sql_.ExecSQL("DROP TRIGGER " + E("zzz_refused"));
    const std::string text = Of("purchases_sales_master", "Last_Status", kDoc);
    EXPECT_EQ(Of("purchases_sales_master", "Status", kDoc), "9");
    // Only the start is compared, because in the inventory case more text follows the name of the
    // failed call; the server's own message is looked for separately.
    EXPECT_EQ(text.rfind(c.stored, 0), 0u) << text;
    EXPECT_NE(text.find("sin permiso de escritura"), std::string::npos) << text;
    EXPECT_EQ(text.find(Db().Entity()), std::string::npos) << text;
    EXPECT_EQ(text.find(" SQL:"), std::string::npos) << text;
    EXPECT_EQ(Count("gl_journals_master"), "0");
    EXPECT_EQ(Count("purchases_sales_inventory"), "0");
  }
}

TEST_F(JournalOnlyTest, ASalesOrderWithoutInventoryStepNamesIt) {
  // SetUp has already installed the recording step through Reseed, so it has to be taken out here.
  // The order still reaches 70, and the note in brackets is added to the "OK" of a document
  // without a script.
  kvx::process::sales::DocumentInventorySteps() = {};
  sales::AddDocument(sql_, Db(), kDoc, "SO", 7, 10);
  Run<jo::TProcessSalesOrders>();
  EXPECT_EQ(Of("purchases_sales_master", "Status", kDoc), "70");
  EXPECT_EQ(Of("purchases_sales_master", "Last_Status", kDoc),
            "OK (TProcessInventoryPS.Fill_Purchases_Sales_Inventory no disponible)");
}

// Five entries differ in date, type or status so that each reason for being passed over appears
// once. Only FA1 and FA2 qualify.
TEST_F(JournalOnlyTest, DueDepreciationEntriesOfTypeLRAPostOldestFirst) {
  sales::AddScript(sql_, Db(), "FixedAssetsDepreciation", DepreciationScript());
  AddEntry("FA1", "LRA", "2021-01-31 00:00:00");
  AddEntry("FA2", "LRA", "2020-12-31 00:00:00");
  AddEntry("FA3", "LRA", "2099-01-31 00:00:00");  // not due
  AddEntry("FA4", "OTR", "2020-12-31 00:00:00");  // another type
  AddEntry("FA5", "LRA", "2020-12-31 00:00:00", 70);
  Run<jo::TProcessFixedAssetsItems>();
  // In Id order: FA1 and FA2 are posted, FA3 and FA4 stay at 10, and FA5 keeps the 70 it was added
  // with.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(Status ORDER BY Id) FROM " + E("fixed_assets_depreciation_amortization")),
            "70,70,10,10,70")
      << Of("fixed_assets_depreciation_amortization", "Last_Status", "FA1");
  // FA2 is dated a month before FA1 but was added after it, so this order follows the date and not
  // the Id or the insertion. Two references also show that FA5 was not posted again.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(Reference ORDER BY Number) FROM " + E("gl_journals_master")), "FA2,FA1");
  EXPECT_EQ(Of("fixed_assets_depreciation_amortization", "Last_Status", "FA1").rfind("Post Journals:OK", 0), 0u);
}

// Unlike a quotation or sales order, which reaches 70 without a script, a depreciation entry ends
// at 9. The text names the script and the company that were looked up.
TEST_F(JournalOnlyTest, ADepreciationEntryWithoutScriptFailsWithTheReason) {
  AddEntry("FA1", "LRA", "2021-01-31 00:00:00");
  Run<jo::TProcessFixedAssetsItems>();
  EXPECT_EQ(Of("fixed_assets_depreciation_amortization", "Status", "FA1"), "9");
  EXPECT_EQ(Of("fixed_assets_depreciation_amortization", "Last_Status", "FA1"),
            "Post Journals:Error: No existe configuración - journals_config FixedAssetsDepreciation C01");
}

}  // namespace
