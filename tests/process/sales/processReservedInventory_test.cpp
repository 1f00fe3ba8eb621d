// Stock reserved for sales orders against a real MariaDB: a table of orders
// (their lines and stock rows) against the outcome and what each row holds
// reserved; the order of the queue; a failure at every statement.
#include "process/sales/processReservedInventory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.ProcessRegistry.h"
#include "support/DbFaultSweep.h"
#include "support/EventLogLines.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::sales::TprocessReservedInventory;

// Common ground of the reservation tests. SetUp inserts nothing: each test calls Seed, runs the
// process, and compares the two summaries, Order for the outcome and Stock for what is held.
class ReservedInventoryTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    p_.SetKVXUserSession(&session_);
  }
  // Armed faults are not tied to a fixture object, so one left behind by a test that stopped early
  // would reach the next test.
  void TearDown() override { platform::DisarmAllFaults(); }
  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() ? "<no row>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }
  // Stock rows S1 (10 on hand, 4 reserved), S2 (5 and 5), S3 (8, none
  // reserved, Record_Cancelled Null), S4 (3 free); item I1.
  void Seed(const std::string& lines) {
    // Emptying first lets Seed be called again for each case and before each run of the fault
    // sweep.
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "inventory_stock", "items"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[items] ([Id]) VALUES ('I1')");
    // Free stock is on hand less reserved, a Null reservation counting as 0: S1 has 6 free, S2
    // none, S4 3. S3 would have 8, but its Null Record_Cancelled is not 0, and the process has to
    // treat the row as not available.
    Exec("INSERT INTO *database*.[inventory_stock] ([Id],[Ending_Inventory],[Reserved_Quantity],[Record_Cancelled]) "
         "VALUES ('S1',10,4,0),('S2',5,5,0),('S3',8,0,NULL),('S4',3,NULL,0)");
    // An order waiting to be processed: type SO, status 10. Its number 1520 is the one quoted in
    // the messages.
    Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Type_Code],[Status],[Number]) VALUES "
         "('O1','SO',10,1520)");
    // An order without lines is a case of its own, and an INSERT with nothing after VALUES would
    // be refused.
    if (!lines.empty())
      Exec("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],[Line],[Item_Id],"
           "[Inventory_Stock_Id],[Quantity]) VALUES " + lines);
  }
  // "S1:10.0000:O1|S2:…" for every stock row.
  std::string Stock() {
    // Null is written as "-" because CONCAT_WS would drop it and shift the fields. The last field
    // is the order that reserved on the row.
    return Value("SELECT GROUP_CONCAT(CONCAT_WS(':',[Id],COALESCE([Reserved_Quantity],'-'),"
                 "COALESCE([Purchases_sales_Id],'-')) ORDER BY [Id] SEPARATOR '|') FROM *database*.[inventory_stock]");
  }
  std::string Order(const std::string& id = "O1") {
    // CONCAT_WS leaves out a Null Last_Status, so an order that was not processed reads "10", with
    // no blank after it.
    return Value("SELECT CONCAT_WS(' ',[Status],[Last_Status]) FROM *database*.[purchases_sales_master] WHERE [Id]=" +
                 SQLLiteral(id));
  }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  TprocessReservedInventory p_;
  dac::TUniQuery x_;
};

// The stock exactly as Seed leaves it, so the two have to be changed together.
constexpr char kUntouched[] = "S1:4.0000:-|S2:5.0000:-|S3:0.0000:-|S4:-:-";

TEST_F(ReservedInventoryTest, EachOrderReservesAllItsLinesOrNone) {
  const struct Case {
    const char* name;
    std::string lines;
    // The order's status and message, 70 when reserved and 9 when not, then the summary of all
    // stock rows.
    std::string order, stock;
  } cases[] = {
      {"6 of the 6 free", "('L1','O1',1,'I1','S1',6)", "70 OK", "S1:10.0000:O1|S2:5.0000:-|S3:0.0000:-|S4:-:-"},
      {"6.5 of the 6 free", "('L1','O1',1,'I1','S1',6.5)",
       "9 Error, no es posible apartar la mercancía. INV-TRANS No.1520 Ln.1", kUntouched},
      {"0 on a row with nothing free", "('L1','O1',2,'I1','S2',0)",
       "9 Error, el registro en la tabla inventory_stock no esta disponible. INV-TRANS No.1520 Ln.2", kUntouched},
      {"0 on a row with something free", "('L1','O1',1,'I1','S1',0)", "70 OK",
       "S1:4.0000:O1|S2:5.0000:-|S3:0.0000:-|S4:-:-"},
      {"a Null Record_Cancelled", "('L1','O1',1,'I1','S3',1)",
       "9 Error, el registro en la tabla inventory_stock no esta disponible. INV-TRANS No.1520 Ln.1", kUntouched},
      {"a stock row that is not there", "('L1','O1',4,'I1','S9',1)",
       "9 Error, no existe el registro en la tabla inventory_stock. INV-TRANS No.1520 Ln.4", kUntouched},
      {"the second of three lines fails: nothing reserved",
       "('L1','O1',1,'I1','S1',2),('L2','O1',2,'I1','S1',5),('L3','O1',3,'I1','S4',1)",
       "9 Error, no es posible apartar la mercancía. INV-TRANS No.1520 Ln.2", kUntouched},
      {"two lines on one row, both covered", "('L1','O1',1,'I1','S1',2),('L2','O1',2,'I1','S1',4)", "70 OK",
       "S1:10.0000:O1|S2:5.0000:-|S3:0.0000:-|S4:-:-"},
      {"a line kept out of stock passes", "('L1','O1',1,'I1',NULL,7),('L2','O1',2,'I1','S4',3)", "70 OK",
       "S1:4.0000:-|S2:5.0000:-|S3:0.0000:-|S4:3.0000:O1"},
      {"a line without item", "('L1','O1',1,'I1','S4',1),('L2','O1',3,NULL,'S1',1)",
       "9 Error: INV-TRANS No.1520 Ln.3 (DAT)Item_Id", kUntouched},
      {"no lines", "", "70 OK", kUntouched},
  };
  // The three-line case shows that lines on one row add up: the first takes 2 of the 6 free on S1,
  // so the second, asking for 5, finds 4. The 2 already taken must be given back as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(c.lines);
    // An order stopped by an error (not by its stock) is named in the answer.
    EXPECT_EQ(p_.Execute_Bulk(), c.order.starts_with("9 Error: ") ? "|" + c.order.substr(2) : "OK");
    EXPECT_EQ(Order(), c.order);
    EXPECT_EQ(Stock(), c.stock);
  }
}

TEST_F(ReservedInventoryTest, OrdersGoByNumberAndOthersStayAlone) {
  // S4 has 3 free, too little for both orders: O2 wants 2 and O1 wants 3, so the queue decides who
  // gets them. O2 is inserted after O1 but has the lower number.
  Seed("('L1','O1',1,'I1','S4',3),('L2','O2',1,'I1','S4',2),('L3','D1',1,'I1','S1',1),('L4','D2',1,'I1','S1',1)");
  Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Type_Code],[Status],[Number]) VALUES "
       "('O2','SO',10,7),('D1','SI',10,1),('D2','PO',10,2),('O3','SO',70,1)");
  EXPECT_EQ(p_.Execute_Bulk(), "OK");
  EXPECT_EQ(Order("O2"), "70 OK");  // number 7 goes first and takes 2 of the 3
  EXPECT_EQ(Order("O1"), "9 Error, no es posible apartar la mercancía. INV-TRANS No.1520 Ln.1");
  // D1 and D2 have lower numbers than both orders and stock enough, but their types are SI and PO,
  // so they must stay at 10 and leave S1 alone.
  EXPECT_EQ(Order("D1"), "10");
  EXPECT_EQ(Order("D2"), "10");
  EXPECT_EQ(Order("O3"), "70");
  EXPECT_EQ(Stock(), "S1:4.0000:-|S2:5.0000:-|S3:0.0000:-|S4:2.0000:O2");
  // Done orders are not taken again.
  EXPECT_EQ(p_.Execute_Bulk(), "OK");
  // O2, now at 70, would have added another 2 to S4 had it been taken up again.
  EXPECT_EQ(Stock(), "S1:4.0000:-|S2:5.0000:-|S3:0.0000:-|S4:2.0000:O2");
}

// A database failure at every statement and commit leaves the order either
// whole (70, both lines reserved), failed with nothing reserved, or waiting.
TEST_F(ReservedInventoryTest, AFailureAnywhereLeavesNothingHalfWritten) {
  const std::string lines = "('L1','O1',1,'I1','S1',2),('L2','O1',2,'I1','S4',3)";
  // S1 goes from 4 to 4 + 2 = 6, and S4 from Null to 3.
  const std::string reserved = "S1:6.0000:O1|S2:5.0000:-|S3:0.0000:-|S4:3.0000:O1";
  Seed(lines);
  // A run without faults gives the number of database calls for the sweep, and shows that these
  // lines can be reserved when nothing fails.
  const auto calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(p_.Execute("O1"), "OK"); });
  ASSERT_EQ(Stock(), reserved);
  // The answer of Execute is ignored, since it depends on the call that failed; what counts is the
  // state left in the tables.
  zzz::test::SweepDbFaults(
      calls, [&] { Seed(lines); }, [&] { p_.Execute("O1"); },
      [&] {
        const std::string order = Order(), stock = Stock();
        if (order == "70 OK") {
          EXPECT_EQ(stock, reserved);
        } else {
          EXPECT_EQ(stock, kUntouched);
          // "9 Error: " with a colon is an order stopped by an error. A shortage reads "9 Error, "
          // and would be wrong here, as the stock is enough.
          EXPECT_TRUE(order == "10" || order.starts_with("9 Error: ")) << order;
        }
      });
}

// A commit that fails is no failure of the order: its reservations and its
// outcome are undone together, it waits at 10, and the next run reserves it.
TEST_F(ReservedInventoryTest, AFailedCommitLeavesTheOrderWaiting) {
  Seed("('L1','O1',1,'I1','S1',2),('L2','O1',2,'I1','S4',3)");
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  EXPECT_EQ(p_.Execute("O1").rfind("Error: INV-TRANS No.1520 Ln.2 (DBs)", 0), 0u);
  // Disarmed before the tables are read and the order is run again, so that neither can meet a
  // fault.
  platform::DisarmAllFaults();
  EXPECT_EQ(Order(), "10");
  EXPECT_EQ(Stock(), kUntouched);
  EXPECT_EQ(p_.Execute_Bulk(), "OK");
  EXPECT_EQ(Order(), "70 OK");
  EXPECT_EQ(Stock(), "S1:6.0000:O1|S2:5.0000:-|S3:0.0000:-|S4:3.0000:O1");
}

// Reservation and the sales orders' committed stock are alternatives: the
// row's run says so while server.ini runs both.
TEST_F(ReservedInventoryTest, TheRowWarnsWhileSalesOrdersRunToo) {
  // The least a table row needs to run: the fixture's session, progress thrown away, and a timer
  // that reports itself as elapsed whenever it is asked.
  struct Context : kvx::process::TProcessRunContext {
    kvx::TKVXUserSession* session;
    kvx::TKVXUserSession& Session() override { return *session; }
    void Progress(const std::string&) override {}
    bool ProcessTimerElapsed(const std::string&, int) override { return true; }
  } context;
  context.session = &session_;
  const kvx::process::TProcessTableRow* row = nullptr;
  for (const auto& r : kvx::process::ProcessTable())
    if (r.className == "TprocessReservedInventory") row = &r;
  // Ends the test if the process is not in the table or has no run function, before the pointer is
  // used.
  ASSERT_TRUE(row && row->run);
  const std::string dir = ::testing::TempDir() + "zzz_reserved_inventory/";
  std::filesystem::create_directories(dir);
  // The controller is pointed at a folder of the test, so the server.ini written below is the one
  // consulted.
  controller_.ConfigDirectory = dir;
  for (const bool orders : {true, false}) {
    SCOPED_TRACE(orders ? "sales orders on" : "sales orders off");
    // The file is replaced on each turn, and the temporary stream closes it at the end of the
    // statement, before the run reads it.
    std::ofstream(dir + "server.ini") << "[ZelkorZureZaz]\r\nExecuteProcess_TProcessSalesOrders="
                                      << (orders ? "True" : "false") << "\r\n";
    Seed("('L1','O1',1,'I1','S4',3)");
    zzz::test::EventLogLines log;
    row->run(context);
    // Works both ways: the warning must name the setting while sales orders are on, and must be
    // absent when they are off.
    EXPECT_EQ(log.Text().find("ExecuteProcess_TProcessSalesOrders") != std::string::npos, orders) << log.Text();
    // The warning does not hold the run back; the order is reserved in both settings.
    EXPECT_EQ(Order(), "70 OK");
  }
}

}  // namespace
