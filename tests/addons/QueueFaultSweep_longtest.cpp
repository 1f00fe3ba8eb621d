// The queues of the server and its add-ons under a failed statement and a
// lost link at every statement of a pass (support/QueueFaultSweep.h), one row
// of the table a queue: its fixture, one pass, its rows and their work, the
// tables compared with a clean run's. Each row runs on databases of its own.
// A row waiting for a mend stays in the table, not enabled, with the reason.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "addons/gasvel/addon_Gasvel_processUtilities.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "process/inventory/processInventoryTransaction.h"
#include "process/treasury/processTreasury.h"
#include "process/utilities/processUtilities.h"
#include "support/QueueFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TreasuryFixture.h"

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
  q.rows = "SELECT Id, Status, '' FROM {E}.inventory_transactions";
  q.work =
      "SELECT SUBSTRING(d.Source_Document,2), CONCAT_WS('|',k.Kardex_Unique_Code,d.Line,d.Type_Code,d.Quantity,"
      "d.Value) FROM {E}.inventory_kardex_detail d JOIN {E}.inventory_kardex k ON k.Id=d.Inventory_Kardex_Id "
      "WHERE d.Source_Document LIKE 'DF%'";
  q.tables = {{"{E}.inventory_kardex", {"Id", "DateTime"}},
              {"{E}.inventory_kardex_detail", {"Id", "Inventory_Kardex_Id", "DateTime"}},
              {"{E}.items", {}}};
  return q;
}

// The requests of the process table: id, status and outcome text.
constexpr char kRequests[] = "SELECT Id, Status, Last_Status_Info FROM {E}.process";
// The request table compared: its times masked.
const zzz::test::sweep::SweptTable kProcessTable{"{E}.process",
                                                 {"Delivery_DateTime", "Process_Time", "Last_Status_DateTime"}};

// The hosts' clock held still, its sleeps not waited.
struct StillClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 4, 2, 9, 0, 0); }
  void Sleep(int) override {}
};
StillClock& Still() {
  static StillClock clock;
  return clock;
}

// Pembrix's "FillExtras": stamped invoices completed from the client's INI
// files, each on its own; a request that saw one fail names it and keeps the
// others (queued again it completes the rest).
QueueSpec PembrixFillExtras() {
  QueueSpec q;
  q.name = "Pembrix";
  q.seed = [](QueueContext& c) {
    for (const char* t : {"process", "electronic_invoice", "files_inbox"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    const std::string invoice = SQLLiteral(
        "[Comprobante]\r\nSerie=A\r\nFolio=15\r\n[Extras]\r\nExtrasTexto02=propio\r\n[Receptor]\r\nRFC=URE180429TM6\r\n"
        "Calle=Vieja\r\n[Concepto1]\r\nCantidad=1\r\n");
    const std::string client = SQLLiteral(
        "[Extras]\r\nExtrasTexto01=CLI-1\r\n[Concepto1]\r\nConceptoTexto01=lote 7\r\n[Receptor]\r\nCalle=Av. Uno\r\n");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[Number],[Source_Text]) "
        "VALUES ('EI1','C1','ECfdi33In',70,101," +
        invoice + "),('EI2','C1','ECfdi33Eg',70,102," + invoice + "),('EI3','C1','ECfdi33In',10,103," + invoice +
        "),('EI4','C1','ECfdi33In',70,104," + invoice + ")");
    c.Do(
        "INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Name],[File_Text]) VALUES "
        "('F1','C1','Other','ORACLE_AR_MORVANE_101.ini'," +
        client +
        "),"
        "('F2','C1','Other','ORACLE_AR_MORVANE_102.ini'," +
        client +
        "),"
        "('F4','C1','Other','ORACLE_AR_MORVANE_104.ini'," +
        client + ")");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES "
        "('R1','Addons','FillExtras',10,'C1')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_Pembrix_processUtilities addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT(Id,' ',MD5(Source_Text)) FROM {E}.electronic_invoice WHERE Source_Text_Cancel IS NOT NULL";
  q.failure_keeps_part = true;
  q.tables = {kProcessTable, {"{E}.electronic_invoice", {}}};
  return q;
}

// Treasury's "UnMarkTrsy": a paid-off mark taken off the company's document
// of that type and number, and a request refused.
QueueSpec TreasuryUnMark() {
  QueueSpec q;
  q.name = "treasury UnMarkTrsy";
  q.seed = [](QueueContext& c) {
    zzz::test::treasury::Rows r(c.Sql(), c.Db().Entity());
    r.Seed();
    r.Document("D1", "SI", 12, "1000");
    r.Document("D2", "SI", 12, "1000");
    r.Document("D3", "PI", 13, "1000");
    r.Exec("UPDATE " + r.E("purchases_sales_master") + " SET Treasury_Paid_Off=1");
    r.Exec("UPDATE " + r.E("purchases_sales_master") + " SET Company='C02' WHERE Id='D2'");
    r.Exec("INSERT INTO " + r.E("process") +
           " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Request_DateTime) VALUES "
           "('PR1', 'UnMarkTrsy', 'C01', 10, 'SI', '12', '2024-04-01 00:00:01'), "
           "('PR2', 'UnMarkTrsy', 'C01', 10, 'xx', '12', '2024-04-01 00:00:02'), "
           "('PR3', 'UnMarkTrsy', 'C01', 10, 'PI', '13', '2024-04-01 00:00:03')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::treasury::TProcessTreasury t;
    t.SetKVXUserSession(&c.session);
    t.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT IF(Type_Code='SI','PR1','PR3'), Id FROM {E}.purchases_sales_master WHERE Treasury_Paid_Off=0";
  q.tables = {kProcessTable, {"{E}.purchases_sales_master", {}}};
  return q;
}

// The utilities queue: a year's balances cleared and a batch of journals
// deleted, each logged; a request refused for its company.
QueueSpec Utilities() {
  QueueSpec q;
  q.name = "utilities";
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    c.session.ParametersDatabaseSet("");
    for (const char* t :
         {"process", "legal_entities", "gl_balances", "gl_journals_master", "gl_journals_detail", "utilities_log"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno'),('C02','Dos')");
    c.Do(
        "INSERT INTO *database*.[gl_balances] ([Id],[Company],[Year],[Ledger],[Account],[Type],[Auxiliary]) "
        "VALUES ('B1','C01','2024','#','A1','CO','#'),('B2','C01','2024','#','A2','CO','#'),"
        "('B3','C01','2023','#','A1','CO','#'),('B4','C02','2024','#','A1','CO','#')");
    for (const char* j :
         {"('J1','C01','2024',70,'B')", "('J2','C01','2024',70,'borrar')", "('J3','C02','2024',70,'borrar')"})
      c.Do(std::string("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Year],[Status],[Id_Batch]) "
                       "VALUES ") +
           j);
    c.Do(
        "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Company],[Year],[Status],[Debit]) "
        "VALUES ('J1-1','J1',1,'C01','2024',70,100),('J2-1','J2',1,'C01','2024',70,100),"
        "('J3-1','J3',1,'C02','2024',70,100)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Request_DateTime]) VALUES ('U1','Utils','C01',10,'Clear-Balance','2024','2024-04-01 00:00:01'),"
        "('U2','Utils','C01',10,'DeleteJETransactions','borrar','2024-04-01 00:00:02'),"
        "('U3','Utils','C09',10,'Clear-Balance','2024','2024-04-01 00:00:03')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'U1', CONCAT('cleared ', x.Id) FROM (SELECT 'B1' Id UNION SELECT 'B2') x "
      "WHERE x.Id NOT IN (SELECT Id FROM {E}.gl_balances) "
      "UNION ALL SELECT 'U2', CONCAT('deleted ', x.Id) FROM (SELECT 'J2' Id UNION SELECT 'J2-1') x "
      "WHERE x.Id NOT IN (SELECT Id FROM {E}.gl_journals_master UNION SELECT Id FROM {E}.gl_journals_detail) "
      "UNION ALL SELECT Process_Id, CONCAT('log ', Keyword) FROM {E}.utilities_log WHERE Answer LIKE 'OK%'";
  q.tables = {kProcessTable,
              {"{E}.gl_balances", {}},
              {"{E}.gl_journals_master", {}},
              {"{E}.gl_journals_detail", {}},
              {"{E}.utilities_log", {"Id", "Start_DateTime", "End_DateTime", "Request_DateTime"}}};
  return q;
}

// Gasvel's "CreateSI": a zipped workbook of two invoices made into sales
// documents with the company's next numbers.
QueueSpec GasvelCreateSI() {
  QueueSpec q;
  q.name = "Gasvel";
  q.seed = [](QueueContext& c) {
    namespace files = zzz::test::statements;
    static std::string zip;
    if (zip.empty()) {
      nlohmann::json sheet =
          nlohmann::json::array({nlohmann::json::array({"Invoice Application No.", "Invoiced Amount", "Currency",
                                                        "Payment Terms", "VAT NO", "Tax Type-Tax Rate(1)"}),
                                 nlohmann::json::array({"GA-1", 116, "MXN", "30 days", "CUS010101AAA", "IVA-16%"}),
                                 nlohmann::json::array({"GA-2", 100, "MXN", "30 days", "CUS010101AAA", "IVA-16%"})});
      zip = files::Zip({{"Facturas.xlsx", files::Xlsx(sheet, c.dir + "/book.xlsx")}});
    }
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    c.session.ParametersDatabaseSet(
        "[GASVEL]\nReceivableAccountId=GLREC\nBusinessUnitId=BU1\nInvoiceItemId=ITGAS\nAuxiliaryAccountId=GLAUX\n");
    for (const char* table :
         {"process", "attachments", "purchases_sales_master", "purchases_sales_detail", "next_numbers",
          "contacts_legal_entities", "items", "measurements", "taxes", "currencies", "currencies_exchanges"})
      c.Do(std::string("DELETE FROM *database*.[") + table + "]");
    c.Do(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
        "('CUS1','C1','Cliente Uno','CUS010101AAA')");
    c.Do(
        "INSERT INTO *database*.[items] ([Id],[Company],[Measurement_Id],[SAT_ClaveProdServ_Id]) VALUES "
        "('ITGAS','C1','MGAS','78101800')");
    c.Do("INSERT INTO *database*.[measurements] ([Id],[SAT_ClaveUnidad_Id]) VALUES ('MGAS','E48')");
    c.Do(
        "INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type],[Percentage],[SAT_Impuesto_Id],[SAT_TipoFactor],"
        "[SAT_TasaOCuota_ValorMaximo]) VALUES ('IVA16','C1','IVA',16,'002','Tasa',0.16)");
    c.Do("INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES ('CMXN','C1','MXN',1)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES "
        "('R1','Addons','CreateSI',10,'C1')");
    std::string hex;
    for (unsigned char ch : zip) hex += "0123456789ABCDEF"[ch >> 4], hex += "0123456789ABCDEF"[ch & 15];
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('AR1','R1',X'" + hex + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_Gasvel_processUtilities addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS(' ',Our_Reference,Number,Total_Amount) FROM {E}.purchases_sales_master "
      "UNION ALL SELECT 'R1', CONCAT('counter ', Sales_Invoice) FROM {E}.next_numbers";
  q.tables = {kProcessTable,
              {"{E}.purchases_sales_master", {"Id", "DateTime", "Date", "Due_Date", "Creation_DateTime"}},
              {"{E}.purchases_sales_detail", {"Id", "Purchases_Sales_Id"}},
              {"{E}.next_numbers", {"Id"}}};
  return q;
}

// ------------------------------------------------------------ the table

std::vector<QueueSpec> Table() {
  return {
      InventoryTransactions(), PembrixFillExtras(), TreasuryUnMark(), Utilities(), GasvelCreateSI(),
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
