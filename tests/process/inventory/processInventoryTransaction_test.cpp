// The kardex posting on the test MariaDB: a queue of movements over several
// keys compared row by row with an exact-decimal computation of its own
// (kardex_reference.py); refused actions; a failure at every statement
// leaving nothing of its transaction; two workers on one queue; a worker
// waiting for another's open entry.
#include "process/inventory/processInventoryTransaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::inventory::TProcessInventoryTransaction;

struct Move {
  std::string company, action, warehouse, item, batch, serial;
  std::string quantity = "0", ordered = "0", committed = "0", value = "0";
};

class InventoryTransactionTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    for (const char* table :
         {"inventory_transactions", "inventory_transactions_detail", "inventory_kardex", "inventory_kardex_detail",
          "items"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    // A, LC: per warehouse and item; B: per batch; S: per serial; T: per
    // batch and serial; an item "NOROW" has no items row.
    Exec(
        "INSERT INTO *database*.[items] ([Id],[Inventory_Kardex_Type],[Average_Cost],[Last_Cost]) VALUES "
        "('A',NULL,0,0),('B',1,0,0),('S',2,0,0),('T',3,0,0),('LC',0,0,0),('OR',0,0,0)");
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::vector<std::string> Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto c = Column(sql);
    return c.empty() ? "<none>" : c[0];
  }
  // Transaction `id` of C01 numbered `number`, pending, with its lines.
  void Tx(const std::string& id, int number, const std::vector<Move>& moves, int status = 10) {
    Exec("INSERT INTO *database*.[inventory_transactions] ([Id],[Company],[Number],[Status],[DateTime],"
         "[Source_Document],[Type_Code]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral(number) + "," + SQLLiteral(status) + ",'2024-05-01 10:00:00'," +
         SQLLiteral("D" + id) + ",'In')");
    int n = 0;
    for (const Move& m : moves) {
      ++n;
      Exec("INSERT INTO *database*.[inventory_transactions_detail] ([Id],[Inventory_Transaction_Id],[Line],"
           "[Company],[Action],[Warehouse_Id],[Item_Id],[Stock_Batch],[Item_Serial],[Quantity],[Ordered],"
           "[Committed],[Value]) VALUES (" +
           SQLLiteral(id + "-" + std::to_string(n)) + "," + SQLLiteral(id) + "," + SQLLiteral(n) + "," +
           SQLLiteral(m.company.empty() ? std::string("C01") : m.company) + "," +
           (m.action == "<null>" ? std::string("NULL") : SQLLiteral(m.action)) + "," + SQLLiteral(m.warehouse) +
           "," + SQLLiteral(m.item) + "," + SQLLiteral(m.batch) + "," + SQLLiteral(m.serial) + "," + m.quantity +
           "," + m.ordered + "," + m.committed + "," + m.value + ")");
    }
  }
  std::string Run(kvx::TKVXUserSession& s) {
    TProcessInventoryTransaction p;
    p.SetKVXUserSession(&s);
    return p.Execute_Bulk_v2();
  }
  std::string Run() { return Run(session); }

  // What the tables hold, one sorted text per movement row, entry and item.
  std::vector<std::string> Kardex() {
    std::vector<std::string> out = Column(
        "SELECT CONCAT_WS('|','R',d.[Company],k.[Kardex_Unique_Code],d.[Line],d.[Type_Code],d.[Quantity],d.[Value],"
        "d.[Stock_OnOrder],d.[Stock_Committed],d.[Stock_OnHand],d.[Stock_OnHandValue],"
        "d.[Stock_OnHandAveragePrice],d.[Cleared],d.[Status]) FROM *database*.[inventory_kardex_detail] d JOIN "
        "*database*.[inventory_kardex] k ON k.[Id]=d.[Inventory_Kardex_Id]");
    for (const char* sql :
         {"SELECT CONCAT_WS('|','E',[Company],[Kardex_Unique_Code],[Stock_OnHand],[Stock_OnHandValue],"
          "[Stock_OnHandAveragePrice],[Stock_OnOrder],[Stock_Committed]) FROM *database*.[inventory_kardex]",
          "SELECT CONCAT_WS('|','I',[Id],[Average_Cost],[Last_Cost]) FROM *database*.[items]"}) {
      auto more = Column(sql);
      out.insert(out.end(), more.begin(), more.end());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The same worked out by the reference script from the queued lines.
  std::vector<std::string> Reference() {
    std::string csv;
    for (const std::string& l : Column(
             "SELECT CONCAT_WS(',',h.[Number],d.[Line],d.[Company],IFNULL(d.[Action],''),"
             "IFNULL(d.[Warehouse_Id],''),IFNULL(d.[Item_Id],''),IFNULL(d.[Stock_Batch],''),"
             "IFNULL(d.[Item_Serial],''),IF(i.[Id] IS NULL,-1,IFNULL(i.[Inventory_Kardex_Type],0)),"
             "IFNULL(d.[Quantity],0),IFNULL(d.[Ordered],0),IFNULL(d.[Committed],0),IFNULL(d.[Value],0)) FROM "
             "*database*.[inventory_transactions_detail] d JOIN *database*.[inventory_transactions] h ON "
             "h.[Id]=d.[Inventory_Transaction_Id] LEFT JOIN *database*.[items] i ON i.[Id]=d.[Item_Id] WHERE "
             "h.[Status]<>9")) {
      csv += l + "\n";
    }
    auto r = zzz::test::RunCommand(
        {"python3", zzz::test::SourceDir() + "/tests/process/inventory/kardex_reference.py"}, csv, true);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> out;
    size_t at = 0;
    while (at < r.out.size()) {
      size_t nl = r.out.find('\n', at);
      if (nl == std::string::npos) nl = r.out.size();
      if (nl > at) out.push_back(r.out.substr(at, nl - at));
      at = nl + 1;
    }
    // Items without movements keep their costs; the script knows only moved ones.
    for (const std::string& l : Column("SELECT CONCAT_WS('|','I',[Id],[Average_Cost],[Last_Cost]) FROM "
                                       "*database*.[items] i WHERE NOT EXISTS (SELECT 1 FROM "
                                       "*database*.[inventory_transactions_detail] d WHERE d.[Item_Id]=i.[Id])")) {
      out.push_back(l);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void ExpectSame(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    for (const auto& m : missing) ADD_FAILURE() << "missing " << m;
    for (const auto& e : extra) ADD_FAILURE() << "unexpected " << e;
  }

  // About sixty movements of every action over several keys, in
  // transactions of one to four lines queued out of number order; the first
  // three are the truncated-average sequence, then "Ordered" 10 valued 50
  // and "In" 10 valued 50 for item LC.
  void QueueMixed() {
    Tx("T003", 3, {{"", "In", "W1", "A", "", "", "2", "0", "0", "4.00"}});
    Tx("T001", 1, {{"", "In", "W1", "A", "", "", "3", "0", "0", "5.00"}});
    Tx("T002", 2, {{"", "Out", "W1", "A", "", "", "3", "0", "0", "0"}});
    Tx("T004", 4, {{"", "Ordered", "W1", "LC", "", "", "0", "10", "0", "50"},
                   {"", "In", "W1", "LC", "", "", "10", "0", "0", "50"}});
    Tx("T005", 5, {{"", "Ordered", "W1", "OR", "", "", "0", "10", "0", "50"}});
    const Move keys[] = {
        {"C01", "", "W1", "A", "", ""},     {"C01", "", "W2", "A", "", ""},   {"C02", "", "W1", "A", "", ""},
        {"C01", "", "W1", "B", "L1", "x"},  {"C01", "", "W1", "S", "y", "S1"}, {"C01", "", "W1", "T", "L2", "S2"},
        {"C02", "", "", "NOROW", "L3", ""},
    };
    const char* actions[] = {"In", "Out", "Cost", "Ordered", "Committed", "Out", "In", "Out"};
    unsigned seed = 7;
    auto next = [&](unsigned n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    int number = 100, made = 0;
    std::vector<Move> pending;
    for (int i = 0; i < 56; ++i) {
      Move m = keys[next(7)];
      m.action = actions[next(8)];
      const unsigned qty = 1 + next(9);
      const std::string value = std::to_string(qty * (1 + next(20))) + "." + std::to_string(10 + next(90));
      if (m.action == "Ordered") {
        m.ordered = std::to_string(qty);
      } else if (m.action == "Committed") {
        m.committed = std::to_string(qty);
      } else if (m.action != "Cost") {
        m.quantity = std::to_string(qty) + ".5";
      }
      m.value = m.action == "Out" ? "999" : value;  // an issue's own value is never read
      pending.push_back(m);
      if (pending.size() == 1 + next(4) || i == 55) {
        // Numbers fall as they are queued: the order comes from Number.
        ++made;
        Tx("M" + std::to_string(made), number - made, pending);
        pending.clear();
      }
    }
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

TEST_F(InventoryTransactionTest, PostsLikeAnExactComputation) {
  QueueMixed();
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_transactions] WHERE [Status]<>70"), "0");
  ExpectSame(Kardex(), Reference());

  // The truncated average and the residue it leaves on the issue's row.
  EXPECT_EQ(Column("SELECT CONCAT_WS(' ',d.[Line],d.[Source_Document],d.[Type_Code],d.[Value],d.[Stock_OnHand],"
                   "d.[Stock_OnHandValue],d.[Stock_OnHandAveragePrice],d.[Status]) FROM "
                   "*database*.[inventory_kardex_detail] d JOIN *database*.[inventory_kardex] k ON "
                   "k.[Id]=d.[Inventory_Kardex_Id] WHERE k.[Company]='C01' AND k.[Kardex_Unique_Code]='|W1|A|#|#|' "
                   "AND d.[Line]<=4 ORDER BY d.[Line]"),
            (std::vector<std::string>{"1 Inicial Begin 0.0000 0.0000 0.0000 0.0000 71",
                                      "2 DT001 In 5.0000 3.0000 5.0000 1.6600 71",
                                      "3 DT002 Out 4.9800 0.0000 0.0200 0.0000 71",
                                      "4 DT003 In 4.0000 2.0000 4.0200 2.0100 71"}));
  // Only a reception sets the last cost: 5, not the order's 50.
  EXPECT_EQ(Value("SELECT [Last_Cost] FROM *database*.[items] WHERE [Id]='LC'"), "5");
  EXPECT_EQ(Value("SELECT [Last_Cost] FROM *database*.[items] WHERE [Id]='OR'"), "0");
  // Six fields for a batch-and-serial item; "#" for an empty warehouse.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_kardex] WHERE [Kardex_Unique_Code] IN "
                  "('|W1|T|L2|S2|#|#|','|#|NOROW|#|#|','|W1|B|L1|#|','|W1|S|#|S1|')"),
            "4");

  // A second run finds nothing pending and changes nothing.
  const auto before = Kardex();
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Kardex(), before);
}

TEST_F(InventoryTransactionTest, AnUnknownActionRefusesItsTransactionOnly) {
  struct Case {
    const char* action;
    const char* reason;
  } cases[] = {
      {"<null>", "Error: Acción de inventario desconocida en la línea 2: ''"},
      {"", "Error: Acción de inventario desconocida en la línea 2: ''"},
      {"in", "Error: Acción de inventario desconocida en la línea 2: 'in'"},
      {"Transfer", "Error: Acción de inventario desconocida en la línea 2: 'Transfer'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    SetUp();
    Tx("BAD", 1, {{"", "In", "W1", "A", "", "", "1", "0", "0", "1"}, {"", c.action, "W1", "A", "", "", "1"}});
    Tx("GOOD", 2, {{"", "In", "W1", "A", "", "", "2", "0", "0", "3"}});
    EXPECT_EQ(Run(), std::string("|") + c.reason);
    EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Id],[Status],IFNULL([Last_Status],'-')) FROM "
                     "*database*.[inventory_transactions] ORDER BY [Number]"),
              (std::vector<std::string>{std::string("BAD 9 ") + c.reason, "GOOD 70 -"}));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_kardex_detail] WHERE [Source_Document]='DBAD'"),
              "0");
    EXPECT_EQ(Value("SELECT [Stock_OnHand] FROM *database*.[inventory_kardex]"), "2");
  }
}

TEST_F(InventoryTransactionTest, ATransactionWithoutLinesIsPostedAndAPostedOneIsLeft) {
  Tx("EMPTY", 1, {});
  Tx("DONE", 2, {{"", "In", "W1", "A", "", "", "1", "0", "0", "1"}}, 70);
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[inventory_transactions] WHERE [Id]='EMPTY'"), "70");
  // A transaction already posted is not taken again.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_kardex_detail]"), "0");
}

TEST_F(InventoryTransactionTest, AFailureAnywhereLeavesNothingOfItsTransaction) {
  auto seed = [&]() {
    SetUp();
    Tx("F1", 1, {{"", "In", "W1", "A", "", "", "3", "0", "0", "5"}, {"", "In", "W1", "B", "L1", "", "2", "0", "0", "7"}});
    Tx("F2", 2, {{"", "Out", "W1", "A", "", "", "1"}, {"", "Committed", "W2", "A", "", "", "0", "0", "4", "1"}});
    Tx("F3", 3, {{"", "Cost", "W1", "B", "L1", "", "0", "0", "0", "3"}});
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  const auto clean = Kardex();
  ASSERT_EQ(calls.commits, 3);
  auto run = [&] {
    try {
      Run();
    } catch (const kvx::EKVXError&) {
    }
  };
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    // Each transaction is posted with all its rows, or pending with none.
    for (const std::string& t : Column("SELECT CONCAT([Id],' ',[Status]) FROM *database*.[inventory_transactions]")) {
      const std::string id = t.substr(0, 2);
      const std::string rows = Value("SELECT COUNT(*) FROM *database*.[inventory_kardex_detail] WHERE "
                                     "[Source_Document]=" +
                                     SQLLiteral("D" + id));
      EXPECT_TRUE((t.substr(3) == "70" && rows != "0") || (t.substr(3) == "10" && rows == "0")) << t << " " << rows;
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_kardex_detail] GROUP BY [Inventory_Kardex_Id],"
                    "[Status] HAVING [Status]=70 AND COUNT(*)>1"),
              "<none>");
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(Kardex(), clean);
  });
}

// Two workers, each with its own session, on one queue: every transaction
// once, one last row per entry, lines without gaps, the balances of one
// worker's run.
TEST_F(InventoryTransactionTest, TwoWorkersPostOneQueueOnce) {
  const char* items[] = {"A", "B", "S", "LC", "OR"};
  const char* actions[] = {"In", "Out", "In", "Committed", "Out", "Cost", "Ordered"};
  for (int t = 0; t < 200; ++t) {
    std::vector<Move> moves;
    for (int l = 0; l < 3; ++l) {
      Move m{"C01", actions[(t + l) % 7], "W1", items[(t * 3 + l) % 5], "L1", "S1"};
      m.quantity = std::to_string(1 + (t + l) % 4);
      m.ordered = m.committed = m.quantity;
      m.value = std::to_string(3 + (t * 7 + l) % 11) + ".37";
      moves.push_back(m);
    }
    char id[8];
    std::snprintf(id, sizeof id, "P%03d", t);
    Tx(id, t + 1, moves);
  }
  std::vector<std::string> answers(2);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&, w]() {
      kvx::TKVXServerController c;
      kvx::TKVXUserSession s;
      zzz::test::UseTestDatabases(s, Db(), &c, "E1");
      s.ParametersDatabaseSet("");
      try {
        answers[w] = Run(s);
      } catch (const std::exception& e) {
        answers[w] = e.what();
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(answers[0], "OK");
  EXPECT_EQ(answers[1], "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_transactions] WHERE [Status]<>70"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[inventory_kardex_detail]"), std::to_string(600 + 5));
  EXPECT_EQ(Column("SELECT COUNT(*) FROM *database*.[inventory_kardex_detail] GROUP BY [Inventory_Kardex_Id] "
                   "HAVING SUM([Status]=70)<>1 OR MAX([Line])<>COUNT(*) OR COUNT(DISTINCT [Line])<>COUNT(*)"),
            std::vector<std::string>{});
  ExpectSame(Kardex(), Reference());
}

// A worker meeting an entry that another connection holds waits for it,
// then carries on from what that connection left: its movement when it
// commits, the balances before it when it rolls back.
TEST_F(InventoryTransactionTest, AWorkerWaitsForAnOpenEntry) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    SetUp();
    Tx("K1", 1, {{"", "In", "W1", "A", "", "", "2", "0", "0", "3"}});
    ASSERT_EQ(Run(), "OK");
    Tx("K2", 2, {{"", "Out", "W1", "A", "", "", "1"}});

    // The other connection: an "In" of 2 valued 5 written by hand, open.
    kvx::TKVXServerController c;
    kvx::TKVXUserSession other;
    zzz::test::UseTestDatabases(other, Db(), &c, "E1");
    dac::TUniQuery o;
    ASSERT_EQ(other.ExecuteQuery(&o, "START TRANSACTION"), "OK");
    const std::string entry = Value("SELECT [Id] FROM *database*.[inventory_kardex]");
    ASSERT_EQ(other.ExecuteQuery(&o, "SELECT [Id] FROM *database*.[inventory_kardex] WHERE [Id]=" +
                                         SQLLiteral(entry) + " FOR UPDATE"),
              "OK");
    ASSERT_EQ(other.ExecuteQuery(&o, "UPDATE *database*.[inventory_kardex_detail] SET [Status]=71,[Cleared]=1 "
                                     "WHERE [Status]=70"),
              "OK");
    ASSERT_EQ(other.ExecuteQuery(
                  &o, "INSERT INTO *database*.[inventory_kardex_detail] ([Id],[Inventory_Kardex_Id],[Company],"
                      "[Line],[Type_Code],[Quantity],[Value],[Stock_OnOrder],[Stock_Committed],[Stock_OnHand],"
                      "[Stock_OnHandValue],[Stock_OnHandAveragePrice],[Cleared],[Status]) VALUES ('HAND'," +
                          SQLLiteral(entry) + ",'C01',3,'In',2,5,-4,0,4,8,2,0,70)"),
              "OK");
    ASSERT_EQ(other.ExecuteQuery(&o, "UPDATE *database*.[inventory_kardex] SET [Stock_OnHand]=4,"
                                     "[Stock_OnHandValue]=8,[Stock_OnHandAveragePrice]=2,[Stock_OnOrder]=-4"),
              "OK");

    std::string answer;
    std::thread worker([&]() {
      kvx::TKVXServerController wc;
      kvx::TKVXUserSession ws;
      zzz::test::UseTestDatabases(ws, Db(), &wc, "E1");
      answer = Run(ws);
    });
    // The worker is blocked on the entry's lock, not done.
    while (Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE [ID]<>CONNECTION_ID() AND [INFO] LIKE "
                 "'%inventory_kardex%ON DUPLICATE KEY%'") == "0") {
      std::this_thread::yield();
    }
    EXPECT_EQ(Value("SELECT [Status] FROM *database*.[inventory_transactions] WHERE [Id]='K2'"), "10");
    ASSERT_EQ(other.ExecuteQuery(&o, commit ? "COMMIT" : "ROLLBACK"), "OK");
    worker.join();
    EXPECT_EQ(answer, "OK");
    const std::vector<std::string> after_commit = {"3 In 5.0000 4.0000 8.0000 2.0000 71",
                                                   "4 Out 2.0000 3.0000 6.0000 2.0000 70"};
    const std::vector<std::string> after_rollback = {"3 Out 1.5000 1.0000 1.5000 1.5000 70"};
    EXPECT_EQ(Column("SELECT CONCAT_WS(' ',[Line],[Type_Code],[Value],[Stock_OnHand],[Stock_OnHandValue],"
                     "[Stock_OnHandAveragePrice],[Status]) FROM *database*.[inventory_kardex_detail] WHERE "
                     "[Line]>2 ORDER BY [Line]"),
              commit ? after_commit : after_rollback);
  }
}

}  // namespace
