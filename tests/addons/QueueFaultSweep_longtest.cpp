// The queues of the server and its add-ons under a failed statement and a
// lost link at every statement of a pass (support/QueueFaultSweep.h), one row
// of the table a queue: its fixture, one pass, its rows and their work, the
// tables compared with a clean run's. Each row runs on databases of its own.
// A row waiting for a mend stays in the table, not enabled, with the reason.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "process/inventory/processInventoryTransaction.h"
#include "support/QueueFaultSweep.h"

namespace {

using kvx::SQLLiteral;
using zzz::test::sweep::QueueContext;
using zzz::test::sweep::QueueSpec;

// ------------------------------------------------------------ the fixtures

// The kardex posting's queue: three transactions over keys per item, per
// batch and with a committed line, as the posting's own tests seed them.
QueueSpec InventoryTransactions() {
  QueueSpec q;
  q.name = "inventory transactions";
  q.seed = [](QueueContext& c) {
    for (const char* t : {"inventory_transactions", "inventory_transactions_detail", "inventory_kardex",
                          "inventory_kardex_detail", "items"})
      c.Exec(std::string("DELETE FROM {E}.") + t);
    c.Exec(
        "INSERT INTO {E}.items (Id,Inventory_Kardex_Type,Average_Cost,Last_Cost) VALUES "
        "('A',NULL,0,0),('B',1,0,0)");
    const auto tx = [&](const std::string& id, int number, const std::vector<std::string>& lines) {
      c.Exec(
          "INSERT INTO {E}.inventory_transactions (Id,Company,Number,Status,DateTime,Source_Document,Type_Code) "
          "VALUES (" +
          SQLLiteral(id) + ",'C01'," + SQLLiteral(number) + ",10,'2024-05-01 10:00:00'," + SQLLiteral("D" + id) +
          ",'In')");
      for (size_t n = 0; n < lines.size(); ++n)
        c.Exec(
            "INSERT INTO {E}.inventory_transactions_detail (Id,Inventory_Transaction_Id,Line,Company,Action,"
            "Warehouse_Id,Item_Id,Stock_Batch,Item_Serial,Quantity,Ordered,Committed,Value) VALUES (" +
            SQLLiteral(id + "-" + std::to_string(n + 1)) + "," + SQLLiteral(id) + "," +
            SQLLiteral(static_cast<int>(n + 1)) + ",'C01'," + lines[n] + ")");
    };
    tx("F1", 1, {"'In','W1','A','','',3,0,0,5", "'In','W1','B','L1','',2,0,0,7"});
    tx("F2", 2, {"'Out','W1','A','','',1,0,0,0", "'Committed','W2','A','','',0,0,4,1"});
    tx("F3", 3, {"'Cost','W1','B','L1','',0,0,0,3"});
    c.session.ParametersDatabaseSet("");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::inventory::TProcessInventoryTransaction p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk_v2();
  };
  q.rows = "SELECT Id, Status FROM {E}.inventory_transactions";
  q.work =
      "SELECT SUBSTRING(d.Source_Document,2), CONCAT_WS('|',k.Kardex_Unique_Code,d.Line,d.Type_Code,d.Quantity,"
      "d.Value) FROM {E}.inventory_kardex_detail d JOIN {E}.inventory_kardex k ON k.Id=d.Inventory_Kardex_Id "
      "WHERE d.Source_Document LIKE 'DF%'";
  q.tables = {{"{E}.inventory_kardex", {"Id", "DateTime"}},
              {"{E}.inventory_kardex_detail", {"Id", "Inventory_Kardex_Id", "DateTime"}},
              {"{E}.items", {}}};
  return q;
}

// ------------------------------------------------------------ the table

std::vector<QueueSpec> Table() {
  return {
      InventoryTransactions(),
  };
}

class QueueFaultSweep : public zzz::test::DatabaseSuite, public ::testing::WithParamInterface<QueueSpec> {
 protected:
  void TearDown() override { platform::DisarmAllFaults(); }
};

TEST_P(QueueFaultSweep, EveryRowEndsOnceWithItsWork) {
  zzz::test::TestDatabases own;
  zzz::test::sweep::SweepQueue(GetParam(), own);
}

std::string RowName(const ::testing::TestParamInfo<QueueSpec>& info) {
  std::string name;
  bool up = true;
  for (char ch : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(ch))) {
      name += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
      up = false;
    } else {
      up = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueFaultSweep, ::testing::ValuesIn(Table()), RowName);

}  // namespace
