// Every queue of the server and its add-ons under a failed statement and a
// lost link at every statement of a pass (support/QueueFaultSweep.h), one row
// of the table a queue: its fixture, one pass, its rows and their work, the
// tables compared with a clean run's. Each row runs on databases of its own.
// A row waiting for a mend stays in the table, not enabled, with the reason.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "addons/ekvo/addon_ekvo_processCFDIs.h"
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "addons/gasvel/addon_Gasvel_processUtilities.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "addons/ovst/addon_ovst_processUtilities.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "addons/tarvesk/addon_tarvesk_processFiles.h"
#include "addons/zrt/addon_zrt_processCFDIs.h"
#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Zip.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "platform/Streams.h"
#include "platform/ZipArchive.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Statements.h"
#include "process/addenda/process.Cfdi.AddendaStep.h"
#include "process/cfdis/KVX.TaxesStep.h"
#include "process/cfdis/processCFDIs.h"
#include "process/econta/processSATeConta1_3.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Cancel.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/inbox/processCfdi32Validation.h"
#include "process/inbox/processCfdi33Validation.h"
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "process/inventory/KVX.DocumentSteps.h"
#include "process/inventory/processInventoryAssigment.h"
#include "process/inventory/processInventoryTransaction.h"
#include "process/journals/processExportGLTransactions.h"
#include "process/journals/processExternalAuxiliaries.h"
#include "process/journals/processGLReports.h"
#include "process/multicurrency/processMultiCurrencies.h"
#include "process/payments/processSatPayments.h"
#include "process/payroll/processPayroll.h"
#include "process/reports/processExecuteReports.h"
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "process/sales/processDocumentStatuses.h"
#include "process/sales/processJournalOnlyRecords.h"
#include "process/sales/processReservedInventory.h"
#include "process/sales/processSalesInvoices.h"
#include "process/treasury/processTreasury.h"
#include "process/utilities/processUtilities.h"
#include "support/CfdiEmissionFixture.h"
#include "support/QueueFaultSweep.h"
#include "support/QueuedUpload.h"
#include "support/RetentionsFixture.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/SealedCfdi.h"
#include "support/SmallPacketServer.h"
#include "support/StatementFiles.h"
#include "support/TestPki.h"
#include "support/TreasuryFixture.h"
#include "support/XlsWriter.h"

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

// `bytes` as hex digits, for an X'…' literal.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char ch : bytes) hex += "0123456789ABCDEF"[ch >> 4], hex += "0123456789ABCDEF"[ch & 15];
  return hex;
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
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('AR1','R1',X'" + Hex(zip) + "')");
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

// Multicurrency: a released calculation posted through its journal script,
// and an exchange-difference request refused for its type.
QueueSpec MultiCurrency() {
  QueueSpec q;
  q.name = "multicurrency";
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    for (const char* table :
         {"process", "legal_entities", "currencies", "currencies_exchanges", "documents_exchanges_rates_master",
          "documents_exchanges_rates_detail", "gl_accounts", "gl_ledgers", "journals_config", "gr_next_numbers",
          "gl_batches", "gl_journals_master", "gl_journals_detail", "gl_open_periods"})
      c.Do(std::string("DELETE FROM *database*.[") + table + "]");
    c.Do(
        "INSERT INTO *database*.[legal_entities] ([Id],[Name],[GL_Reporting_Currency_Id]) VALUES ('C01','Uno','CUSD')");
    c.Do(
        "INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES "
        "('CMXN','C01','MXN',1),('CUSD','C01','USD',0)");
    c.Do("INSERT INTO *database*.[documents_exchanges_rates_master] ([Id],[Company],[Status]) VALUES ('M10','C01',10)");
    c.Do(
        "INSERT INTO *database*.[documents_exchanges_rates_detail] ([Id],[Company],[Documents_Exchanges_Id],"
        "[Source_Type_Code],[Revaluation_Amount]) VALUES ('X1','C01','M10','RevD',300)");
    const std::string script =
        "[Poliza1]\r\nAsiento.Query1=SELECT 'RevD' AS Type_code, CAST('2024-03-31' AS DATETIME) AS DocDateTime, "
        "d.* FROM *database*.[documents_exchanges_rates_detail] d WHERE [Documents_Exchanges_Id]='*currentid*' AND "
        "[Source_Type_Code]='RevD'\r\nAsiento.1.Master.Description=Revaluación dataset(ds01,Id)\r\n"
        "Asiento.1.Master.Date=2024-03-31\r\nAsiento.1.Master.Type_Doc=RD\r\n"
        "Asiento.1.Master.Reference=dataset(ds01,Id)\r\nAsiento.2.Detail.Account=1000\r\n"
        "Asiento.2.Detail.Amount=dataset(ds01,Revaluation_Amount)\r\nAsiento.2.Detail.Type=DEBIT\r\n"
        "Asiento.3.Detail.Account=1030\r\nAsiento.3.Detail.Amount=dataset(ds01,Revaluation_Amount)\r\n"
        "Asiento.3.Detail.Type=CREDIT\r\n";
    c.Do(
        "INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES "
        "('S1','RevaluationDocuments','C01'," +
        SQLLiteral(script) + ")");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2]) VALUES ('P1','GLExchRate','C01',10,'XX','2024','3')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::multicurrency::TprocessMultiCurrencies p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows =
      "SELECT Id, Status, Last_Status FROM {E}.documents_exchanges_rates_master UNION ALL " + std::string(kRequests);
  q.work =
      "SELECT 'M10', CONCAT_WS('|',m.Reference,d.Debit,d.Credit) FROM {E}.gl_journals_master m JOIN "
      "{E}.gl_journals_detail d ON d.Id_Journal=m.Id";
  q.failure_texts = {"Last_Status"};
  q.tables = {kProcessTable,
              {"{E}.documents_exchanges_rates_master", {}},
              {"{E}.gl_journals_master", {"Id", "Id_Batch", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Id_Batch", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_batches", {"Id", "DateTime", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gr_next_numbers", {"Id"}}};
  return q;
}

// Tarvesk's "CreatePIs": a zipped workbook of two CFDIs made into purchase
// invoices, all or none, with the request's log attached.
QueueSpec TarveskCreatePIs() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    namespace files = zzz::test::statements;
    static std::string zip;
    if (zip.empty()) {
      using nlohmann::json;
      const auto row = [](const std::string& uuid) {
        return json::array({"SUP1", uuid,         "ITEM1",        "BU1",         "PRJ1",           "6000",
                            "2100", "0123456789", "D:2024-03-05", "REF-" + uuid, "Compra " + uuid, 1000.5,
                            160.08, nullptr,      nullptr,        nullptr,       nullptr,          1160.58,
                            "TR",   "T-77",       "D:2024-03-06", 1160.58});
      };
      const json sheet = json::array({json::array({"Contacto",     "UUID",       "Producto",         "U.Negocio",
                                                   "Proyecto",     "Cuenta",     "Cuenta_por_pagar", "Cuenta_de_banco",
                                                   "Fecha_Póliza", "Referencia", "Descripción",      "Subtotal",
                                                   "IVA",          "ISRId",      "ISRMonto",         "IVARetId",
                                                   "IVARetMonto",  "Total",      "Tipo_pago",        "Referencia_Pago",
                                                   "Fecha_pago",   "Monto_pago"}),
                                      row("U-1"), row("U-2")});
      zip = files::Zip({{"a.xlsx", files::Xlsx(sheet, c.dir + "/tarvesk.xlsx")}});
    }
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    for (const char* table :
         {"process", "attachments", "purchases_sales_master", "purchases_sales_detail", "next_numbers",
          "contacts_legal_entities", "electronic_invoice", "items", "business_units", "projects", "gl_accounts",
          "treasury_our_account", "taxes", "currencies", "currencies_exchanges"})
      c.Do(std::string("DELETE FROM *database*.[") + table + "]");
    c.Do(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
        "('SUP1','C1','Proveedor Uno','AAA010101AAA')");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Currency_Id]) VALUES "
        "('EI1','C1','U-1','AAA010101AAA','MXN'),('EI2','C1','U-2','AAA010101AAA','MXN')");
    c.Do("INSERT INTO *database*.[items] ([Id],[Company],[Measurement_Id]) VALUES ('ITEM1','C1','PZA')");
    c.Do("INSERT INTO *database*.[business_units] ([Id],[Company]) VALUES ('BU1','C1')");
    c.Do("INSERT INTO *database*.[projects] ([Id],[Company]) VALUES ('PRJ1','C1')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('GL1','C1','6000'),"
        "('GL2','C1','2100')");
    c.Do(
        "INSERT INTO *database*.[treasury_our_account] ([Id],[Company],[Bank_Id],[Account_Number]) VALUES "
        "('OA1','C1','BNK','0123456789')");
    c.Do(
        "INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type],[Percentage],[SAT_Impuesto_Id],[SAT_TipoFactor],"
        "[SAT_TasaOCuota_ValorMaximo]) VALUES ('IVA16','C1','IVA',16,'002','Tasa',0.16)");
    c.Do("INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES ('CMXN','C1','MXN',1)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES "
        "('R1','Addons','CreatePIs',10,'C1')");
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('AR1','R1',X'" + Hex(zip) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_tarvesk_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS(' ',Our_Reference,Number,Total_Amount) FROM {E}.purchases_sales_master "
      "UNION ALL SELECT 'R1', CONCAT('counter ', Purchase_Invoice) FROM {E}.next_numbers";
  q.tables = {kProcessTable,
              {"{E}.purchases_sales_master", {"Id", "DateTime", "Creation_DateTime"}},
              {"{E}.purchases_sales_detail", {"Id", "Purchases_Sales_Id"}},
              {"{E}.next_numbers", {"Id"}},
              {"{E}.attachments", {"Id", "File_DateTime"}}};
  return q;
}

// Halvorin's loads: a month's ending balances, two reports in one archive,
// loaded whole into the trial balance with the files it loaded noted.
QueueSpec HalvorinEndBalance() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    const auto report = [](const std::vector<std::pair<std::string, double>>& rows) {
      std::vector<zzz::test::XlsCell> cells{zzz::test::XlsCell::Text(1, 1, "Balanza de comprobación"),
                                            zzz::test::XlsCell::Text(7, 10, "[01.2022-01.2022]")};
      for (size_t n = 0; n < rows.size(); ++n) {
        cells.push_back(zzz::test::XlsCell::Text(14 + static_cast<int>(n), 5, rows[n].first));
        cells.push_back(zzz::test::XlsCell::Number(14 + static_cast<int>(n), 11, rows[n].second));
      }
      return zzz::test::XlsFile({{"Hoja1", cells}});
    };
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    c.session.ParametersDatabaseSet("[HALVORIN]\r\nExecuteProcessOldProcess=on\r\n");
    for (const char* t : {"process", "attachments", "trial_balances", "xx_loaded_files"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[trial_balances] (Id, Company, Trial_Balance_Version, Year, Month, Account, "
         "Ending_Balance) VALUES ('D1','C1','1','2021','12','1000',500),('D2','C1','1','2021','12','2000',300)");
    c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime],"
         "[Parameters_0],[Parameters_1],[Parameters_2],[Parameters_3]) VALUES "
         "('P1','QMR_EndBal','C1',10,'2024-01-01 00:00:01','Halvorin','2022','1','1')");
    zzz::test::statements::Attach(
        c.Sql(), c.Expand("{E}.attachments"), "AP1", "P1", "P1.zip",
        zzz::test::statements::Zip({{"uno.xls", report({{"1000", 50}, {"3000", 7}})},
                                    {"dos.xls", report({{"2000", 5}, {"4000", 1}})}}));
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT 'P1', CONCAT_WS('|',Account,Ending_Balance) FROM {E}.trial_balances WHERE Year='2022' "
           "UNION ALL SELECT Link_Id, File_Name FROM {E}.xx_loaded_files";
  q.tables = {kProcessTable, {"{E}.trial_balances", {"Id"}}, {"{E}.xx_loaded_files", {"Id", "Loaded_DateTime"}}};
  return q;
}

// Outside journals: two staged lines posted as one journal numbered from the
// ledger's counter, with the Oracle batch name noted.
QueueSpec OutsideJournals() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.session.ParametersDatabaseSet("[External_auxiliaries]\r\nOracle=on\r\nAssign_GL_Number=on\r\n");
    for (const char* t : {"process", "gl_journals_master", "gl_journals_detail", "gl_batches",
                          "gl_journals_detail_documents", "gl_journals_detail_payments", "gr_next_numbers",
                          "gl_journals_import_detail", "gl_journals_import_detail_documents",
                          "gl_journals_import_sap_postingkeys", "gl_journals_import_oracle_batch_name",
                          "legal_entities", "gl_accounts"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Config_File]) VALUES ('C01','')");
    c.Do("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('AC1','C01','1101')");
    const std::string staged =
        "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[Tipo_poliza],[Anio],"
        "[Mes],[Fecha_Poliza],[Concepto_Poliza],[NumCta],[Concepto_transaccion],[Debe],[Haber],[NumFactExt],"
        "[Num_Chq]) VALUES ";
    c.Do(staged + "('S1','C01','101','DR','2024','03','2024-03-15','Poliza externa','1101','linea',100,0,'F-1','C-1')");
    c.Do(staged + "('S2','C01','101','DR','2024','03','2024-03-15','Poliza externa','1101','linea',0,100,NULL,NULL)");
    c.Do("INSERT INTO *database*.[gl_journals_import_detail_documents] ([Id],[Id_import_detail],[UUID_CFDI]) "
         "VALUES ('D1','S2','UUID-2')");
    c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Request_DateTime]) VALUES ('R1','Addons','C01',10,'APPLY_EXTERNALS_AUXILIARIES','2024',"
         "'03','2024-04-01 10:00:00')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::journals::TprocessExternalAuxiliaries p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT 'R1', CONCAT_WS('|',m.Number,d.Id,d.Line,d.Debit,d.Credit) FROM {E}.gl_journals_master m JOIN "
           "{E}.gl_journals_detail d ON d.Id_Journal=m.Id "
           "UNION ALL SELECT 'R1', CONCAT('counter ', GL_Journal) FROM {E}.gr_next_numbers "
           "WHERE GL_Journal IS NOT NULL "
           "UNION ALL SELECT 'R1', CONCAT('batch name ', JE_Name) FROM {E}.gl_journals_import_oracle_batch_name";
  // The batch names are numbered for the whole year before any journal is
  // written: a journal that fails leaves the row at 9 naming it, the names
  // and the counter kept, and the row queued again writes the journal under
  // the same number.
  q.failure_keeps_part = true;
  q.tables = {kProcessTable,
              {"{E}.gl_journals_master", {"Id", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail_documents", {"Id"}},
              {"{E}.gl_journals_detail_payments", {"Id"}},
              {"{E}.gl_journals_import_detail", {}},
              {"{E}.gl_journals_import_oracle_batch_name", {"Id"}},
              {"{E}.gr_next_numbers", {"Id"}},
              {"{E}.gl_batches", {}}};
  return q;
}

// A whole cycle of an add-on's queue, as the entity worker runs it (its
// report timer always due).
template <class Process, std::string (Process::*Bulk)()>
void Cycle(QueueContext& c) {
  struct Context : kvx::process::TProcessRunContext {
    kvx::TKVXUserSession* s = nullptr;
    kvx::TKVXUserSession& Session() override { return *s; }
    void Progress(const std::string&) override {}
    bool ProcessTimerElapsed(const std::string&, int) override { return true; }
  } context;
  context.s = &c.session;
  kvx::process::RunQueue<Process, Bulk>(context);
}

// The Ekvo tables, emptied.
void ClearEkvo(QueueContext& c) {
  for (const char* table : {"process",
                            "attachments",
                            "business_units",
                            "xx_operacion_diaria",
                            "xx_operacion_diaria_master",
                            "xx_ekvo_cierre_caja",
                            "xx_ekvo_cierre_caja_origen",
                            "xx_operacion_cuentas_contab",
                            "gl_batches",
                            "gl_journals_master",
                            "gl_journals_detail",
                            "gr_next_numbers",
                            "legal_entities",
                            "purchases_sales_master",
                            "purchases_sales_detail",
                            "next_numbers",
                            "contacts_legal_entities",
                            "currencies",
                            "taxes",
                            "items",
                            "series"})
    c.Do(std::string("DELETE FROM *database*.[") + table + "]");
}

// The Ekvo clock: the day after a month's last day.
struct EkvoClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 2, 1, 10, 0, 0); }
  void Sleep(int) override {}
};

// Ekvo's daily invoices: a branch's day row made into its invoice with the
// series' next number, the day's master closed.
QueueSpec EkvoDailyInvoices() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static EkvoClock clock;
    c.controller.SetClock(clock);
    ClearEkvo(c);
    c.Do("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR1','C1','MXN')");
    c.Do(
        "INSERT INTO *database*.[taxes] ([Id],[Company],[Description],[SAT_Impuesto_Id],[SAT_TipoFactor]) VALUES "
        "('TAX16','C1','IVA 16','002','Tasa')");
    c.Do("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('SER1','C1','A',0)");
    c.Do("INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[Serie]) VALUES ('BU1','C1','Centro','SER1')");
    c.Do(
        "INSERT INTO *database*.[items] ([Id],[Company],[Description]) VALUES ('IREC','C1','Recargas de Tiempo "
        "Aire'),('ICER','C1','Certificados de Garantía'),('ISER','C1','Cobro de Servicios'),('IAUT','C1',"
        "'Comisiones de Autos'),('ITEL','C1','Venta de Seguros de Vida y Comisiones')");
    c.Do(
        "INSERT INTO *database*.[xx_operacion_diaria_master] ([ID],[COMPANY],[UNIDAD_NEGOCIO],[FECHA],[STATUS],"
        "[STATUS_CAJA],[STATUS_CFDIs],[LAST_STATUS]) VALUES ('M1','C1','BU1','2024-01-31',10,10,11,'.')");
    c.Do(
        "INSERT INTO *database*.[xx_operacion_diaria] ([Id],[Company],[Unidad_negocio],[Fecha],[Status],"
        "[Ramo_prendario],[LIQ_NOR_CFDI],[LIQ_NOR_IVA]) VALUES ('D1','C1','BU1','2024-01-31',11,'Alhajas',116,16)");
  };
  q.pass = Cycle<kvx::addons::ekvo::TprocessEKVOCreateOP_CFDIs,
                 &kvx::addons::ekvo::TprocessEKVOCreateOP_CFDIs::Execute_Bulk>;
  q.rows =
      "SELECT CONCAT('M ',ID), STATUS_CFDIs, LAST_STATUS FROM {E}.xx_operacion_diaria_master UNION ALL "
      "SELECT CONCAT('D ',Id), Status, Last_Status FROM {E}.xx_operacion_diaria";
  q.done = {"70", "12"};
  q.work =
      "SELECT CONCAT('D ',d.Id), CONCAT_WS('|',m.Number,m.Total_Amount,COUNT(l.Id)) FROM "
      "{E}.xx_operacion_diaria d JOIN {E}.purchases_sales_master m ON m.Id=d.PURCHASES_SALES_ID LEFT JOIN "
      "{E}.purchases_sales_detail l ON l.Purchases_Sales_Id=m.Id GROUP BY d.Id, m.Id";
  q.tables = {{"{E}.xx_operacion_diaria_master", {}},
              {"{E}.xx_operacion_diaria", {"PURCHASES_SALES_ID"}},
              {"{E}.purchases_sales_master", {"Id", "Creation_DateTime", "Customer_Supplier_Contact_Legal_Entity_Id"}},
              {"{E}.purchases_sales_detail", {"Id", "Purchases_Sales_Id", "Auxiliary_Contact_Id"}},
              {"{E}.contacts_legal_entities", {"Id"}},
              {"{E}.series", {}}};
  return q;
}

// Ekvo's cash-closing journal: a day's closing rows and their origin made
// into one "CC" journal numbered from the ledger's counter.
QueueSpec EkvoCashClosing() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    ClearEkvo(c);
    c.Do(
        "INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[User_Field3],"
        "[xx_cuenta_bancos_corporativo_a_sucursal],[xx_cuenta_bancos_sucursal_a_corporativo]) VALUES "
        "('BU1','C1','Centro','CONT1','CORP-SUC','SUC-CORP')");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[GL_Ledger_Id]) VALUES ('C1','L1')");
    std::string names = "[Id],[COMPANY],[RAMO_PRENDARIO]", values = "'ACAJA','C1','Caja'";
    for (const char* col : {"Fondo_operativo", "Recargas", "Servicios", "Telemedic", "Certificados", "Iva_x_pagar",
                            "Iva_pendiente", "Envios_dinero", "Ventas", "Sobrante", "Faltante"})
      names += std::string(",[") + col + "]", values += "," + SQLLiteral(std::string(col).substr(0, 8));
    c.Do("INSERT INTO *database*.[xx_operacion_cuentas_contab] (" + names + ") VALUES (" + values + ")");
    const std::string closing =
        "([Id],[unidad_negocio],[Company],[Fecha],[LINEA],[Concepto],[Ingreso],[Egreso],"
        "[Status]) VALUES ";
    c.Do("INSERT INTO *database*.[xx_ekvo_cierre_caja] " + closing +
         "('K1','BU1','C1','2024-03-05',1,'Recargas',100,0,10),('K2','BU1','C1','2024-03-05',2,'Otros',5,0,10)");
    c.Do("INSERT INTO *database*.[xx_ekvo_cierre_caja_origen] " + closing +
         "('O1','BU1','C1','2024-03-05',1,'Efectivo',105,0,10)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Parameters_2],"
        "[Parameters_3],[Parameters_4],[Status],[Company]) VALUES "
        "('R1','Addons','EKVO-APROBAR-POLIZAS','20240305','20240305','','',10,'C1')");
  };
  q.pass = Cycle<kvx::addons::ekvo::TprocessEKVOCreatePolizas_OP_CC,
                 &kvx::addons::ekvo::TprocessEKVOCreatePolizas_OP_CC::Execute_Bulk>;
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS('|',m.Number,m.Type_Doc,d.Line,d.Account,d.Debit,d.Credit) FROM "
      "{E}.gl_journals_master m JOIN {E}.gl_journals_detail d ON d.Id_Journal=m.Id "
      "UNION ALL SELECT 'R1', CONCAT('closed ',Id) FROM {E}.xx_ekvo_cierre_caja WHERE Status=70 "
      "UNION ALL SELECT 'R1', CONCAT('closed ',Id) FROM {E}.xx_ekvo_cierre_caja_origen WHERE Status=70 "
      "UNION ALL SELECT 'R1', CONCAT('counter ',GL_Journal) FROM {E}.gr_next_numbers WHERE GL_Journal IS NOT NULL";
  q.tables = {kProcessTable,
              {"{E}.xx_ekvo_cierre_caja", {"Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.xx_ekvo_cierre_caja_origen", {"Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_master", {"Id", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_batches", {}},
              {"{E}.gr_next_numbers", {"Id"}}};
  return q;
}

// The e-accounting trial-balance upload: a zipped CSV of a month's balances
// loaded whole against the company's chart.
QueueSpec EContaTrialBalanceUpload() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"process", "files_inbox", "attachments", "legal_entities", "gl_accounts", "trial_balances"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id],[Config_File]) VALUES "
        "('C01','Uno','EKU9003173C9','')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
        "[InActive_Record]) VALUES ('AC1105','C01','1105','Bancos',3,0,0),('AC2000','C01','2000','Proveedores',3,0,0)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES "
        "('P1','SATUpTB','C01',10,'2023-05-02 10:00:00')");
    const std::string csv =
        "Trial_Balance_Version,Year,Month,Account,Beginning_Balance,Debits,Credits,Ending_Balance\r\n"
        "V1,2023,04,1105,100,\"1,250.75\",50.5,1300.25\r\nV1,2023,04,2000,0,0,10,10\r\nV1,2023,04,7777,,,,\r\n";
    zzz::test::statements::Attach(c.Sql(), c.Expand("{E}.attachments"), "AP1", "P1", "balanza.csv",
                                  zzz::test::statements::Zip({{"balanza.csv", csv}}));
  };
  q.pass = [](QueueContext& c) {
    kvx::process::econta::TprocessSATeConta1_3 p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT 'P1', CONCAT_WS('|',Account,Debits,Credits,Ending_Balance) FROM {E}.trial_balances";
  q.tables = {kProcessTable, {"{E}.trial_balances", {"Id"}}};
  return q;
}

// Reserved inventory: a sales order's two lines reserved on their stock
// rows, both or none.
QueueSpec ReservedInventory() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "inventory_stock", "items"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[items] ([Id]) VALUES ('I1')");
    c.Do(
        "INSERT INTO *database*.[inventory_stock] ([Id],[Ending_Inventory],[Reserved_Quantity],[Record_Cancelled]) "
        "VALUES ('S1',10,4,0),('S4',3,NULL,0)");
    c.Do(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Type_Code],[Status],[Number]) VALUES "
        "('O1','SO',10,1520),('O2','SO',10,1521)");
    c.Do(
        "INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],[Line],[Item_Id],"
        "[Inventory_Stock_Id],[Quantity]) VALUES ('L1','O1',1,'I1','S1',2),('L2','O1',2,'I1','S4',3),"
        "('L3','O2',1,'I1','S1',9)");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::sales::TprocessReservedInventory p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.purchases_sales_master";
  q.work =
      "SELECT Purchases_sales_Id, CONCAT_WS('|',Id,Reserved_Quantity) FROM {E}.inventory_stock "
      "WHERE Purchases_sales_Id IS NOT NULL";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.purchases_sales_master", {"Last_Status_DateTime"}}, {"{E}.inventory_stock", {}}};
  return q;
}

// Document statuses: two shipments at 10 taken to 72 by their journal, the
// collection record of the one paid on the spot and the real inventory
// step (the document's inventory rows and their queued transaction).
QueueSpec DocumentStatuses() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "purchases_sales_inventory",
                          "inventory_transactions", "inventory_transactions_detail", "legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    zzz::test::sales::SeedSales(c.Sql(), c.Db());
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "SalesShipments");
    zzz::test::sales::AddDocument(c.Sql(), c.Db(), "SS57", "SS", 57, 10, true);
    zzz::test::sales::AddDocument(c.Sql(), c.Db(), "SS58", "SS", 58, 10, false, 2);
  };
  q.pass = [](QueueContext& c) {
    // The program's inventory step, as its start installs it.
    struct Installed {
      Installed() { kvx::process::inventory::InstallDocumentInventorySteps(); }
      ~Installed() { kvx::process::sales::DocumentInventorySteps() = {}; }
    } installed;
    kvx::process::sales::TProcessSalesShipments p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.purchases_sales_master";
  q.done = {"72"};
  // The documents' ids are their references (type and number). Numbers
  // follow the order of posting: a document whose step failed, or that
  // waited for the next pass (its lock or its commit failed), is posted
  // after those that passed.
  q.work =
      "SELECT m.Reference, CONCAT_WS('|','journal',d.Line,d.Debit,d.Credit) FROM {E}.gl_journals_master m JOIN "
      "{E}.gl_journals_detail d ON d.Id_Journal=m.Id "
      "UNION ALL SELECT User_Field3, CONCAT_WS('|','record',Type_Code,Treasury_Amount) FROM {E}.treasury_master "
      "UNION ALL SELECT Purchases_Sales_Id, CONCAT_WS('|','inventory',Line,Type_Code,Item_Id,Quantity,Value) "
      "FROM {E}.purchases_sales_inventory "
      "UNION ALL SELECT h.Source_Document, CONCAT_WS('|','transaction',h.Type_Code,d.Line,d.Action,d.Quantity,d.Value) "
      "FROM {E}.inventory_transactions h JOIN {E}.inventory_transactions_detail d ON d.Inventory_Transaction_Id=h.Id";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.purchases_sales_master", {"Last_Status_DateTime"}},
              {"{E}.gl_journals_master", {"Id", "Number", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_batches", {}},
              {"{E}.gr_next_numbers", {"Id"}},
              {"{E}.next_numbers", {"Id"}},
              {"{E}.treasury_master", {"Id"}},
              {"{E}.treasury_detail", {"Id", "Treasury_Id"}},
              {"{E}.purchases_sales_inventory", {"Id"}},
              {"{E}.inventory_transactions", {"Id", "Number", "DateTime"}},
              {"{E}.inventory_transactions_detail", {"Id", "Inventory_Transaction_Id"}}};
  return q;
}

// Inventory assignment: a shipment whose line draws from two stock rows
// (split and reserved, then re-priced) and a reception, each assigned by
// the one-document call over the pending documents.
QueueSpec InventoryAssignment() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "inventory_stock", "items",
                          "inventory_transactions", "inventory_transactions_detail", "next_numbers", "currencies",
                          "currencies_exchanges", "taxes"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.session.ParametersDatabaseSet("[Inventory]\nprocessStock=on\n");
    c.Do("INSERT INTO *database*.[items] ([Id],[Inventory_Control]) VALUES ('A','NOR'),('S','SER')");
    c.Do("INSERT INTO *database*.[taxes] ([Id],[Tax_Type],[Percentage]) VALUES ('IVA16','IVA',16)");
    c.Do(
        "INSERT INTO *database*.[inventory_stock] ([Id],[Item_Id],[Warehouse_Id],[Line],[Ending_Inventory],"
        "[Reserved_Quantity],[Record_Cancelled]) VALUES ('R1','A','W1',1,6,0,0),('R2','A','W1',2,8,0,0)");
    c.Do(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Status],"
        "[Warehouse_Id],[DateTime]) VALUES ('D1','C01','SS',7,10,'W1','2024-05-01 10:00:00'),"
        "('P1','C01','PR',8,10,'W1','2024-05-01 11:00:00')");
    c.Do(
        "INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],[Line],[Company],[Item_Id],"
        "[Quantity],[BaseItem_Unit_Cost_Price],[Local_Unit_Cost_Price],[Identification],[Document_Tax_Sales1_Id])"
        " VALUES ('D1L1','D1',1,'C01','A',10,2,2,'',"
        "'IVA16'),('P1L1','P1',1,'C01','S',1,3,3,'SN-1',''),('P1L2','P1',2,'C01','A',4,3,3,'','')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::inventory::TprocessInventoryAssigment p;
    p.SetKVXUserSession(&c.session);
    // Each pending document through the one-document call (the cycle's
    // row opens them and assigns none).
    for (const std::string& id :
         kvx::process::TStatements(c.session, "sweep", kvx::process::TAnswerForm::Plain)
             .SelectIds("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Status]=10 AND [Type_Code] "
                        "IN ('SS','PR') ORDER BY [Number]"))
      p.Execute(id);
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.purchases_sales_master";
  q.done = {"12"};
  q.work =
      "SELECT p.Id, CONCAT_WS('|','transaction',h.Type_Code,d.Line,d.Item_Id,d.Quantity,d.Identification) FROM "
      "{E}.inventory_transactions h JOIN {E}.inventory_transactions_detail d ON d.Inventory_Transaction_Id=h.Id "
      "JOIN {E}.purchases_sales_master p ON CONCAT(p.Type_Code,p.Number)=h.Description "
      "UNION ALL SELECT 'D1', CONCAT_WS('|','reserved',Id,Reserved_Quantity) FROM {E}.inventory_stock "
      "WHERE Reserved_Quantity<>0 "
      "UNION ALL SELECT Purchases_Sales_Id, CONCAT_WS('|','piece',Line,Quantity) FROM {E}.purchases_sales_detail "
      "WHERE Id NOT IN ('D1L1','P1L1','P1L2')";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.purchases_sales_master", {"Last_Status_DateTime"}},
              {"{E}.purchases_sales_detail", {"Id"}},
              {"{E}.inventory_stock", {}},
              {"{E}.inventory_transactions", {"Id", "DateTime"}},
              {"{E}.inventory_transactions_detail", {"Id", "Inventory_Transaction_Id"}},
              {"{E}.next_numbers", {"Id"}}};
  return q;
}

// The social-security files: a month's starts and leaves of a company's
// employees, each a request through the utilities queue that attaches its
// file.
QueueSpec SocialSecurityFiles() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    for (const char* t : {"process", "attachments", "legal_entities", "contacts_legal_entities", "utilities_log"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[legal_entities] ([Id],[Name],[Payroll_Employer_Record]) VALUES "
        "('C01','Uno','Y1234567890')");
    c.Do(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Code],[Role_Employee],"
        "[Payroll_Social_Security],[Last_Name],[Maternal_Last_Name],[First_Names],[CURP],[Tax_Id],"
        "[Payroll_Integrated_Daily_Wage],[Payroll_IMSS_Tipo_Trabajador],[Payroll_IMSS_Tipo_Salario],"
        "[Payroll_IMSS_Semana_Jornada_Reducida],[Payroll_Date_Start],[Payroll_Date_End],[Payroll_Date_Change_Wage],"
        "[Payroll_IMSS_UMF],[Payroll_IMSS_Guia],[Payroll_IMSS_Causa_Baja]) VALUES "
        "('X1','C01','E1',1,'12345678901','GARZA','LOPEZ','JOSE','GAMJ800101HDFRRS09','GAMJ800101AB1',350.55,1,2,0,"
        "'2024-05-03 08:00:00',NULL,NULL,'7','123456',NULL),"
        "('X2','C01','E2',1,'22222222222','LOPEZ','MORA','MARIA','LOPM750505MDFPRR02','LOPM750505XY2',100.005,1,1,0,"
        "'2010-01-01','2024-05-20','2024-05-15','12','42',10)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Request_DateTime]) VALUES "
        "('U1','Utils','C01',10,'ALTA_IMSS','2024-05-01','20240531','2024-06-01 00:00:01'),"
        "('U2','Utils','C01',10,'BAJA_IMSS','2024-05-01','20240531','2024-06-01 00:00:02')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT Link_Id, CONCAT_WS(' ',File_Type,Company) FROM {E}.attachments "
      "UNION ALL SELECT Process_Id, CONCAT('log ', Keyword) FROM {E}.utilities_log WHERE Answer LIKE 'OK%'";
  q.tables = {kProcessTable,
              {"{E}.attachments", {"Id", "File", "File_Name", "File_Size", "File_DateTime"}},
              {"{E}.utilities_log", {"Id", "Start_DateTime", "End_DateTime", "Request_DateTime"}}};
  return q;
}

// Journal-only records: two due depreciation entries posted through their
// script, oldest first, then a sales order's journal and its committed
// stock through the real inventory step.
QueueSpec FixedAssetsDepreciation() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t :
         {"fixed_assets_depreciation_amortization", "legal_entities", "currencies", "journals_config", "gl_accounts",
          "gl_ledgers", "gl_journals_master", "gl_journals_detail", "gl_batches", "gr_next_numbers",
          "purchases_sales_master", "purchases_sales_detail", "purchases_sales_inventory", "items",
          "inventory_transactions", "inventory_transactions_detail", "next_numbers"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Exec("DELETE FROM {G}.sat_moneda");
    c.Exec("INSERT INTO {G}.sat_moneda (Id, Decimales) VALUES ('MXN', 2)");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    c.Do("INSERT INTO *database*.[currencies] ([Id],[Code]) VALUES ('MXN','MXN')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('A4000','C01','4000'),"
        "('A1100','C01','1100'),('A2000','C01','2000')");
    c.Do("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C01')");
    const std::string script =
        "[Poliza1]\r\nAsiento.Query1=SELECT [Date] AS DocDateTime, [Amount] AS Amount, [Id] AS Doc FROM "
        "*database*.[fixed_assets_depreciation_amortization] WHERE [Id]='*currentid*'\r\n"
        "Asiento.1.Master.Description=Depreciacion "
        "dataset(ds01,Doc)\r\nAsiento.1.Master.Date=dataset(ds01,DocDateTime)\r\n"
        "Asiento.1.Master.Type_Doc=FA\r\nAsiento.1.Master.Reference=dataset(ds01,Doc)\r\n"
        "Asiento.2.Detail.Account=4000\r\nAsiento.2.Detail.Amount=dataset(ds01,Amount)\r\nAsiento.2.Detail.Type="
        "CREDIT\r\n"
        "Asiento.1.Resumen.Account=1100\r\nAsiento.1.Resumen.Amount=dataset(ds01,Amount)\r\n"
        "Asiento.1.Resumen.Type=DEBIT\r\n";
    c.Do(
        "INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES "
        "('JFA','FixedAssetsDepreciation','C01'," +
        SQLLiteral(script) + ")");
    c.Do(
        "INSERT INTO *database*.[fixed_assets_depreciation_amortization] ([Id],[Company],[Status],[Last_Status],"
        "[Depreciation_Amortization_Type],[Date],[Amount]) VALUES ('FA1','C01',10,'','LRA','2021-01-31',125.5),"
        "('FA2','C01',10,'','LRA','2020-12-31',125.5)");
    c.Do("INSERT INTO *database*.[items] ([Id]) VALUES ('IT1')");
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "SalesOrder");
    zzz::test::sales::AddDocument(c.Sql(), c.Db(), "SO1520", "SO", 1520, 10);
  };
  q.pass = [](QueueContext& c) {
    // The program's inventory step, as its start installs it.
    struct Installed {
      Installed() { kvx::process::inventory::InstallDocumentInventorySteps(); }
      ~Installed() { kvx::process::sales::DocumentInventorySteps() = {}; }
    } installed;
    kvx::process::sales::TProcessFixedAssetsItems assets;
    assets.SetKVXUserSession(&c.session);
    assets.Execute_Bulk();
    kvx::process::sales::TProcessSalesOrders orders;
    orders.SetKVXUserSession(&c.session);
    orders.Execute_Bulk();
  };
  q.rows =
      "SELECT Id, Status, Last_Status FROM {E}.fixed_assets_depreciation_amortization "
      "UNION ALL SELECT Id, Status, Last_Status FROM {E}.purchases_sales_master";
  // An entry that failed is posted by a later pass, after those that
  // passed: the journals' numbers follow the order of their posting. The
  // order's id is its reference (type and number).
  q.work =
      "SELECT m.Reference, CONCAT_WS('|',d.Line,d.Debit,d.Credit) FROM {E}.gl_journals_master m JOIN "
      "{E}.gl_journals_detail d ON d.Id_Journal=m.Id "
      "UNION ALL SELECT Purchases_Sales_Id, CONCAT_WS('|','inventory',Line,Type_Code,Item_Id,Quantity,Value) "
      "FROM {E}.purchases_sales_inventory "
      "UNION ALL SELECT h.Source_Document, CONCAT_WS('|','transaction',h.Type_Code,d.Line,d.Action,d.Committed) "
      "FROM {E}.inventory_transactions h JOIN {E}.inventory_transactions_detail d ON d.Inventory_Transaction_Id=h.Id";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.fixed_assets_depreciation_amortization", {"Last_Status_DateTime"}},
              {"{E}.gl_journals_master", {"Id", "Number", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_batches", {}},
              {"{E}.gr_next_numbers", {"Id"}},
              {"{E}.purchases_sales_master", {"Last_Status_DateTime"}},
              {"{E}.purchases_sales_inventory", {"Id"}},
              {"{E}.inventory_transactions", {"Id", "DateTime"}},
              {"{E}.inventory_transactions_detail", {"Id", "Inventory_Transaction_Id"}},
              {"{E}.next_numbers", {"Id"}}};
  return q;
}

// The GL ledger and day book: a month's books of a company, each request
// attaching its file.
QueueSpec GLBooks() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    for (const char* t : {"process", "attachments", "legal_entities", "gl_journals_master", "gl_journals_detail",
                          "gl_accounts", "gl_balances"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Creditor]) VALUES "
        "('A1','C01','1101','Caja',0),('A2','C01','2101','Proveedores',1)");
    c.Do(
        "INSERT INTO *database*.[gl_balances] ([Id],[Company],[Year],[Ledger],[Account],[Type],[Auxiliary],"
        "[Debits00]) VALUES ('1','C01','2024','#','A1','CO','#',1000)");
    c.Do(
        "INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Month],[Year],[Status],[Type_Doc],"
        "[Reference],[Description]) VALUES ('J1','C01',20,'03','2024',70,'DR','R-20','Compra')");
    c.Do(
        "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Account],[Debit],[Credit]) VALUES "
        "('J1-1','J1',1,'A1',1500,0),('J1-2','J1',2,'A2',0,1500)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Request_DateTime]) VALUES ('R1','GL_Ledger','C01',10,'2024','3','2024-04-01 10:00:00'),"
        "('R2','GL_Daybook','C01',10,'2024','03','2024-04-01 10:00:01')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::journals::TprocessGLReports p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT Link_Id, CONCAT_WS(' ',File_Type,Company) FROM {E}.attachments";
  q.tables = {kProcessTable, {"{E}.attachments", {"Id", "File", "File_Name", "File_Size", "File_DateTime"}}};
  return q;
}

// The SAT payments import: a zipped workbook of two payments (a master
// sheet and a lines sheet) made into payments at 0 with the company's next
// numbers.
QueueSpec SatPaymentsImport() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static std::string zip;
    if (zip.empty()) {
      static constexpr char kBook[] = R"(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
master = wb.active
master.append(["Master_Id", "Contacto_Id", "RFC", "Codigo_contacto", "FechaPago", "FormaDePagoP", "MonedaP",
               "TipoCambioP", "Monto", "NumOperacion", "RfcEmisorCtaOrd", "NomBancoOrdExt", "CtaOrdenante",
               "RfcEmisorCtaBen", "CtaBeneficiario", "TipoCadPago", "CertPago", "CadPago", "SelloPago"])
day = datetime.datetime(2024, 3, 20, 11, 0, 0)
master.append(["1", "CLI0000001", "", "", day, "FP03", "MXN", 17.25, 1500, "OP-1"])
master.append(["2", "", "URE180429TM6", "", day, "FP03", "MXN", 17.25, 2500.5, "OP-2"])
for row in (2, 3):
    master.cell(row, 5).number_format = 'yyyy-mm-dd hh:mm:ss'
lines = wb.create_sheet()
lines.append(["Master_Id", "Serie", "Folio", "Linea", "TipoCambioDR", "NumParcialidad", "ImpSaldoAnt", "ImpPagado",
              "ImpSaldoInsoluto"])
lines.append(["1", "A", 1001, 1, 0.05, 1, 1160, 1000, 160])
lines.append(["2", "A", 1002, 1, 0.05, 1, 1160, 2500.5, 160])
lines.append(["1", "A", 1002, 2, 0.05, 1, 1160, 500, 160])
wb.save(sys.argv[1])
)";
      const std::string path = c.dir + "/pagos.xlsx";
      const auto made = zzz::test::RunCommand({zzz::test::statements::Python(), "-c", kBook, path}, "", true);
      if (made.status != 0) throw std::runtime_error("the workbook: " + made.out);
      zip = zzz::test::statements::Zip({{"pagos.xlsx", zzz::test::ReadFile(path)}});
    }
    c.Do("DELETE FROM *database*.[legal_entities]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno','EKU9003173C9')");
    for (const char* t : {"electronic_invoice", "sat_payments_master", "sat_payments_detail"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    zzz::test::payments::SeedPayments(c.Sql(), c.Db());
    for (const char* t : {"process", "attachments", "sat_payments_master", "sat_payments_detail", "electronic_invoice"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Sat_Payments]) VALUES ('NN00000001','C01',40)");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Status],[Serie],[Number],"
        "[Currency_Id],[Receptor_TaxId]) VALUES ('EI1','C01','U1',70,'A',1001,'MXN','URE180429TM6'),"
        "('EI2','C01','U2',70,'A',1002,'USD','URE180429TM6')");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES "
        "('REQ0000001','ImpPayment','C01',10,'2024-03-21 10:00:00')");
    zzz::test::statements::Attach(c.Sql(), c.Expand("{E}.attachments"), "AT0000001", "REQ0000001", "", zip);
  };
  q.pass = [](QueueContext& c) {
    kvx::process::payments::TprocessSatPayments p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'REQ0000001', CONCAT_WS('|',m.Serie,m.Numero,m.Monto,d.Linea,d.electronic_invoice_id,d.ImpPagado) "
      "FROM {E}.sat_payments_master m JOIN {E}.sat_payments_detail d ON d.sat_payment_id=m.Id "
      "UNION ALL SELECT 'REQ0000001', CONCAT('counter ', Sat_Payments) FROM {E}.next_numbers WHERE Sat_Payments<>40";
  q.tables = {kProcessTable,
              {"{E}.sat_payments_master", {"Id", "FechaEmision", "Creation_DateTime"}},
              {"{E}.sat_payments_detail", {"Id", "sat_payment_id"}},
              {"{E}.next_numbers", {}}};
  return q;
}

// The journal CSV export: a month's posted journals of a type written to a
// file the request attaches.
QueueSpec JournalCsvExport() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"process", "attachments", "legal_entities", "gl_journals_master", "gl_journals_detail",
                          "business_units", "contacts_legal_entities", "taxes", "gl_accounts"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id]) VALUES ('C01')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description]) VALUES "
        "('AC1','C01','1101','Caja'),('AC2','C01','4000','Ventas')");
    c.Do(
        "INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Type_Doc],[Date],[Month],[Year],"
        "[Status],[Description]) VALUES ('M1','C01',5,'DR','2024-03-07 13:45:00','03','2024',70,'Ventas')");
    c.Do(
        "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Account],[Description],[Document],"
        "[Debit],[Credit]) VALUES "
        "('L1','M1',1,'AC1','Cobro','F-1',1234.5,0),('L2','M1',2,'AC2','Venta','F-1',0,1234.5)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Request_DateTime]) VALUES ('R1','GLExport1','C01',10,'2024','3','DR','2024-04-01 10:00:00')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::journals::TprocessExportGLTransactions p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT Link_Id, CONCAT_WS(' ',File_Type,Company) FROM {E}.attachments";
  q.tables = {kProcessTable, {"{E}.attachments", {"Id", "File", "File_Name", "File_Size", "File_DateTime"}}};
  return q;
}

// The journal CSV export on a server whose statements take at most 1 MiB
// (support/SmallPacketServer.h): a month whose export no statement of the
// server can carry, queued first, ends at 9 naming the limit, and the
// request behind it gets its export in the same pass, whatever a fault did.
QueueSpec JournalCsvExportPastThePacket() {
  QueueSpec q = JournalCsvExport();
  const auto seed = q.seed;
  q.seed = [seed](QueueContext& c) {
    seed(c);
    c.Do(
        "INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Type_Doc],[Date],[Month],[Year],"
        "[Status],[Description]) VALUES ('M0','C01',4,'DR','2024-02-07 13:45:00','02','2024',70,'Ventas')");
    // Lines whose descriptions do not compress: the month's file passes the
    // server's limit.
    c.Do(
        "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Account],[Description],[Document],"
        "[Debit],[Credit]) SELECT CONCAT('B', seq), 'M0', seq, 'AC1', LEFT(CONCAT(SHA2(seq, 512), SHA2(-seq, 512)), "
        "200), 'F-0', 1, 0 FROM *database*.[seq_1_to_5000]");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Request_DateTime]) VALUES ('R0','GLExport1','C01',10,'2024','2','DR','2024-03-01 10:00:00')");
  };
  // A fault may end the month's request before its file is made: at 9 as
  // well, with the reason of the step that failed.
  q.failure_texts = {"Last_Status_Info"};
  return q;
}

// Treasury: a collection posted with its journal and applied to its
// invoice, and a bank statement line made into a payment record of two
// invoices.
QueueSpec Treasury() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    zzz::test::treasury::Rows r(c.Sql(), c.Db().Entity());
    r.Seed();
    r.Script("TreasuryCollects");
    r.Document("D1", "SI", 1, "1000");
    r.Document("P1", "PI", 2, "1000");
    r.Document("P2", "PI", 3, "500");
    r.Record("REC1", "TrCo", 1, 10, "1000");
    r.Line("L1", "REC1", "D1", "1000");
    r.StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "0", "1500", "PI", "P01");
    r.Link("K1", "S1", "P1", "1000");
    r.Link("K2", "S1", "P2", "500");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::treasury::TProcessTreasury t;
    t.SetKVXUserSession(&c.session);
    t.Execute_Bulk();
  };
  // Records by type and number: the one a statement line makes gets an id
  // of its own each run.
  q.rows =
      "SELECT CONCAT(Type_Code,' ',Number), Status, Last_Status FROM {E}.treasury_master UNION ALL "
      "SELECT Id, Status, Last_Status FROM {E}.treasury_bank_statement";
  q.work =
      "SELECT 'TrCo 1', CONCAT_WS('|',d.Account,d.Debit,d.Credit) FROM {E}.gl_journals_detail d "
      "UNION ALL SELECT 'TrCo 1', CONCAT_WS('|',Id,Treasury_Paid_Payments,Treasury_Paid_Off+0) FROM "
      "{E}.purchases_sales_master WHERE Type_Code='SI' AND Treasury_Paid_Off<>0 "
      "UNION ALL SELECT 'S1', CONCAT_WS('|',m.Type_Code,m.Number,d.Purchases_Sales_Id,d.Amount) FROM "
      "{E}.treasury_master m JOIN {E}.treasury_detail d ON d.Treasury_Id=m.Id WHERE m.Id<>'REC1'";
  q.tables = {{"{E}.treasury_master", {"Id", "Last_Status_DateTime", "Approve_DateTime"}},
              {"{E}.treasury_detail", {"Id", "Treasury_Id"}},
              {"{E}.treasury_bank_statement", {}},
              {"{E}.purchases_sales_master", {}},
              {"{E}.gl_journals_master", {"Id", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.next_numbers", {"Id"}}};
  return q;
}

// The inbox load: INI files of the inbox made into drafts of the emission,
// one with the series' next folio, one refused as a document already there.
QueueSpec InboxLoad() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.session.ParametersGlobalSet("");
    c.session.ParametersDatabaseSet("");
    for (const char* t : {"electronic_invoice", "files_inbox", "series"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('S1','C01','F',41)");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Status],[Type_Code],[Last_Status]) "
        "VALUES ('E0','C01','F7',10,'ECfdi33In','before')");
    const auto ini = [](const std::string& comprobante) {
      return SQLLiteral(
          "[Comprobante]\r\nVersion=3.3\r\nSerie=F\r\nFecha=2026/01/02T10:11:12\r\n"
          "TipoDeComprobante=I\r\n" +
          comprobante + "[Emisor]\r\nCodigopostal=99999\r\n");
    };
    c.Do(
        "INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[File_Text],[Status],"
        "[Upload_DateTime]) VALUES ('IN1','C01','CFDCreate','Ini1'," +
        ini("Folio=*AUTO*\r\n") + ",10,'2026-01-02 03:04:05'),('IN2','C01','CFDCreate','Ini1'," +
        ini("Folio=7\r\nIdUnico=F7\r\n") + ",10,'2026-01-02 03:04:06')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::inbox::TProcessInBox_SendToEInvoice p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.files_inbox";
  q.work =
      "SELECT Source_Id, CONCAT_WS('|',Unique_Id,Type_Code,Status) FROM {E}.electronic_invoice WHERE Id<>'E0' "
      "UNION ALL SELECT 'IN1', CONCAT('folio ',Next_Number) FROM {E}.series WHERE Next_Number<>41";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.files_inbox", {"Last_Status_DateTime", "Process_DateTime"}},
              {"{E}.electronic_invoice", {"Id", "Creation_DateTime", "Last_Status_DateTime"}},
              {"{E}.series", {}}};
  return q;
}

// The inbox upload: files dropped in a company's folders taken into the
// inbox table (and out of the folder), then loaded; a file no folder takes
// stays.
QueueSpec InboxUpload() {
  QueueSpec q;
  const auto home = [](QueueContext& c) { return c.controller.InBoxDirectory + "E1/C01/"; };
  q.seed = [home](QueueContext& c) {
    c.session.ParametersGlobalSet("");
    c.session.ParametersDatabaseSet("");
    for (const char* t : {"files_inbox", "attachments", "legal_entities", "electronic_invoice", "series"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    c.Do("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('S1','C01','F',41)");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Status],[Type_Code],[Last_Status]) "
        "VALUES ('E0','C01','F7',10,'ECfdi33In','before')");
    std::filesystem::remove_all(c.controller.InBoxDirectory);
    const auto drop = [&](const std::string& relative, const std::string& bytes) {
      const std::string path = home(c) + relative;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      zzz::test::WriteFile(path, bytes);
      std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    };
    drop("CreateCFDI/a.IN1",
         "[Comprobante]\r\nVersion=3.3\r\nSerie=F\r\nFolio=*AUTO*\r\nFecha=2026/01/02T10:11:12\r\n"
         "TipoDeComprobante=I\r\n[Emisor]\r\nCodigopostal=99999\r\n");
    drop("CreateCFDI/b.IN1",
         "[Comprobante]\r\nVersion=3.3\r\nSerie=F\r\nFolio=7\r\nIdUnico=F7\r\n"
         "Fecha=2026/01/02T10:11:12\r\nTipoDeComprobante=I\r\n[Emisor]\r\nCodigopostal=99999\r\n");
    drop("notes.doc", "stays");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::inbox::TprocessInBox_UploadFiles upload;
    upload.SetKVXUserSession(&c.session);
    upload.Execute_Bulk();
    kvx::process::inbox::TProcessInBox_SendToEInvoice load;
    load.SetKVXUserSession(&c.session);
    load.Execute_Bulk();
  };
  q.waiting = [home](QueueContext& c) {
    long files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home(c)))
      files += e.is_regular_file() && e.path().filename() != "notes.doc";
    return files;
  };
  q.rows = "SELECT File_Name, Status, Last_Status FROM {E}.files_inbox";
  q.work =
      "SELECT f.File_Name, CONCAT_WS('|',e.Unique_Id,e.Status) FROM {E}.electronic_invoice e JOIN "
      "{E}.files_inbox f ON f.Id=e.Source_Id UNION ALL SELECT f.File_Name, CONCAT_WS('|',a.File_Type,a.File_Name) "
      "FROM {E}.attachments a JOIN {E}.files_inbox f ON f.Id=a.Link_Id";
  q.failure_texts = {"Last_Status"};
  q.tables = {
      {"{E}.files_inbox",
       {"Id", "Attachments_id", "Upload_DateTime", "Last_Status_DateTime", "Process_DateTime", "File_DateTime"}},
      {"{E}.attachments", {"Id", "Link_Id", "File_DateTime"}},
      {"{E}.electronic_invoice", {"Id", "Source_Id", "Creation_DateTime", "Last_Status_DateTime"}},
      {"{E}.series", {}}};
  return q;
}

// The front end that takes the cancellation notices' mails.
zzz::test::emission::RecordingFrontEnd& CancellationFrontEnd() {
  static zzz::test::emission::RecordingFrontEnd front;
  return front;
}

// The cancellation on the offline test provider: a sale's and a payment's
// stamped CFDIs cancelled, their sources marked, the receivers told
// through the front end: the notice's files in the result folder and its
// mail, each once, are work of its row. A notice a pass could not make is
// owed (Delivery_Due) and waits for the next pass.
QueueSpec Cancellation() {
  namespace em = zzz::test::emission;
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    em::RecordingFrontEnd& front = CancellationFrontEnd();
    front.Clear();
    std::filesystem::remove_all(c.controller.InBoxDirectory);
    static const em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    const std::string config =
        "[ProcessCfdiCancel]\r\nAddPDF_to_OutboxResult=true\r\n[processCfdi32Emission]\r\nXMLFileName=nota-*folio*\r\n";
    em::SeedEntity(c.Sql(), c.Db(), csd, config, "MvxTest", "MvxTest");
    zzz::test::WriteFile(c.dir + "/server.ini", "[EMail]\r\nFrom_EMail=avisos@example.com\r\n");
    zzz::test::UseTestDatabases(c.session, c.Db(), &c.controller, em::kEntity);
    c.session.RestClient().SetHost(front.Url());
    c.session.ParametersDatabaseSet(config);
    kvx::process::emission::EmissionSteps() = {};
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
        [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&, const std::string&) {
          zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%cancel\n");
          return std::string("OK");
        };
    const auto queue = [&](const std::string& id, const std::string& table, const std::string& source_type,
                           const std::string& type, const std::string& kind) {
      const std::string source = "S" + id.substr(1);
      const std::string uuid = "AAAAAAAA-BBBB-4CCC-8DDD-" + std::string(12 - id.size(), '0') + id;
      const std::string xml =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
          "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"3.3\" Serie=\"A\" Folio=\"15\" "
          "Fecha=\"2024-05-01T10:00:00\" NoCertificado=\"" +
          csd.number +
          "\" Total=\"1160.00\"><cfdi:Emisor "
          "Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
          "<cfdi:Complemento><tfd:TimbreFiscalDigital Version=\"1.1\" UUID=\"" +
          uuid + "\"/></cfdi:Complemento></cfdi:Comprobante>";
      c.Exec("INSERT INTO {E}." + table + " (Id, Company, Status, Last_Status) VALUES (" + SQLLiteral(source) +
             ", 'C01', 15, 'Cancelar')");
      c.Exec(
          "INSERT INTO {E}.electronic_invoice (Id, Company, Type_Code, Source_Type, Source_Id, Source_Text, Status, "
          "Last_Status, XML, Serie, Number, Sender_TaxId, Sender_Name, Receptor_TaxId, Receptor_Name, "
          "Total_Amount, UUID, DateTime) VALUES (" +
          SQLLiteral(id) + ", 'C01', " + SQLLiteral(type) + ", " + SQLLiteral(source_type) + ", " + SQLLiteral(source) +
          ", " + SQLLiteral("[Comprobante]\r\nTipoDeComprobante=" + kind + "\r\nCorreo=cliente@example.com\r\n") +
          ", 15, 'Timbrado', " + SQLLiteral(xml) +
          ", 'A', 15, 'EKU9003173C9', 'ESCUELA KEMPER URGATE', "
          "'XAXX010101000', 'PUBLICO EN GENERAL', 1160.00, " +
          SQLLiteral(uuid) + ", '2024-05-01 10:00:00')");
    };
    queue("E000000001", "purchases_sales_master", "SIIn1", "ECfdi33In", "I");
    queue("E000000002", "sat_payments_master", "PAIn1", "ECfdi33Pa", "P");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::emission::TProcessCfdiCancel p;
    p.SetKVXUserSession(&c.session);
    p.ExecuteCancelCfdi_Bulk();
    p.ExecuteConsultaComprobante_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.electronic_invoice";
  q.done = {"75"};
  q.failed = {"9", "73"};
  q.work =
      "SELECT CONCAT('E',SUBSTRING(Id,2)), CONCAT_WS('|',Status,Last_Status) FROM {E}.purchases_sales_master "
      "WHERE Status<>15 UNION ALL SELECT CONCAT('E',SUBSTRING(Id,2)), CONCAT_WS('|',Status,Last_Status) FROM "
      "{E}.sat_payments_master WHERE Status<>15";
  q.failure_texts = {"Last_Status"};
  q.waiting = [](QueueContext& c) {
    return std::stol(c.Value("SELECT COUNT(*) FROM {E}.electronic_invoice WHERE Delivery_Due<>0"));
  };
  // The notices: each file of the result folder and each mail, by the row
  // whose UUID its XML holds.
  q.files = [](QueueContext& c) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto rows = c.Rows("SELECT Id, UUID FROM {E}.electronic_invoice");
    auto row_of = [&](const std::string& xml) -> std::string {
      for (const auto& r : rows)
        if (xml.find(r.at(1)) != std::string::npos) return r.at(0);
      return "<no row>";
    };
    std::error_code ec;
    for (const auto& f : std::filesystem::recursive_directory_iterator(c.controller.InBoxDirectory, ec)) {
      if (f.path().extension() != ".xml") continue;
      const std::string row = row_of(zzz::test::ReadFile(f.path().string()));
      out.push_back({row, "file " + f.path().filename().string()});
      std::filesystem::path pdf = f.path();
      pdf.replace_extension(".pdf");
      if (std::filesystem::exists(pdf, ec)) out.push_back({row, "file " + pdf.filename().string()});
    }
    for (const nlohmann::json& mail : CancellationFrontEnd().Mails()) {
      std::string xml;
      for (const auto& a : mail["FileAttachments"])
        if (a["FileName"].get<std::string>().ends_with(".xml"))
          xml = kvx::Base64ToString(a["FileBase64"].get<std::string>());
      out.push_back({row_of(xml), "mail " + mail["Subject"].get<std::string>() + " to " +
                                      mail["ToMultiple"].get<std::string>()});
    }
    return out;
  };
  // Last_Status_Info holds the notes of the runs that worked the row (a
  // notice made by a later run says so there).
  q.tables = {{"{E}.electronic_invoice",
               {"Cancel_DateTime", "XML_Cancel", "Last_Status_DateTime", "Next_Retry", "Last_Status_Info"}},
              {"{E}.purchases_sales_master", {"Last_Status_DateTime"}},
              {"{E}.sat_payments_master", {"Last_Status_DateTime"}}};
  return q;
}

// The e-accounting files: a month's chart of accounts written as the tax
// authority's catalogue, and a month's journal written as its journals file
// and as its auxiliary folios, each attached to its request.
QueueSpec EContaCatalogue() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"process", "attachments", "legal_entities", "gl_accounts", "gl_accounts_grouper_exception",
                          "sat_cuentas_codigos_agrupadores", "gl_journals_master", "gl_journals_detail"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Exec("DELETE FROM {G}.sat_cuentas_codigos_agrupadores");
    c.Exec(
        "INSERT INTO {G}.sat_cuentas_codigos_agrupadores (Id, Grouper, Codigo_agrupador) VALUES "
        "('G1','101','101.01'),('G2','201','201.01')");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno','EKU9003173C9')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
        "[grouper_Id],[Parent_Account_Id],[InActive_Record]) VALUES ('A1','C01','1000','Caja',1,0,'G1',NULL,0),"
        "('A2','C01','1000.01','Caja chica',2,0,'G1','A1',0),('A3','C01','2000','Proveedores',1,1,'G2',NULL,0)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Request_DateTime]) VALUES ('R1','SATCatCts1','C01',10,'2023','4','2023-05-02 10:00:00')");
    c.Do(
        "INSERT INTO *database*.[gl_journals_master] ([Id],[Number],[Status],[Company],[Month],[Year],[Date],"
        "[Type_Doc],[Description]) VALUES ('J1',7,70,'C01','04','2023','2023-04-05','E','Pago')");
    c.Do(
        "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Company],[Month],[Year],[Account],"
        "[Description],[Debit],[Credit]) VALUES ('L1','J1',1,'C01','04','2023','A2','Pago',100,0),"
        "('L2','J1',2,'C01','04','2023','A3','Pago',0,100)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Parameters_3],[Request_DateTime]) VALUES "
        "('R2','SATPoliza1','C01',10,'2023','4','AF','ABC6912345/01','2023-05-02 10:00:01'),"
        "('R3','SATAuxFol1','C01',10,'2023','4','AF','ABC6912345/01','2023-05-02 10:00:02')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::econta::TprocessSATeConta1_3 p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT Link_Id, CONCAT_WS(' ',File_Type,Company) FROM {E}.attachments";
  q.tables = {{"{E}.process", {"Delivery_DateTime", "Delivery_File", "Process_Time"}},
              {"{E}.attachments", {"Id", "File", "File_Name", "File_Size", "File_DateTime"}}};
  return q;
}

// Payroll journals: an approved payroll posted through its script; another
// company's, without a script, refused.
QueueSpec PayrollJournals() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    for (const char* t :
         {"process", "attachments", "electronic_invoice", "payroll_paychecks_master", "payroll_paychecks_employee",
          "journals_config", "gr_next_numbers", "gl_batches", "gl_journals_master", "gl_journals_detail", "gl_accounts",
          "gl_open_periods", "legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno'),('C02','Dos')");
    c.Do(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('A1','C01','6100'),"
        "('A2','C01','2100')");
    c.Do(
        "INSERT INTO *database*.[payroll_paychecks_master] ([Id],[Company],[Number],[Status]) VALUES "
        "('M1','C01',12,71),('M2','C02',13,71)");
    c.Do(
        "INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES ('J1',"
        "'PayrollPaychecks','C01'," +
        SQLLiteral("[Poliza1]\r\nAsiento.Query1=SELECT 'PY' AS Type_code, CAST('2024-05-15' AS DATETIME) AS "
                   "DocDateTime, 1500 AS Amount, m.* FROM *database*.[payroll_paychecks_master] m WHERE "
                   "[Id]='*currentid*'\r\nAsiento.1.Master.Description=Nómina dataset(ds01,Number)\r\n"
                   "Asiento.1.Master.Date=2024-05-15\r\nAsiento.1.Master.Type_Doc=PY\r\n"
                   "Asiento.1.Master.Reference=dataset(ds01,Number)\r\n"
                   "Asiento.2.Detail.Account=6100\r\nAsiento.2.Detail.Amount=dataset(ds01,Amount)\r\n"
                   "Asiento.2.Detail.Type=DEBIT\r\nAsiento.3.Detail.Account=2100\r\n"
                   "Asiento.3.Detail.Amount=dataset(ds01,Amount)\r\nAsiento.3.Detail.Type=CREDIT\r\n") +
        ")");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::payroll::TProcessPayroll p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.payroll_paychecks_master";
  q.done = {"72"};
  q.failed = {"9", "79"};  // 79: the journal engine's refusal
  q.work =
      "SELECT IF(m.Reference='12','M1','M2'), CONCAT_WS('|',d.Line,d.Debit,d.Credit) FROM "
      "{E}.gl_journals_master m JOIN {E}.gl_journals_detail d ON d.Id_Journal=m.Id";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.payroll_paychecks_master", {"Last_Status_DateTime"}},
              {"{E}.gl_journals_master", {"Id", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_batches", {}},
              {"{E}.gr_next_numbers", {"Id"}}};
  return q;
}

// CFDI_Ins: an uploaded archive's CFDIs dropped into the company's
// received-CFDI folder, all or none, for the inbox upload to take.
QueueSpec CfdiArchive() {
  QueueSpec q;
  const auto folder = [](QueueContext& c) { return c.controller.InBoxDirectory + "E1/C01/VerifyCFDI/"; };
  q.seed = [](QueueContext& c) {
    static const std::string hex =
        zzz::test::QueuedUploadHex({{"a.xml", "<a/>"}, {"a.pdf", "%PDF"}, {"notes.txt", "n"}, {"sub/b.XML", "<b/>"}});
    std::filesystem::remove_all(c.controller.InBoxDirectory);
    for (const char* t : {"process", "attachments", "legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status]) VALUES ('Q1','CFDI_Ins','C01',10)");
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File_Name],[File]) VALUES ('AQ1','Q1','upload.zip',X'" +
         hex + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::cfdis::TProcessCFDIs p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT Id, Id FROM {E}.process WHERE 1=0";
  q.files = [folder](QueueContext& c) {
    std::vector<std::pair<std::string, std::string>> out;
    if (std::filesystem::exists(folder(c)))
      for (const auto& e : std::filesystem::directory_iterator(folder(c)))
        out.emplace_back("Q1", e.path().filename().string() + "=" + zzz::test::ReadFile(e.path().string()));
    return out;
  };
  q.tables = {kProcessTable};
  return q;
}

// The ovst interface files: a sales and a purchases request over one
// invoice each, both files of each stored on its row.
QueueSpec OvstInterface() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    for (const char* t : {"process", "attachments", "purchases_sales_master", "purchases_sales_detail",
                          "contacts_legal_entities", "currencies", "currencies_exchanges", "projects", "gl_accounts"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('MXN1','C01','MXN'),"
        "('USD1','C01','USD')");
    c.Do(
        "INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
        "('X1','C01','USD1','2024-02-05',20)");
    c.Do(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[User_Field3],[Credit_Net_Days]) "
        "VALUES ('K1','C01','Cliente','CLIENTE-0001',30)");
    c.Do("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('G1','C01','401-01-001')");
    c.Do(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Status],[DateTime],"
        "[Approve_DateTime],[Currency_Id],[Customer_Supplier_Contact_Legal_Entity_Id],[Total_Amount],"
        "[Total_Tax_Sales],[Total_Tax_Retentions]) VALUES "
        "('S1','C01','SI',100,70,'2024-02-05','2024-02-05 09:00','MXN1','K1',116,16,0),"
        "('P1','C01','PI',200,70,'2024-02-05','2024-02-05 10:00','USD1','K1',110,16,6)");
    c.Do(
        "INSERT INTO *database*.[purchases_sales_detail] ([Id],[Company],[Purchases_Sales_Id],[Line],"
        "[BaseItem_Currency_Id],[Auxiliary_Account_Id],[Document_Total_Amount],[Document_Tax_Sales_Total],"
        "[Document_Tax_Retentions_Total]) VALUES ('D1','C01','S1',1,'MXN1','G1',116,16,0),"
        "('D2','C01','P1',1,'USD1','G1',110,16,6)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Parameters_3],[Request_DateTime]) VALUES "
        "('R1','Addons','C01',10,'INTERFACE-GP','SI','20240201','20240229','2024-03-01 10:00:00'),"
        "('R2','Addons','C01',10,'INTERFACE-GP','PI','20240201','20240229','2024-03-01 10:00:01')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_ovst_processUtilities p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT Link_Id, CONCAT_WS(' ',File_Name,File_Type,Company,Description) FROM {E}.attachments";
  // Each stored archive's entry as it unpacks: the archive itself carries
  // the wall clock's time of its making.
  q.files = [](QueueContext& c) {
    std::vector<std::pair<std::string, std::string>> out;
    dac::TUniQuery a;
    a.SetConnection(&c.Sql());
    a.SetSQL(c.Expand("SELECT Link_Id, File FROM {E}.attachments"));
    a.Open();
    for (a.First(); !a.Eof(); a.Next()) {
      auto zip = platform::ZipArchive::OpenMemory(a.Fields(1).AsBytes());
      std::string entry;
      zip->ReadEntry(0, 1 << 20, [&](const char* data, size_t size) { entry.append(data, size); });
      out.emplace_back(a.Fields(0).AsString(), zip->Entry(0).name + "=" + entry);
    }
    return out;
  };
  q.tables = {kProcessTable, {"{E}.attachments", {"Id", "File", "File_DateTime"}}};
  return q;
}

// A queued report: the dealer claims its global row and hands it to a report
// host of its own session; the host closes the request and the global row
// together, and a host that lost its link has its claim handed back to the
// queue (the dealer's reaping, done here on the test's own link).
QueueSpec QueuedReport() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static std::string tpl;
    if (tpl.empty()) {
      const nlohmann::json sheet = nlohmann::json::array({nlohmann::json::array({"Reporte <#dataset1.Titulo>"})});
      platform::TMemoryStream book(zzz::test::statements::Xlsx(sheet, c.dir + "/template.xlsx")), zip;
      kvx::ZipStreamAsEntry(book, "template.xlsx", zip);
      tpl = zip.Bytes();
    }
    zzz::test::WriteFile(c.dir + "/db.ini", zzz::test::TestDatabases::DbIniText(c.Db().Global()));
    zzz::test::WriteFile(c.dir + "/server.ini", "[Path]\r\nTempDir=" + c.dir + "/tmp/\r\n");
    for (const char* t : {"process", "reports", "reports_config"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Exec("DELETE FROM {G}.reports");
    c.Exec("INSERT INTO {E}.reports (Id, Name, Type, Template) VALUES ('T1', 'r', 'Flex6xlsx', X'" + Hex(tpl) + "')");
    c.Exec(
        "INSERT INTO {E}.reports_config (Id, Id_Report, Item, SQL_Text, Master_Fields, Detail_Fields, "
        "Master_Dataset) VALUES ('T11', 'T1', 'ds01', 'SELECT ''Uno'' AS Titulo', '', '', 0)");
    c.Exec(
        "INSERT INTO {E}.process (Id, Process_Type, Company, Status, Parameters_1, Request_DateTime) VALUES "
        "('P1', 'Report', 'C01', 10, 'T1', '2024-04-02 08:00:00')");
    c.Exec(
        "INSERT INTO {G}.reports (Id, Status, Entity_Database, Entity_Id, Process_Report_Id) VALUES ('G1', 10, " +
        SQLLiteral(c.Db().Entity()) + ", 'E1', 'P1')");
  };
  q.pass = [](QueueContext& c) {
    // The dealer's own statements are not the ones swept: an injected
    // failure there is met once more, as the dealer's next reaping would.
    const auto dealer = [&c](const std::string& sql) {
      try {
        c.Exec(sql);
      } catch (const std::exception&) {
        c.Exec(sql);
      }
    };
    dealer("UPDATE {G}.reports SET Status=11, ProcessServer_Number=1 WHERE Id='G1' AND Status=10");
    if (c.Value("SELECT Status FROM {G}.reports WHERE Id='G1'") != "11") return;
    struct Host {
      QueueContext& c;
      kvx::process::reports::TProcessExecuteReports host{Still()};
      ~Host() { c.pass_link = nullptr; }
    } h{c};
    h.host.ConfigDirectory = c.dir + "/";
    h.host.EntityDB = c.Db().Entity();
    h.host.EntityId = "E1";
    h.host.ReportId = "P1";
    h.host.Session().KVXDatabase().MonitorSink = {};
    c.pass_link = [&h] { return h.host.Session().KVXDatabase().DBConnection(); };
    try {
      h.host.ExecuteReport();
    } catch (const dac::EDBConnectionError&) {
      dealer("UPDATE {G}.reports SET Status=10 WHERE Id='G1' AND Status=11");
      throw;
    } catch (const std::exception&) {
      dealer(
          "UPDATE {G}.reports SET Status=9, Last_Status='Error: the report host ended without writing the report''s "
          "status' WHERE Id='G1' AND Status=11");
      throw;
    }
  };
  q.rows =
      "SELECT Id, Status, Last_Status_Info FROM {E}.process UNION ALL SELECT Id, Status, Last_Status FROM "
      "{G}.reports";
  q.work =
      "SELECT Id, 'Delivery_File' FROM {E}.process WHERE LENGTH(Delivery_File)>0 UNION ALL SELECT r.Id, "
      "CONCAT('request ', p.Status) FROM {G}.reports r JOIN {E}.process p ON p.Id=r.Process_Report_Id WHERE "
      "r.Status=70";
  q.failure_texts = {"Last_Status_Info", "Last_Status"};
  q.tables = {{"{E}.process", {"Delivery_DateTime", "Process_Time", "Last_Status_DateTime", "Delivery_File"}},
              {"{G}.reports", {}}};
  return q;
}

// Ekvo's day approvals: a branch's days checked in order (each reads the
// day before as approved), one refused for want of its day before, then the
// day masters brought up to date with the request's outcome.
QueueSpec EkvoApprovals() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static EkvoClock clock;
    c.controller.SetClock(clock);
    ClearEkvo(c);
    c.Do(
        "INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[xx_activo],[xx_ramo_alhajas]) VALUES "
        "('BU1','C1','Centro',1,1)");
    const std::string day =
        "INSERT INTO *database*.[xx_operacion_diaria] ([Id],[Company],[Unidad_negocio],[Fecha],[Ramo_prendario],"
        "[Status],[STATUS_REPORTES],[F23_PROCESADO],[F23A_PROCESADO],[F31_PROCESADO]) VALUES ";
    c.Do(day +
         "('PA','C1','BU1','2024-03-04','Alhajas',0,10,1,1,1),('A5','C1','BU1','2024-03-05','Alhajas',0,0,1,1,1),"
         "('XP','C1','BU1','2024-03-05','Plata',0,0,1,1,1),('A6','C1','BU1','2024-03-06','Alhajas',0,0,1,1,1)");
    c.Do(
        "INSERT INTO *database*.[xx_ekvo_cierre_caja] ([Id],[unidad_negocio],[Company],[Fecha],[Concepto],[Status]) "
        "VALUES ('K1','BU1','C1','2024-03-05','Recargas',12)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Parameters_2],"
        "[Parameters_3],[Status],[Company]) VALUES ('R1','Addons','EKVO-APROBAR-MASTER-OP','20240305','20240306','',"
        "10,'C1')");
  };
  q.pass = Cycle<kvx::addons::ekvo::Taddon_ekvo_processUtilities,
                 &kvx::addons::ekvo::Taddon_ekvo_processUtilities::Execute_Bulk>;
  // The request, and the days it checks ("D" and their STATUS_REPORTES:
  // approved at 10, refused at 9 with the check's log appended; left at 0
  // past the day a failed statement ended the request on).
  q.rows =
      "SELECT Id, Status, Last_Status_Info FROM {E}.process UNION ALL "
      "SELECT Id, CONCAT('D',STATUS_REPORTES), LOG FROM {E}.xx_operacion_diaria";
  q.done = {"70", "D10"};
  q.failed = {"9", "D9", "D0"};
  // A request a failed statement ended keeps the days approved before it
  // and its masters (their levels follow what stands, compared with the
  // tables); queued again it approves the rest.
  q.failure_keeps_part = true;
  q.work =
      "SELECT Id, CONCAT_WS('|',TIPO_APROBACION,T_DIFERENCIA,DIFERENCIA) FROM {E}.xx_operacion_diaria "
      "WHERE TIPO_APROBACION='BULK' UNION ALL SELECT 'R1', CONCAT_WS('|',Id,Status) FROM {E}.xx_operacion_diaria "
      "WHERE Status=10 UNION ALL SELECT 'R1', CONCAT_WS('|',UNIDAD_NEGOCIO,FECHA) FROM "
      "{E}.xx_operacion_diaria_master";
  q.tables = {kProcessTable, {"{E}.xx_operacion_diaria", {}}, {"{E}.xx_operacion_diaria_master", {"ID"}}};
  return q;
}

// Ekvo's "OP" journals: a branch's complete day (its two lines approved)
// made into one journal a line, numbered from the ledger's counter, each
// row posted with its journal.
QueueSpec EkvoOperationJournals() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    ClearEkvo(c);
    c.Do(
        "INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[User_Field3],[xx_ramo_alhajas],"
        "[xx_ramo_plata]) VALUES ('BU1','C1','Centro','CONT1',1,1)");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[GL_Ledger_Id]) VALUES ('C1','L1')");
    // Each line's account is the name of its account column.
    for (const char* line : {"Alhajas", "Plata"}) {
      std::string names = "[Id],[COMPANY],[RAMO_PRENDARIO],[AJUSTA_0_0x]";
      std::string values = SQLLiteral(std::string("A") + line) + ",'C1'," + SQLLiteral(line) + ",'AJUSTE'";
      for (const char* col : {"LIQ_NOR_TOTAL", "ABONOS_IMPORTE_CARGO", "ABONOS_IMPORTE_ABONO", "VENTAS_TOTAL"})
        names += std::string(",[") + col + "]", values += "," + SQLLiteral(col);
      c.Do("INSERT INTO *database*.[xx_operacion_cuentas_contab] (" + names + ") VALUES (" + values + ")");
    }
    c.Do(
        "INSERT INTO *database*.[xx_operacion_cuentas_contab] ([Id],[COMPANY],[RAMO_PRENDARIO],[Fondo_operativo],"
        "[Certificados],[Iva_x_pagar]) VALUES ('ACAJA','C1','Caja','FONDO','CERT','IVAXP')");
    c.Do(
        "INSERT INTO *database*.[xx_operacion_diaria] ([Id],[Company],[Unidad_negocio],[Fecha],[Ramo_prendario],"
        "[Status],[VENTAS_OTROS],[ABONOS_IMPORTE]) VALUES ('RA','C1','BU1','2024-03-05','Alhajas',10,100,NULL),"
        "('RP','C1','BU1','2024-03-05','Plata',10,NULL,7)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Parameters_2],"
        "[Parameters_3],[Parameters_4],[Status],[Company]) VALUES "
        "('R1','Addons','EKVO-APROBAR-POLIZAS','20240305','20240305','','',10,'C1')");
  };
  q.pass = Cycle<kvx::addons::ekvo::TprocessEKVOCreatePolizas_OP_CC,
                 &kvx::addons::ekvo::TprocessEKVOCreatePolizas_OP_CC::Execute_Bulk>;
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS('|',m.Number,m.Type_Doc,m.User_Field1,COUNT(d.Id),SUM(d.Debit),SUM(d.Credit)) FROM "
      "{E}.gl_journals_master m JOIN {E}.gl_journals_detail d ON d.Id_Journal=m.Id GROUP BY m.Id "
      "UNION ALL SELECT 'R1', CONCAT('posted ',Id) FROM {E}.xx_operacion_diaria WHERE Status=70 "
      "UNION ALL SELECT 'R1', CONCAT('counter ',GL_Journal) FROM {E}.gr_next_numbers WHERE GL_Journal IS NOT NULL";
  q.tables = {kProcessTable,
              {"{E}.xx_operacion_diaria", {}},
              {"{E}.gl_journals_master", {"Id", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_batches", {}},
              {"{E}.gr_next_numbers", {"Id"}}};
  return q;
}

// The Zrt cycle: the shared drop folder's files routed to their companies'
// folders, a result sorted by its receiver, and the day reports (the day
// before and the current one) written from the main company's invoices;
// the reports' query is the cycle's only statement.
QueueSpec Zrt() {
  QueueSpec q;
  const auto company = [](QueueContext& c, const std::string& name) {
    return c.controller.InBoxDirectory + "E1/" + name + "/";
  };
  const auto regular_files = [](const std::string& folder) {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(folder))
      for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    return names;
  };
  static const std::vector<std::string> kReports = {"20240304_Invoice.csv", "20240305SameDay_Invoice.csv"};
  q.seed = [company](QueueContext& c) {
    // The CFDI zone's clock at 10:00 of the report day, whatever the host's
    // zone.
    struct ZrtClock : kvx::TKVXClock {
      kvx::TDateTime Now() override { return now; }
      void Sleep(int) override {}
      kvx::TDateTime now = 0;
    };
    static ZrtClock clock;
    c.controller.SetClock(clock);
    const kvx::TDateTime local = kvx::EncodeDateTime(2024, 3, 5, 10, 0, 0);
    clock.now = local;
    clock.now += local - kvx::process::CfdiNow(c.session);
    c.session.ParametersDatabaseSet(
        "[addon_zrt_processCFDIs]\r\nCompany82=C82\r\nCompany84=C84\r\nCreateFolderTaxId=AAA010101AAA|\r\n");
    std::filesystem::remove_all(c.controller.InBoxDirectory);
    for (const char* folder : {"All_Companies/CreateCFDI", "C82/CreateCFDI", "C84/CreateCFDI", "C82/CreateCFDI_Result"})
      std::filesystem::create_directories(company(c, folder));
    zzz::test::WriteFile(company(c, "All_Companies/CreateCFDI") + "FACTURA82A.in1", "a");
    zzz::test::WriteFile(company(c, "All_Companies/CreateCFDI") + "FACTURA84B.dat", "b");
    zzz::test::WriteFile(company(c, "C82/CreateCFDI_Result") + "AAA010101AAA_F1.xml", "<r/>");
    c.Do("DELETE FROM *database*.[electronic_invoice]");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[DateTime],[Serie],[Number],[UUID],"
        "[Receptor_Name],[Currency_Id],[Total_Amount],[Unique_Id],[Last_Status],[Status]) VALUES "
        "('I0','C82','ECfdi33In','2024-03-04 09:00:00','A',1,'UUID-I0','Uno','MXN',116,'U-I0','OK',75),"
        "('I1','C82','ECfdi33Eg','2024-03-05 09:15:07','A',2,'UUID-I1','Dos','MXN',58,'U-I1','OK',75),"
        "('I4','C84','ECfdi33In','2024-03-05 10:00:00','A',4,'UUID-I4','Otra','MXN',10,'U-I4','OK',75)");
  };
  q.pass = [](QueueContext& c) {
    struct Context : kvx::process::TProcessRunContext {
      kvx::TKVXUserSession* s = nullptr;
      kvx::TKVXUserSession& Session() override { return *s; }
      void Progress(const std::string&) override {}
      bool ProcessTimerElapsed(const std::string&, int) override { return true; }
    } context;
    context.s = &c.session;
    kvx::addons::RunZrtCycle(context);
  };
  // The invoices the reports show: each its line in the report of its day.
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.electronic_invoice";
  q.done = {"75"};
  q.work = "SELECT Id, Id FROM {E}.electronic_invoice WHERE 1=0";
  q.files = [company](QueueContext& c) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& report : kReports) {
      const std::string path = company(c, "C82/Invoice_Report") + report;
      if (!std::filesystem::exists(path)) continue;
      std::istringstream lines(zzz::test::ReadFile(path));
      for (std::string line; std::getline(lines, line);)
        for (const char* id : {"I0", "I1", "I4"})
          if (line.find(std::string("\"U-") + id + "\",") != std::string::npos) out.emplace_back(id, report + ": " + line);
    }
    return out;
  };
  // Files still to route, and reports not written.
  q.waiting = [company, regular_files](QueueContext& c) {
    long left = static_cast<long>(regular_files(company(c, "All_Companies/CreateCFDI")).size() +
                                  regular_files(company(c, "C82/CreateCFDI_Result")).size());
    for (const std::string& report : kReports)
      left += std::filesystem::exists(company(c, "C82/Invoice_Report") + report) ? 0 : 1;
    return left;
  };
  q.tables = {{"{E}.electronic_invoice", {}}};
  return q;
}

// The CFDI contents re-runs through the utilities queue: a month's payments
// complements and a month's related CFDI copied again into their tables, the
// stale rows an earlier run left replaced; a row marked 60 or 61 is spared;
// a month whose only document is refused fails alone, nothing written.
QueueSpec CfdiContentsReruns() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static const std::string dir = zzz::test::SourceDir() + "/tests/process/cfdis/documents/";
    static const std::string pagos = zzz::test::ReadFile(dir + "pagos33.xml");
    static const std::string taxes = zzz::test::ReadFile(dir + "taxes33.xml");
    static const std::string refused = [] {
      std::string xml = pagos;
      const std::string from = "NumParcialidad=\"2\"";
      xml.replace(xml.find(from), from.size(), "NumParcialidad=\"dos\"");
      return xml;
    }();
    c.controller.SetClock(Still());
    c.session.ParametersDatabaseSet("");
    for (const char* t : {"process", "electronic_invoice", "electronic_invoice_pago_master",
                          "electronic_invoice_pago_detail", "electronic_invoice_cfdis_relacionados"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    const auto invoice = [&](const std::string& id, const std::string& xml, const std::string& type,
                             const std::string& when, const std::string& mark) {
      c.Do("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[XML],[DateTime],"
           "[Status_Process]) VALUES (" +
           SQLLiteral(id) + ",'C01'," + SQLLiteral(type) + ",70," + SQLLiteral(xml) + "," + SQLLiteral(when) + "," +
           mark + ")");
    };
    invoice("EP1", pagos, "ECfdi33Pa", "2021-03-10 00:00:00", "NULL");
    invoice("EP3", pagos, "ECfdi33Pa", "2021-03-12 00:00:00", "60");  // waiting for the fuel re-run
    invoice("EP2", refused, "ECfdi33Pa", "2021-05-11 00:00:00", "NULL");
    invoice("EI1", taxes, "ECfdi33In", "2021-03-10 00:00:00", "NULL");
    invoice("EI2", taxes, "ECfdi33In", "2021-03-11 00:00:00", "61");  // waiting for its classification
    // What an earlier run left: stale contents, replaced where the month is
    // worked, kept on the rows it spares.
    c.Do("INSERT INTO *database*.[electronic_invoice_pago_master] ([Id],[Electronic_Invoice_Id],[Company],"
         "[FormaDePagoP]) VALUES ('OLD1','EP1','C01','99'),('OLD3','EP3','C01','99')");
    c.Do("INSERT INTO *database*.[electronic_invoice_cfdis_relacionados] ([Id],[Electronic_Invoice_Id],[Company],"
         "[UUID]) VALUES ('OLD1','EI1','C01','OLD'),('OLD2','EI2','C01','OLD')");
    c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Parameters_3],[Request_DateTime]) VALUES "
         "('U1','Utils','C01',10,'CFDIsUpdateComplementoPago','pa','2021','3','2024-04-01 00:00:01'),"
         "('U2','Utils','C01',10,'CFDIsUpdateRelacionados','in','2021','3','2024-04-01 00:00:02'),"
         "('U3','Utils','C01',10,'CFDIsUpdateComplementoPago','pa','2021','5','2024-04-01 00:00:03')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'U1', CONCAT_WS('|',m.Electronic_Invoice_Id,m.FormaDePagoP,m.Monto,d.Line,d.IdDocumento,d.ImpPagado) "
      "FROM {E}.electronic_invoice_pago_master m LEFT JOIN {E}.electronic_invoice_pago_detail d ON "
      "d.Electronic_invoice_pago_master_id=m.Id WHERE m.Id NOT LIKE 'OLD%' "
      "UNION ALL SELECT 'U2', CONCAT_WS('|',Electronic_Invoice_Id,TipoRelacion,UUID) FROM "
      "{E}.electronic_invoice_cfdis_relacionados WHERE Id NOT LIKE 'OLD%'";
  q.failure_texts = {"Last_Status_Info"};
  q.tables = {kProcessTable,
              {"{E}.electronic_invoice", {"XML"}},
              {"{E}.electronic_invoice_pago_master", {"Id"}},
              {"{E}.electronic_invoice_pago_detail", {"Id", "Electronic_invoice_pago_master_id"}},
              {"{E}.electronic_invoice_cfdis_relacionados", {"Id"}}};
  return q;
}

// Halvorin's CFDI linking: a year's issued CFDI linked to their company's
// staged journals (by the addenda's reference and by the lines' notes) and
// a received CFDI linked by its vendor, reference and amount, each request
// counting its CFDI.
QueueSpec HalvorinLinking() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    c.session.ParametersDatabaseSet("[HALVORIN]\r\nClientRfc=CLI010101AAA\r\n");
    for (const char* t : {"process", "electronic_invoice", "electronic_invoice_detail", "xx_refcfdi",
                          "xx_cfdi_link_gl_journals_import", "gl_journals_import_detail", "contacts_legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Serie],[Folio],[UUID],"
         "[Sender_TaxId],[Receptor_TaxId],[User_Field3],[User_Field6],[Total_Amount],[Type_Code]) VALUES "
         "('EI1','C1','2021-03-01 10:00:00','A','1','U-1','CLI010101AAA','REC010101AAA','00123','K1',NULL,NULL),"
         "('EI4','C1','2021-03-04','A','4','U-4','CLI010101AAA','REC010101AAA',NULL,'K1',NULL,NULL),"
         "('ER1','C1','2021-03-01 10:00:00','A','A-00456','U-R1','PRV1','CLI010101AAA',NULL,NULL,116.40,"
         "'ECfdi33InR')");
    c.Do("INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line],"
         "[Detail_User_Field1]) VALUES ('D1','EI4',1,'900'),('D2','EI4',2,'901')");
    c.Do("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES ('V100','C1','PRV1')");
    c.Do("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[Fecha_Poliza],"
         "[xx_reference],[xx_customer],[xx_vendor],[Debe],[Haber],[xx_ExchangeGL]) VALUES "
         "('L1','C1','123','2021-03-01','','K1','',0,0,'1'),('L7','C1','900','2021-03-04','','K1','',0,0,'1'),"
         "('L8','C1','901','2021-03-04','','K1','',0,0,'1'),"
         "('G1','C1','J1','2021-03-01','456','','V100',0,116.00,'1')");
    c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime],"
         "[Parameters_0],[Parameters_1]) VALUES ('P1','QMRLinkCfdi','C1',10,'2024-01-01 00:00:01','Emitidos','2021'),"
         "('P2','QMRLinkCfdi','C1',10,'2024-01-01 00:00:02','Recibidos','2021')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT IF(Regla_Vinculacion LIKE 'A0101%','P1','P2'), CONCAT_WS('|',UUID,NumUnidenPol,Ln,Regla_Vinculacion,"
      "Referencia) FROM {E}.xx_cfdi_link_gl_journals_import UNION ALL SELECT IF(User_Field2 LIKE 'A0101%','P1','P2'), "
      "CONCAT_WS('|',Id,User_Field1,User_Field2,User_Field3) FROM {E}.gl_journals_import_detail "
      "WHERE User_Field2 IS NOT NULL";
  q.failure_texts = {"Last_Status_Info"};
  q.tables = {kProcessTable,
              {"{E}.xx_cfdi_link_gl_journals_import", {"Id", "FechaHora_Vinculacion"}},
              {"{E}.gl_journals_import_detail", {}}};
  return q;
}

// What stamped rows still owe (their columns, delivery or source status)
// and the stamps kept in recovery files for the next run.
long OwedStamps(QueueContext& c) {
  long owed = std::stol(c.Value("SELECT COUNT(*) FROM {E}.electronic_invoice WHERE Delivery_Due<>0"));
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(c.dir + "/recovery", ec))
    if (e.path().filename().string().find(".stamp.json") != std::string::npos) ++owed;
  return owed;
}

// The CFDI emission on the offline test provider: a sale's CFDI stamped,
// given its addenda, delivered to the outbox, its sale moved on and its tax
// detail written, and another's refused (its date before the
// certificate's) with its sale marked refused. A stamp or a
// sale's status a pass could not finish is owed (Delivery_Due, a recovery
// file) and waits for the next pass.
QueueSpec CfdiEmission() {
  namespace em = zzz::test::emission;
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static em::RecordingFrontEnd front;
    static const em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    const std::string config = "[processCfdi32Emission]\r\nAddPDF_to_OutboxResult=true\r\n";
    em::SeedEntity(c.Sql(), c.Db(), csd, config, "MvxTest", "Default");
    c.Exec("DELETE FROM {E}.electronic_invoice_detail");
    zzz::test::WriteFile(c.dir + "/server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n");
    zzz::test::UseTestDatabases(c.session, c.Db(), &c.controller, em::kEntity);
    c.controller.SetClock(Still());
    c.session.RestClient().SetHost(front.Url());
    c.session.ParametersDatabaseSet(config);
    // The steps the program installs; the print stands for the printing
    // subsystem.
    kvx::process::emission::EmissionSteps() = {};
    kvx::process::addenda::InstallCfdiAddendaStep();
    kvx::process::cfdis::InstallCfdiTaxesStep();
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
        [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&, const std::string&) {
          zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%emission\n");
          return std::string("OK");
        };
    // The provider forgets the seals of the passes before, as a provider of
    // a fresh fixture would not have seen them.
    cfdi::pac::GPacMvxEngine.Forget();
    std::filesystem::remove_all(c.dir + "/recovery");
    std::filesystem::remove_all(c.controller.InBoxDirectory);
    em::QueueSale(c.Sql(), c.Db(), "E000000001", em::IncomeIni("A", "1"));
    em::QueueSale(c.Sql(), c.Db(), "E000000002",
                  em::IncomeIni("A", "2", {zzz::test::IniSet("Comprobante", "Fecha", "2015-01-02T10:00:00")}));
  };
  q.pass = [](QueueContext& c) {
    kvx::process::emission::TProcessCfdiEmission p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.electronic_invoice";
  q.work =
      "SELECT Id, CONCAT_WS('|',Status,UUID,Serie,Folio,Total_Amount,Receptor_TaxId) FROM {E}.electronic_invoice "
      "WHERE Status=70 UNION ALL SELECT CONCAT('E',SUBSTRING(Id,2)), CONCAT('sale at ',Status) FROM "
      "{E}.purchases_sales_master WHERE Status<>10 UNION ALL SELECT Electronic_Invoice_Id, CONCAT_WS('|','line',Line,"
      "Importe,Impuestos_Traslado1_Importe) FROM {E}.electronic_invoice_detail";
  // What a stamp or a refusal still owes, and stamps kept for the next run.
  q.waiting = OwedStamps;
  q.failure_texts = {"Last_Status"};
  // Last_Status_Info holds the notes of the runs that worked the row (a
  // stamp completed or a delivery resumed by a later run says so there).
  q.tables = {{"{E}.electronic_invoice", {"Last_Status_DateTime", "DateTime_Insert_Record", "Last_Status_Info"}},
              {"{E}.electronic_invoice_detail", {"Id"}},
              {"{E}.purchases_sales_master", {"Last_Status_DateTime"}}};
  return q;
}

// The CFDI emission with the sales process between its passes, as the cycle
// runs them: a sale's CFDI stamped and its tax detail written while the
// sales process, which takes the sale on from 11, posts its journal and
// makes its collection record; and a refused CFDI re-queued (its sale at 9
// with the refusal) stamped, which takes its sale up again to the same
// journal and collection record. Whatever an emission pass leaves owed, the
// next pass never takes a sale back for a second journal or collection
// record.
QueueSpec CfdiEmissionBesideSales() {
  namespace em = zzz::test::emission;
  namespace sales = zzz::test::sales;
  QueueSpec q = CfdiEmission();
  const auto seed = q.seed;
  q.seed = [seed](QueueContext& c) {
    seed(c);
    c.Exec("DELETE FROM {E}.electronic_invoice WHERE Id<>'E000000001'");
    sales::SeedSales(c.Sql(), c.Db());
    // A refused CFDI re-queued by hand: the row keeps the refusal's text,
    // the sale is at 9 with it.
    c.Exec("DELETE FROM {E}.purchases_sales_master");
    em::QueueSale(c.Sql(), c.Db(), "E000000002", em::IncomeIni("A", "2"));
    c.Exec("UPDATE {E}.electronic_invoice SET Status=11, Last_Status='XML mal formado' WHERE Id='E000000002'");
    c.Exec("DELETE FROM {E}.purchases_sales_master");
    sales::AddDocument(c.Sql(), c.Db(), "S000000001", "SI", 57, 11, true);
    sales::AddDocument(c.Sql(), c.Db(), "S000000002", "SI", 58, 9, true);
    c.Exec("UPDATE {E}.purchases_sales_master SET Last_Status='XML mal formado' WHERE Id='S000000002'");
    sales::AddScript(c.Sql(), c.Db(), "SalesInvoices");
  };
  q.between = [](QueueContext& c) {
    kvx::process::sales::TProcessSalesInvoices p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.work =
      "SELECT Id, CONCAT_WS('|',Status,UUID,Serie,Folio,Total_Amount,Receptor_TaxId) FROM {E}.electronic_invoice "
      "WHERE Status=70 UNION ALL SELECT CONCAT('E',SUBSTRING(Id,2)), CONCAT('sale at ',Status) FROM "
      "{E}.purchases_sales_master UNION ALL SELECT CONCAT('E',SUBSTRING(User_Field3,2)), CONCAT_WS('|',"
      "'collection',Our_Reference,Treasury_Amount) FROM {E}.treasury_master UNION ALL SELECT "
      "CONCAT('E',SUBSTRING(p.Id,2)), CONCAT_WS('|','journal',j.Reference) FROM {E}.gl_journals_master j JOIN "
      "{E}.purchases_sales_master p ON j.Reference=CONCAT(p.Type_Code,p.Number) UNION ALL SELECT "
      "Electronic_Invoice_Id, CONCAT_WS('|','line',Line,Importe,Impuestos_Traslado1_Importe) FROM "
      "{E}.electronic_invoice_detail";
  q.tables.push_back({"{E}.treasury_master", {"Id", "DateTime"}});
  q.tables.push_back({"{E}.gl_journals_master", {"Id", "Id_Batch", "DateTime_Posting", "Last_Edit_Date", "Last_Edit_Time"}});
  return q;
}

// The retention emission on the offline test provider: a retention record
// drafted into its CFDI and stamped, its XML and PDF put into the files
// outbox and its mail into the mail queue. A stamp or a delivery a pass
// could not finish is owed (Delivery_Due, a recovery file) and waits for
// the next pass.
QueueSpec RetentionEmission() {
  namespace em = zzz::test::emission;
  namespace rf = zzz::test::retentions;
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static const em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    rf::SeedRetentions(c.Sql(), c.Db());
    em::SeedEntity(c.Sql(), c.Db(), csd, "");
    for (const char* t : {"email_messages", "files_outbox", "attachments"}) c.Exec(std::string("DELETE FROM {E}.") + t);
    zzz::test::UseTestDatabases(c.session, c.Db(), &c.controller, rf::kEntity);
    c.controller.SetClock(Still());
    c.session.ParametersGlobalSet("");
    c.session.ParametersDatabaseSet(
        "[ProcessCfdiRetentionsPaymentsEmission]\r\nAddPDF_to_DB_Files_Outbox=true\r\n[EMail]\r\n"
        "SendEmail_Method=db\r\n");
    cfdi::pac::GPacMvxEngine.Forget();
    std::filesystem::remove_all(c.dir + "/recovery");
    rf::AddRecord(c.Sql(), c.Db(), "RT001", 1502, 10);
    kvx::process::retentions::TProcessRetentionsPaymentsInvoices drafts;
    drafts.SetKVXUserSession(&c.session);
    drafts.Execute_Bulk();
  };
  q.pass = [](QueueContext& c) {
    kvx::process::retentions::TProcessCfdiRetentionsPaymentsEmission p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  // The row's Id is the drafts' (new at every seed): its Unique_Id names it.
  q.rows = "SELECT Unique_Id, Status, Last_Status FROM {E}.electronic_invoice";
  q.work =
      "SELECT Unique_Id, CONCAT_WS('|',Status,UUID,Number,Total_Amount,Receptor_TaxId) FROM {E}.electronic_invoice "
      "WHERE Status=70 UNION ALL SELECT 'RetPa1502', CONCAT_WS('|','outbox',File_Layout) FROM {E}.files_outbox "
      "UNION ALL SELECT 'RetPa1502', CONCAT('mail ',Subject) FROM {E}.email_messages";
  q.waiting = OwedStamps;
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.electronic_invoice", {"Id", "Last_Status_DateTime", "DateTime_Insert_Record", "Last_Status_Info"}},
              {"{E}.sat_cfdi_retenciones_pagos_master", {}},
              {"{E}.files_outbox", {"Id"}},
              {"{E}.email_messages", {"Id"}}};
  return q;
}

// ------------------------------------------------------------ received CFDI validation

// Parties of a test authority that the certificates folder trusts: CFDI
// sealed and stamped by them pass every check (support/SealedCfdi.h). Made
// once a program.
struct TrustedParties {
  zzz::test::TestPki pki;
  zzz::test::received::Signer provider = zzz::test::received::PkiProvider(pki);
  zzz::test::received::SealedCfdiMaker maker{zzz::test::received::PkiIssuer(pki), provider};

  // The certificates folder of the validations: the authority's root and
  // the provider's certificate.
  void Certificates(const std::string& folder) const {
    std::filesystem::create_directories(folder + "SAT Root");
    zzz::test::WriteFile(folder + "SAT Root/ca.cer", zzz::test::ReadFile(pki.roots + "/ca.cer"));
    zzz::test::WriteFile(folder + provider.number + ".cer", provider.cer);
  }
};
const TrustedParties& Trusted() {
  static const TrustedParties parties;
  return parties;
}

// Both validations on the received rows `docs` (id, company, provisional
// code, XML): the certificates folder the makers' authority signs, the
// companies' RFCs, no repository ever reached. A valid CFDI ends at 70 with
// its header and detail lines, a CFDI altered after its seal at 9.
QueueSpec CfdiValidation(bool v33) {
  QueueSpec q;
  q.seed = [v33](QueueContext& c) {
    namespace rc = zzz::test::received;
    static std::vector<std::array<std::string, 4>> docs[2];
    std::vector<std::array<std::string, 4>>& rows = docs[v33];
    if (rows.empty()) {
      const rc::SealedCfdiMaker& maker = Trusted().maker;
      const std::string fecha = rc::FreshFecha();
      if (v33) {
        rc::Cfdi income, payment, credit;
        income.fecha = payment.fecha = credit.fecha = fecha;
        income.folio = "201";
        payment.tipo = "P";
        payment.folio = "202";
        payment.uuid = "DDDDDDDD-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
        credit.tipo = "E";
        credit.folio = "203";
        credit.uuid = "EEEEEEEE-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
        rows = {{"V1", "C01", "ECfdi33?R", maker.Make(income)},
                {"V2", "C01", "ECfdi33?R", maker.Make(payment)},
                {"V3", "C02", "ECfdi33?R", maker.Make(credit)},
                {"V4", "C01", "ECfdi33?R", rc::ReplaceOnce(maker.Make(income), "Folio=\"201\"", "Folio=\"209\"")}};
      } else {
        rc::Cfdi32Spec income, credit, other;
        income.fecha = credit.fecha = other.fecha = fecha;
        credit.tipo = "egreso";
        credit.folio = "501";
        credit.uuid = "BBBBBBBB-1111-4222-8333-444444444444";
        other.folio = "502";
        other.uuid = "CCCCCCCC-1111-4222-8333-444444444444";
        rows = {{"W1", "C01", "ECfdi32?R", maker.Make32(income)},
                {"W2", "C02", "ECfdi32?R", maker.Make32(credit)},
                {"W3", "C01", "ECfdi?R", maker.Make32(other)},
                {"W4", "C01", "ECfdi32?R", rc::ReplaceOnce(maker.Make32(income), "folio=\"500\"", "folio=\"509\"")}};
      }
    }
    const std::string certs = c.dir + "/certs/";
    Trusted().Certificates(certs);
    c.controller.CertificatesDirectory = certs;
    zzz::test::WriteFile(c.dir + "/server.ini", "[SatCertificates]\nFtpServer=127.0.0.1:9\nHttpsServer=https://127.0.0.1:9\n");
    c.session.ParametersGlobalSet("");
    c.session.ParametersDatabaseSet("");
    for (const char* t : {"electronic_invoice", "electronic_invoice_detail", "electronic_invoice_pago_master",
                          "electronic_invoice_pago_detail", "electronic_invoice_cfdis_relacionados", "legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno','URE180429TM6'),"
         "('C02','Dos','EKU9003173C9')");
    for (const auto& [id, company, code, xml] : rows)
      c.Do("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[Unique_Id],"
           "[Source_Type],[Source_Text]) VALUES (" +
           SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(code) + ",10," + SQLLiteral(id + ".xml") +
           ",'File'," + SQLLiteral("(B64)" + kvx::Base64EncodeBytes(xml)) + ")");
  };
  q.pass = [v33](QueueContext& c) {
    if (v33) {
      kvx::process::inbox::TProcessCfdi33Validation p;
      p.SetKVXUserSession(&c.session);
      p.Execute_Bulk();
    } else {
      kvx::process::inbox::TProcessCfdi32Validation p;
      p.SetKVXUserSession(&c.session);
      p.Execute_Bulk();
    }
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.electronic_invoice";
  q.work =
      "SELECT Id, CONCAT_WS('|',Type_Code,Serie,Folio,UUID,Sender_TaxId,Receptor_TaxId,Total_Amount,SubTotal,"
      "Impuestos_Traslado_IVA) FROM {E}.electronic_invoice WHERE Status=70 UNION ALL SELECT Electronic_Invoice_Id, "
      "CONCAT_WS('|','line',Line,Description,Importe) FROM {E}.electronic_invoice_detail";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.electronic_invoice", {"DateTime_Insert_Record"}},
              {"{E}.electronic_invoice_detail", {"Id"}},
              {"{E}.electronic_invoice_pago_master", {"Id"}},
              {"{E}.electronic_invoice_cfdis_relacionados", {"Id"}}};
  return q;
}

QueueSpec CfdiValidation33() { return CfdiValidation(true); }
QueueSpec CfdiValidation32() { return CfdiValidation(false); }

// The inbox validation: received CFDI files of the inbox loaded as received
// rows (a new 3.3 and 3.2, a row at 9 of the same document refreshed, a
// document already stored refused) and a received PDF, which links to no
// CFDI and keeps its attachment.
QueueSpec InboxValidation() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    namespace rc = zzz::test::received;
    c.session.ParametersGlobalSet("");
    c.session.ParametersDatabaseSet("");
    for (const char* t : {"files_inbox", "attachments", "electronic_invoice"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    rc::Cfdi fresh, refreshed, stored;
    refreshed.uuid = "BBBBBBBB-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
    stored.uuid = "CCCCCCCC-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
    c.Do("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[UUID],[Unique_Id],"
         "[Last_Status]) VALUES ('E9','C01','ECfdi33InR',9,'" + refreshed.uuid + "','viejo.xml','CFDI con errores'),"
         "('E70','C01','ECfdi33InR',70,'" + stored.uuid + "','guardado.xml','OK')");
    const auto b64 = [](const std::string& xml) { return SQLLiteral("(B64)" + kvx::Base64EncodeBytes(xml)); };
    // Made once: an archive carries the time it was made.
    static const std::string zip = zzz::test::statements::Zip({{"factura.pdf", "%PDF-1.4 sin UUID legible"}});
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Company],[File],[File_Type]) VALUES ('AP1','C01',X'" +
         Hex(zip) + "','pdf')");
    c.Do("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[File_Name],[File_Text],"
         "[Attachments_id],[Status],[Upload_DateTime]) VALUES "
         "('F1','C01','CFDValidate','SatXML','nueva.xml'," + b64(rc::Cfdi33(fresh)) + ",NULL,10,'2026-01-02 03:04:01'),"
         "('F2','C01','CFDValidate','SatXML','nueva32.xml'," + b64(rc::Cfdi32({})) + ",NULL,10,'2026-01-02 03:04:02'),"
         "('F3','C01','CFDValidate','SatXML','otra vez.xml'," + b64(rc::Cfdi33(refreshed)) +
         ",NULL,10,'2026-01-02 03:04:03'),"
         "('F4','C01','CFDValidate','SatXML','repetida.xml'," + b64(rc::Cfdi33(stored)) +
         ",NULL,10,'2026-01-02 03:04:04'),"
         "('F5','C01','PDFValidate','SatPDF','factura.pdf',NULL,'AP1',10,'2026-01-02 03:04:05')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::inbox::TprocessInBoxValidation_SendToEInvoice p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.files_inbox";
  q.work =
      "SELECT Source_Id, CONCAT_WS('|',Unique_Id,Type_Code,Status,UUID) FROM {E}.electronic_invoice "
      "WHERE Source_Id IS NOT NULL UNION ALL SELECT Link_Id, CONCAT_WS('|','pdf',Link_Source) FROM {E}.attachments "
      "WHERE Link_Id IS NOT NULL";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.files_inbox", {"Last_Status_DateTime", "Process_DateTime"}},
              {"{E}.electronic_invoice", {"Id"}},
              {"{E}.attachments", {}}};
  return q;
}

// ------------------------------------------------------------ the table

// One line a queue of the server: the suite it runs in (a test of its own,
// so the suites run side by side), the queue (its process and the requests
// it takes), whether it is swept and whether failed statements are swept
// beside the lost links, the row's name, its fixture. A queue without a
// row says why in `waits_for`; a row waiting for a mend is enabled by its
// flag alone.
struct Entry {
  const char* suite;
  const char* queue;
  bool enabled;
  bool statements;  // false: swept under a lost link only
  const char* name;
  QueueSpec (*make)();  // null: the queue has no row, `waits_for` says why
  const char* waits_for;
};

// clang-format off
const Entry kTable[] = {
    // Sales, purchases and inventory.
    {"Documents", "TProcessInventoryTransaction",                   true,  true,  "inventory transactions",            InventoryTransactions,    ""},
    {"Documents", "TprocessInventoryAssigment",                     true,  true,  "inventory assignment",              InventoryAssignment,      ""},
    {"Documents", "TprocessReservedInventory",                      true,  true,  "reserved inventory",                ReservedInventory,        ""},
    {"Documents", "TProcessSalesShipments",                         true,  true,  "document statuses",                 DocumentStatuses,         ""},
    {"Documents", "TProcessFixedAssetsItems, TProcessSalesOrders",  true,  true,  "journal-only records",              FixedAssetsDepreciation,  ""},

    {"Documents", "TProcessSalesInvoices", false, true, "sales invoices", nullptr, "to be built"},
    {"Documents", "TprocessSalesQuotation", false, true, "sales quotations", nullptr, "to be built"},
    {"Documents", "TProcessSalesOrders", false, true, "sales orders", nullptr, "to be built"},
    {"Documents", "TprocessPurchasesQuotation", false, true, "purchase quotations", nullptr, "to be built"},
    {"Documents", "TProcessPurchasesOrders", false, true, "purchase orders", nullptr, "to be built"},
    {"Documents", "TProcessPurchasesReceptions", false, true, "purchase receptions", nullptr, "to be built"},
    {"Documents", "TProcessPurchasesInvoices", false, true, "purchase invoices", nullptr, "to be built"},
    // Electronic invoices: emission, cancellation, the inbox, received CFDI.
    {"Cfdi",      "TProcessCfdiEmission",                           true,  true,  "CFDI emission",                     CfdiEmission,             ""},
    {"Cfdi",      "TProcessCfdiEmission, TProcessSalesInvoices",    true,  true,  "CFDI emission beside sales",        CfdiEmissionBesideSales,  ""},
    {"Cfdi",      "TProcessCfdiCancel",                             true,  true,  "cancellation",                      Cancellation,             ""},
    {"Cfdi",      "TProcessInBox_SendToEInvoice",                   true,  true,  "inbox load",                        InboxLoad,                ""},
    {"Cfdi",      "TprocessInBox_UploadFiles",                      true,  true,  "inbox upload",                      InboxUpload,              ""},
    {"Cfdi",      "TProcessCFDIs \"CFDI_Ins\"",                     true,  true,  "CFDI_Ins",                          CfdiArchive,              ""},
    {"Cfdi",      "TProcessCfdiRetentionsPaymentsEmission",         true,  true,  "retention emission",                RetentionEmission,        ""},

    {"Cfdi", "TprocessCFDIs_to_SI_PI \"CFDIZ2PS\"", false, true, "received CFDI to documents", nullptr, "to be built"},
    {"Cfdi", "TProcessTreasury \"TrPayReq\", TprocessCFDIs_to_SI_PI", false, true, "treasury payment requests", nullptr, "to be built"},
    {"Cfdi", "TprocessCFDIs_to_SI_PI, stamped invoices", false, true, "stamped invoices to documents", nullptr, "to be built"},

    {"Cfdi", "TProcessCfdi33Validation", true, true, "CFDI 3.3 validation", CfdiValidation33, ""},
    {"Cfdi", "TProcessCfdi32Validation", true, true, "CFDI 3.2 validation", CfdiValidation32, ""},
    {"Cfdi", "TprocessInBoxValidation_SendToEInvoice", true, true, "inbox validation", InboxValidation, ""},

    {"Cfdi", "TprocessCFDiDownLoad \"CFDI_Down\"", false, true, "CFDI export", nullptr, "to be built"},
    {"Cfdi", "TprocessCFDiDownLoad \"CFDI_ADown\"", false, true, "CFDI export with PDFs", nullptr, "to be built"},

    {"Cfdi", "TprocessCFDIs_Inis \"CFDICreate\"", false, true, "CFDICreate", nullptr, "to be built"},
    {"Cfdi", "TprocessPurchasesSalesIniCreate \"PSCreate\"", false, true, "PSCreate", nullptr, "to be built"},
    {"Cfdi", "TProcessRetentionsPaymentsInvoices", false, true, "retention drafts", nullptr, "to be built"},
    // The ledger, its reports, imports and e-accounting; the utilities.
    {"Ledger",    "TprocessExternalAuxiliaries",                    true,  true,  "outside journals",                  OutsideJournals,          ""},
    {"Ledger",    "TprocessMultiCurrencies",                        true,  true,  "multicurrency",                     MultiCurrency,            ""},
    {"Ledger",    "TprocessGLReports",                              true,  true,  "GL ledger and day book",            GLBooks,                  ""},
    {"Ledger",    "TprocessExportGLTransactions",                   true,  true,  "journal CSV export",                JournalCsvExport,         ""},
    {"Ledger",    "TprocessSATeConta1_3 \"SATUpTB\"",               true,  true,  "e-accounting trial-balance upload", EContaTrialBalanceUpload, ""},
    {"Ledger",    "TprocessSATeConta1_3",                           true,  true,  "e-accounting files",                EContaCatalogue,          ""},
    {"Ledger",    "TprocessSatPayments",                            true,  true,  "SAT payments import",               SatPaymentsImport,        ""},
    {"Ledger",    "TProcessUtilities",                              true,  true,  "utilities",                         Utilities,                ""},
    {"Ledger",    "TProcessUtilities, payroll's commands",          true,  true,  "social-security files",             SocialSecurityFiles,      ""},
    {"Ledger",    "TProcessUtilities, CFDI contents",               true,  true,  "CFDI contents re-runs",             CfdiContentsReruns,       ""},
    {"Ledger",    "the report host (global reports)",               true,  true,  "reports",                           QueuedReport,             ""},

    {"Ledger", "TprocessImportLayout \"Layout_Trs\"", false, true, "treasury layout", nullptr, "to be built"},
    {"Ledger", "TprocessImportLayout \"Layout_GLJ\"", false, true, "journal layout", nullptr, "to be built"},
    {"Ledger", "TprocessImportLayout \"GL_ImpDet\"", false, true, "outside journal lines layout", nullptr, "to be built"},
    {"Ledger", "TprocessImportDataFiles", false, true, "data files import", nullptr, "to be built"},
    {"Ledger", "TprocessGLEntryJournals", false, true, "GL entry journals", nullptr, "to be built"},
    // Treasury and payroll.
    {"Treasury",  "TProcessTreasury",                               true,  true,  "treasury",                          Treasury,                 ""},
    {"Treasury",  "TProcessTreasury \"UnMarkTrsy\"",                true,  true,  "treasury UnMarkTrsy",               TreasuryUnMark,           ""},
    {"Treasury",  "TProcessPayroll",                                true,  true,  "payroll journals",                  PayrollJournals,          ""},

    {"Treasury", "TProcessTreasury, bank statements", false, true, "bank statements", nullptr, "to be built"},
    {"Treasury", "TprocessTreasuryStatementsBalance \"TrsyBalv01\"", false, true, "bank statement balances", nullptr, "to be built"},
    {"Treasury", "TProcessPayroll, paychecks", false, true, "payroll paychecks", nullptr, "to be built"},
    {"Treasury", "TProcessPayroll \"PayVoucher\"", false, true, "payroll vouchers", nullptr, "to be built"},
    // The add-ons.
    {"Addons",    "Taddon_Pembrix_processUtilities",                true,  true,  "Pembrix",                           PembrixFillExtras,        ""},
    {"Addons",    "Taddon_Gasvel_processUtilities",                 true,  true,  "Gasvel",                            GasvelCreateSI,           ""},
    {"Addons",    "Taddon_tarvesk_processFiles",                    true,  true,  "Tarvesk",                           TarveskCreatePIs,         ""},
    {"Addons",    "Taddon_halvorin_processFiles",                   true,  true,  "Halvorin's loads",                  HalvorinEndBalance,       ""},
    {"Addons",    "Taddon_halvorin_processFiles \"QMRLinkCfdi\"",   true,  true,  "Halvorin linking",                  HalvorinLinking,          ""},
    {"Addons",    "Taddon_ekvo_processMain",                        true,  true,  "Ekvo's daily invoices",             EkvoDailyInvoices,        ""},
    {"Addons",    "Taddon_ekvo_processMain",                        true,  true,  "Ekvo's cash closing",               EkvoCashClosing,          ""},
    {"Addons",    "Taddon_ekvo_processMain",                        true,  true,  "Ekvo approvals",                    EkvoApprovals,            ""},
    {"Addons",    "Taddon_ekvo_processMain",                        true,  true,  "Ekvo OP journals",                  EkvoOperationJournals,    ""},
    {"Addons",    "Taddon_ovst_processUtilities",                   true,  true,  "ovst",                              OvstInterface,            ""},
    {"Addons",    "Taddon_zrt_processCFDIs",                        true,  true,  "Zrt",                               Zrt,                      ""},

    {"Addons", "Taddon_brisko_processFiles", false, true, "Brisko", nullptr, "to be built"},
    {"Addons", "Taddon_karrel_processFiles", false, true, "Karrel", nullptr, "to be built"},
    {"Addons", "Taddon_quenlo_processFiles", false, true, "Quenlo", nullptr, "to be built"},
    {"Addons", "Taddon_feltrux_processFiles", false, true, "Feltrux", nullptr, "to be built"},
    {"Addons", "Taddon_Yendrix_processUtilities", false, true, "Yendrix", nullptr, "to be built"},
};
// clang-format on

std::vector<QueueSpec> Table(std::string_view suite) {
  std::vector<QueueSpec> out;
  for (const Entry& e : kTable) {
    if (suite != e.suite) continue;
    QueueSpec q = e.make ? e.make() : QueueSpec{};
    q.name = e.name;
    q.enabled = e.enabled && e.make;
    q.fail_statements = e.statements;
    q.waits_for = std::string(e.waits_for) + (e.make ? "" : "; no row");
    out.push_back(std::move(q));
  }
  return out;
}

class QueueFaultSweep : public zzz::test::DatabaseSuite, public ::testing::WithParamInterface<QueueSpec> {
 protected:
  void TearDown() override {
    platform::DisarmAllFaults();
    kvx::process::emission::EmissionSteps() = {};
  }
};

TEST_P(QueueFaultSweep, EveryRowEndsOnceWithItsWork) {
  if (!GetParam().enabled) GTEST_SKIP() << GetParam().name << ": " << GetParam().waits_for;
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

INSTANTIATE_TEST_SUITE_P(Documents, QueueFaultSweep, ::testing::ValuesIn(Table("Documents")), RowName);
INSTANTIATE_TEST_SUITE_P(Cfdi, QueueFaultSweep, ::testing::ValuesIn(Table("Cfdi")), RowName);
INSTANTIATE_TEST_SUITE_P(Ledger, QueueFaultSweep, ::testing::ValuesIn(Table("Ledger")), RowName);
INSTANTIATE_TEST_SUITE_P(Treasury, QueueFaultSweep, ::testing::ValuesIn(Table("Treasury")), RowName);
INSTANTIATE_TEST_SUITE_P(Addons, QueueFaultSweep, ::testing::ValuesIn(Table("Addons")), RowName);

// Queues whose work passes the server's packet limit, on a server of their
// own whose statements take at most 1 MiB.
class QueueFaultSweepSmallPacket : public zzz::test::OnSmallPacketServer<QueueFaultSweep> {};

TEST_P(QueueFaultSweepSmallPacket, EveryRowEndsOnceWithItsWork) {
  zzz::test::TestDatabases own;
  {
    // The clean pass ends the request past the packet (R0) naming the limit.
    QueueContext c(own);
    GetParam().seed(c);
    GetParam().pass(c);
    const std::string r0 = c.Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM {E}.process WHERE Id='R0'");
    EXPECT_TRUE(r0.starts_with("9 ") && r0.find("(max_allowed_packet de 1048576 bytes)") != std::string::npos) << r0;
  }
  zzz::test::sweep::SweepQueue(GetParam(), own);
}

// Their request past the packet is R0.
std::vector<QueueSpec> PastThePacket() {
  QueueSpec q = JournalCsvExportPastThePacket();
  q.name = "journal CSV export past the packet";
  return {q};
}

INSTANTIATE_TEST_SUITE_P(Queues, QueueFaultSweepSmallPacket, ::testing::ValuesIn(PastThePacket()), RowName);

}  // namespace
