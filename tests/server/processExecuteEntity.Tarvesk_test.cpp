// Tarvesk purchase invoices through the entity worker's real cycle: with the
// add-ons' block and the client's switch on, a queued "CreatePIs" request
// with a zipped workbook becomes purchase invoices at 10 in one cycle, which
// the next cycle's purchase-invoice process takes up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "addons/KVX.AddonRegistry.h"
#include "base/KVX.SQLLiteral.h"
#include "support/StatementFiles.h"

namespace kvx::server {
namespace {

using kvx::SQLLiteral;
namespace st = zzz::test::statements;

// One id serves the entities row, the entity's database_config row and both worker runs, so a
// change here reaches all of them together.
constexpr char kEntity[] = "ent0000087";

class EntityTarveskTest : public zzz::test::ServerSuite {};

// Two worker runs share the tables but not the configuration. The first turns one process row and
// its attachment into two invoices left at 10; the second, from another folder with another
// process switched on, moves the same invoices on to 72.
TEST_F(EntityTarveskTest, AQueuedRequestBecomesPurchaseInvoicesInOneCycle) {
  ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
  zzz::test::Sql sql;
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  const std::string g = "`" + Db().Global() + "`.", e = "`" + Db().Entity() + "`.";
  // Every table the checks read is emptied first, because they query without a WHERE: one leftover
  // process row or invoice would change the results. An empty next_numbers is also what lets the
  // new invoices be numbered 1 and 2.
  for (const char* t : {"process", "attachments", "database_config", "purchases_sales_master",
                        "purchases_sales_detail", "next_numbers", "contacts_legal_entities", "electronic_invoice",
                        "items", "business_units", "projects", "gl_accounts", "treasury_our_account", "taxes",
                        "currencies", "currencies_exchanges", "treasury_master", "treasury_detail"})
    sql.Exec("DELETE FROM " + e + t);
  sql.Exec("DELETE FROM " + g + "entities");
  sql.Exec("DELETE FROM " + g + "config");
  sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
  sql.Exec("INSERT INTO " + g +
           "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
           "ProcessServer_LastStatus_Description) VALUES (" + SQLLiteral(kEntity) + ", " + SQLLiteral(Db().Entity()) +
           ", 1, 10, 'Start 0a')");
  // The doubled backslashes leave \r\n for MySQL to turn into line breaks within its own literal,
  // so the stored text is a section line followed by a key line.
  sql.Exec("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) +
           ", '[TARVESK]\\r\\nProcessFiles=on\\r\\n')");
  // The supplier's Tax_Id is the Sender_TaxId of both electronic invoices inserted next, and the
  // workbook names that supplier beside U-1 and U-2, so the three sources have to stay in step.
  sql.Exec("INSERT INTO " + e + "contacts_legal_entities (Id, Company, Name, Tax_Id) VALUES "
           "('SUP1', 'C01', 'Proveedor', 'AAA010101AAA')");
  sql.Exec("INSERT INTO " + e + "electronic_invoice (Id, Company, UUID, Sender_TaxId, Currency_Id) VALUES "
           "('EI1', 'C01', 'U-1', 'AAA010101AAA', 'MXN'), ('EI2', 'C01', 'U-2', 'AAA010101AAA', 'MXN')");
  sql.Exec("INSERT INTO " + e + "items (Id, Company) VALUES ('ITEM1', 'C01')");
  sql.Exec("INSERT INTO " + e + "business_units (Id, Company) VALUES ('BU1', 'C01')");
  sql.Exec("INSERT INTO " + e + "projects (Id, Company) VALUES ('PRJ1', 'C01')");
  // The workbook carries the account numbers 6000 and 2100, not the ids GL1 and GL2. The bank
  // account works the same way: its row has the id OA1, but the sheet says 0123.
  sql.Exec("INSERT INTO " + e + "gl_accounts (Id, Company, Account) VALUES ('GL1', 'C01', '6000'), "
           "('GL2', 'C01', '2100')");
  sql.Exec("INSERT INTO " + e + "treasury_our_account (Id, Company, Bank_Id, Account_Number) VALUES "
           "('OA1', 'C01', 'BNK', '0123')");
  sql.Exec("INSERT INTO " + e + "currencies (Id, Company, Code, Local_Currency) VALUES ('CMXN', 'C01', 'MXN', 1)");

  // The add-ons are the one process this folder turns on, so the new invoices can still be seen at
  // 10 when the first run ends.
  const std::string dir = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), 1,
                                                   "ExecuteProcess_Default=false\r\nExecuteProcess_Addons=true\r\n");
  // The 22 values follow the order of the headings below, so a column added to one list must be
  // added to the other at the same place. Subtotal 100 plus IVA 16 gives the total of 116, and the
  // payment is also 116, so each invoice is paid in full; the four withholding columns stay empty.
  auto row = [](const std::string& uuid) {
    return nlohmann::json::array({"SUP1", uuid, "ITEM1", "BU1", "PRJ1", "6000", "2100", "0123", "D:2024-03-05",
                                  "R", "Compra", 100, 16, nullptr, nullptr, nullptr, nullptr, 116, "TR", "T-1",
                                  "D:2024-03-05", 116});
  };
  const std::string book =
      st::Xlsx({{"Contacto", "UUID", "Producto", "U.Negocio", "Proyecto", "Cuenta", "Cuenta_por_pagar",
                 "Cuenta_de_banco", "Fecha_Póliza", "Referencia", "Descripción", "Subtotal", "IVA", "ISRId",
                 "ISRMonto", "IVARetId", "IVARetMonto", "Total", "Tipo_pago", "Referencia_Pago", "Fecha_pago",
                 "Monto_pago"},
                row("U-1"), row("U-2")},
               dir + "compras.xlsx");
  sql.Exec("INSERT INTO " + e +
           "process (Id, Process_Type, Parameters_0, Company, Status, Request_DateTime) VALUES "
           "('PR00000001', 'Addons', 'CreatePIs', 'C01', 10, NOW())");
  // The attachment is tied to its request by the id PR00000001. The workbook lies under a folder
  // inside the zip, so an entry name with a path is covered too.
  st::Attach(c, e + "attachments", "AT00000001", "PR00000001", "", st::Zip({{"Marzo/compras.xlsx", book}}));

  // The add-on table is passed in by hand here. The second run leaves out both tables, as it needs
  // an ordinary process only.
  zzz::test::RunEntityWorkerOnce(dir, kEntity, Db().Entity(), process::ProcessTable(), addons::AddonTable());

  // This reads the whole table, which works because the test queues a single request.
  EXPECT_EQ(sql.Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + e + "process"), "70 OK");
  EXPECT_EQ(sql.Column("SELECT CONCAT_WS('|', Type_Code, Number, Status, Total_Amount) FROM " + e +
                       "purchases_sales_master ORDER BY Number"),
            (std::vector<std::string>{"PI|1|10|116.0000", "PI|2|10|116.0000"}));
  // The counter keeps the last number given out, 2 after invoices 1 and 2, not the next free one.
  EXPECT_EQ(sql.Value("SELECT Purchase_Invoice FROM " + e + "next_numbers"), "2");

  // The next cycle's purchase-invoice process takes them up: paid on the
  // spot, each gets its payment record (the inventory step is the
  // program's start-up's, not installed here).
  const std::string next = zzz::test::MakeConfigDir(
      Db().Global(), tokens_->Url(), 1,
      "ExecuteProcess_Default=false\r\nExecuteProcess_TProcessPurchasesInvoices=true\r\n");
  zzz::test::RunEntityWorkerOnce(next, kEntity, Db().Entity());
  // The first 19 characters are exactly " Create Treasury:OK", leading space included, so whatever
  // the process writes after them does not affect the check.
  EXPECT_EQ(sql.Column("SELECT CONCAT_WS('|', Status, LEFT(Last_Status, 19)) FROM " + e +
                       "purchases_sales_master ORDER BY Number"),
            (std::vector<std::string>{"72| Create Treasury:OK", "72| Create Treasury:OK"}));
  // No ORDER BY is needed, since both payment rows are expected to read the same: the invoice's
  // full 116.
  EXPECT_EQ(sql.Column("SELECT CONCAT_WS('|', Type_Code, Treasury_Amount) FROM " + e + "treasury_master"),
            (std::vector<std::string>{"TrPa|116.0000", "TrPa|116.0000"}));
}

}  // namespace
}  // namespace kvx::server
