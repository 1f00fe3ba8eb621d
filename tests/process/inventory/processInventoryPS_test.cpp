// Documents' inventory rows and transactions, and the line splits, on the
// test MariaDB: the four document kinds posted through to the kardex; the
// validation messages; a document handled again queueing only its
// difference; a failure at every statement leaving nothing; two threads
// taking numbers; serial numbers and stock batches split out of lines.
#include "process/inventory/processInventoryPS.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/inventory/processInventoryTransaction.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::inventory::TProcessInventoryPS;
using kvx::process::inventory::TProcessInventoryTransaction;
using Rows = std::vector<std::string>;

struct Line {
  std::string item;
  std::string quantity = "1", subtotal = "0", exchange = "NULL", batch = "", identification = "", source = "",
              description = "";
};

struct FixedClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 7, 1, 9, 30); }
};

class InventoryPSTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    session.ParametersEntitySet("");
    for (const char* table :
         {"purchases_sales_master", "purchases_sales_detail", "purchases_sales_inventory", "items", "next_numbers",
          "inventory_transactions", "inventory_transactions_detail", "inventory_kardex", "inventory_kardex_detail"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    // A plain, B by batch, T by batch and serial, all with their purchase
    // settings; N not inventoried; X inventoried without purchase settings;
    // O of a kardex type that keeps no kardex.
    Exec(
        "INSERT INTO *database*.[items] ([Id],[Inventory_Kardex_Type],[Inventory_Control],"
        "[GL_Account_Inventory_PO],[PO_Warehouse],[GL_Account_Inventory_PR],[PR_Warehouse]) VALUES "
        "('A',NULL,'NOR','115','W1','115','W1'),('B',1,'NOR','115','W1','115','W1'),"
        "('T',3,'SER','115','W1','115','W1'),('N',0,'NOTINV',NULL,NULL,NULL,NULL),"
        "('X',0,'',NULL,'W1','115',''),('O',7,'NOR','115','W1','115','W1')");
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  Rows Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    Rows out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto c = Column(sql);
    return c.empty() ? "<none>" : c[0];
  }
  // Document `id` of company C01 in warehouse W1 with its lines 1, 2, ...
  void Doc(const std::string& id, const std::string& type, const std::vector<Line>& lines,
           const std::string& company = "C01") {
    Exec(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[DateTime],"
        "[Warehouse_Id]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(type) + ",17,'2024-03-05 08:00:00','W1')");
    int n = 0;
    for (const Line& l : lines) {
      ++n;
      Exec(
          "INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],[Line],[Item_Id],"
          "[Quantity],[Document_Subtotal],[BaseItem_Currency_Exchange],[Stock_Batch],[Identification],"
          "[Purchases_Detail_Source_Id],[Description]) VALUES (" +
          SQLLiteral(id + "-" + std::to_string(n)) + "," + SQLLiteral(id) + "," + SQLLiteral(n) + "," +
          SQLLiteral(l.item) + "," + l.quantity + "," + l.subtotal + "," + l.exchange + "," + SQLLiteral(l.batch) +
          "," + SQLLiteral(l.identification) + "," + SQLLiteral(l.source) + "," + SQLLiteral(l.description) + ")");
    }
  }
  TProcessInventoryPS PS(kvx::TKVXUserSession& s) {
    TProcessInventoryPS p;
    p.SetKVXUserSession(&s);
    return p;
  }
  // What a document process does: the rows, then the transaction.
  std::string Handle(const std::string& id) {
    auto p = PS(session);
    std::string rebuilt = p.Fill_Purchases_Sales_Inventory(id);
    return IsExactlyOk(rebuilt) ? p.CreatePSI_To_InventoryTransactions(id) : rebuilt;
  }
  static bool IsExactlyOk(const std::string& a) { return a == "OK"; }
  Rows InventoryRows(const std::string& id) {
    return Column(
        "SELECT CONCAT_WS(' ',[Line],IFNULL([Type_Code],'-'),[Item_Id],IFNULL([Warehouse_Id],'-'),"
        "IFNULL(NULLIF([Stock_Batch],''),'-'),IFNULL(NULLIF([Item_Serial],''),'-'),[Quantity],[Value],[Value_Original],"
        "IFNULL([Purchases_Inventory_Id],'-')) FROM *database*.[purchases_sales_inventory] WHERE "
        "[Purchases_Sales_Id]=" +
        SQLLiteral(id) + " ORDER BY [Line]");
  }
  // The document's transactions, one text per line: number, kind, line,
  // action, key, the three quantity columns, unit cost, value.
  Rows Queued(const std::string& id) {
    return Column(
        "SELECT CONCAT_WS(' ',h.[Number],IF(h.[Type_Code]='','-',h.[Type_Code]),h.[Status],d.[Line],d.[Action],"
        "d.[Warehouse_Id],d.[Item_Id],IF(d.[Stock_Batch]='','-',d.[Stock_Batch]),"
        "IF(d.[Item_Serial]='','-',d.[Item_Serial]),IFNULL(d.[Quantity],'-'),IFNULL(d.[Ordered],'-'),"
        "IFNULL(d.[Committed],'-'),d.[Unit_Cost],d.[Value]) FROM *database*.[inventory_transactions] h JOIN "
        "*database*.[inventory_transactions_detail] d ON d.[Inventory_Transaction_Id]=h.[Id] WHERE "
        "h.[Source_Document]=" +
        SQLLiteral(id) + " ORDER BY h.[Number],d.[Line]");
  }
  Rows DocumentLines(const std::string& id) {
    return Column(
        "SELECT CONCAT_WS(' ',[Line],[Item_Id],[Quantity],IF([Stock_Batch]='','-',[Stock_Batch]),"
        "IF([Identification]='','-',[Identification]),[Description]) FROM *database*.[purchases_sales_detail] "
        "WHERE [Purchases_Sales_Id]=" +
        SQLLiteral(id) + " ORDER BY [Line]");
  }
  // A kardex entry of item `item` with `on_hand` units, created on `day` of
  // May 2024.
  void Entry(const std::string& company, const std::string& warehouse, const std::string& item,
             const std::string& batch, const std::string& serial, const std::string& on_hand, int day) {
    static int n = 0;
    ++n;
    Exec(
        "INSERT INTO *database*.[inventory_kardex] ([Id],[Kardex_Unique_Code],[Company],[Warehouse_Id],"
        "[Item_Id],[Stock_Batch],[Item_Serial],[DateTime],[Stock_OnHand]) VALUES (" +
        SQLLiteral("K" + std::to_string(n)) + "," + SQLLiteral("|" + warehouse + "|" + item + "|" + batch + "|") + "," +
        SQLLiteral(company) + "," + SQLLiteral(warehouse) + "," + SQLLiteral(item) + "," + SQLLiteral(batch) + "," +
        SQLLiteral(serial) + "," + SQLLiteral("2024-05-" + std::string(day < 10 ? "0" : "") + std::to_string(day)) +
        "," + on_hand + ")");
  }

  FixedClock clock;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

// Each kind's rows and transaction, then the kardex they move: ordered 10,
// received 10, committed 4 and shipped 4 leave 6 on hand and nothing on
// order or committed, for a plain and a batch-and-serial item alike.
TEST_F(InventoryPSTest, EachDocumentKindMovesItsStock) {
  struct Case {
    const char* id;
    const char* type;
    Rows rows, queued;
  } cases[] = {
      {"PO1",
       "PO",
       {"1 Ordered A W1 - - 10.0000 250.0000 250.0000 -", "2 Ordered T W1 L1 S1 1.0000 33.3330 33.3330 SRC"},
       {"1 Ordered 10 1 Ordered W1 A - - - 10.0000 - 25.0000 250.0000",
        "1 Ordered 10 2 Ordered W1 T L1 S1 - 1.0000 - 33.3300 33.3330"}},
      {"PR1",
       "PR",
       {"1 In A W1 - - 10.0000 250.0000 250.0000 ", "2 In T W1 L1 S1 1.0000 33.3330 33.3330 SRC"},
       {"2 In 10 1 In W1 A - - 10.0000 - - 25.0000 250.0000", "2 In 10 2 In W1 T L1 S1 1.0000 - - 33.3300 33.3330"}},
      {"SO1",
       "SO",
       {"1 Committed A W1 - - 4.0000 100.0000 100.0000 ", "2 Committed T W1 L1 S1 1.0000 33.3330 33.3330 SRC"},
       {"3 Committed 10 1 Committed W1 A - - - - 4.0000 25.0000 100.0000",
        "3 Committed 10 2 Committed W1 T L1 S1 - - 1.0000 33.3300 33.3330"}},
      // A kind with a blank after it is still a shipment.
      {"SS1",
       "SS ",
       {"1 Out A W1 - - 4.0000 100.0000 100.0000 -", "2 Out T W1 L1 S1 1.0000 33.3330 33.3330 SRC"},
       {"4 Out 10 1 Out W1 A - - 4.0000 - - 25.0000 100.0000", "4 Out 10 2 Out W1 T L1 S1 1.0000 - - 33.3300 33.3330"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string qty = std::string(c.type).substr(0, 1) == "P" ? "10" : "4";
    // The second line's value is in a foreign currency (rate 3.3333); the
    // item kept by another kardex type gets no row.
    Doc(c.id, c.type, {{"A", qty, qty + "*25"}, {"O", "5", "9"}, {"T", "1", "10", "3.33333", "L1", "S1", "SRC"}});
    EXPECT_EQ(Handle(c.id), "OK");
    EXPECT_EQ(InventoryRows(c.id), c.rows);
    EXPECT_EQ(Queued(c.id), c.queued);
  }
  EXPECT_EQ(Value("SELECT [Inventory_Transactions] FROM *database*.[next_numbers] WHERE [Company]='C01'"), "4");

  TProcessInventoryTransaction posting;
  posting.SetKVXUserSession(&session);
  ASSERT_EQ(posting.Execute_Bulk_v2(), "OK");
  EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Kardex_Unique_Code],[Stock_OnOrder],[Stock_OnHand],[Stock_Committed]) "
                   "FROM *database*.[inventory_kardex] ORDER BY [Kardex_Unique_Code]"),
            (Rows{"|W1|A|#|#| 0.0000 6.0000 0.0000", "|W1|T|L1|S1|#|#| 0.0000 0.0000 0.0000"}));
}

TEST_F(InventoryPSTest, ValidationNamesTheLines) {
  auto p = PS(session);
  struct Case {
    const char* type;
    std::vector<Line> lines;
    const char* answer;
  } cases[] = {
      {"SO", {{"A"}, {""}, {"A"}, {"NOPE"}}, "Error: Productos no dados de alta de la(s) línea(s): 2, 4, "},
      // A purchase of an inventoried item needs its warehouse and account.
      {"PO",
       {{"A"}, {"X"}, {"N"}},
       "Error: Faltan parámetros de almacén y cuenta contable de los productos de la(s) "
       "línea(s): 2, "},
      {"PR",
       {{"X"}, {"N"}, {"X"}},
       "Error: Faltan parámetros de almacén y cuenta contable de los productos de la(s) "
       "línea(s): 1, 3, "},
      {"SS", {{"X"}, {"N"}}, "OK"},
      {"PI", {}, "OK"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string id = "V" + std::to_string(++n);
    Doc(id, c.type, {{"A"}});
    ASSERT_EQ(p.Fill_Purchases_Sales_Inventory(id), "OK");
    Exec("DELETE FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]=" + SQLLiteral(id));
    int line = 0;
    for (const Line& l : c.lines) {
      ++line;
      Exec(
          "INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],[Line],[Item_Id],"
          "[Quantity]) VALUES (" +
          SQLLiteral(id + "/" + std::to_string(line)) + "," + SQLLiteral(id) + "," + SQLLiteral(line) + "," +
          SQLLiteral(l.item) + ",1)");
    }
    EXPECT_EQ(p.Validate_Purchases_Sales_Detail(id), c.answer);
    EXPECT_EQ(p.Fill_Purchases_Sales_Inventory(id), c.answer);
    // A refused document keeps the rows it had.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_inventory] WHERE [Purchases_Sales_Id]=" +
                    SQLLiteral(id)),
              std::string(c.answer) == "OK" ? std::to_string(c.lines.size()) : "1");
  }
  EXPECT_EQ(p.Validate_Purchases_Sales_Detail("NONE"), "Error: purchases_sales_master no encontrado con id=NONE");
  EXPECT_EQ(p.CreatePSI_To_InventoryTransactions("NONE"), " No record found purchases_sales_master NONE");
  // A document without lines has nothing to queue and takes no number.
  Doc("EMPTY", "SO", {});
  EXPECT_EQ(Handle("EMPTY"), " No record found datasetPS_Inventory EMPTY");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[next_numbers]"), "0");
}

// Handled again, a document queues only what its earlier transactions did
// not carry: nothing when unchanged, 2 when 10 became 12, the quantity back
// when a line goes.
TEST_F(InventoryPSTest, ADocumentHandledAgainQueuesItsDifference) {
  Doc("SO2", "SO", {{"A", "10", "100"}, {"B", "3", "30", "NULL", "L7"}});
  ASSERT_EQ(Handle("SO2"), "OK");
  ASSERT_EQ(Handle("SO2"), "OK");
  EXPECT_EQ(Queued("SO2"), (Rows{"1 Committed 10 1 Committed W1 A - - - - 10.0000 10.0000 100.0000",
                                 "1 Committed 10 2 Committed W1 B L7 - - - 3.0000 10.0000 30.0000"}));
  EXPECT_EQ(Value("SELECT [Inventory_Transactions] FROM *database*.[next_numbers]"), "1");

  Exec("UPDATE *database*.[purchases_sales_detail] SET [Quantity]=12,[Document_Subtotal]=120 WHERE [Id]='SO2-1'");
  ASSERT_EQ(Handle("SO2"), "OK");
  Exec("DELETE FROM *database*.[purchases_sales_detail] WHERE [Id]='SO2-2'");
  ASSERT_EQ(Handle("SO2"), "OK");
  const Rows after = Queued("SO2");
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[2], "2 Committed 10 1 Committed W1 A - - - - 2.0000 10.0000 20.0000");
  EXPECT_EQ(after[3], "3 Committed 10 1 Committed W1 B L7 - - - -3.0000 10.0000 -30.0000");

  // Posted, the three transactions leave what the document now asks.
  TProcessInventoryTransaction posting;
  posting.SetKVXUserSession(&session);
  ASSERT_EQ(posting.Execute_Bulk_v2(), "OK");
  EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Item_Id],[Stock_Committed]) FROM *database*.[inventory_kardex] "
                   "ORDER BY [Item_Id]"),
            (Rows{"A 12.0000", "B 0.0000"}));

  // A refused transaction carried nothing: its movement is queued again.
  Exec("UPDATE *database*.[inventory_transactions] SET [Status]=9 WHERE [Number]=2");
  ASSERT_EQ(Handle("SO2"), "OK");
  EXPECT_EQ(Queued("SO2").back(), "4 Committed 10 1 Committed W1 A - - - - 2.0000 10.0000 20.0000");
}

TEST_F(InventoryPSTest, TheTransactionIsDatedByTheCompanyParameter) {
  Doc("PR3", "PR", {{"A", "2", "5"}});
  ASSERT_EQ(Handle("PR3"), "OK");
  session.ParametersEntitySet("[processInventoryTransaction]\nUsePurchasesSales_DateTime=TRUE\n");
  Exec("UPDATE *database*.[purchases_sales_detail] SET [Quantity]=3");
  ASSERT_EQ(Handle("PR3"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Number],[DateTime],[Description],[Status]) FROM "
                   "*database*.[inventory_transactions] ORDER BY [Number]"),
            (Rows{"1 2024-07-01 09:30:00 PR 17 10", "2 2024-03-05 08:00:00 PR 17 10"}));
}

// A failure at any statement or at the commit leaves the rows and the queue
// as they were, and takes no number; the next handling does it once.
TEST_F(InventoryPSTest, AFailureAnywhereLeavesNothingHalfWritten) {
  auto seed = [&]() {
    SetUp();
    Doc("PO4", "PO", {{"A", "5", "50"}, {"B", "2", "8", "NULL", "L2"}});
    Exec(
        "INSERT INTO *database*.[purchases_sales_inventory] ([Id],[Purchases_Sales_Id],[Line],[Type_Code]) "
        "VALUES ('OLD','PO4',1,'Ordered')");
  };
  auto state = [&]() {
    Rows s = InventoryRows("PO4");
    for (const std::string& r : Queued("PO4")) s.push_back(r);
    s.push_back(Value("SELECT IFNULL(SUM([Inventory_Transactions]),0) FROM *database*.[next_numbers]"));
    return s;
  };
  seed();
  const Rows before = state();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Handle("PO4"), "OK"); });
  const Rows clean = state();
  ASSERT_EQ(calls.commits, 2);
  std::string rebuilt;
  bool queued = false;
  auto run = [&] {
    auto p = PS(session);
    rebuilt = p.Fill_Purchases_Sales_Inventory("PO4");
    queued = false;
    if (rebuilt != "OK") return;
    try {
      queued = p.CreatePSI_To_InventoryTransactions("PO4") == "OK";
    } catch (const std::exception&) {
    }
  };
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    const Rows now = state();
    if (rebuilt != "OK") {
      EXPECT_EQ(rebuilt.rfind("Error: ", 0), 0u) << rebuilt;
      EXPECT_EQ(now, before);
    } else if (!queued) {
      // The rows were rebuilt; nothing was queued and no number taken.
      EXPECT_EQ(Rows(now.begin(), now.begin() + 2), Rows(clean.begin(), clean.begin() + 2));
      EXPECT_EQ(now.back(), "0");
    }
    ASSERT_EQ(Handle("PO4"), "OK");
    EXPECT_EQ(state(), clean);
  });
}

// Two threads, each with its own session, queue 100 documents each for a
// company without a counter yet: 200 numbers, none given twice.
TEST_F(InventoryPSTest, TwoThreadsNeverShareANumber) {
  for (int t = 0; t < 2; ++t) {
    for (int d = 0; d < 100; ++d) Doc("D" + std::to_string(t) + "-" + std::to_string(d), "SS", {{"A", "1", "2"}});
  }
  std::vector<std::string> failures(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t]() {
      kvx::TKVXServerController c;
      kvx::TKVXUserSession s;
      zzz::test::UseTestDatabases(s, Db(), &c, "E1");
      s.ParametersDatabaseSet("");
      TProcessInventoryPS p;
      p.SetKVXUserSession(&s);
      for (int d = 0; d < 100; ++d) {
        const std::string id = "D" + std::to_string(t) + "-" + std::to_string(d);
        try {
          std::string a = p.Fill_Purchases_Sales_Inventory(id);
          if (a == "OK") a = p.CreatePSI_To_InventoryTransactions(id);
          if (a != "OK") failures[t] += id + ": " + a + "\n";
        } catch (const std::exception& e) {
          failures[t] += id + ": " + e.what() + "\n";
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  EXPECT_EQ(Value("SELECT CONCAT_WS(' ',COUNT(*),COUNT(DISTINCT [Number]),MIN([Number]),MAX([Number])) FROM "
                  "*database*.[inventory_transactions]"),
            "200 200 1 200");
  EXPECT_EQ(Value("SELECT [Inventory_Transactions] FROM *database*.[next_numbers]"), "200");
}

TEST_F(InventoryPSTest, SerialNumbersListPieces) {
  struct Case {
    const char* text;
    int position;
    const char* piece;
  } cases[] = {
      {",S1, S2 ,S3 ", 1, "S1"}, {",S1, S2 ,S3 ", 2, " S2 "},
      {",S1, S2 ,S3 ", 3, "S3"}, {",S1, S2 ,S3 ", 5, "S3"},
      {",S1,", 2, ""},           {"S1", 0, "S1"},
      {"S1,S2", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TProcessInventoryPS::Identification_number(c.text, c.position), c.piece) << c.text << " " << c.position;
  }
  EXPECT_EQ(TProcessInventoryPS::CountIdentificationValue(",S1, S2 ,S3 "), 3);
  EXPECT_EQ(TProcessInventoryPS::CountIdentificationValue("S1"), 0);
}

TEST_F(InventoryPSTest, EachSerialNumberGetsALineOfItsOwn) {
  auto p = PS(session);
  Doc("SS5", "SS",
      {{"T", "3", "30", "NULL", "L1", "S1,S2, S3", "", "three"}, {"A", "2", "4"}, {"T", "1", "5", "NULL", "", "S9"}});
  EXPECT_EQ(p.Split_Identification("SS5"), "OK");
  // The clones copy the line's other columns and take the lines after the
  // document's last.
  EXPECT_EQ(DocumentLines("SS5"), (Rows{"1 T 1.000000 L1 S1 three", "2 A 2.000000 - - ", "3 T 1.000000 - S9 ",
                                        "4 T 1.000000 L1 S2 three", "5 T 1.000000 L1 S3 three"}));

  // A count that differs from the quantity stops the split, and the lines
  // split before it are as they were; so does a list ending with a comma.
  for (const char* bad : {"S1,S2", "S1,S2,"}) {
    SCOPED_TRACE(bad);
    const std::string id = std::string("SS6") + (std::string(bad) == "S1,S2" ? "a" : "b");
    Doc(id, "SS", {{"T", "2", "30", "NULL", "", "S4,S5"}, {"T", "2", "30", "NULL", "", bad}});
    const Rows before = DocumentLines(id);
    const std::string want = std::string(bad) == "S1,S2" ? "OK"
                                                         : "Error: La cantidad no coincide con los números "
                                                           "de serie registrados Línea: 2";
    EXPECT_EQ(p.Split_Identification(id), want);
    if (want != "OK") {
      EXPECT_EQ(DocumentLines(id), before);
    }
  }
  EXPECT_EQ(p.Split_Identification("NONE"), "Error: purchases_sales_master no encontrado con id=NONE");
  EXPECT_THROW(p.Clone_purchases_sales_detail("NONE"), kvx::EKVXError);
}

// Stock of item B in W1 of C01: batches of 4, 3 and 5 units, oldest first,
// and an empty one; other warehouses' and companies' stock does not count.
class SplitSSTest : public InventoryPSTest {
 protected:
  void SetUp() override {
    InventoryPSTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Entry("C01", "W1", "B", "L5", "", "5", 9);
    Entry("C01", "W1", "B", "L4", "", "4", 1);
    Entry("C01", "W1", "B", "L0", "", "0", 2);
    Entry("C01", "W1", "B", "L3", "", "3", 4);
    Entry("C01", "W2", "B", "LW2", "", "50", 3);
    Entry("C02", "W1", "B", "LC2", "", "70", 3);
  }
};

TEST_F(SplitSSTest, ALineIsSpreadOverTheOldestBatches) {
  auto p = PS(session);
  EXPECT_EQ(p.CheckKardexStock("C01", "B", "W1").ToString(), "12");
  EXPECT_EQ(p.CheckKardexStock("C01", "B", "W9").ToString(), "0");
  // 10 over 4, 3, 5: 4, 3, 3; then a second line of the item starts where
  // the first stopped, and a line that fits takes only a batch.
  Doc("SS7", "SS", {{"B", "10", "100", "NULL", "", "", "", "first"}, {"N", "1"}, {"B", "2", "20"}});
  EXPECT_EQ(p.Split_SS("SS7"), "OK");
  EXPECT_EQ(DocumentLines("SS7"), (Rows{"1 B 4.000000 L4 - first", "2 N 1.000000 - - ", "3 B 2.000000 L5 - ",
                                        "4 B 3.000000 L3 - first", "5 B 3.000000 L5 - first"}));
}

TEST_F(SplitSSTest, AShortageLeavesTheDocumentAsItWas) {
  auto p = PS(session);
  struct Case {
    const char* id;
    std::vector<Line> lines;
    const char* answer;
  } cases[] = {
      // Each line alone is covered; together they are not.
      {"SS8", {{"B", "10"}, {"B", "5"}}, "Error: No seencontraron suficientes lotes para al inventario línea: 2"},
      {"SS9", {{"B", "4"}, {"B", "13"}}, "Error: Cantidad insuficiente para la línea : 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Doc(c.id, "SS", c.lines);
    const Rows before = DocumentLines(c.id);
    EXPECT_EQ(p.Split_SS(c.id), c.answer);
    EXPECT_EQ(DocumentLines(c.id), before);
  }
}

TEST_F(InventoryPSTest, InventoryRowsAreCopiedToAnotherDocument) {
  auto p = PS(session);
  Doc("PO8", "PO", {{"A", "2", "6"}, {"B", "1", "3", "NULL", "L1"}});
  ASSERT_EQ(p.Fill_Purchases_Sales_Inventory("PO8"), "OK");
  Exec(
      "INSERT INTO *database*.[purchases_sales_inventory] ([Id],[Purchases_Sales_Id],[Line],[Item_Id],[Status]) "
      "VALUES ('MINE','PR8',1,'A',5)");
  EXPECT_EQ(p.ClonePO_InventoryTransactions("PO8", "PR8"), "");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_inventory] WHERE [Purchases_Sales_Id]='PR8'"), "3");
  EXPECT_EQ(Column("SELECT CONCAT_WS(' ',c.[Line],c.[Type_Code],c.[Item_Id],c.[Stock_Batch],c.[Quantity],"
                   "c.[Value],c.[Status],c.[Purchases_Inventory_Id]=s.[Id],c.[Id]<>s.[Id]) FROM "
                   "*database*.[purchases_sales_inventory] c JOIN *database*.[purchases_sales_inventory] s ON "
                   "s.[Purchases_Sales_Id]='PO8' AND s.[Line]=c.[Line] WHERE c.[Purchases_Sales_Id]='PR8' AND "
                   "c.[Id]<>'MINE' ORDER BY c.[Line]"),
            (Rows{"1 Ordered A  2.0000 6.0000 0 1 1", "2 Ordered B L1 1.0000 3.0000 0 1 1"}));
}

}  // namespace
