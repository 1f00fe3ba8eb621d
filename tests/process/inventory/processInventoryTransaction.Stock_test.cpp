// The stock-row posting on the test MariaDB: chains and reservations,
// the moving average, transfers in two legs, the stock check, refusals
// that leave only their reason, a failure at every statement, and two
// workers on one queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "InventoryDatabaseTest.h"
#include "process/inventory/processInventoryTransaction.h"
#include "support/DbFaultSweep.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::inventory::TProcessInventoryTransaction;

struct Line {
  std::string item, quantity = "0", cost = "0", stock_id = "", serial = "<null>", declaration = "<null>";
};

class StockPostingTest : public zzz::test::InventoryDatabaseTest {
 public:
  void SetUp() override {
    if (!Start({"inventory_transactions", "inventory_transactions_detail", "inventory_stock",
                "inventory_stock_valuation", "items"})) {
      return;
    }
    // A plain (NULL and "NOR"), S by serial, P by declaration, SP by both,
    // N not kept, X of an unknown control.
    Exec("INSERT INTO *database*.[items] ([Id],[Inventory_Control],[Average_Cost],[Last_Cost]) VALUES "
         "('A',NULL,0,0),('B','NOR ',0,0),('S','SER',0,0),('P','PED',0,0),('SP','SERPED',0,0),"
         "('N','NOTINV',0,0),('X','LOTE',0,0)");
  }

  static std::string Lit(const std::string& v) { return v == "<null>" ? std::string("NULL") : SQLLiteral(v); }
  void Tx(const std::string& id, int number, const std::string& type, const std::vector<Line>& lines,
          const std::string& warehouse = "W1", const std::string& destination = "", int status = 10) {
    Exec("INSERT INTO *database*.[inventory_transactions] ([Id],[Company],[Number],[Status],[Type_Code],"
         "[Warehouse_Id],[Warehouse_Id_Destination]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral(number) + "," + SQLLiteral(status) + "," + SQLLiteral(type) + "," +
         SQLLiteral(warehouse) + "," + SQLLiteral(destination) + ")");
    int n = 0;
    for (const Line& l : lines) {
      ++n;
      Exec("INSERT INTO *database*.[inventory_transactions_detail] ([Id],[Inventory_Transaction_Id],[Line],"
           "[Company],[Item_Id],[Quantity],[Unit_Cost_Price],[Inventory_Stock_Id],[Identification],"
           "[Customs_Declaration]) VALUES (" +
           SQLLiteral(id + "-" + std::to_string(n)) + "," + SQLLiteral(id) + "," + SQLLiteral(n) + ",'C01'," +
           Lit(l.item) + "," + l.quantity + "," + l.cost + "," + Lit(l.stock_id.empty() ? "<null>" : l.stock_id) +
           "," + Lit(l.serial) + "," + Lit(l.declaration) + ")");
    }
  }
  // A current stock row written by hand.
  void Stock(const std::string& id, const std::string& item, const std::string& ending, const std::string& reserved,
             const std::string& warehouse = "W1") {
    Exec("INSERT INTO *database*.[inventory_stock] ([Id],[Company],[Item_Id],[Warehouse_Id],[Line],"
         "[Ending_Inventory],[Reserved_Quantity],[Record_Cancelled]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral(item) + "," + SQLLiteral(warehouse) + ",4," + ending + "," +
         reserved + ",0)");
  }
  std::string Run(kvx::TKVXUserSession& s, const std::string& method = "") {
    TProcessInventoryTransaction p;
    p.SetKVXUserSession(&s);
    p.SetCostMethod(method);
    return p.Execute_Bulk();
  }
  std::string Run(const std::string& method = "") { return Run(session, method); }
  std::vector<std::string> Chains(const std::string& item) {
    return Column("SELECT CONCAT_WS(' ',[Warehouse_Id],[Line],[Beginning_Inventory],[Quantity_In],[Quantity_Out],"
                  "[Ending_Inventory],[Reserved_Quantity],IFNULL([Identification],'-'),"
                  "IFNULL([Customs_Declaration],'-'),[Record_Cancelled]) FROM *database*.[inventory_stock] WHERE "
                  "[Item_Id]=" +
                  SQLLiteral(item) + " ORDER BY [Warehouse_Id],[Identification],[Customs_Declaration],[Line]");
  }
  std::vector<std::string> Statuses() {
    return Column("SELECT CONCAT_WS(' ',[Id],[Status],IFNULL([Last_Status],'-')) FROM "
                  "*database*.[inventory_transactions] ORDER BY [Number]");
  }
  // Everything the posting writes, for before/after comparisons.
  std::vector<std::string> Everything() {
    std::vector<std::string> out;
    for (const char* sql :
         {"SELECT CONCAT_WS('|',[Item_Id],[Warehouse_Id],[Line],[Ending_Inventory],[Reserved_Quantity],"
          "[Record_Cancelled]) FROM *database*.[inventory_stock] ORDER BY 1",
          "SELECT CONCAT_WS('|',[Item_Id],[Line],[Ending_Inventory],[Ending_Unit_Cost],[Record_Cancelled]) FROM "
          "*database*.[inventory_stock_valuation] ORDER BY 1",
          "SELECT CONCAT_WS('|',[Id],[Average_Cost],[Last_Cost]) FROM *database*.[items] ORDER BY 1",
          "SELECT CONCAT_WS('|',[Id],[Status]) FROM *database*.[inventory_transactions] ORDER BY 1"}) {
      auto more = Column(sql);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
};

TEST_F(StockPostingTest, AFirstReceiptOpensTheChainAndAnIssueReleasesItsReservation) {
  Tx("R1", 1, "In", {{"A", "10", "2"}});
  Stock("OLD", "B", "10", "5");
  Tx("O1", 2, "Out", {{"B", "3"}});
  Stock("FREE", "B", "4", "0", "W9");
  Tx("O2", 3, "AR", {{"B", "3"}}, "W9");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"R1 70 ", "O1 70 ", "O2 70 "}));
  EXPECT_EQ(Chains("A"), (std::vector<std::string>{"W1 1 0.0000 10.0000 0.0000 10.0000 0.0000 - - 0"}));
  // The issue of 3 from 10 with 5 reserved; an unreserved issue leaves 0.
  EXPECT_EQ(Chains("B"), (std::vector<std::string>{"W1 4 10.0000 2.0000 - - 1",
                                                   "W1 5 10.0000 0.0000 3.0000 7.0000 2.0000 - - 0",
                                                   "W9 4 4.0000 0.0000 - - 1",
                                                   "W9 5 4.0000 0.0000 3.0000 1.0000 0.0000 - - 0"}));
  EXPECT_EQ(Value("SELECT CONCAT_WS(' ',[Source_Type_Code],[Source_Number],[Source_Line],"
                  "[Inventory_transaction_id],[Unit_cost_price]) FROM *database*.[inventory_stock] WHERE "
                  "[Item_Id]='A'"),
            "In 1 1 R1 2.0000");
}

TEST_F(StockPostingTest, TheMovingAverageOverAllWarehouses) {
  for (const char* method : {"", "average"}) {
    SCOPED_TRACE(std::string("CostMethod '") + method + "'");
    SetUp();
    Tx("R1", 1, "In", {{"A", "10", "2.00"}});
    Tx("R2", 2, "AP", {{"A", "10", "4.00"}}, "W2");
    Tx("O1", 3, "Out", {{"A", "20"}});
    Tx("R3", 4, "In", {{"A", "5", "7.25"}});
    EXPECT_EQ(Run(method), "OK");
    EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Layer],[Line],[Beginning_Inventory],[Beginning_Unit_Cost],"
                     "[Quantity_In],[Quantity_Out],[Last_Unit_Cost],[Ending_Inventory],[Ending_Unit_Cost],"
                     "[Record_Cancelled]) FROM *database*.[inventory_stock_valuation] ORDER BY [Line]"),
              (std::vector<std::string>{
                  "0 1 0.0000 0.0000 10.0000 0.0000 2.0000 10.0000 2.0000 1",
                  "0 2 10.0000 2.0000 10.0000 0.0000 4.0000 20.0000 3.0000 1",
                  "0 3 20.0000 3.0000 0.0000 20.0000 0.0000 0.0000 3.0000 1",
                  "0 4 0.0000 3.0000 5.0000 0.0000 7.2500 5.0000 7.2500 0",
              }));
    EXPECT_EQ(Value("SELECT CONCAT_WS(' ',[Average_Cost],[Last_Cost]) FROM *database*.[items] WHERE [Id]='A'"),
              "7.2500 7.2500");
  }
}

TEST_F(StockPostingTest, ChainsFollowTheItemsControl) {
  Tx("R1", 1, "In",
     {{"S", "1", "1", "", "S-1"},
      {"S", "1", "1", "", "S-2"},
      {"S", "1", "1", "", "S-1"},
      {"P", "4", "1", "", "X", "PED-7"},
      {"SP", "2", "1", "", "Z", "PED-8"},
      {"S", "1", "1", "", "<null>"},
      {"N", "9", "1"},
      {"A", "2", "1"}});
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Chains("S"), (std::vector<std::string>{
                             "W1 1 0.0000 1.0000 0.0000 1.0000 0.0000  - 0",
                             "W1 1 0.0000 1.0000 0.0000 1.0000 0.0000 S-1 - 1",
                             "W1 2 1.0000 1.0000 0.0000 2.0000 0.0000 S-1 - 0",
                             "W1 1 0.0000 1.0000 0.0000 1.0000 0.0000 S-2 - 0",
                         }));
  // The declaration only for PED, both for SERPED; nothing for NOTINV.
  EXPECT_EQ(Chains("P"), (std::vector<std::string>{"W1 1 0.0000 4.0000 0.0000 4.0000 0.0000 - PED-7 0"}));
  EXPECT_EQ(Chains("SP"), (std::vector<std::string>{"W1 1 0.0000 2.0000 0.0000 2.0000 0.0000 Z PED-8 0"}));
  EXPECT_EQ(Chains("N"), std::vector<std::string>{});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_stock_valuation] WHERE [Item_Id]='N'"), "0");

  // An issue naming a stock row continues that row's chain and warehouse.
  const std::string s2 = Value("SELECT [Id] FROM *database*.[inventory_stock] WHERE [Identification]='S-2'");
  Tx("O1", 2, "Out", {{"S", "1", "0", s2, "<null>"}}, "W5");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT CONCAT_WS(' ',[Warehouse_Id],[Line],[Ending_Inventory]) FROM "
                  "*database*.[inventory_stock] WHERE [Identification]='S-2' AND [Record_Cancelled]=0"),
            "W1 2 0.0000");
}

TEST_F(StockPostingTest, ATransferPostsOneLegPerRun) {
  Stock("W1A", "A", "10", "0");
  Tx("T1", 1, "Transfer", {{"A", "4", "3"}}, "W1", "W2");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Statuses(), std::vector<std::string>{"T1 11 "});
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Statuses(), std::vector<std::string>{"T1 70 "});
  EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Warehouse_Id],[Ending_Inventory]) FROM *database*.[inventory_stock] "
                   "WHERE [Record_Cancelled]=0 ORDER BY 1"),
            (std::vector<std::string>{"W1 6.0000", "W2 4.0000"}));
}

// Each refusal leaves the transaction at 9 with its reason and nothing else.
TEST_F(StockPostingTest, RefusalsWriteOnlyTheirReason) {
  struct Case {
    const char* name;
    std::function<void(StockPostingTest&)> queue;
    const char* method;
    const char* params;
    const char* answer;  // Execute_Bulk's; the Last_Status is the same, or `last`
    const char* last;
  } cases[] = {
      {"transfer without destination", [](StockPostingTest& t) { t.Tx("T", 7, "Transfer", {{"A", "1"}}); }, "", "",
       "|Error: INV-TRANS7 (DAT)Error: Warehouse_Id_Destination", nullptr},
      {"line without item",
       [](StockPostingTest& t) { t.Tx("T", 7, "In", {{"A", "1", "1"}, {"<null>", "1", "1"}}); }, "", "",
       "|Error: INV-TRANS No.7 Ln.2 (DAT)Item_Id", nullptr},
      {"unknown control", [](StockPostingTest& t) { t.Tx("T", 7, "In", {{"A", "1", "1"}, {"X", "1", "1"}}); }, "",
       "", "|Error: INV-TRANS No.7 Ln.2 (DAT)Error: Inventory_Control 'LOTE' desconocido", nullptr},
      {"unknown item", [](StockPostingTest& t) { t.Tx("T", 7, "In", {{"NOPE", "1", "1"}}); }, "", "",
       "|Error: INV-TRANS No.7 Ln.1 (DAT)Error: Item_Id NOPE no existe en items", nullptr},
      {"unknown cost method", [](StockPostingTest& t) { t.Tx("T", 7, "In", {{"A", "1", "1"}}); }, "fifo", "",
       "|Error: INV-TRANS7 (DAT)Error: CostMethod 'fifo' no definido", nullptr},
      {"5 asked of 2",
       [](StockPostingTest& t) {
         t.Stock("ROW", "A", "2", "0");
         t.Tx("T", 7, "Out", {{"B", "0"}, {"A", "5"}});
       },
       "", "[Inventory]\nprocessStock=on", "OK", "INV-TRANS No.7 Ln.2Quantity = 5  Available Stock = 2"},
      {"two lines of 6 on one row of 10",
       [](StockPostingTest& t) {
         t.Stock("ROW", "A", "10", "0");
         t.Tx("T", 7, "Out", {{"A", "6"}, {"A", "6"}});
       },
       "", "[Inventory]\nprocessStock=on", "OK", "INV-TRANS No.7 Ln.2Quantity = 6  Available Stock = 4"},
      {"no stock row at all", [](StockPostingTest& t) { t.Tx("T", 7, "Out", {{"A", "1"}}); }, "",
       "[Inventory]\nprocessStock=on", "OK", "INV-TRANS No.7 Ln.1Quantity = 1  Available Stock = 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    session.ParametersDatabaseSet(c.params);
    c.queue(*this);
    const auto before = Everything();
    EXPECT_EQ(Run(c.method), c.answer);
    const std::string last = c.last != nullptr ? c.last : std::string(c.answer).substr(1);
    EXPECT_EQ(Statuses(), std::vector<std::string>{"T 9 " + last});
    auto after = Everything();
    after.back() = before.back();  // the header's status, checked above
    EXPECT_EQ(after, before);
  }
  // Without processStock the same issue goes through (stock may go negative).
  SetUp();
  Stock("ROW", "A", "2", "0");
  Tx("T", 7, "Out", {{"A", "5"}});
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT [Ending_Inventory] FROM *database*.[inventory_stock] WHERE [Record_Cancelled]=0"),
            "-3");
}

TEST_F(StockPostingTest, AFailureAnywhereLeavesOnlyTheReason) {
  auto seed = [&]() {
    SetUp();
    Stock("ROW", "A", "10", "4");
    Tx("F1", 1, "In", {{"A", "3", "5"}, {"S", "1", "2", "", "S-1"}, {"A", "1", "7"}});
  };
  seed();
  const auto seeded = Everything();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  const auto clean = Everything();
  auto refused = seeded;
  refused.back() = "F1|9";
  zzz::test::SweepDbFaults(calls, seed, [&] { Run(); }, [&] {
    // Posted whole, untouched (the queue could not be read), or refused
    // with its reason and nothing else.
    const auto now = Everything();
    if (now != clean && now != seeded) {
      EXPECT_EQ(now, refused);
      EXPECT_EQ(Value("SELECT LEFT([Last_Status],16) FROM *database*.[inventory_transactions]"),
                "Error: INV-TRANS");
    }
  });
}

// Two workers, each with its own session, on one queue of receipts and
// issues over a few chains: one current row per chain, lines without gaps,
// the same balances as one worker's.
TEST_F(StockPostingTest, TwoWorkersNeverForkAChain) {
  auto queue = [&]() {
    const char* items[] = {"A", "B", "S"};
    for (int t = 0; t < 120; ++t) {
      std::vector<Line> lines;
      for (int l = 0; l < 3; ++l) lines.push_back({items[(t + l) % 3], std::to_string(1 + (t + l) % 4), "2.5",
                                                   "", "S-" + std::to_string(l % 2)});
      char id[8];
      std::snprintf(id, sizeof id, "P%03d", t);
      Tx(id, t + 1, t % 3 == 2 ? "Out" : "In", lines, t % 2 ? "W1" : "W2");
    }
  };
  queue();
  ASSERT_EQ(Run(), "OK");
  const auto one = Column("SELECT CONCAT_WS('|',[Item_Id],[Warehouse_Id],IFNULL([Identification],''),[Line],"
                          "[Ending_Inventory]) FROM *database*.[inventory_stock] WHERE [Record_Cancelled]=0 ORDER BY 1");
  const auto one_value = Column("SELECT CONCAT_WS('|',[Item_Id],[Line],[Ending_Inventory],[Ending_Unit_Cost]) FROM "
                                "*database*.[inventory_stock_valuation] WHERE [Record_Cancelled]=0 ORDER BY 1");
  SetUp();
  queue();
  std::vector<std::string> answers(2);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w]() {
      kvx::TKVXServerController c;
      kvx::TKVXUserSession s;
      zzz::test::UseTestDatabases(s, Db(), &c, "E1");
      s.ParametersDatabaseSet("");
      answers[w] = Run(s);
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(answers[0], "OK");
  EXPECT_EQ(answers[1], "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_transactions] WHERE [Status]<>70"), "0");
  EXPECT_EQ(Column("SELECT [Item_Id] FROM *database*.[inventory_stock] GROUP BY [Item_Id],[Warehouse_Id],"
                   "[Identification] HAVING SUM([Record_Cancelled]=0)<>1 OR MAX([Line])<>COUNT(*)"),
            std::vector<std::string>{});
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Item_Id],[Warehouse_Id],IFNULL([Identification],''),[Line],"
                   "[Ending_Inventory]) FROM *database*.[inventory_stock] WHERE [Record_Cancelled]=0 ORDER BY 1"),
            one);
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Item_Id],[Line],[Ending_Inventory],[Ending_Unit_Cost]) FROM "
                   "*database*.[inventory_stock_valuation] WHERE [Record_Cancelled]=0 ORDER BY 1"),
            one_value);
}

}  // namespace
