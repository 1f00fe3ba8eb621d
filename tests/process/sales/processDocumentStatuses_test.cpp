// Shipments, purchase orders, receptions and purchase invoices against a
// real MariaDB: every member at every status it takes, with and without its
// journal script, with a recording inventory step; the inventory step not
// installed or failing; and a failure at every statement of one document.
#include "process/sales/processDocumentStatuses.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/FaultPoints.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/inventory/KVX.DocumentSteps.h"
#include "support/CfdiEmissionFixture.h"
#include "support/DbFaultSweep.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace sales = zzz::test::sales;
namespace ds = kvx::process::sales;
using kvx::SQLLiteral;

// Drives the status processors over freshly seeded rows and reads the outcome back from the tables
// rather than from return values. A test reseeds, installs an inventory step, adds one document
// and perhaps its journal script, calls Run, then compares Status, Last_Status and the row counts
// of journals and treasury records. The member table supplies the type, script name and factory,
// so the same checks run over several processors. The inventory step is a process-wide hook whose
// recording version writes into the fixture's steps_, so it has to be set before Run and cleared
// when the test ends.
constexpr char kDoc[] = "PDOC000001";

// One processor and document type pairing. The reference is the name expected in the error for a
// status without a step, the script is both the key given to AddScript and the name in the missing
// configuration message, and record_type is the Type_Code expected in treasury_master.
struct Member {
  const char* reference;
  const char* type;
  const char* script;
  const char* record_type;
  bool fills;  // rebuilds the inventory rows before the transaction
  std::function<std::unique_ptr<ds::TProcessDocumentStatuses>()> make;
};
// The last two rows share a class and differ in document type and script. Some tests pick rows by
// index (0 shipments, 2 receptions, 3 invoices of type PI), so a new row belongs at the end.
const Member kMembers[] = {
    {"TProcessSalesShipments", "SS", "SalesShipments", "TrCo", true, [] { return std::make_unique<ds::TProcessSalesShipments>(); }},
    {"TProcessPurchasesOrders", "PO", "PurchasesOrders", "TrPa", true, [] { return std::make_unique<ds::TProcessPurchasesOrders>(); }},
    {"TProcessPurchasesReceptions", "PR", "PurchasesReceptions", "TrPa", true, [] { return std::make_unique<ds::TProcessPurchasesReceptions>(); }},
    {"TProcessPurchasesInvoices", "PI", "PurchasesInvoices", "TrPa", false, [] { return std::make_unique<ds::TProcessPurchasesInvoices>(); }},
    {"TProcessPurchasesInvoices", "PC", "PurchasesCredits", "TrPa", false, [] { return std::make_unique<ds::TProcessPurchasesInvoices>(); }},
};

// Holds the connection, the session and the recorded inventory calls that one test works with.
// Loops inside a test share these members, which is why each case starts with Reseed.
class DocumentStatusesTest : public zzz::test::DatabaseSuite {
 protected:
  // A skip or fatal failure in the base SetUp only returns from that function, so it is tested
  // here before anything uses the database. The connection and the certificate must be ready
  // before Reseed, which passes both to the seeding calls.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    Reseed();
  }
  // The hook outlives the fixture and its recording lambdas hold a pointer to it, so leaving them
  // installed would let a later test call into a destroyed object. Armed faults are likewise
  // cleared so that they cannot reach the next test.
  void TearDown() override {
    platform::DisarmAllFaults();
    ds::DocumentInventorySteps() = {};
  }
  // Puts the tables back to their starting rows and forgets the recorded calls, so counts such as
  // one journal refer to the current case alone. It leaves the installed inventory step as it is.
  void Reseed() {
    em::SeedEntity(sql_, Db(), csd_, "");
    sales::SeedSales(sql_, Db());
    session_.ParametersGlobalSet("");
    steps_.clear();
  }
  // The inventory step that records its calls and answers `answer`.
  void InstallRecordingInventory(const std::string& answer = "OK") {
    // The order matters: the first function is the fill, the second the transaction. The answer is
    // captured by value because the lambdas are called after this method has returned and its
    // parameter is gone.
    ds::DocumentInventorySteps() = {
        [this, answer](kvx::TKVXUserSession&, const std::string& id) {
          steps_.push_back("fill " + id);
          return answer;
        },
        [this, answer](kvx::TKVXUserSession&, const std::string& id) {
          steps_.push_back("transaction " + id);
          return answer;
        }};
  }
  // Qualifies the table with the entity's database in backticks, so a query does not depend on the
  // connection's current database.
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Value(const std::string& sql) { return zzz::test::payments::Value(sql_, sql); }
  // The column is pasted in as SQL and the id goes through SQLLiteral, so column must be a name or
  // expression written in the test.
  std::string Doc(const std::string& column, const std::string& id = kDoc) {
    return Value("SELECT " + column + " FROM " + E("purchases_sales_master") + " WHERE Id=" + SQLLiteral(id));
  }
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM " + E(table)); }
  // Each call builds a new processor, so no object state carries over between runs. An empty
  // answer is expected even when the document ends at 9: a document's failure is told in its row,
  // not by Execute_Bulk.
  void Run(const Member& m) {
    auto p = m.make();
    p->SetKVXUserSession(&session_);
    EXPECT_EQ(p->Execute_Bulk(), "");
  }
  // Joins the calls in the order they came, for example "fill PDOC000001, transaction PDOC000001",
  // so one comparison checks which calls were made, their order and their document.
  std::string Steps() {
    std::string all;
    for (const std::string& s : steps_) all += (all.empty() ? "" : ", ") + s;
    return all;
  }

  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::vector<std::string> steps_;
};

// Every member at every status, with and without its script; the record
// for a document paid on the spot.
TEST_F(DocumentStatusesTest, EachMemberTakesEachStatusThroughItsSteps) {
  const std::string fill = std::string("fill ") + kDoc + ", transaction " + kDoc;
  const std::string psi_only = std::string("transaction ") + kDoc;
  for (const Member& m : kMembers) {
    const bool shipment = std::string(m.type) == "SS";
    const std::string inventory = m.fills ? fill : psi_only;
    // The text of a successful reversal differs by document type; both purchase invoice types
    // share the last one.
    const std::string reversed = shipment ? "Cancel: OK"
                                 : std::string(m.type) == "PO" ? "Cancel Order OK"
                                 : std::string(m.type) == "PR" ? "Cancel Reception OK"
                                                               : "Cancel Purchase OK";
    // At 10 the document gets journal and record and ends at 72, and a missing script only drops
    // the journal. At 12 it gets the journal alone and ends at 70, but without a script only the
    // shipment passes. At 15 the reversal needs the script for every type. At 71 no journal is
    // posted although the script is there, because only the record is left to make.
    const struct Case {
      int status;
      bool script;
      std::string end, text;  // text: "" not checked, "^x": begins with x
      std::string steps;
      int journals, records;
    } cases[] = {
        {10, true, "72", "^Post Journals:OK", inventory, 1, 1},
        {10, false, "72", " Create Treasury:OK", inventory, 0, 1},
        {11, true, "9", std::string("Error: El estatus 11 no tiene paso en ") + m.reference, "", 0, 0},
        {12, true, "70", "^Post Journals:OK", inventory, 1, 0},
        {12, false, shipment ? "70" : "9",
         shipment ? "OK" : std::string("Post Journals:Error: No existe configuración - journals_config ") + m.script +
                               " C01",
         shipment ? inventory : "", 0, 0},
        {15, true, "75", shipment ? "^Cancel: OK" : reversed, "", 1, 0},
        {15, false, "9", shipment ? "^Post Cancel Journals Error: " : "Cancel Journals Error", "", 0, 0},
        {71, true, "72", " Create Treasury:OK", inventory, 0, 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.type) + " at " + std::to_string(c.status) + (c.script ? " with" : " without") +
                   " script");
      Reseed();
      InstallRecordingInventory();
      sales::AddDocument(sql_, Db(), kDoc, m.type, 1520, c.status, true);
      // Starting from a rate of 0 lets every case also check that it is replaced by 1.
      sql_.ExecSQL("UPDATE " + E("purchases_sales_master") + " SET Currency_Exchange=0");
      if (c.script) sales::AddScript(sql_, Db(), m.script);
      Run(m);
      EXPECT_EQ(Doc("Status"), c.end) << Doc("Last_Status");
      const std::string text = Doc("Last_Status");
      if (c.text.starts_with("^")) {
        // rfind with position 0 can match only at the start, so this is a prefix test: "^Post
        // Journals:OK" accepts any text after those words.
        EXPECT_EQ(text.rfind(c.text.substr(1), 0), 0u) << text;
      } else {
        EXPECT_EQ(text, c.text);
      }
      // Holds for the cases that end at 9 too, so the corrected rate is kept even when the
      // document fails.
      EXPECT_EQ(Doc("Currency_Exchange"), "1");
      EXPECT_EQ(Steps(), c.steps);
      // A reversal posts the journal's mirror: one journal either way.
      EXPECT_EQ(Count("gl_journals_master"), std::to_string(c.journals));
      EXPECT_EQ(Count("treasury_master"), std::to_string(c.records));
      // Type_Code is read without a WHERE, which works because the table holds exactly one row
      // here.
      if (c.records == 1) {
        EXPECT_EQ(Value("SELECT Type_Code FROM " + E("treasury_master")), m.record_type);
      }
    }
  }
}

// A rate below 1 is a rate: only 0 or Null is replaced by 1. The journal
// (its script converts with the document's rate) and the record of a
// document paid on the spot carry the rate as stored.
TEST_F(DocumentStatusesTest, ARateBelowOneIsKeptForTheJournalAndTheRecord) {
  // Swaps the amounts in the shared script for ones multiplied by the rate. If that script's text
  // changes and the search finds nothing, replace throws out_of_range, so the test cannot go on
  // with an unconverted script.
  const std::string script = [] {
    std::string s = sales::JournalScript();
    const std::string plain = "[Total_Subtotal] AS Subtotal, [Total_Amount]-[Total_Subtotal] AS Tax, [Total_Amount] AS Total";
    const size_t at = s.find(plain);
    s.replace(at, plain.size(),
              "[Total_Subtotal]*[Currency_Exchange] AS Subtotal, "
              "([Total_Amount]-[Total_Subtotal])*[Currency_Exchange] AS Tax, [Total_Amount]*[Currency_Exchange] AS Total");
    return s;
  }();
  // The total is 1160, so 0.1234 gives 143.144, stored as 143.14, and 0.0001 gives 0.116, stored
  // as 0.12. The values 0.5 and 0.5001 stand on either side of where rounding to a whole number
  // would change the result. The last two rows show 0 and NULL both counting as 1.
  const struct {
    const char* stored;  // SQL value
    const char* rate;
    const char* debit;  // the customer's total in pesos, to the journal's cents
  } cases[] = {
      {"0.1234", "0.1234", "143.14"}, {"0.0001", "0.0001", "0.12"}, {"0.5", "0.5", "580"},
      {"0.5001", "0.5001", "580.12"},  {"17.5", "17.5", "20300"},  {"0", "1", "1160"},
      {"NULL", "1", "1160"},
  };
  for (const Member& m : kMembers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.type) + " at " + c.stored);
      Reseed();
      InstallRecordingInventory();
      sales::AddDocument(sql_, Db(), kDoc, m.type, 1520, 10, true);
      // The stored value is pasted without quotes so that NULL reaches the server as a real null.
      sql_.ExecSQL("UPDATE " + E("purchases_sales_master") + " SET Currency_Id='JPY', Currency_Exchange=" + c.stored);
      sales::AddScript(sql_, Db(), m.script, script);
      Run(m);
      // Stops the test here, since the rate and the sums below mean nothing for a document that
      // did not reach 72.
      ASSERT_EQ(Doc("Status"), "72") << Doc("Last_Status");
      EXPECT_EQ(Doc("Currency_Exchange"), c.rate);
      EXPECT_EQ(Value("SELECT SUM(Debit) FROM " + E("gl_journals_detail")), c.debit);
      EXPECT_EQ(Value("SELECT Currency_Exchange FROM " + E("treasury_master")), c.rate);
    }
  }
}

// SI and SO are types that no row of kMembers handles, and the PO is of a handled type but at 13,
// a status that is not selected. All members run over all three documents, and no inventory call
// may be recorded.
TEST_F(DocumentStatusesTest, OtherTypesAndStatusesAreLeftAlone) {
  InstallRecordingInventory();
  sales::AddDocument(sql_, Db(), "SIDOC00001", "SI", 1, 10, true);
  sales::AddDocument(sql_, Db(), "PODOC00001", "PO", 2, 13, true);
  sales::AddDocument(sql_, Db(), "SODOC00001", "SO", 3, 10, true);
  for (const Member& m : kMembers) Run(m);
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(Status ORDER BY Number) FROM " + E("purchases_sales_master")), "10,13,10");
  EXPECT_EQ(Steps(), "");
}

// No step is installed here, and the document still reaches 72. The missing step is not an error
// but is noted in brackets after the normal text.
TEST_F(DocumentStatusesTest, AnInventoryStepNotInstalledIsNamedAndNoStockIsClaimed) {
  sales::AddDocument(sql_, Db(), kDoc, "PR", 1520, 71, true);
  Run(kMembers[2]);
  EXPECT_EQ(Doc("Status"), "72");
  EXPECT_EQ(Doc("Last_Status"),
            " Create Treasury:OK (TProcessInventoryPS.Fill_Purchases_Sales_Inventory no disponible)");
}

// A refused or raising inventory step fails the document whole: no journal,
// no record, 9 with the reason.
TEST_F(DocumentStatusesTest, AFailedInventoryStepRollsTheDocumentBack) {
  // The refusing step returns its reason, which is stored after the name of the call that failed;
  // the raising one throws, and its message is stored after "except". The throwing lambda spells
  // out its return type because it has no return statement to deduce it from.
  const struct {
    const char* name;
    std::function<std::string(kvx::TKVXUserSession&, const std::string&)> step;
    std::string text;
  } cases[] = {
      {"refused", [](kvx::TKVXUserSession&, const std::string&) { return std::string("Error: sin almacén"); },
       "Error: Inventory:CreatePSI_To_InventoryTransactions:Error: sin almacén"},
      {"raised",
       [](kvx::TKVXUserSession&, const std::string&) -> std::string { throw kvx::EKVXError("disco lleno"); },
       "Error: except disco lleno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reseed();
    // The fill slot can stay empty because a purchase invoice only calls the transaction step.
    ds::DocumentInventorySteps() = {nullptr, c.step};
    sales::AddDocument(sql_, Db(), kDoc, "PI", 1520, 10, true);
    sales::AddScript(sql_, Db(), "PurchasesInvoices");
    Run(kMembers[3]);
    EXPECT_EQ(Doc("Status"), "9");
    EXPECT_EQ(Doc("Last_Status"), c.text);
    EXPECT_EQ(Count("gl_journals_master"), "0");
    EXPECT_EQ(Count("treasury_master"), "0");
  }
}

TEST_F(DocumentStatusesTest, AFailureAtAnyStatementLeavesNothingHalfWritten) {
  // Also used by the sweep, so the counting run and the runs with faults start from the same rows.
  auto seed = [&] {
    Reseed();
    InstallRecordingInventory();
    sales::AddDocument(sql_, Db(), kDoc, "SS", 57, 10, true);
    sales::AddScript(sql_, Db(), "SalesShipments");
  };
  seed();
  // A run without faults gives the number of calls to sweep. The checks after it make sure that
  // this run completed and issued more than five statements, so the sweep is not an empty loop.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(kMembers[0]); });
  ASSERT_EQ(Doc("Status"), "72");
  ASSERT_GT(calls.statements, 5);
  zzz::test::SweepDbFaults(
      calls, seed, [&] { Run(kMembers[0]); },
      [&] {
        const std::string status = Doc("Status");
        const bool done = status == "72";
        // Three outcomes are accepted: 72 with everything written, 10 with the document still
        // waiting, and 9 with an error text. Only 9 has a text to check.
        if (!done && status != "10") {
          EXPECT_EQ(status, "9");
          const std::string text = Doc("Last_Status");
          EXPECT_NE(text.find("Error"), std::string::npos) << text;
          // A refused statement is told by the server's message alone.
          EXPECT_EQ(text.find(" SQL:"), std::string::npos) << text;
        }
        // The four counts move together: either 1 journal with 3 lines and 1 record with 1 line,
        // or no rows at all.
        EXPECT_EQ(Count("gl_journals_master"), done ? "1" : "0");
        EXPECT_EQ(Count("gl_journals_detail"), done ? "3" : "0");
        EXPECT_EQ(Count("treasury_master"), done ? "1" : "0");
        EXPECT_EQ(Count("treasury_detail"), done ? "1" : "0");
      });
}

// A write the server refuses (here a trigger's, with its own message) is
// stored with the server's message, never with the statement that names the
// entity's database: in the record of a document paid on the spot, in the
// document's own outcome, and in the answers of the program's inventory
// step (its rows, its transaction).
TEST_F(DocumentStatusesTest, ARefusedWriteStoresTheServersMessage) {
  // Each row names the write to refuse and a fragment that the stored text must contain. The two
  // inventory tables need the program's own step, because the recording one writes no rows.
  const struct {
    const char* table;
    const char* event;
    std::string stored;
    bool program_inventory = false;  // the program's inventory step, not the recording one
  } cases[] = {
      {"treasury_detail", "INSERT", "Create Treasury:Error: except sin permiso de escritura"},
      {"gl_journals_master", "INSERT", "sin permiso de escritura"},
      {"purchases_sales_master", "UPDATE", "Error: except sin permiso de escritura"},
      {"purchases_sales_inventory", "INSERT", "Error: Inventory:Fill_Purchases_Sales_Inventory:", true},
      {"inventory_transactions", "INSERT", "Error: except sin permiso de escritura", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Reseed();
    if (c.program_inventory)
      kvx::process::inventory::InstallDocumentInventorySteps();
    else
      InstallRecordingInventory();
    sales::AddDocument(sql_, Db(), kDoc, "SS", 57, 10, true);
    sales::AddScript(sql_, Db(), "SalesShipments");
    // The update refused is the step's own (the document's Currency_Exchange
    // and outcome), not the failure's (status 9).
    const std::string when = std::string(c.event) == "UPDATE" ? " AND NEW.Status <> 9" : "";
    // Created after the document and script are in place, so it acts on the processor's writes and
    // not on the setup. For the update case the condition reads IF 1=1 AND NEW.Status <> 9.
    sql_.ExecSQL("CREATE OR REPLACE TRIGGER " + E("zzz_refused") + " BEFORE " + c.event + " ON " + E(c.table) +
                 " FOR EACH ROW IF 1=1" + when +
                 " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin permiso de escritura'; END IF");
    Run(kMembers[0]);
    // Dropped before the next case, whose seeding could otherwise be refused by it.
    sql_.ExecSQL("DROP TRIGGER " + E("zzz_refused"));
    const std::string text = Doc("Last_Status");
    EXPECT_EQ(Doc("Status"), "9");
    EXPECT_NE(text.find(c.stored), std::string::npos) << text;
    EXPECT_NE(text.find("sin permiso de escritura"), std::string::npos) << text;
    // The statements qualify their tables with the entity's database, so finding that name in the
    // text would mean that SQL had leaked into it.
    EXPECT_EQ(text.find(Db().Entity()), std::string::npos) << text;
    EXPECT_EQ(text.find(" SQL:"), std::string::npos) << text;
    EXPECT_EQ(Count("treasury_master"), "0");
    EXPECT_EQ(Count("purchases_sales_inventory"), "0");
  }
}

}  // namespace
