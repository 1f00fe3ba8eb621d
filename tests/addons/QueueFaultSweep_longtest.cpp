// Every queue of the server and its add-ons under a failed statement and a
// lost link at every statement of a pass (support/QueueFaultSweep.h), one row
// of the table a queue: its fixture, one pass, its rows and their work, the
// tables compared with a clean run's. Each row runs on databases of its own.
// A row waiting for a mend stays in the table, not enabled, with the reason.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "addons/brisko/addon_brisko_processFiles.h"
#include "addons/ekvo/addon_ekvo_processCFDIs.h"
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "addons/feltrux/addon_feltrux_processFiles.h"
#include "addons/gasvel/addon_Gasvel_processUtilities.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "addons/karrel/addon_karrel_processFiles.h"
#include "addons/ovst/addon_ovst_processUtilities.h"
#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "addons/quenlo/addon_quenlo_processFiles.h"
#include "addons/tarvesk/addon_tarvesk_processFiles.h"
#include "addons/yendrix/addon_Yendrix_processUtilities.h"
#include "addons/zrt/addon_zrt_processCFDIs.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.Zip.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "cfdi/pdf/PrintTestSupport.h"
#include "cfdi/pdf/RetentionDocuments.h"
#include "platform/Streams.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Statements.h"
#include "process/addenda/process.Cfdi.AddendaStep.h"
#include "process/cfdis/KVX.TaxesStep.h"
#include "process/cfdis/processCFDIs.h"
#include "process/cfdis/processCFDIs_Inis.h"
#include "process/cfdis/processCFDIs_to_SI_PI.h"
#include "process/cfdis/processPurchasesSalesIniCreate.h"
#include "process/econta/processSATeConta1_3.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Cancel.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/inbox/processCFDiDownLoad.h"
#include "process/inbox/processCfdi32Validation.h"
#include "process/inbox/processCfdi33Validation.h"
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "process/inventory/KVX.DocumentSteps.h"
#include "process/inventory/processInventoryAssigment.h"
#include "process/inventory/processInventoryTransaction.h"
#include "process/journals/processExportGLTransactions.h"
#include "process/importer/processImportDataFiles.h"
#include "process/importer/processImportLayout.h"
#include "process/journals/processExternalAuxiliaries.h"
#include "process/journals/processGLEntryJournals.h"
#include "process/journals/processGLReports.h"
#include "process/multicurrency/processMultiCurrencies.h"
#include "process/payments/processSatPayments.h"
#include "process/payroll/processPayroll.h"
#include "process/printing/KVX.PrintStep.h"
#include "process/reports/processExecuteReports.h"
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "process/sales/processDocumentStatuses.h"
#include "process/sales/processJournalOnlyRecords.h"
#include "process/sales/processReservedInventory.h"
#include "process/sales/processSalesInvoices.h"
#include "process/treasury/processTreasury.h"
#include "process/treasury/processTreasuryStatementsBalance.h"
#include "process/utilities/processUtilities.h"
#include "support/CfdiDocuments.h"
#include "support/CfdiEmissionFixture.h"
#include "support/CfdiPrintFixture.h"
#include "support/QueueFaultSweep.h"
#include "support/QueuedUpload.h"
#include "support/ReceivedCfdiFixture.h"
#include "support/RetentionsFixture.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/SealedCfdi.h"
#include "support/SmallPacketServer.h"
#include "support/StampedCfdi33.h"
#include "support/StatementFiles.h"
#include "support/TestPki.h"
#include "support/TreasuryFixture.h"
#include "support/XlsWriter.h"
#include <array>
#include <tuple>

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

// Every entry of every stored archive as it unpacks: the row it is attached
// to (Link_Id), then `as(name, bytes)` of the entry. The archives themselves
// carry the wall clock's time of their making.
std::vector<std::pair<std::string, std::string>> ArchiveEntries(
    QueueContext& c, const std::function<std::string(const std::string&, const std::string&)>& as) {
  std::vector<std::pair<std::string, std::string>> out;
  dac::TUniQuery a;
  a.SetConnection(&c.Sql());
  a.SetSQL(c.Expand("SELECT Link_Id, File FROM {E}.attachments"));
  a.Open();
  for (a.First(); !a.Eof(); a.Next()) {
    auto zip = platform::ZipArchive::OpenMemory(a.Fields(1).AsBytes());
    for (size_t i = 0; i < zip->EntryCount(); ++i) {
      std::string entry;
      zip->ReadEntry(i, 1 << 20, [&](const char* data, size_t size) { entry.append(data, size); });
      out.emplace_back(a.Fields(0).AsString(), as(zip->Entry(i).name, entry));
    }
  }
  return out;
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
  // Each stored archive's entry as it unpacks.
  q.files = [](QueueContext& c) {
    return ArchiveEntries(c, [](const std::string& name, const std::string& bytes) { return name + "=" + bytes; });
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

// --- INI texts made documents and CFDI drafts; retention drafts ---

// The regular files waiting under company C01's inbox folder (a drop's
// files the upload has not taken in yet, or claimed and not released).
long FilesUnder(QueueContext& c) {
  long files = 0;
  const std::string home = c.controller.InBoxDirectory + "E1/C01/";
  if (std::filesystem::exists(home))
    for (const auto& e : std::filesystem::recursive_directory_iterator(home)) files += e.is_regular_file();
  return files;
}

// A queued 'process' row of `type` for C01 carrying `hex` (QueuedUploadHex).
void QueueDrop(QueueContext& c, const std::string& id, const std::string& type, const std::string& hex) {
  c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status]) VALUES (" + SQLLiteral(id) + "," +
       SQLLiteral(type) + ",'C01',10)");
  c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File_Name],[File]) VALUES (" + SQLLiteral("A" + id) +
       "," + SQLLiteral(id) + ",'upload.zip',X'" + hex + "')");
}

// A drop queue's fixture afresh: the still clock, the upload taking files
// at once, no inbox folders nor drop marks, `tables` emptied and company
// C01.
void FreshDrops(QueueContext& c, const std::vector<const char*>& tables) {
  c.controller.SetClock(Still());
  c.session.ParametersGlobalSet("");
  c.session.ParametersDatabaseSet("[processInBox_UploadFiles]\r\nMinFileAgeSeconds=0\r\n");
  std::filesystem::remove_all(c.controller.InBoxDirectory);
  std::filesystem::remove_all(c.dir + "/inbox-drops");
  for (const char* t : tables) c.Do(std::string("DELETE FROM *database*.[") + t + "]");
  c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
}

// The inbox upload's pass.
void Upload(QueueContext& c) {
  kvx::process::inbox::TprocessInBox_UploadFiles upload;
  upload.SetKVXUserSession(&c.session);
  upload.Execute_Bulk();
}

// The rows of a drop queue: its process rows by Id, the inbox rows by the
// name of the file they came from (Id for those queued as rows).
constexpr char kDropRows[] =
    "SELECT Id, Status, Last_Status_Info FROM {E}.process UNION ALL SELECT IFNULL(File_Name, Id), Status, "
    "Last_Status FROM {E}.files_inbox";
// A process row's work: the files of its archive taken in by the upload
// (each file is named after its row: "p1a.in1" is P1's).
constexpr char kDroppedFiles[] =
    "SELECT UPPER(LEFT(File_Name,2)), CONCAT('file ',File_Name) FROM {E}.files_inbox WHERE File_Name IS NOT NULL";
const zzz::test::sweep::SweptTable kInboxTable{
    "{E}.files_inbox",
    {"Id", "Attachments_id", "Upload_DateTime", "Last_Status_DateTime", "Process_DateTime", "File_DateTime"}};

// A document INI text (LF lines, as an archive's file may have them).
std::string DocumentIni(const std::string& type, const std::string& unique_id, const std::string& more = "") {
  return "[Comprobante]\nTipoDocumento=" + type + "\nidUnico=" + unique_id +
         "\nSerie=A\nFolio=7\nFecha=2024-05-03T10:20:30\nSubTotal=100.00\nTotal=116.00\n" + more +
         "[Receptor]\nRFC=AAA010101AAA\nNombre=Cliente Uno\nCalle=Reforma\n"
         "[Concepto1]\nCantidad=2\nDescripcion=Uno\nValorUnitario=50\nImporte=100\n"
         "ImpuestosTraslado1TasaOCuota=0.160000\nImpuestosTraslado1Impuestos=002\n"
         "ImpuestosTraslado1TipoFactor=Tasa\nImpuestosTraslado1Importe=16\nImpuestosTraslado1Base=100\n"
         "[Concepto2]\nCantidad=1\nDescripcion=Dos\nValorUnitario=0\nImporte=0\n";
}

// 'PSCreate': archives of document INI files dropped into the company's
// CreatePurchasesSales folder (one refused whole for an ".INI" entry the
// upload would never take), taken in by the upload of the next cycle and
// made sales and purchase documents with the rows the inbox converter
// queues; one text names a kind no INI makes.
QueueSpec PSCreate() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static const std::string p1 = zzz::test::QueuedUploadHex(
        {{"p1a.in1", DocumentIni("SI", "P1-A", "[CfdiRelacionado1]\nUUID=UUID-MINE\n")},
         {"docs/p1b.in1", DocumentIni("PI", "P1-B")},
         {"notes.txt", "n"}});
    static const std::string p2 = zzz::test::QueuedUploadHex({{"p2c.in1", DocumentIni("SO", "P2-C")}});
    static const std::string p3 =
        zzz::test::QueuedUploadHex({{"p3d.in1", DocumentIni("SQ", "P3-D")}, {"p3e.INI", DocumentIni("SQ", "P3-E")}});
    FreshDrops(c, {"process", "attachments", "legal_entities", "files_inbox", "purchases_sales_master",
                   "purchases_sales_detail", "purchases_sales_master_sat_cfdirelacionados", "contacts_legal_entities",
                   "next_numbers", "currencies", "taxes", "electronic_invoice"});
    c.Do("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR1','C01','MXN')");
    c.Do("INSERT INTO *database*.[taxes] ([Id],[Company],[SAT_Impuesto_Id],[SAT_TasaOCuota_ValorMaximo],"
         "[SAT_TipoFactor]) VALUES ('IVA16','C01','002',0.16,'Tasa')");
    c.Do("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID]) VALUES ('EI1','C01','UUID-MINE')");
    c.Do("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id],[Name]) VALUES "
         "('K1','C01','AAA010101AAA','Viejo')");
    QueueDrop(c, "P1", "PSCreate", p1);
    QueueDrop(c, "P2", "PSCreate", p2);
    QueueDrop(c, "P3", "PSCreate", p3);
    const auto queue = [&](const std::string& id, const std::string& text) {
      std::string crlf;
      for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      c.Do("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[Status],[File_Text]) "
           "VALUES (" + SQLLiteral(id) + ",'C01','PSCreate','Ini1',10," + SQLLiteral(crlf) + ")");
    };
    queue("F1", DocumentIni("SC", "F1-A"));
    queue("F2", DocumentIni("PC", "F2-A"));
    queue("F3", DocumentIni("ST", "F3-A"));
  };
  q.pass = [](QueueContext& c) {
    // In the cycle's order: the upload, then the document INI queues.
    Upload(c);
    kvx::process::cfdis::TprocessPurchasesSalesIniCreate p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.waiting = FilesUnder;
  q.rows = kDropRows;
  q.work = std::string(kDroppedFiles) +
           " UNION ALL SELECT IFNULL(f.File_Name,f.Id), CONCAT_WS('|',m.Type_Code,m.Number,m.Unique_Id,"
           "m.Our_Reference,(SELECT COUNT(*) FROM {E}.purchases_sales_detail d WHERE d.Purchases_Sales_Id=m.Id),"
           "(SELECT COUNT(*) FROM {E}.attachments a WHERE a.Link_Id=m.Id),(SELECT COUNT(*) FROM "
           "{E}.purchases_sales_master_sat_cfdirelacionados r WHERE r.purchases_sales_Id=m.Id)) FROM "
           "{E}.purchases_sales_master m JOIN {E}.files_inbox f ON INSTR(f.File_Text,CONCAT('idUnico=',m.Unique_Id,"
           "'\\r'))>0";
  q.failure_texts = {"Last_Status", "Last_Status_Info"};
  q.tables = {kProcessTable,
              kInboxTable,
              {"{E}.purchases_sales_master", {"Id"}},
              {"{E}.purchases_sales_detail", {"Id", "Purchases_Sales_Id"}},
              {"{E}.purchases_sales_master_sat_cfdirelacionados", {"Id", "purchases_sales_Id"}},
              {"{E}.contacts_legal_entities", {}},
              {"{E}.next_numbers", {"Id"}},
              {"{E}.attachments", {"Id", "Link_Id", "File_Name", "File", "File_DateTime"}}};
  return q;
}

// A CFDI INI text of series F (LF lines).
std::string CfdiIni(const std::string& folio) {
  return "[Comprobante]\nVersion=3.3\nSerie=F\n" + folio +
         "Fecha=2026/01/02T10:11:12\nTipoDeComprobante=I\n[Emisor]\nCodigopostal=99999\n";
}

// 'CFDICreate': archives of CFDI INI files dropped into the company's
// CreateCFDI folder, taken in by the upload of the same cycle and made
// drafts of the emission by the inbox load: one with the series' next
// folio, two with their own, one refused as a document already there; an
// upload that is no archive refused.
QueueSpec CFDICreate() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static const std::string q1 = zzz::test::QueuedUploadHex(
        {{"q1a.in1", CfdiIni("Folio=*AUTO*\n")}, {"q1b.IN1", CfdiIni("Folio=8\nIdUnico=F8\n")}, {"notes.txt", "n"}});
    static const std::string q2 = zzz::test::QueuedUploadHex(
        {{"q2c.in1", CfdiIni("Folio=7\nIdUnico=F7\n")}, {"sub/q2d.in1", CfdiIni("Folio=9\nIdUnico=F9\n")}});
    static const std::string q3 = zzz::test::QueuedUploadHex({}, CfdiIni("Folio=10\n"));
    FreshDrops(c, {"process", "attachments", "legal_entities", "files_inbox", "electronic_invoice", "series"});
    c.Do("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('S1','C01','F',41)");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Status],[Type_Code],[Last_Status]) "
        "VALUES ('E0','C01','F7',10,'ECfdi33In','before')");
    QueueDrop(c, "Q1", "CFDICreate", q1);
    QueueDrop(c, "Q2", "CFDICreate", q2);
    QueueDrop(c, "Q3", "CFDICreate", q3);
  };
  q.pass = [](QueueContext& c) {
    // In the cycle's order: the drop, the upload, later the inbox load.
    kvx::process::cfdis::TprocessCFDIs_Inis drop;
    drop.SetKVXUserSession(&c.session);
    drop.Execute_Bulk();
    Upload(c);
    kvx::process::inbox::TProcessInBox_SendToEInvoice load;
    load.SetKVXUserSession(&c.session);
    load.Execute_Bulk();
  };
  q.waiting = FilesUnder;
  q.rows = kDropRows;
  q.work = std::string(kDroppedFiles) +
           " UNION ALL SELECT f.File_Name, CONCAT_WS('|',e.Unique_Id,e.Type_Code,e.Status) FROM "
           "{E}.electronic_invoice e JOIN {E}.files_inbox f ON f.Id=e.Source_Id UNION ALL SELECT 'q1a.in1', "
           "CONCAT('folio ',Next_Number) FROM {E}.series WHERE Next_Number<>41";
  q.failure_texts = {"Last_Status", "Last_Status_Info"};
  q.tables = {kProcessTable,
              kInboxTable,
              {"{E}.electronic_invoice", {"Id", "Source_Id", "Creation_DateTime", "Last_Status_DateTime"}},
              {"{E}.series", {}}};
  return q;
}

// The retention drafts: two records drafted (one with its retirement plan)
// and queued as "ECfdiRet" rows, then confirmed on the next pass; one
// reissued over its refused row; one confirmed; one at a status without a
// step refused.
QueueSpec RetentionDrafts() {
  namespace rf = zzz::test::retentions;
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    rf::SeedRetentions(c.Sql(), c.Db());
    zzz::test::UseTestDatabases(c.session, c.Db(), &c.controller, rf::kEntity);
    c.session.ParametersGlobalSet("");
    c.session.ParametersDatabaseSet("");
    rf::AddRecord(c.Sql(), c.Db(), "RT001", 1501, 10, rf::kCompany, true);
    rf::AddRecord(c.Sql(), c.Db(), "RT002", 1502, 10);
    rf::AddRecord(c.Sql(), c.Db(), "RT003", 1503, 14);
    rf::AddRecord(c.Sql(), c.Db(), "RT004", 1504, 12);
    rf::AddRecord(c.Sql(), c.Db(), "RT005", 1505, 13);
    c.Exec(
        "INSERT INTO {E}.electronic_invoice (Id, Company, Unique_Id, Type_Code, Source_Type, Source_Id, Source_Text, "
        "Status, Last_Status) VALUES ('EI3', 'C01', 'RetPa1503', 'ECfdiRet', 'RetPaIn1', 'RT003', 'refused text', 9, "
        "'refused')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::retentions::TProcessRetentionsPaymentsInvoices p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Last_Status FROM {E}.sat_cfdi_retenciones_pagos_master";
  q.work =
      "SELECT Source_Id, CONCAT_WS('|',Unique_Id,Type_Code,Source_Type,Status,Last_Status,MD5(Source_Text)) FROM "
      "{E}.electronic_invoice WHERE Status=10";
  q.failure_texts = {"Last_Status"};
  q.tables = {{"{E}.electronic_invoice", {"Id"}}, {"{E}.sat_cfdi_retenciones_pagos_master", {}}};
  return q;
}

// ------------------------------------------------------------ ledger imports and journal posting

// A layout request `id` of queue `type` for company C01, `zip` attached.
void QueueLayout(QueueContext& c, const std::string& id, const std::string& type, const std::string& zip) {
  c.Do("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES (" +
       SQLLiteral(id) + "," + SQLLiteral(type) + ",'C01',10,'2024-02-01 10:00:00')");
  c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
       SQLLiteral(id) + ",X'" + Hex(zip) + "')");
}

// One pass of the layout queues (journals, treasury records, outside lines).
void LayoutPass(QueueContext& c) {
  kvx::process::importer::TprocessImportLayout p;
  p.SetKVXUserSession(&c.session);
  p.Execute_Bulk();
}

// An archive of one-sheet .xlsx workbooks, each by its name and rows
// (support/StatementFiles.h's cell forms), written in `c`'s folder.
std::string ZippedSheets(QueueContext& c, const std::vector<std::pair<std::string, nlohmann::json>>& books) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [name, rows] : books)
    entries.emplace_back(name, zzz::test::statements::Xlsx(rows, c.dir + "/" + name));
  return zzz::test::statements::Zip(entries);
}

// The entity's `tables` emptied.
void EmptyTables(QueueContext& c, std::initializer_list<const char*> tables) {
  for (const char* t : tables) c.Do(std::string("DELETE FROM *database*.[") + t + "]");
}

// The treasury layout: a workbook of three records (a payment of two lines
// approved, a cheque without its number and a collection of a document that
// does not exist refused), each record approved with the request, and a
// request refused on its second row with nothing kept.
QueueSpec TreasuryLayout() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static std::string three, refused;
    if (three.empty()) {
      using nlohmann::json;
      const json header = {"Type_Code", "Number", "DateTime", "Currency_Id", "Currency_Exchange", "Treasury_Amount",
                           "Customer_Supplier_Contact_Legal_Entity_Id", "Treasury_source_our_account_id",
                           "Treasury_Type", "Treasury_Check_Number", "Treasury_Date", "Treasury_Beneficiary_Bank_Id",
                           "Treasury_Beneficiary_Bank_Account", "Treasury_Beneficiary", "Treasury_Beneficiary_Tax_Id",
                           "Detail_Description", "Amount", "Purchases_sales_Id", "Notes", "Our_Reference",
                           "Your_Reference", "Description"};
      const auto row = [](const char* type, const char* number, int total, const json& kind, const json& day,
                          int amount, const char* document) {
        return json{type, number, "D:2024-03-01", "cur(MXN)", 1, total, "rfc(XEXX010101000)", "act(0123)", kind,
                    nullptr, day, "bnk(BANAMEX)", "555", "Proveedor", "XEXX010101000", "pago", amount, document};
      };
      three = ZippedSheets(c, {{"tesoreria.xlsx",
                                {header, row("TrPa", "7", 1000, "Tr", "D:2024-03-02", 500, "doc(1500)"),
                                 row("TrPa", "7", 1000, "Tr", "D:2024-03-02", 500, "docsr(1500)"),
                                 row("TrPa", "9", -500, "Ch", nullptr, -500, "PI1500"),
                                 row("TrCo", "1", 1000, "Tr", "D:2024-03-02", 1000, "doc(99)")}}});
      refused = ZippedSheets(c, {{"cobros.xlsx",
                                  {header, row("TrCo", "2", 3000, "Tr", "D:2024-03-02", 3000, "doc(1500)"),
                                   row("Cobro", "3", 3000, "Tr", "D:2024-03-02", 3000, "doc(1500)")}}});
    }
    EmptyTables(c, {"process", "attachments", "treasury_master", "treasury_detail", "next_numbers", "currencies",
                    "contacts_legal_entities", "treasury_our_account", "banks", "purchases_sales_master"});
    c.Do("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Treasury_Payment],[Treasury_Collect]) VALUES "
         "('N1','C01',40,7)");
    c.Do("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CURMXN','C01','MXN')");
    c.Do("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES "
         "('K1','C01','XEXX010101000')");
    c.Do("INSERT INTO *database*.[treasury_our_account] ([Id],[Company],[Bank_Id],[Account_Number]) VALUES "
         "('OA1','C01','B1','0123')");
    c.Do("INSERT INTO *database*.[banks] ([Id],[Company],[Bank]) VALUES ('B1','C01','BANAMEX')");
    c.Do("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Total_Amount]) "
         "VALUES ('PI1500','C01','PI',1500,1000),('SI1500','C01','SI',1500,3000),('PR1500','C01','PR',1500,1000)");
    QueueLayout(c, "R1", "Layout_Trs", three);
    QueueLayout(c, "R2", "Layout_Trs", refused);
  };
  q.pass = LayoutPass;
  q.rows = kRequests;
  q.work =
      "SELECT Batch_Id, CONCAT_WS('|',Type_Code,Number,Status,Last_Status,Treasury_Amount) FROM "
      "{E}.treasury_master UNION ALL SELECT m.Batch_Id, CONCAT_WS('|',m.Type_Code,m.Number,d.Line,d.Amount,"
      "d.Purchases_Sales_Id,d.Percent_Partial_Payment) FROM {E}.treasury_detail d JOIN {E}.treasury_master m ON "
      "m.Id=d.Treasury_Id UNION ALL SELECT 'R1', CONCAT('counters ',Treasury_Payment,'|',Treasury_Collect) FROM "
      "{E}.next_numbers WHERE Treasury_Payment<>40 OR Treasury_Collect<>7";
  q.tables = {kProcessTable,
              {"{E}.treasury_master", {"Id"}},
              {"{E}.treasury_detail", {"Id", "Treasury_Id"}},
              {"{E}.next_numbers", {}}};
  return q;
}

// The journal layout: two workbooks of one request, three journals (a line
// backed by a CFDI, a line paid by cheque) numbered past a number in use,
// with their batches; a request refused on a month that is none.
QueueSpec JournalLayout() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static std::string journals, refused;
    if (journals.empty()) {
      using nlohmann::json;
      const json header = {"Tipo_poliza", "NumUnidenPol", "Mes", "Anio", "Fecha_Poliza", "Concepto_Poliza", "NumCta",
                           "Concepto_transaccion", "Debe", "Haber", "UUID_CFDI", "MontoTotal_CFDI", "RFC_CFDI",
                           "Moneda_CFDI", "TipCamb_CFDI", "CFD_CBB_NumFol", "NumFactExt", "Num_chq",
                           "BanEmisNal_Chq", "BanEmisExt_Chq", "CtaOri_Chq", "Fecha_Chq", "Benef_Chq", "RFC_Chq",
                           "Monto_Chq", "Moneda_Chq", "TipCamb_Chq", "BancoOriNal_Transfer", "MetPagoPol_Otro"};
      const auto line = [](const char* type, const char* number, const char* month, const json& debit,
                           const json& credit) {
        return json{type, number, month, "2024", std::string(month) == "4" ? "D:2024-04-15" : "D:2024-03-15",
                    std::string("Poliza ") + number, "1101", "linea", debit, credit};
      };
      json backed = line("DR", "1", "3", 1160, nullptr);
      for (const json& cell : {json("UUID-1"), json(1160), json("BBB010101BBB"), json("MXN"), json(1)})
        backed.push_back(cell);
      json paid = line("DR", "1", "3", nullptr, 1160);
      for (int i = 0; i < 7; ++i) paid.push_back(nullptr);
      for (const json& cell : {json("C-77"), json("002"), json(nullptr), json("0123"), json("D:2024-03-16"),
                               json("Proveedor"), json("BBB010101BBB"), json(1160), json("MXN"), json(1)})
        paid.push_back(cell);
      journals = ZippedSheets(c, {{"marzo.xlsx", {header, backed, paid}},
                                  {"abril.xlsx",
                                   {header, line("EG", "1", "4", 50, nullptr), line("EG", "1", "4", nullptr, 50),
                                    line("IG", "2", "4", 10, nullptr)}}});
      refused = ZippedSheets(
          c, {{"mal.xlsx", {header, line("DR", "5", "3", 5, nullptr), line("DR", "5", "13", 5, nullptr)}}});
    }
    EmptyTables(c, {"process", "attachments", "gl_journals_master", "gl_journals_detail", "gl_batches",
                    "gl_journals_detail_documents", "gl_journals_detail_payments", "gr_next_numbers", "legal_entities",
                    "gl_ledgers"});
    c.session.ParametersDatabaseSet("");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C01','AAA010101AAA')");
    c.Do("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C01')");
    // The counter lags: journal 6 is in use.
    c.Do("INSERT INTO *database*.[gr_next_numbers] ([Id],[Company],[GL_Journal]) VALUES ('G1','C01',5)");
    c.Do("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Type_Doc],[Status]) VALUES "
         "('OLD6','C01',6,'DR',70)");
    QueueLayout(c, "R1", "Layout_GLJ", journals);
    QueueLayout(c, "R2", "Layout_GLJ", refused);
  };
  q.pass = LayoutPass;
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS('|',m.Number,m.Type_Doc,m.Id_Batch,m.Reference,d.Line,d.Month,d.Debit,d.Credit) FROM "
      "{E}.gl_journals_master m JOIN {E}.gl_journals_detail d ON d.Id_Journal=m.Id "
      "UNION ALL SELECT 'R1', CONCAT_WS('|','cfdi',SAT_Cfdi_UUID,SAT_Cfdi_Amount) FROM "
      "{E}.gl_journals_detail_documents "
      "UNION ALL SELECT 'R1', CONCAT_WS('|','cheque',Check_Number,Check_Amount,Check_Date) FROM "
      "{E}.gl_journals_detail_payments "
      "UNION ALL SELECT 'R1', CONCAT('batch ',Id) FROM {E}.gl_batches "
      "UNION ALL SELECT 'R1', CONCAT('counter ',GL_Journal) FROM {E}.gr_next_numbers WHERE GL_Journal<>5";
  q.tables = {kProcessTable,
              {"{E}.gl_journals_master", {"Id", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail", {"Id", "Id_Journal", "Last_Edit_Date", "Last_Edit_Time"}},
              {"{E}.gl_journals_detail_documents", {"Id", "Id_Detail"}},
              {"{E}.gl_journals_detail_payments", {"Id", "Id_Detail"}},
              {"{E}.gl_batches", {}},
              {"{E}.gr_next_numbers", {}}};
  return q;
}

// The outside journal lines layout: two workbooks of lines staged by their
// columns' types, those with a posting key and no amounts given their side
// by the company's keys in the same pass; a request refused on a date that
// is none.
QueueSpec OutsideLinesLayout() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static std::string lines, refused;
    if (lines.empty()) {
      using nlohmann::json;
      const json header = {"NumUnidenPol", "Anio", "Mes", "Fecha_Poliza", "NumCta", "Debe", "Haber", "Posting_Key",
                           "Importe_MXN"};
      lines = ZippedSheets(c, {{"sap1.xlsx",
                                {header, {"P1", "2024", "3", "D:2024-03-31", "1101", nullptr, nullptr, "40", 1000},
                                 {"P1", "2024", "3", "D:2024-03-31", "2101", nullptr, nullptr, "50", -1000},
                                 {"P2", "2024", "3", "D:2024-03-31", "1101", "- 1,500.25", 0, nullptr, nullptr}}},
                               {"sap2.xlsx",
                                {header, {"P3", "2024", "4", "D:2024-04-30", "1101", nullptr, nullptr, "ZZ", 300}}}});
      refused = ZippedSheets(c, {{"mal.xlsx", {header, {"P9", "2024", "3", "el lunes", "1101", 1, 0}}}});
    }
    EmptyTables(c, {"process", "attachments", "gl_journals_import_detail", "gl_journals_import_sap_postingkeys"});
    c.Do("INSERT INTO *database*.[gl_journals_import_sap_postingkeys] ([Company],[Id],[Credit]) VALUES "
         "('C01','40',0),('C01','50',1)");
    QueueLayout(c, "R1", "GL_ImpDet", lines);
    QueueLayout(c, "R2", "GL_ImpDet", refused);
  };
  q.pass = LayoutPass;
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS('|',NumUnidenPol,Anio,Mes,Fecha_Poliza,NumCta,Debe,Haber,Posting_Key,Importe_MXN,"
      "Company,Status) FROM {E}.gl_journals_import_detail";
  // A posting-key pass that did not land leaves its lines to the next pass.
  q.waiting = [](QueueContext& c) {
    return std::stol(c.Value("SELECT COUNT(*) FROM {E}.gl_journals_import_detail WHERE Posting_Key<>'' AND Debe=0 "
                             "AND Haber=0 AND Status<10 AND Importe_MXN<>0"));
  };
  q.tables = {kProcessTable, {"{E}.gl_journals_import_detail", {"Id"}}};
  return q;
}

// The data files import: a workbook's document sheet updating one document
// and adding another, its lines sheet adding a line to the document just
// written; a workbook whose second record holds a date that is none,
// refused with nothing kept.
QueueSpec DataFilesImport() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    using Rows = std::vector<std::vector<std::string>>;
    const auto zipped_book = [](const std::vector<std::pair<std::string, Rows>>& sheets) {
      auto book = workbook::Workbook::Create();
      for (const auto& [name, rows] : sheets) {
        workbook::Sheet& sheet = book->AddSheet(name);
        for (size_t r = 0; r < rows.size(); ++r)
          for (size_t col = 0; col < rows[r].size(); ++col)
            if (!rows[r][col].empty()) sheet.SetText(static_cast<int>(r) + 1, static_cast<int>(col) + 1, rows[r][col]);
      }
      return zzz::test::statements::Zip({{"libro.xlsx", book->SaveToBytes()}});
    };
    const std::string definition =
        "[Datasets]\ndataset1_CurrentyId=M1\n"
        "SQL1=SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]='*currentid*'\n"
        "SQL2=SELECT * FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]='*currentid*'\n";
    static const std::string good = zipped_book(
        {{"Docs",
          {{"Id", "Description", "Total_Amount", "Number"},
           {"M1", "nuevo", "1,234.50", "7"},
           {"", "segundo", "- 15", "8"}}},
         {"Lines",
          {{"Id", "Purchases_Sales_Id", "Description", "Line", "Quantity"},
           {"*newid*", "*currentid*", "linea", "1", "2"},
           {"*newid*", "*currentid*", "otra", "2", "3"}}}});
    static const std::string bad = zipped_book(
        {{"Docs", {{"Id", "Description", "DateTime"}, {"", "dos-a", "2024-01-01"}, {"", "dos-b", "31/02/2024"}}},
         {"Lines", {}}});
    EmptyTables(c, {"import_data_files", "purchases_sales_master", "purchases_sales_detail"});
    c.Do("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Status],[Description],[Number]) VALUES "
         "('M1','C01',5,'old',3)");
    for (const auto& [id, file] : {std::pair<std::string, std::string>{"D1", good}, {"D2", bad}})
      c.Do("INSERT INTO *database*.[import_data_files] ([Id],[Company],[Status],[Long_Parameters_0],[Sheet1],"
           "[Sheet2],[File],[File_Name]) VALUES (" +
           SQLLiteral(id) + ",'C01',10," + SQLLiteral(definition) + ",'Docs','Lines',X'" + Hex(file) +
           "','libro.xlsx')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::importer::TprocessImportDataFiles p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, Import_Log FROM {E}.import_data_files";
  q.work =
      "SELECT IF(Description LIKE 'dos%','D2','D1'), CONCAT_WS('|',Description,Status,Number,Total_Amount,Company) "
      "FROM {E}.purchases_sales_master WHERE Description<>'old' "
      "UNION ALL SELECT 'D1', CONCAT_WS('|',d.Description,d.Line,d.Quantity,d.Company,m.Description) FROM "
      "{E}.purchases_sales_detail d JOIN {E}.purchases_sales_master m ON m.Id=d.Purchases_Sales_Id";
  q.failure_texts = {"Import_Log"};
  q.tables = {{"{E}.import_data_files", {"File"}},
              {"{E}.purchases_sales_master", {"Id"}},
              {"{E}.purchases_sales_detail", {"Id", "Purchases_Sales_Id"}}};
  return q;
}

// The GL entry journals: five journals at 10 checked one by one (two
// balanced, one unbalanced, one of an account that does not exist, one
// unnumbered) and the checked ones posted into the balances of every type,
// one of which the company had already.
QueueSpec GLEntryJournals() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.session.ParametersDatabaseSet("");
    EmptyTables(c, {"gl_journals_master", "gl_journals_detail", "gl_batches", "gl_accounts", "gl_ledgers",
                    "gl_auxiliaries", "business_units", "currencies_exchanges", "gl_balances", "legal_entities"});
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[GL_Reporting_Currency_Id]) VALUES ('C01',NULL)");
    c.Do("INSERT INTO *database*.[gl_batches] ([Id],[Company],[Batch],[Month],[Year]) VALUES "
         "('202403DR','C01',7,'03','2024')");
    c.Do("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C01')");
    c.Do("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('A1','C01','1100'),"
         "('A2','C01','4000')");
    c.Do("INSERT INTO *database*.[business_units] ([Id],[Company],[Name]) VALUES ('U1','C01','Norte')");
    c.Do("INSERT INTO *database*.[gl_balances] ([Id],[Company],[Year],[Ledger],[Account],[Type],[Auxiliary],"
         "[Debits03]) VALUES ('OLDB','C01','2024','L1','A1','CO','#',40)");
    const auto journal = [&](const std::string& id, int number, const std::vector<std::string>& lines) {
      c.Do("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Status],[Ledger],[Id_Batch],"
           "[DateTime_Posting]) VALUES (" +
           SQLLiteral(id) + ",'C01'," + SQLLiteral(number) + ",10,'L1','202403DR','2024-03-10 09:00:00')");
      for (size_t n = 0; n < lines.size(); ++n)
        c.Do("INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Status],[Company],[Account],"
             "[Business_Unit],[Debit],[Credit]) VALUES (" +
             SQLLiteral(id + "-" + std::to_string(n + 1)) + "," + SQLLiteral(id) + "," +
             SQLLiteral(static_cast<int>(n + 1)) + ",10,'C01'," + lines[n] + ")");
    };
    journal("J1", 1, {"'A1','U1',100,0", "'A2','U1',0,100"});
    journal("J2", 2, {"'A1','#',250.5,0", "'A2','#',0,200", "'A2','#',0,50.5"});
    journal("J3", 3, {"'A1','#',10,0", "'A2','#',0,9"});
    journal("J4", 4, {"'A9','#',5,0", "'A2','#',0,5"});
    journal("J5", 0, {"'A1','#',1,0", "'A2','#',0,1"});
  };
  q.pass = [](QueueContext& c) {
    kvx::process::journals::TprocessGLEntryJournals p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = "SELECT Id, Status, IFNULL(Last_Status,'') FROM {E}.gl_journals_master";
  q.work = "SELECT Id_Journal, CONCAT_WS('|',Line,Status,Month,Year,Debit,Credit) FROM {E}.gl_journals_detail "
           "WHERE Status=70";
  q.tables = {{"{E}.gl_journals_master", {}},
              {"{E}.gl_journals_detail", {}},
              {"{E}.gl_balances", {"Id"}}};
  return q;
}

// ------------------------------------------------------------ the CFDI export

// A stored electronic invoice of the CFDI export's fixtures, in May 2021.
void StoreExportedCfdi(QueueContext& c, const std::string& id, const std::string& type_code, int number,
                       const std::string& receptor, int status, const std::string& xml, const std::string& ini,
                       const std::string& when = "2021-05-10 10:00:00", const std::string& addenda = "") {
  c.Do(
      "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Serie],[Number],[DateTime],"
      "[Sender_TaxId],[Receptor_TaxId],[UUID],[Unique_Id],[Status],[XML],[XML_Addenda],[Source_Text]) VALUES (" +
      SQLLiteral(id) + ",'C01'," + SQLLiteral(type_code) + ",'A'," + SQLLiteral(number) + "," + SQLLiteral(when) +
      ",'EKU9003173C9'," + SQLLiteral(receptor) + "," +
      SQLLiteral("6F3E5B7C-1A2B-4C3D-8E9F-00000000000" + id.substr(1)) + "," + SQLLiteral("U-" + id) + "," +
      SQLLiteral(status) + "," + SQLLiteral(xml) + "," +
      (addenda.empty() ? std::string("NULL") : SQLLiteral(addenda)) + "," + SQLLiteral(ini) + ")");
}

// A request of the CFDI export; parameters from Parameters_0 on.
void QueueExport(QueueContext& c, const std::string& id, const std::string& type,
                 const std::vector<std::string>& params) {
  std::string cols = "[Id],[Process_Type],[Company],[Status],[Request_DateTime]";
  std::string vals = SQLLiteral(id) + "," + SQLLiteral(type) + ",'C01',10,'2021-06-01 10:00:00'";
  for (size_t i = 0; i < params.size(); ++i) {
    cols += ",[Parameters_" + std::to_string(i) + "]";
    vals += "," + SQLLiteral(params[i]);
  }
  c.Do("INSERT INTO *database*.[process] (" + cols + ") VALUES (" + vals + ")");
}

// What the export delivered: each archive's entries and each file of the
// result folders (whose sub-folder names its request, or `folders` does),
// an XML by its bytes' digest, a PDF by its name (its text follows the
// catalogue descriptions, which a refused look-up leaves out).
std::vector<std::pair<std::string, std::string>> ExportedFiles(QueueContext& c,
                                                               const std::map<std::string, std::string>& folders) {
  auto item = [](const std::string& name, const std::string& bytes) {
    return name.ends_with(".pdf") ? name : name + " " + std::to_string(std::hash<std::string>{}(bytes));
  };
  std::vector<std::pair<std::string, std::string>> out =
      ArchiveEntries(c, [&](const std::string& name, const std::string& bytes) { return "zip " + item(name, bytes); });
  const std::string results = c.controller.InBoxDirectory + "E1/C01/CreateCFDI_Result/";
  std::error_code ec;
  for (const auto& f : std::filesystem::recursive_directory_iterator(results, ec)) {
    if (!f.is_regular_file()) continue;
    const std::string folder = f.path().parent_path().lexically_relative(results).string();
    const auto named = folders.find(folder);
    const std::string row = named != folders.end() ? named->second : f.path().parent_path().filename().string();
    out.emplace_back(row, "folder " + folder + "/" +
                              item(f.path().filename().string(), zzz::test::ReadFile(f.path().string())));
  }
  return out;
}

// The export's databases and folders emptied, its company with its row.
void SeedExport(QueueContext& c) {
  c.controller.SetClock(Still());
  for (const char* t : {"process", "attachments", "electronic_invoice", "sat_cfds_xmls", "legal_entities", "reports",
                        "reports_config"})
    c.Do(std::string("DELETE FROM *database*.[") + t + "]");
  c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
  c.session.ParametersDatabaseSet("");
  std::filesystem::remove_all(c.controller.InBoxDirectory);
  std::filesystem::remove_all(c.controller.TempDirectory);
  std::filesystem::create_directories(c.controller.TempDirectory);
}

// What both export rows share: one pass of the process, the requests as the
// rows, their archives and result folders as the work.
QueueSpec CfdiExportSpec(const std::map<std::string, std::string>& folders) {
  QueueSpec q;
  q.pass = [](QueueContext& c) {
    kvx::process::inbox::TprocessCFDiDownLoad p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = "SELECT Link_Id, CONCAT_WS('|',File_Name,File_Type,Company) FROM {E}.attachments";
  q.files = [folders](QueueContext& c) { return ExportedFiles(c, folders); };
  // What is still being made sits in the work folders.
  q.waiting = [](QueueContext& c) {
    long left = 0;
    std::error_code ec;
    for (const auto& f : std::filesystem::recursive_directory_iterator(c.controller.TempDirectory, ec))
      left += f.is_regular_file() ? 1 : 0;
    return left;
  };
  q.failure_texts = {"Last_Status_Info"};
  q.tables = {kProcessTable, {"{E}.attachments", {"Id", "File", "File_DateTime"}}};
  return q;
}

// The CFDI export ("CFDI_Down"): a month of stamped CFDIs (one cancelled,
// one with its addenda, one received) zipped for three requests (the whole
// month, the documents received, the documents to one receiver into a result
// folder of the request's own) and one refused for its missing month.
QueueSpec CfdiExport() {
  QueueSpec q = CfdiExportSpec({});
  q.seed = [](QueueContext& c) {
    SeedExport(c);
    const std::string ini = zzz::test::IncomeIni33();
    const std::string xml = zzz::test::print::StampedXml(ini);
    StoreExportedCfdi(c, "D1", "ECfdi33In", 15, "URE180429TM6", 70, xml, ini);
    const std::string with_addenda =
        kvx::ReplaceAll(xml, "</cfdi:Comprobante>", "<cfdi:Addenda><a/></cfdi:Addenda></cfdi:Comprobante>");
    StoreExportedCfdi(c, "D2", "ECfdi33In", 16, "XAXX010101000", 70, xml, ini, "2021-05-11 09:00:00", with_addenda);
    StoreExportedCfdi(c, "D3", "ECfdi33Eg", 17, "URE180429TM6", 75, xml, ini, "2021-05-12 09:00:00");
    StoreExportedCfdi(c, "D4", "ECfdi33InR", 18, "URE180429TM6", 70, xml, ini);
    StoreExportedCfdi(c, "D5", "ECfdi33In", 19, "URE180429TM6", 10, xml, ini);                          // not stamped
    StoreExportedCfdi(c, "D6", "ECfdi33In", 20, "URE180429TM6", 70, xml, ini, "2021-06-01 10:00:00");  // June
    QueueExport(c, "R1", "CFDI_Down", {"emi", "2021", "5"});
    QueueExport(c, "R2", "CFDI_Down", {"rec", "2021", "5"});
    QueueExport(c, "R3", "CFDI_Down", {"emi", "2021", "5", "0", "URE180429TM6", "", "FTP", "", "ID"});
    QueueExport(c, "R4", "CFDI_Down", {"emi", "2021", ""});
  };
  return q;
}

// The CFDI export with the printed PDFs, and the other system's stored XMLs
// ("CFDI_ADown") in the same pass: two stamped CFDIs printed with the
// company's template into an archive, a retention printed with its own into
// a result folder of the request's own, and the other system's XMLs of the
// month zipped for one request and put into the result folder for another.
QueueSpec CfdiExportWithPdfs() {
  QueueSpec q = CfdiExportSpec({{"VYX/202105rec", "V2"}});
  q.seed = [](QueueContext& c) {
    SeedExport(c);
    zzz::test::print::AttachDefaultCfdiTemplate(c.Sql(), c.Db(), "C01");
    platform::TMemoryStream workbook(zzz::test::ret::SmallTemplate()), zipped;
    kvx::ZipStreamAsEntry(workbook, "t.xlsx", zipped);
    c.Exec("INSERT INTO {E}.reports (Id, Name, Type, Template) VALUES ('RRET', 'Ret', 'Flex6xlsx', X'" +
           Hex(zipped.Bytes()) + "')");
    c.Exec("UPDATE {E}.legal_entities SET Report_Ret_Id='RRET'");
    const std::string ini = zzz::test::IncomeIni33();
    const std::string xml = zzz::test::print::StampedXml(ini);
    StoreExportedCfdi(c, "D1", "ECfdi33In", 15, "URE180429TM6", 70, xml, ini);
    StoreExportedCfdi(c, "D2", "ECfdi33Eg", 16, "URE180429TM6", 75, xml, ini);
    StoreExportedCfdi(c, "D3", "ECfdiRet", 17, "URE180429TM6", 70, zzz::test::ret::RetXml(zzz::test::ret::RetDoc{}),
                      "");
    const auto other = [&](const std::string& id, const std::string& source, const std::string& folio) {
      c.Do(
          "INSERT INTO *database*.[sat_cfds_xmls] ([Id],[Company],[Source],[Status],[Serie],[Folio],[Date],"
          "[Sender_TaxId],[Receptor_TaxId],[PAC_UUID],[XML]) VALUES (" +
          SQLLiteral(id) + ",'C01'," + SQLLiteral(source) + ",70,'S'," + SQLLiteral(folio) +
          ",'2021-05-20 10:00:00','AAA010101AAA','BBB010101BBB'," +
          SQLLiteral("6F3E5B7C-1A2B-4C3D-8E9F-0000000000" + id) + "," + SQLLiteral(xml) + ")");
    };
    other("V1", "EMI", "1");
    other("V2", "EMI", "2");
    other("V3", "REC", "3");
    QueueExport(c, "P1", "CFDI_Down", {"emi", "2021", "5", "0", "", "PDF"});
    QueueExport(c, "P2", "CFDI_Down", {"ret", "2021", "5", "0", "", "PDF", "FTP", "", "ID"});
    QueueExport(c, "V1", "CFDI_ADown", {"emi", "2021", "5"});
    QueueExport(c, "V2", "CFDI_ADown", {"rec", "2021", "5", "FTP"});
  };
  // A refused look-up of a print leaves its document without its PDF: the
  // export still ends done and names it ("OK, 1 documentos sin PDF: ..."),
  // the failure of that document, whose XML stays in the archive; queued
  // again, the request prints it. A lost link is no such failure: the
  // request waits and ends as in a clean run.
  q.rows =
      "SELECT Id, IF(Status=70 AND Last_Status_Info LIKE 'OK, % documentos sin PDF:%', 'done without a PDF', "
      "Status), Last_Status_Info FROM {E}.process";
  q.failed = {"9", "done without a PDF"};
  q.failure_keeps_part = true;
  return q;
}

// ------------------------------------------------------------ received CFDI to documents

// The front end's services for the received-CFDI rows, on the databases of
// the row that runs (each row has its own).
zzz::test::received::FrontEnd& ReceivedFrontEnd(QueueContext& c) {
  static std::unique_ptr<zzz::test::received::FrontEnd> front;
  static std::string entity;
  if (!front || entity != c.Db().Entity()) {
    front.reset();
    front = std::make_unique<zzz::test::received::FrontEnd>(c.Db());
    entity = c.Db().Entity();
  }
  return *front;
}

// A CFDI 3.3 from `emisor` to `receptor`; its UUID opens with the digits of
// the row it belongs to ("A1A1A1A1-...": R1), so the work finds its row.
std::string ReceivedCfdi(const std::string& uuid, const std::string& emisor, const std::string& receptor,
                         const std::string& folio) {
  namespace rc = zzz::test::received;
  rc::Cfdi d;
  d.uuid = uuid;
  d.folio = folio;
  d.emisor_rfc = emisor;
  d.emisor_nombre = "Emisor " + emisor;
  d.receptor_rfc = receptor;
  d.receptor_nombre = "Receptor " + receptor;
  d.concepts = {rc::Concept(), rc::Concept().Desc("Brochas").Importe("50.00").Traslados(
                                   std::vector<rc::Tax>{{"002", "0.160000", "8.00"}})};
  return rc::Cfdi33(d);
}

// The company, its currencies and taxes, a worker's session that reaches
// the front end; the documents, counterparts and CFDI of earlier passes
// gone.
void SeedReceivedCompany(QueueContext& c) {
  zzz::test::received::FrontEnd& front = ReceivedFrontEnd(c);
  zzz::test::received::UseWorker(c.session, c.controller, c.Db(), c.dir + "/");
  c.session.RestClient().SetHost(front.Url());
  std::filesystem::remove_all(c.controller.TempDirectory);
  std::filesystem::create_directories(c.controller.TempDirectory);
  for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "next_numbers", "contacts_legal_entities",
                        "gl_auxiliaries", "currencies", "taxes", "electronic_invoice", "attachments", "process",
                        "legal_entities", "treasury_master", "treasury_bank_statement"})
    c.Exec(std::string("DELETE FROM {E}.") + t);
  c.Exec("INSERT INTO {E}.legal_entities (Id, Config_File) VALUES ('C01', '')");
  c.Exec("INSERT INTO {E}.currencies (Id, Company, Code) VALUES ('CURMXN', 'C01', 'MXN')");
  c.Exec(
      "INSERT INTO {E}.taxes (Id, Company, Tax_Type, Percentage, SAT_Impuesto_Id, SAT_TasaOCuota_ValorMaximo, "
      "SAT_TipoFactor) VALUES ('T_IVA16', 'C01', 'IVA', 0.16, '002', 0.16, 'Tasa')");
}

// Two requests as the front end leaves them: R1 a purchase request with a
// zip of two CFDI 3.3 of two suppliers, R2 a sales request with one CFDI
// 3.3 as a "b64z" XML file; `type` the requests' Process_Type, at `status`.
void QueueReceivedRequests(QueueContext& c, const std::string& type, int status_r1, int status_r2) {
  static const std::string b64z = [] {
    const std::string dir = zzz::test::MakeTempDir("b64z");
    zzz::test::WriteFile(dir + "/suelta.xml",
                         ReceivedCfdi("B2B2B2B2-2222-4333-8444-555555555551", "EKU9003173C9", "URE180429TM6", "71"));
    const auto r = zzz::test::RunCommand(
        {"python3", "-c",
         "import base64,zlib,sys\nd=open(sys.argv[1],'rb').read()\n"
         "sys.stdout.buffer.write(zlib.compress(base64.b64encode(d).decode().encode('utf-16-le')))",
         dir + "/suelta.xml"});
    if (r.status != 0) throw std::runtime_error("python3 could not make the b64z file");
    return r.out;
  }();
  auto zip = platform::ZipArchive::OpenMemory("");
  zip->AddBytes("lote/uno.xml",
                ReceivedCfdi("A1A1A1A1-2222-4333-8444-555555555551", "EKU9003173C9", "URE180429TM6", "51"));
  zip->AddBytes("dos.xml", ReceivedCfdi("A1A1A1A1-2222-4333-8444-555555555552", "AAA010101AAA", "URE180429TM6", "52"));
  zip->Close();
  c.Exec(
      "INSERT INTO {E}.process (Id, Process_Type, Company, Status, Parameters_0, Request_DateTime) VALUES "
      "('R1', " +
      SQLLiteral(type) + ", 'C01', " + SQLLiteral(status_r1) + ", 'PI', '2024-04-01 00:00:01'), ('R2', " +
      SQLLiteral(type) + ", 'C01', " + SQLLiteral(status_r2) + ", 'SI', '2024-04-01 00:00:02')");
  kvx::TKVXAttachmentFile lote;
  lote.LinkId = "R1";
  lote.Company = "C01";
  lote.FileName = "lote.zip";
  lote.Content = zip->Bytes();
  kvx::StoreAttachment(c.session, lote);
  kvx::TKVXAttachmentFile suelta;
  suelta.LinkId = "R2";
  suelta.Company = "C01";
  suelta.FileName = "suelta.xml";
  suelta.FileType = "b64z";
  suelta.Content = b64z;
  suelta.Zipped = false;
  kvx::StoreAttachment(c.session, suelta);
}

// Files left in the work folders (a request's unpacked files are removed
// however its run ends).
long ReceivedWorkFiles(QueueContext& c) {
  long n = 0;
  std::error_code ignored;
  for (const auto& e : std::filesystem::recursive_directory_iterator(c.controller.TempDirectory, ignored))
    n += e.is_regular_file() ? 1 : 0;
  return n;
}

// The documents of requests R1 and R2, found by their CFDI's UUID: kind,
// references, totals and lines (numbers aside: a request that failed
// leaves the others numbered on).
constexpr char kReceivedWork[] =
    "SELECT CONCAT('R', SUBSTRING(d.SAT_Cfdi_UUID, 2, 1)), CONCAT_WS('|', m.Type_Code, m.Our_reference, "
    "m.Your_reference, m.Total_Amount, m.Ext_Source_Type, m.Unique_Id, d.Line, d.Description, d.Document_Total_Amount, "
    "d.SAT_Cfdi_UUID) FROM {E}.purchases_sales_master m JOIN {E}.purchases_sales_detail d ON "
    "d.Purchases_Sales_Id = m.Id";

// What a conversion writes, ids given by the server masked.
std::vector<zzz::test::sweep::SweptTable> ReceivedTables() {
  return {kProcessTable,
          {"{E}.purchases_sales_master", {"Id", "Customer_Supplier_Contact_Legal_Entity_Id"}},
          {"{E}.purchases_sales_detail", {"Id", "Purchases_Sales_Id", "Auxiliary_Contact_Id", "SAT_Cfdi_Id"}},
          {"{E}.next_numbers", {"Id"}},
          {"{E}.contacts_legal_entities", {"Id"}},
          {"{E}.gl_auxiliaries", {"Id"}},
          {"{E}.electronic_invoice", {"Id", "Source_Id"}},
          {"{E}.attachments", {"Id", "Link_Id", "File", "File_Size", "File_DateTime"}}};
}

// "CFDIZ2PS": two requests, three CFDI 3.3 that become documents (a zip of
// two, a "b64z" XML file), each request closed with its log.
QueueSpec ReceivedCfdiRequests() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    SeedReceivedCompany(c);
    QueueReceivedRequests(c, "CFDIZ2PS", 10, 10);
  };
  q.pass = [](QueueContext& c) {
    kvx::process::cfdis::TprocessCFDIs_to_SI_PI p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work = kReceivedWork;
  // A file that fails leaves its request at 9 with the others' documents;
  // queued again, it counts those as converted and does the rest.
  q.failure_keeps_part = true;
  q.failure_texts = {"Last_Status_Info"};
  q.waiting = ReceivedWorkFiles;
  q.tables = ReceivedTables();
  return q;
}

// The treasury's payment requests ("TrPayReq" at 21 and 25), handed over in
// the treasury's own pass to the same conversion.
QueueSpec TreasuryPaymentRequests() {
  QueueSpec q = ReceivedCfdiRequests();
  q.seed = [](QueueContext& c) {
    SeedReceivedCompany(c);
    QueueReceivedRequests(c, "TrPayReq", 21, 25);
  };
  q.pass = [](QueueContext& c) {
    kvx::process::treasury::TProcessTreasury t;
    t.SetKVXUserSession(&c.session);
    t.Execute_Bulk();
  };
  return q;
}

// Stamped income CFDI waiting at 71 for their sales documents: two CFDI 3.3
// with the auxiliaries of their INI texts and one CFDI 3.2; each goes to 70
// once its document exists.
QueueSpec StampedInvoicesToDocuments() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    SeedReceivedCompany(c);
    const auto stamped = [&](const std::string& id, const std::string& type, const std::string& xml,
                             const std::string& uuid, const std::string& ini) {
      c.Exec(
          "INSERT INTO {E}.electronic_invoice (Id, Company, Unique_Id, Type_Code, Status, XML, Source_Text, UUID, "
          "Total_Amount, Sender_TaxId, Receptor_TaxId) VALUES (" +
          SQLLiteral(id) + ", 'C01', " + SQLLiteral(uuid) + ", " + SQLLiteral(type) + ", 71, " + SQLLiteral(xml) +
          ", " + SQLLiteral(ini) + ", " + SQLLiteral(uuid) + ", 174, 'URE180429TM6', 'EKU9003173C9')");
    };
    stamped("EI1", "ECfdi33In",
            ReceivedCfdi("C3C3C3C3-2222-4333-8444-555555555551", "URE180429TM6", "EKU9003173C9", "81"),
            "C3C3C3C3-2222-4333-8444-555555555551", "[Concepto2]\r\nAux_BU=BU-2\r\n");
    stamped("EI2", "ECfdi33In",
            ReceivedCfdi("C3C3C3C3-2222-4333-8444-555555555552", "URE180429TM6", "AAA010101AAA", "82"),
            "C3C3C3C3-2222-4333-8444-555555555552", "");
    zzz::test::received::Cfdi32Spec v32;
    v32.uuid = "C3C3C3C3-2222-4333-8444-555555555553";
    stamped("EI3", "ECfdi32In", zzz::test::received::Cfdi32(v32), v32.uuid,
            "[Concepto1]\r\nImp_Tra1_Impuesto=IVA\r\nImp_Tra1_Tasa=0.16\r\nImp_Tra1_Importe=32\r\n");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::cfdis::TprocessCFDIs_to_SI_PI p;
    p.SetKVXUserSession(&c.session);
    p.Execute_EInvoices_Bulk_to_SI_PI();
  };
  q.rows = "SELECT Id, Status, Last_Status_Info FROM {E}.electronic_invoice WHERE Type_Code LIKE 'ECfdi3_In'";
  q.work =
      "SELECT e.Id, CONCAT_WS('|', m.Type_Code, m.Our_reference, m.Total_Amount, d.Line, d.Description, "
      "d.Auxiliary_Business_Unit_Id, d.Document_Total_Amount) FROM {E}.electronic_invoice e JOIN "
      "{E}.purchases_sales_master m ON m.Id = e.Source_Id JOIN {E}.purchases_sales_detail d ON "
      "d.Purchases_Sales_Id = m.Id";
  q.failure_texts = {"Last_Status_Info"};
  // A row whose conversion was refused waits at 71 while the rows after it
  // go on, so the numbers follow the order the documents were made in:
  // compared as each kind's count of documents and of distinct numbers,
  // and its first and last number.
  q.tables = ReceivedTables();
  for (auto& t : q.tables)
    if (t.name == "{E}.purchases_sales_master") t.masked.push_back("Number");
  q.tables.push_back(
      {"(SELECT Type_Code, COUNT(*) AS Documents, COUNT(DISTINCT Number) AS Numbers, MIN(Number) AS "
       "First, MAX(Number) AS Last FROM {E}.purchases_sales_master GROUP BY Type_Code) AS numbering",
       {}});
  return q;
}

// ------------------------------------------------------------ the Brisko, Karrel, Quenlo, Feltrux and Yendrix add-ons

// Brisko's three queues in one pass: a trial balance of two accounts with
// its debits and credits on the second sheet, replacing its period's row; a
// Kessbrink balance of two rows; a general-ledger report of two lines (and
// one without account) staged as one batch.
QueueSpec BriskoWorkbooks() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    using zzz::test::XlsCell;
    static std::string balance, kessbrink, report;
    if (balance.empty()) {
      const std::vector<XlsCell> accounts = {
          XlsCell::Text(1, 1, "Trial balance"), XlsCell::Text(2, 1, "natural account"),
          XlsCell::Text(3, 1, "100"),           XlsCell::Text(3, 4, "1105"),
          XlsCell::Number(3, 5, 10),            XlsCell::Number(3, 7, 20),
          XlsCell::Text(4, 1, "101"),           XlsCell::Text(4, 4, "2105"),
          XlsCell::Number(4, 5, 1000.5),        XlsCell::Number(4, 7, 30)};
      const std::vector<XlsCell> totals = {
          XlsCell::Text(1, 1, "oracle account"), XlsCell::Text(2, 1, "1105"),  XlsCell::Text(3, 1, "total - 1105"),
          XlsCell::Number(3, 11, 5),             XlsCell::Number(3, 12, 6),    XlsCell::Text(4, 1, "oracle account"),
          XlsCell::Text(5, 1, "2105"),           XlsCell::Text(6, 1, "total - 2105"), XlsCell::Number(6, 11, 7.5),
          XlsCell::Number(6, 12, 1008),          XlsCell::Text(7, 1, "report total")};
      balance = zzz::test::statements::Zip({{"balanza.xls", zzz::test::XlsFile({{"1", accounts}, {"2", totals}})}});
      std::vector<XlsCell> rows;
      for (const auto& [col, h] : {std::pair{1, "Version"}, {3, "Month"}, {4, "Year"}, {10, "Account"},
                                   {11, "Begin"}, {12, "Debit"}, {13, "Credit"}, {14, "End"}})
        rows.push_back(XlsCell::Text(1, col, h));
      for (int r = 2; r <= 3; ++r) {
        rows.push_back(XlsCell::Text(r, 1, "K1"));
        rows.push_back(XlsCell::Text(r, 3, "3"));
        rows.push_back(XlsCell::Number(r, 4, 2024));
        rows.push_back(XlsCell::Text(r, 10, r == 2 ? "4000" : "4001"));
        for (int col = 11; col <= 14; ++col) rows.push_back(XlsCell::Number(r, col, r * 10 + col));
      }
      kessbrink = zzz::test::statements::Zip({{"kessbrink.xls", zzz::test::XlsFile({{"1", rows}})}});
      const std::vector<std::string> heading = {"Account", "JE ID", "GL Period", "Debit", "Credit", "Trx Number"};
      std::vector<XlsCell> lines;
      for (size_t col = 0; col < heading.size(); ++col)
        lines.push_back(XlsCell::Text(1, static_cast<int>(col) + 1, heading[col]));
      const struct {
        const char* account;
        double debit, credit;
      } report_rows[] = {{"X.1101", 250, 0}, {"", 1, 1}, {"X.2101", 0, 250}};
      int r = 1;
      for (const auto& line : report_rows) {
        ++r;
        if (*line.account) lines.push_back(XlsCell::Text(r, 1, line.account));
        lines.push_back(XlsCell::Number(r, 2, 12));
        lines.push_back(XlsCell::Text(r, 3, "Dec-20"));
        lines.push_back(XlsCell::Number(r, 4, line.debit));
        lines.push_back(XlsCell::Number(r, 5, line.credit));
        lines.push_back(XlsCell::Text(r, 6, "T-" + std::to_string(r)));
      }
      report = zzz::test::statements::Zip({{"diciembre.xls", zzz::test::XlsFile({{"1", lines}})}});
    }
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    for (const char* t :
         {"process", "attachments", "trial_balances", "gl_journals_import_master", "gl_journals_import_detail"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[trial_balances] ([Id],[Company],[Trial_Balance_Version],[Year],[Month],[Account],"
        "[Beginning_Balance]) VALUES ('OLD1','C01','V1','2024','03','old',1),('OLD2','C01','K1','2024','3','kold',1),"
        "('KEEP','C01','V1','2024','04','april',1)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime],[Parameters_0],"
        "[Parameters_1],[Parameters_2]) VALUES ('R1','Bri_Bal1','C01',10,'2024-05-01','V1','2024','03'),"
        "('R2','Bri_Bal2','C01',10,'2024-05-01','','2024','3'),('R3','Bri_GLRep','C01',10,'2024-05-01','B-7',"
        "'Cierre','Dic')");
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('A1','R1',X'" + Hex(balance) +
         "'),('A2','R2',X'" + Hex(kessbrink) + "'),('A3','R3',X'" + Hex(report) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_brisko_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT IF(Trial_Balance_Version='V1','R1','R2'), CONCAT_WS('|',Trial_Balance_Version,Year,Month,Account,"
      "Beginning_Balance,Debits,Credits,Ending_Balance) FROM {E}.trial_balances WHERE Id NOT IN ('OLD1','OLD2','KEEP') "
      "UNION ALL SELECT 'R3', CONCAT_WS('|',m.Batch,m.Description,d.NumCta,d.NumUnidenPol,d.Mes,d.Anio,d.Debe,d.Haber,"
      "d.Referencia,d.Nombre_Archivo) FROM {E}.gl_journals_import_detail d JOIN {E}.gl_journals_import_master m "
      "ON m.Id=d.Id_Batch";
  q.tables = {kProcessTable,
              {"{E}.trial_balances", {"Id"}},
              {"{E}.gl_journals_import_master", {"Id"}},
              {"{E}.gl_journals_import_detail", {"Id", "Id_Batch"}}};
  return q;
}

// Karrel's cycle: staged lines waiting at 60 linked to the company's CFDI by
// series and folio (CFDI 3.2 and any), by a UUID without hyphens and by a
// partial UUID, one naming no CFDI; the accounts of two lines derived; a
// payment sheet of two invoices written into their lines.
QueueSpec KarrelLines() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    static std::string payments;
    if (payments.empty()) {
      using nlohmann::json;
      const json sheet = json::array(
          {json::array({"Numero_Factura", "RFC", "Moneda _Original", "Monto_Pago_Impuesto", "Num_Cheque_o_Doc",
                        "Monto_Cheque_o_Doc", "Tipo_Pago", "Cuenta_Bancaria", "No_Anticipo", "Cancelado",
                        "Fecha_Cheque", "FechaAplicacion"}),
           json::array({"A123", "VEN020202BBB", "MXN", 1000.5, "CH-1", 1000.5, "03", "0123", "", "No", "D:2024-03-05",
                        "D:2024-03-06"}),
           json::array({"B9", "VEN020202BBB", "USD", 10, "T-2", 10, "02", "", "AN-1", "Si", nullptr, "D:2024-03-07"})});
      payments = zzz::test::statements::Zip(
          {{"pagos/marzo.xlsx", zzz::test::statements::Xlsx(sheet, c.dir + "/karrel.xlsx")}});
    }
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    for (const char* t :
         {"gl_journals_import_detail", "electronic_invoice", "legal_entities", "process", "attachments"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C01','KAR010101AAA')");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Serie],[Number],[UUID],"
        "[Sender_TaxId],[Receptor_TaxId],[Total_Amount],[Currency_Id],[Currency_Exchange]) VALUES "
        "('E1','C01','ECfdi32In','CFDAB',1234,'11111111-2222-3333-4444-555555555555','KAR010101AAA','VEN020202BBB',"
        "116,'MXN',1),"
        "('E2','C01','ECfdi33In','AB-X',123,'E2-UUID','VEN020202BBB','KAR010101AAA',200,'USD',17.5),"
        "('E3','C01','ECfdi33In','Z',1,'0123abcd-4567-89ef-0123-456789abcdef','VEN020202BBB','KAR010101AAA',300,"
        "'MXN',1),"
        "('E4','C01','ECfdi33In','P',9,'aaaaaa11-bbbb-bb22-cccc-cc33dddddd44','VEN020202BBB','KAR010101AAA',400,"
        "'MXN',1)");
    c.Do(
        "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[xx_number],[xx_taxpayer_id],"
        "[status_process],[NumCta],[NumCta_Zelkor]) VALUES "
        "('L1','C01','CFDAB 1234-5','',60,NULL,NULL),('L2','C01','AB-00123 X','VEN020202BBB',60,NULL,NULL),"
        "('L3','C01','0123abcd456789ef0123456789abcdef','',60,NULL,NULL),"
        "('L4','C01','aaaaaa11-bbbb-bb22-cccc-cc33ffffff99','VEN020202BBB',60,NULL,NULL),"
        "('L5','C01','nothing at all','VEN020202BBB',60,NULL,NULL),"
        "('N1','C01',NULL,NULL,NULL,'1105-001-000123-45',''),('N2','C01',NULL,NULL,NULL,'2105-002-000777-01',''),"
        "('P1','C01','A123','VEN020202BBB',0,NULL,NULL),('P2','C01','A123-1','VEN020202BBB',0,NULL,NULL),"
        "('P3','C01','B9','VEN020202BBB',0,NULL,NULL),('P4','C01','A1234','VEN020202BBB',0,NULL,NULL)");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime],[Parameters_0]) "
        "VALUES ('R1','Addons','C01',10,'2024-05-01','REGISTRO_PAGOS')");
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('AR1','R1',X'" + Hex(payments) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_karrel_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  // The waiting lines (60, then 0 looked up or 9 failed), the lines whose
  // account waits, and the payment request.
  q.rows =
      "SELECT Id, status_process, '' FROM {E}.gl_journals_import_detail WHERE Id LIKE 'L%' UNION ALL "
      "SELECT Id, IF(NumCta_Zelkor='','60','0'), '' FROM {E}.gl_journals_import_detail WHERE Id LIKE 'N%' UNION ALL "
      "SELECT Id, Status, Last_Status_Info FROM {E}.process";
  q.done = {"0", "70"};
  q.work =
      "SELECT Id, CONCAT_WS('|',UUID_CFDI,RFC_CFDI,MontoTotal_CFDI,Moneda_CFDI,TipCamb_CFDI,xx_vinculo) FROM "
      "{E}.gl_journals_import_detail WHERE Id LIKE 'L%' AND UUID_CFDI<>'' UNION ALL "
      "SELECT Id, NumCta_Zelkor FROM {E}.gl_journals_import_detail WHERE Id LIKE 'N%' AND NumCta_Zelkor<>'' "
      "UNION ALL SELECT 'R1', CONCAT_WS('|',Id,xx_moneda_original,xx_monto_pago_impuesto,xx_num_cheque,"
      "xx_monto_cheque,xx_tipo_pago,xx_cuenta_bancaria,xx_no_anticipo,xx_cancelado,xx_fecha_cheque,"
      "xx_fecha_aplicacion) FROM {E}.gl_journals_import_detail WHERE xx_num_cheque IS NOT NULL";
  q.tables = {kProcessTable, {"{E}.gl_journals_import_detail", {}}};
  return q;
}

// Quenlo's cycle: lines whose Referencia holds a UUID (whole, or with
// blanks inside) linked to their company's one CFDI of it; one whose UUID
// two CFDI share and one of another company's CFDI linked to none; one
// linked earlier whose CFDI has been loaded since.
QueueSpec QuenloLines() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    for (const char* t : {"gl_journals_import_detail", "electronic_invoice", "legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C01','QUE010101AAA')");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Receptor_TaxId],"
        "[Total_Amount],[Currency_Id],[Currency_Exchange]) VALUES "
        "('E1','C01','0123abcd-4567-89ef-0123-456789abcdef','QUE010101AAA','VEN020202BBB',116,'MXN',1),"
        "('E2','C01','11111111-2222-3333-4444-555555555555','VEN020202BBB','QUE010101AAA',200,'USD',17.5),"
        "('E3','C01','22222222-2222-3333-4444-555555555555','VEN020202BBB','QUE010101AAA',1,'MXN',1),"
        "('E4','C01','22222222-2222-3333-4444-555555555555','VEN020202BBB','QUE010101AAA',2,'MXN',1),"
        "('E5','C02','33333333-2222-3333-4444-555555555555','VEN020202BBB','QUE010101AAA',3,'MXN',1),"
        "('E6','C01','44444444-2222-3333-4444-555555555555','VEN020202BBB','QUE010101AAA',400,'MXN',1)");
    c.Do(
        "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Referencia],[Link_UUID]) VALUES "
        "('Q1','C01','0123abcd-4567-89ef-0123-456789abcdef',NULL),"
        "('Q2','C01','1111 1111-2222-3333-4444-5555 5555 5555',NULL),"
        "('Q3','C01','22222222-2222-3333-4444-555555555555',NULL),"
        "('Q4','C01','33333333-2222-3333-4444-555555555555',NULL),"
        "('Q5','C01','44444444-2222-3333-4444-555555555555','44444444-2222-3333-4444-555555555555'),"
        "('Q6','C01','0123abcd-4567-89ef-0123-456789abcde',NULL)");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_quenlo_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  // A line waits (10) until it has its Link_UUID and, where its company has
  // exactly one CFDI of it, that CFDI's reference.
  q.rows =
      "SELECT d.Id, IF(d.Link_UUID IS NULL OR (IFNULL(d.UUID_CFDI,'')='' AND (SELECT COUNT(*) FROM "
      "{E}.electronic_invoice e WHERE e.Company=d.Company AND e.UUID=d.Link_UUID)=1),'10','70'), '' FROM "
      "{E}.gl_journals_import_detail d WHERE CHAR_LENGTH(d.Referencia)>=36";
  q.work =
      "SELECT Id, CONCAT_WS('|',Link_UUID,UUID_CFDI,RFC_CFDI,MontoTotal_CFDI,Moneda_CFDI,TipCamb_CFDI) FROM "
      "{E}.gl_journals_import_detail WHERE Link_UUID IS NOT NULL";
  q.tables = {{"{E}.gl_journals_import_detail", {}}};
  return q;
}

// Feltrux ("INMOBILIARIA"): a payment sheet of two payments applied to the
// instalments of a contract and of the contract collected with it, oldest
// due first (five movements), and a price list updating an available
// unit's price and registering a new unit.
QueueSpec FeltruxCollections() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    namespace files = zzz::test::statements;
    static std::string payments, prices;
    if (payments.empty()) {
      using nlohmann::json;
      const auto payment = [](const json& amount, const char* date) {
        return json::array({5, amount, date, "1020", "03", "Ana Ruiz", nullptr, "CR-1", nullptr});
      };
      payments =
          files::Zip({{"pagos/Abril.xlsx",
                       files::Xlsx(json::array({json::array({"Contrato", "Importe", "Fecha", "Cuenta", "Forma_de_pago",
                                                             "Contacto", "NumCheque", "ClaveRastreo", "NumCuenta"}),
                                                payment(1500, "D:2024-04-01"), payment(600, "D:2024-04-03")}),
                                   c.dir + "/feltrux-pagos.xlsx")}});
      prices = files::Zip(
          {{"precios.xlsx",
            files::Xlsx(json::array({json::array({"Proyecto", "Inmueble", "Superficie", "Nuevo_Precio", "Fecha"}),
                                     json::array({"Torre Sur", "A-101", "90m2", 1200000, "01/05/2024"}),
                                     json::array({"Torre Sur", "B-7", "85.5m2", 950000.5, "01/05/2024"})}),
                        c.dir + "/feltrux-precios.xlsx")}});
    }
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    for (const char* t : {"process", "attachments", "xx_contratos", "xx_clientes_firma", "xx_programacion_de_cobros",
                          "xx_movtos_dinero", "xx_centro_de_costos", "xx_inmuebles", "contacts_legal_entities"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[xx_contratos] ([Id],[Company],[Numero_Contrato],[Id_Adicionales]) VALUES "
        "('K1','C01',5,'K2'),('K2','C01',6,NULL)");
    c.Do("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES ('P1','C01','Ana Ruiz')");
    c.Do("INSERT INTO *database*.[xx_clientes_firma] ([Id],[id_contrato],[contacto]) VALUES ('F1','K1','P1')");
    c.Do(
        "INSERT INTO *database*.[xx_programacion_de_cobros] ([Id],[Id_master],[Company],[Cargos],[Abonos],"
        "[fecha_vencimiento]) VALUES ('I1','K1','C01',1000,NULL,'2024-01-10'),('I2','K2','C01',1000,0,'2024-02-10'),"
        "('I3','K1','C01',1000,0,'2024-03-10')");
    c.Do("INSERT INTO *database*.[xx_centro_de_costos] ([Id],[Company],[Nombre]) VALUES ('CC1','C01','Torre Sur')");
    c.Do(
        "INSERT INTO *database*.[xx_inmuebles] ([Id],[Company],[id_Centro_Costos],[Edificio_Casa],[Departamento],"
        "[Status_Inmueble],[M2],[Precio_Contado],[Observaciones]) VALUES "
        "('U1','C01','CC1','A','101','Disponible',80,1000,'previa')");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES "
        "('R1','INM_Cobros','C01',10,'2024-05-01'),('R2','INM_Precio','C01',10,'2024-05-01')");
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('A1','R1',X'" + Hex(payments) +
         "'),('A2','R2',X'" + Hex(prices) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_feltrux_processFiles addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT 'R1', CONCAT_WS('|',Id_Master,Id_Contrato,Id_Adicionales,Importe,Total_Pago,Fecha,Contacto) FROM "
      "{E}.xx_movtos_dinero UNION ALL SELECT 'R1', CONCAT_WS('|',Id,Abonos) FROM {E}.xx_programacion_de_cobros "
      "WHERE Abonos>0 UNION ALL SELECT 'R2', CONCAT_WS('|',Edificio_Casa,Departamento,M2,Precio_Contado,"
      "Observaciones) FROM {E}.xx_inmuebles WHERE Precio_Contado<>1000";
  q.tables = {kProcessTable,
              {"{E}.xx_movtos_dinero", {"Id", "Id_Group"}},
              {"{E}.xx_programacion_de_cobros", {}},
              {"{E}.xx_inmuebles", {"Id"}}};
  return q;
}

// Yendrix's retirement-plan layouts: two requests of one company, three
// sheet rows, each a numbered retention record in the four tables (one
// receiver unknown, its record at 9), numbered in the requests' order.
QueueSpec YendrixRetentions() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    namespace files = zzz::test::statements;
    static std::string first, second;
    if (first.empty()) {
      using nlohmann::json;
      const json heading = json::array(
          {"FechaExp", "Description", "CveRetenc", "DescRetenc", "Nacionalidad", "RFCRecep", "NomDenRazSocR", "CURPR",
           "NumRegldTrib", "MesIni", "MesFin", "Ejerc", "montoTotOperacion", "montoTotGrav", "montoTotExent",
           "montTotRet", "BaseRet", "Impuesto", "montoRet", "TipoPagoRet", "SistemaFinanc",
           "MontTotAportAnioInmAnterior", "MontIntRealesDevengAniooInmAnt", "HuboRetirosAnioInmAntPer",
           "MontTotRetiradoAnioInmAntPer", "MontTotExentRetiradoAnioInmAnt", "MontTotExedenteAnioInmAnt",
           "HuboRetirosAnioInmAnt", "MontTotRetiradoAnioInmAnt", "NumReferencia", "TipoAportacionODeposito",
           "MontAportODep", "RFCFiduciaria"});
      const auto row = [](const std::string& rfc) {
        return json::array({"D:2024-03-15", "Plan " + rfc, "16", "Retiro", "Nacional", rfc, "Nombre", nullptr,
                            nullptr, 1, 12, 2023, 10000, 8000, 2000, 1600, 8000, "01", 1600, "Pago definitivo", "SI",
                            5000, 120.5, "NO", 0, nullptr, nullptr, "NO", nullptr, "REF-" + rfc, "a", 250.75,
                            "FID010101AAA"});
      };
      first = files::Zip({{"planes.xlsx", files::Xlsx(json::array({heading, row("AAA010101AAA"), row("ZZZ010101ZZZ")}),
                                                      c.dir + "/yendrix-1.xlsx")}});
      second = files::Zip(
          {{"planes.xlsx", files::Xlsx(json::array({heading, row("AAA010101AAA")}), c.dir + "/yendrix-2.xlsx")}});
    }
    std::filesystem::create_directories(c.controller.TempDirectory + "E1");
    for (const char* t : {"process", "attachments", "next_numbers", "contacts_legal_entities",
                          "sat_cfdi_retenciones_pagos_master", "sat_cfdi_retenciones_pagos_detail",
                          "sat_cfdi_retenciones_pagos_retiros", "sat_cfdi_retenciones_pagos_retiros_detail"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
        "('K1','C1','Uno','AAA010101AAA')");
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company],[Request_DateTime]) "
        "VALUES ('R1','Addons','Layout_Yendrix_PlanesdeRetiro',10,'C1','2024-03-01 10:00:00'),"
        "('R2','Addons','Layout_Yendrix_PlanesdeRetiro',10,'C1','2024-03-01 10:00:01')");
    c.Do("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES ('A1','R1',X'" + Hex(first) +
         "'),('A2','R2',X'" + Hex(second) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::addons::Taddon_Yendrix_processUtilities addon;
    addon.SetKVXUserSession(&c.session);
    addon.Execute_Bulk();
  };
  q.rows = kRequests;
  // A record's number depends on the requests before it (one that failed
  // spent none): the tables compare numbers and the counter.
  q.work =
      "SELECT m.User_Field4, CONCAT_WS('|',m.Status,m.Receptor_Contact_Legal_Entity_Id,m.User_Field1,"
      "m.montoTotRet,d.montoRet,p.NumReferencia,l.MontAportODep) FROM {E}.sat_cfdi_retenciones_pagos_master m "
      "JOIN {E}.sat_cfdi_retenciones_pagos_detail d ON d.Sat_Cfdi_Retenciones_Pagos_Id=m.Id "
      "JOIN {E}.sat_cfdi_retenciones_pagos_retiros p ON p.sat_cfdi_retenciones_pagos_Id=m.Id "
      "JOIN {E}.sat_cfdi_retenciones_pagos_retiros_detail l ON l.sat_cfdi_retenciones_pagos_retiros_Id=p.Id";
  q.tables = {kProcessTable,
              {"{E}.sat_cfdi_retenciones_pagos_master", {"Id"}},
              {"{E}.sat_cfdi_retenciones_pagos_detail", {"Id", "Sat_Cfdi_Retenciones_Pagos_Id"}},
              {"{E}.sat_cfdi_retenciones_pagos_retiros", {"Id", "sat_cfdi_retenciones_pagos_Id"}},
              {"{E}.sat_cfdi_retenciones_pagos_retiros_detail", {"Id", "sat_cfdi_retenciones_pagos_retiros_Id"}},
              {"{E}.next_numbers", {"Id"}}};
  return q;
}

// ------------------------------------------------------------ sales and purchase documents

// What every document row below starts from: the sales fixture's company,
// customer, catalogue, ledger and series (support/SalesInvoicesFixture.h),
// its one item kept in stock and received into warehouse W1, no documents,
// and the hosts' clock held still (a reversal is dated today).
void SeedDocuments(QueueContext& c) {
  for (const char* t : {"purchases_sales_master", "purchases_sales_inventory", "inventory_transactions",
                        "inventory_transactions_detail", "electronic_invoice"})
    c.Do(std::string("DELETE FROM *database*.[") + t + "]");
  c.Do("INSERT IGNORE INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
  zzz::test::sales::SeedSales(c.Sql(), c.Db());
  c.Do(
      "UPDATE *database*.[items] SET [GL_Account_Inventory_PO]='1100',[PO_Warehouse]='W1',"
      "[GL_Account_Inventory_PR]='1100',[PR_Warehouse]='W1'");
  c.controller.SetClock(Still());
  c.session.ParametersDatabaseSet("");
}

// Document `id` (its type and number, as the rows below name documents) at
// `status` in warehouse W1, paid on the spot when `paid`, of `lines` lines.
void SeedDocument(QueueContext& c, const std::string& id, int status, bool paid = false, int lines = 1) {
  zzz::test::sales::AddDocument(c.Sql(), c.Db(), id, id.substr(0, 2), std::stoi(id.substr(2)), status, paid, lines);
  c.Do("UPDATE *database*.[purchases_sales_master] SET [Warehouse_Id]='W1' WHERE [Id]=" + SQLLiteral(id));
}

// A document queue on the shape of "document statuses": its documents'
// journals, payment or collection records, inventory rows and queued
// inventory transactions are its work; `documents` seeds them, one pass of
// `Process` (with the program's inventory step) works them.
template <class Process>
QueueSpec DocumentQueue(void (*documents)(QueueContext&)) {
  QueueSpec q = DocumentStatuses();
  q.seed = [documents](QueueContext& c) {
    SeedDocuments(c);
    documents(c);
  };
  q.pass = [](QueueContext& c) {
    // The program's inventory step, as its start installs it.
    struct Installed {
      Installed() { kvx::process::inventory::InstallDocumentInventorySteps(); }
      ~Installed() { kvx::process::sales::DocumentInventorySteps() = {}; }
    } installed;
    Process p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.done = {"70", "72", "75"};
  // Records are numbered in the order of their making, as journals are: a
  // document that waited for the next pass is made after those that passed.
  for (zzz::test::sweep::SweptTable& t : q.tables)
    if (t.name == "{E}.treasury_master") t.masked.push_back("Number");
  return q;
}

// Sales quotations: two released quotations posted through the company's
// script (one at a rate of 0, stored as 1) and a third of a company without
// one, finished without a journal.
QueueSpec SalesQuotations() {
  return DocumentQueue<kvx::process::sales::TprocessSalesQuotation>([](QueueContext& c) {
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "SalesQuotation");
    SeedDocument(c, "SQ31", 10);
    SeedDocument(c, "SQ32", 10, false, 2);
    SeedDocument(c, "SQ33", 10);
    c.Do("UPDATE *database*.[purchases_sales_master] SET [Currency_Exchange]=0 WHERE [Id]='SQ32'");
    c.Do("UPDATE *database*.[purchases_sales_master] SET [Company]='C02' WHERE [Id]='SQ33'");
  });
}

// Sales orders: two released orders, one of two lines, posted and their
// stock committed through the real inventory step (inventory rows, one
// queued transaction each).
QueueSpec SalesOrders() {
  return DocumentQueue<kvx::process::sales::TProcessSalesOrders>([](QueueContext& c) {
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "SalesOrder");
    SeedDocument(c, "SO41", 10);
    SeedDocument(c, "SO42", 10, false, 2);
  });
}

// Purchase quotations: two released quotations posted through the
// company's script and a third of a company without one.
QueueSpec PurchaseQuotations() {
  return DocumentQueue<kvx::process::sales::TprocessPurchasesQuotation>([](QueueContext& c) {
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "PurchasesQuotation");
    SeedDocument(c, "PQ51", 10);
    SeedDocument(c, "PQ52", 10, false, 2);
    SeedDocument(c, "PQ53", 10);
    c.Do("UPDATE *database*.[purchases_sales_master] SET [Company]='C02' WHERE [Id]='PQ53'");
  });
}

// Purchase orders: one paid on the spot (journal, payment record, its
// stock ordered and queued), one of two lines unpaid, and one whose
// reversal is asked for.
QueueSpec PurchaseOrders() {
  return DocumentQueue<kvx::process::sales::TProcessPurchasesOrders>([](QueueContext& c) {
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "PurchasesOrders");
    SeedDocument(c, "PO61", 10, true);
    SeedDocument(c, "PO62", 10, false, 2);
    SeedDocument(c, "PO63", 15);
  });
}

// Purchase receptions: one paid on the spot, one journal only, both
// received into stock, and one whose reversal is asked for.
QueueSpec PurchaseReceptions() {
  return DocumentQueue<kvx::process::sales::TProcessPurchasesReceptions>([](QueueContext& c) {
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "PurchasesReceptions");
    SeedDocument(c, "PR71", 10, true);
    SeedDocument(c, "PR72", 12, false, 2);
    SeedDocument(c, "PR73", 15);
  });
}

// Purchase invoices and credit notes: an invoice paid on the spot whose
// received lines are queued as its transaction, a credit note on its own
// script, and an invoice whose payment record alone is asked for.
QueueSpec PurchaseInvoices() {
  QueueSpec q = DocumentQueue<kvx::process::sales::TProcessPurchasesInvoices>([](QueueContext& c) {
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "PurchasesInvoices");
    c.Exec("INSERT INTO {E}.journals_config (Id, Type_Code, Company, Config) VALUES ('JPCredits', 'PurchasesCredits', "
           "'C01', " + SQLLiteral(zzz::test::sales::JournalScript()) + ")");
    SeedDocument(c, "PI81", 10, true, 2);
    SeedDocument(c, "PC82", 10);
    SeedDocument(c, "PI83", 71, true);
    c.Do(
        "INSERT INTO *database*.[purchases_sales_inventory] ([Id],[Company],[Purchases_Sales_Id],[Line],[Type_Code],"
        "[Item_Id],[Warehouse_Id],[Stock_Batch],[Item_Serial],[Quantity],[Value],[Status]) VALUES "
        "('PSI1','C01','PI81',1,'In','IT1','W1','','',2,1000,0),('PSI2','C01','PI81',2,'In','IT1','W1','','',2,1000,0)");
  });
  // The invoice's inventory rows are its fixture, not its work.
  const std::string rows = "FROM {E}.purchases_sales_inventory";
  q.work.replace(q.work.find(rows), rows.size(), rows + " WHERE Id NOT LIKE 'PSI%'");
  return q;
}

// Sales invoices and credit notes through their statuses: an invoice and a
// credit note released (folio, CFDI queued, then journal and collection
// record on the next pass), an invoice whose CFDI alone is asked for, one
// whose CFDI was stamped (journal and collection record), one whose CFDI
// was cancelled (reversal journal), and one whose cancellation is passed on
// to its stamped CFDI. Each released document draws its folio from a series
// of its own, so a document that failed leaves the others their folios.
QueueSpec SalesInvoices() {
  namespace em = zzz::test::emission;
  QueueSpec q = DocumentQueue<kvx::process::sales::TProcessSalesInvoices>([](QueueContext&) {});
  q.seed = [](QueueContext& c) {
    // The company that issues them, with its seal certificate.
    static const em::StoredCsd csd = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    em::SeedEntity(c.Sql(), c.Db(), csd, "");
    zzz::test::UseTestDatabases(c.session, c.Db(), &c.controller, em::kEntity);
    SeedDocuments(c);
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "SalesInvoices");
    zzz::test::sales::AddScript(c.Sql(), c.Db(), "SalesCredits");
    c.Do(
        "INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES "
        "('SER0000002','C01','B',7),('SER0000003','C01','C',0)");
    SeedDocument(c, "SI57", 10, true);
    SeedDocument(c, "SC58", 10, false, 2);
    SeedDocument(c, "SI59", 14);
    SeedDocument(c, "SI60", 11, true);
    SeedDocument(c, "SI61", 74);
    SeedDocument(c, "SI62", 15);
    c.Do("UPDATE *database*.[purchases_sales_master] SET [Serie_Id]='SER0000002' WHERE [Id]='SC58'");
    c.Do("UPDATE *database*.[purchases_sales_master] SET [Serie_Id]='SER0000003' WHERE [Id]='SI59'");
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Type_Code],[Source_Type],"
        "[Source_Id],[Status],[Last_Status]) VALUES ('EI62','C01','SI62','ECfdi33In','SIIn1','SI62',70,'OK')");
  };
  // The document at 15 stays there: its row is its CFDI's, passed on or not.
  q.rows =
      "SELECT Id, Status, Last_Status FROM {E}.purchases_sales_master WHERE Id<>'SI62' UNION ALL SELECT Source_Id, "
      "IF(Status=15,'passed on','not passed on'), Last_Status FROM {E}.electronic_invoice WHERE Source_Id='SI62'";
  q.done = {"70", "72", "75", "passed on"};
  q.work +=
      " UNION ALL SELECT Source_Id, CONCAT_WS('|','cfdi',Unique_Id,Type_Code,Source_Type,Status,MD5(Source_Text)) "
      "FROM {E}.electronic_invoice UNION ALL SELECT Id, CONCAT_WS('|','folio',Serie,Serie_Folio,Cfdi_Request_Only) "
      "FROM {E}.purchases_sales_master WHERE Serie_Folio<>''";
  q.tables.push_back({"{E}.electronic_invoice", {"Id"}});
  q.tables.push_back({"{E}.series", {}});
  return q;
}

// ------------------------------------------------------------ bank statements and payroll

// The bank statement commands through the utilities queue: an archive of two
// CSV statements of one account (a commission and its VAT among their
// lines), a text statement of another account checked against its
// confirmed balance, a third refused for its balance; the open lines of a
// third account matched to their contacts and open invoices, then given
// their running balances.
QueueSpec BankStatements() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    namespace files = zzz::test::statements;
    c.controller.SetClock(Still());
    c.session.ParametersDatabaseSet("");
    zzz::test::treasury::Rows r(c.Sql(), c.Db().Entity());
    r.Seed();
    for (const char* t : {"banks", "attachments", "treasury_contacts_accounts"})
      c.Exec(std::string("DELETE FROM {E}.") + t);
    // The sheet form: the account in B1, movements from row 3; the text
    // form: ddmmyyyy, description, reference, a signed amount, the balance.
    const std::string csv_layout =
        "[Treasury_Layout]\r\nRenglon_Cuenta=1\r\nColumna_Cuenta=2\r\nRenglonInicial=3\r\nFecha=1\r\n"
        "Descripcion=2\r\nDocumento=3\r\nIdUnico=1,3,4,5\r\nDepositos=4\r\nRetiros=5\r\nSaldo=6\r\n"
        "[Treasury_Commissions]\r\nComisiones_Descripcion=COMISION SPEI\r\nComisiones_Cuenta=6010\r\n"
        "IVA_Comisiones_Descripcion=IVA COMISION\r\nIVA_Cuenta=1190\r\n";
    const std::string txt_layout =
        "[Treasury_Layout]\r\nRenglonInicial=2\r\nFecha=1,9\r\nDescripcion1=9,29\r\nDocumento=29,35\r\n"
        "IdUnico1=1,9\r\nIdUnico2=29,35\r\nIdUnico3=35,47\r\nDescripcionDeposito=POSITIVO\r\nImporte=35,47\r\n"
        "Saldo=47,59\r\n";
    c.Exec("INSERT INTO {E}.banks (Id, Company, Config_File) VALUES ('BNK1', 'C01', " + SQLLiteral(csv_layout) +
           "), ('BNK2', 'C01', " + SQLLiteral(txt_layout) + ")");
    c.Exec(
        "INSERT INTO {E}.treasury_our_account (Id, Company, Bank_Id, Account_Number, Currency_Id, Description) "
        "VALUES ('ACCTXT', 'C01', 'BNK2', '0077', 'MXN', 'Cuenta de texto')");
    const auto txt = [](const std::vector<std::vector<std::string>>& lines) {
      std::string text = "ESTADO DE CUENTA 0077\r\n";
      for (const auto& l : lines) {
        std::string line;
        for (const auto& [field, width] : {std::pair{l[0], 8}, {l[1], 20}, {l[2], 6}, {l[3], 12}, {l[4], 12}}) {
          std::string f = field.substr(0, width);
          f.resize(width, ' ');
          line += f;
        }
        text += line + "\r\n";
      }
      return text;
    };
    const std::string statements =
        files::Zip({{"marzo1.csv",
                     "Cuenta,0011223344,,,,\r\nFecha,Concepto,Referencia,Deposito,Retiro,Saldo\r\n"
                     "01/03/2024,SPEI RECIBIDO CLIENTE,R101,\"1,000.00\",,\"11,000.00\"\r\n"
                     "02/03/2024,PAGO PROVEEDOR,R102,,250.00,\"10,750.00\"\r\n"},
                    {"leeme.pdf", "no es un estado"},
                    {"marzo2.csv",
                     "Cuenta,0011223344,,,,\r\nFecha,Concepto,Referencia,Deposito,Retiro,Saldo\r\n"
                     "03/03/2024,COMISION SPEI,R103,,10.00,\"10,740.00\"\r\n"
                     "03/03/2024,IVA COMISION SPEI,R104,,1.60,\"10,738.40\"\r\n"}});
    const std::string confirmed =
        files::Zip({{"marzo.txt", txt({{"05032024", "DEPOSITO EFECTIVO", "T1", "500.00", "500.00"},
                                       {"06032024", "CHEQUE 15", "T2", "-120.00", "380.00"}})}});
    const std::string refused =
        files::Zip({{"abril.txt", txt({{"01042024", "DEPOSITO EFECTIVO", "T3", "99.00", "479.00"}})}});
    // Open lines of the account without a layout, matched and balanced.
    r.Document("D5", "SI", 5, "1160");
    r.Document("P7", "PI", 7, "500");
    r.Document("P8", "PI", 8, "300");
    r.Exec("UPDATE " + r.E("purchases_sales_master") +
           " SET Customer_Supplier_Contact_Legal_Entity_Id='P01' WHERE Type_Code='PI'");
    r.Exec("INSERT INTO " + r.E("treasury_contacts_accounts") +
           " (Id, Company, Contact_Id, Account_Number, Description, Tags) VALUES "
           "('CT1', 'C01', 'K01', '', 'ACME', ''), ('CT2', 'C01', 'P01', '998877', '', '')");
    r.Exec("INSERT INTO " + r.E("treasury_bank_statement") +
           " (Id, Company, Bank_Account_Id, DateTime, Description, Document, Deposit, Withdrawal, Balance) VALUES "
           "('L1', 'C01', 'ACCNONE', '2024-03-02 09:00:00', 'SPEI ACME PAGO FACTURA', '', 1160, 0, 0), "
           "('L2', 'C01', 'ACCNONE', '2024-03-03 09:00:00', 'PAGO A 998877', '00007', 0, 500, 0), "
           "('L3', 'C01', 'ACCNONE', '2024-03-04 09:00:00', 'CARGO DIVERSO', '', 0, 300, 0)");
    c.Exec(
        "INSERT INTO {E}.process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, "
        "Parameters_3, Parameters_4, Parameters_5, Request_DateTime) VALUES "
        "('U1', 'Utils', 'C01', 10, 'Treasury_Statement', '0011223344', '', '', '', '', '2024-04-01 00:00:01'), "
        "('U2', 'Utils', 'C01', 10, 'Treasury_Statement', '0077', '380.00', '', '', '', '2024-04-01 00:00:02'), "
        "('U3', 'Utils', 'C01', 10, 'Treasury_Statement', '0077', '1.00', '', '', '', '2024-04-01 00:00:03'), "
        "('U4', 'Utils', 'C01', 10, 'Statement_Link_Documents', 'ACCNONE', '2024-03-01', '2024-03-31', '', '', "
        "'2024-04-01 00:00:04'), "
        "('U5', 'Utils', 'C01', 10, 'Calc_Balance_Statement', '0055', '2024-03-01', '2024-03-31', '2,000.00', "
        "'2,360.00', '2024-04-01 00:00:05')");
    for (const auto& [id, zip] : {std::pair{"U1", statements}, {"U2", confirmed}, {"U3", refused}})
      c.Exec("INSERT INTO {E}.attachments (Id, Link_Id, File) VALUES (" + SQLLiteral(std::string("A") + id) + ", " +
             SQLLiteral(id) + ", X'" + Hex(zip) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT IF(Bank_Account_Id='ACCMXN','U1','U2'), CONCAT_WS('|',DATE(DateTime),Description,Document,Deposit,"
      "Withdrawal,Balance,COALESCE(Status,'-'),COALESCE(GL_Account_Id,'-')) FROM {E}.treasury_bank_statement "
      "WHERE Bank_Account_Id IN ('ACCMXN','ACCTXT') "
      "UNION ALL SELECT 'U4', CONCAT_WS('|',Id,Customer_Supplier_Contact_Legal_Entity_Id,Type_Doc) FROM "
      "{E}.treasury_bank_statement WHERE Bank_Account_Id='ACCNONE' AND Type_Doc IS NOT NULL "
      "UNION ALL SELECT 'U4', CONCAT_WS('|','link',Treasury_Bank_Statement_Id,Purchases_Sales_Id,Clearing_Amount) "
      "FROM {E}.treasury_bank_statement_link "
      "UNION ALL SELECT 'U5', CONCAT_WS('|',Id,Balance) FROM {E}.treasury_bank_statement "
      "WHERE Bank_Account_Id='ACCNONE' AND Balance<>0";
  q.failure_texts = {"Last_Status_Info"};
  q.tables = {kProcessTable, {"{E}.treasury_bank_statement", {"Id"}}, {"{E}.treasury_bank_statement_link", {"Id"}}};
  return q;
}

// "TrsyBalv01": the bank's workbooks of two accounts, one movement of the
// first already a line; a workbook of another account and an attachment
// that is no archive refused.
QueueSpec BankStatementBalances() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    namespace files = zzz::test::statements;
    using zzz::test::XlsCell;
    c.controller.SetClock(Still());
    zzz::test::treasury::Rows r(c.Sql(), c.Db().Entity());
    r.Seed();
    c.Exec("DELETE FROM {E}.attachments");
    const auto book = [](const std::string& account, const std::vector<std::vector<std::string>>& movements) {
      std::vector<XlsCell> cells{XlsCell::Text(1, 1, "Cuenta"), XlsCell::Text(1, 2, account)};
      int col = 1;
      for (const char* title :
           {"Fecha Operación", "Concepto", "Referencia", "Referencia Ampliada", "Cargo", "Abono", "Saldo"})
        cells.push_back(XlsCell::Text(2, col++, title));
      int row = 3;
      for (const auto& m : movements) {
        cells.push_back(XlsCell::Number(row, 1, std::stod(m[0]), zzz::test::XlsFormat::BuiltInDate));
        for (int n = 1; n <= 3; ++n)
          if (!m[n].empty()) cells.push_back(XlsCell::Text(row, n + 1, m[n]));
        for (int n = 4; n <= 6; ++n)
          if (!m[n].empty()) cells.push_back(XlsCell::Number(row, n + 1, std::stod(m[n])));
        ++row;
      }
      return files::Zip({{"estado.xls", zzz::test::XlsFile({{"Hoja1", cells}})}});
    };
    // Days as serial numbers: 45415 is 3 May 2024.
    const std::string first = book("0011223344", {{"45415", "SPEI ", "R1", "CLIENTE", "", "1500", "1500"},
                                                  {"45416", "PAGO", "R2", "", "200", "", "1300"},
                                                  {"45417", "COMISION", "R3", "", "10", "", "1290"}});
    const std::string second = book(
        "0099887766", {{"45415", "DEPOSITO", "U1", "", "", "80", "80"}, {"45418", "CARGO", "U2", "", "30", "", "50"}});
    // The first account's first movement came already, by its key.
    r.Exec("INSERT INTO " + r.E("treasury_bank_statement") +
           " (Id, Company, Bank_Account_Id, DateTime, Description, Document, Deposit, Withdrawal, Balance, "
           "Unique_Id) VALUES ('L1', 'C01', 'ACCMXN', '2024-05-03', 'SPEI CLIENTE', 'R1', 1500, 0, 1500, "
           "'03/05/2024R115001500')");
    c.Exec(
        "INSERT INTO {E}.process (Id, Process_Type, Company, Status, Parameters_0, Request_DateTime) VALUES "
        "('B1', 'TrsyBalv01', 'C01', 10, '0011223344', '2024-05-10 00:00:01'), "
        "('B2', 'TrsyBalv01', 'C01', 10, '0099887766', '2024-05-10 00:00:02'), "
        "('B3', 'TrsyBalv01', 'C01', 10, '0055', '2024-05-10 00:00:03'), "
        "('B4', 'TrsyBalv01', 'C01', 10, '0011223344', '2024-05-10 00:00:04')");
    for (const auto& [id, file] : {std::pair{"B1", first}, {"B2", second}, {"B3", first}, {"B4", std::string("x")}})
      c.Exec("INSERT INTO {E}.attachments (Id, Link_Id, File_Name, File) VALUES (" + SQLLiteral(std::string("A") + id) +
             ", " + SQLLiteral(id) + ", 'estado.xls', X'" + Hex(file) + "')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::treasury::TprocessTreasuryStatementsBalance p;
    p.SetKVXUserSession(&c.session);
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT IF(Bank_Account_Id='ACCMXN','B1','B2'), CONCAT_WS('|',DATE(DateTime),Description,Document,Deposit,"
      "Withdrawal,Balance,Unique_Id,COALESCE(Status,'-')) FROM {E}.treasury_bank_statement WHERE Id<>'L1'";
  q.failure_texts = {"Last_Status_Info"};
  q.tables = {kProcessTable, {"{E}.treasury_bank_statement", {"Id"}}};
  return q;
}

// The payroll's paychecks: two approved payrolls of two and three
// employees queued as payroll CFDI requests, one employee's refused request
// queued again; a payroll without paychecks requested at once.
QueueSpec PayrollPaychecks() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    for (const char* t : {"process", "electronic_invoice", "payroll_paychecks_master", "payroll_paychecks_employee"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do(
        "INSERT INTO *database*.[payroll_paychecks_master] ([Id],[Company],[Number],[Status]) VALUES "
        "('M1','C01',12,10),('M2','C01',13,10),('M3','C01',14,10),('M0','C01',11,0)");
    const std::string ini = zzz::test::CfdiDocument("payroll33.ini");
    for (const auto& [id, master, number] : {std::tuple{"P1", "M1", 1},
                                             {"P2", "M1", 2},
                                             {"P3", "M2", 1},
                                             {"P4", "M2", 2},
                                             {"P5", "M2", 3},
                                             {"P0", "M0", 1}})
      c.Do(
          "INSERT INTO *database*.[payroll_paychecks_employee] ([Id],[Company],[Paycheck_Id],[Paycheck_Number],"
          "[Status],[Source_Text]) VALUES (" +
          SQLLiteral(id) + ",'C01'," + SQLLiteral(master) + "," + SQLLiteral(number) + ",10," +
          SQLLiteral(zzz::test::EditIni(ini, {zzz::test::IniSet("NominaReceptor", "NumEmpleado", id)})) + ")");
    // Paycheck P4's CFDI was refused: its request is written again.
    c.Do(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Type_Code],[Source_Type],"
        "[Source_Id],[Status],[Last_Status],[Source_Text]) VALUES ('EIP4','C01','PY13-2-P4','ECfdi33Eg','PYIn1',"
        "'P4',9,'Error: 301','[Comprobante]')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::payroll::TProcessPayroll p;
    p.SetKVXUserSession(&c.session);
    p.ProcesaCFDIs = true;
    p.Execute_Bulk();
  };
  q.rows =
      "SELECT Id, Status, Last_Status FROM {E}.payroll_paychecks_employee WHERE Id<>'P0' UNION ALL "
      "SELECT Id, Status, Last_Status FROM {E}.payroll_paychecks_master WHERE Id<>'M0'";
  q.work =
      "SELECT Source_Id, CONCAT_WS('|',Unique_Id,Type_Code,Source_Type,Status,Last_Status,MD5(Source_Text)) FROM "
      "{E}.electronic_invoice WHERE Status=10 "
      "UNION ALL SELECT Paycheck_Id, CONCAT('requested ',Id) FROM {E}.payroll_paychecks_employee WHERE Status=70";
  q.failure_texts = {"Last_Status"};
  q.tables = {
      {"{E}.payroll_paychecks_master", {}}, {"{E}.payroll_paychecks_employee", {}}, {"{E}.electronic_invoice", {"Id"}}};
  return q;
}

// "PayVoucher": the vouchers of two payrolls of stamped paychecks printed by
// the project's own template and stored on their requests; a request for a
// payroll that does not exist refused. No voucher stays in the temporary
// folder, whatever ended a request.
QueueSpec PayrollVouchers() {
  QueueSpec q;
  q.seed = [](QueueContext& c) {
    c.controller.SetClock(Still());
    kvx::process::emission::EmissionSteps() = {};
    kvx::process::printing::InstallCfdiPrintStep();
    for (const char* t : {"process", "attachments", "electronic_invoice", "payroll_paychecks_master",
                          "payroll_paychecks_employee", "legal_entities", "reports"})
      c.Do(std::string("DELETE FROM *database*.[") + t + "]");
    c.Do("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    zzz::test::print::AttachDefaultCfdiTemplate(c.Sql(), c.Db(), "C01");
    static const std::string xml = zzz::test::StampedCfdi33("payroll");
    const std::string ini = zzz::test::StampedCfdi33Ini("payroll");
    c.Do(
        "INSERT INTO *database*.[payroll_paychecks_master] ([Id],[Company],[Number],[Status]) VALUES "
        "('M1','C01',12,70),('M2','C01',13,72)");
    for (const auto& [id, master, number] : {std::tuple{"P1", "M1", 1}, {"P2", "M1", 2}, {"P3", "M2", 1}}) {
      c.Do(
          "INSERT INTO *database*.[payroll_paychecks_employee] ([Id],[Company],[Paycheck_Id],[Paycheck_Number],"
          "[Status]) VALUES (" +
          SQLLiteral(id) + ",'C01'," + SQLLiteral(master) + "," + SQLLiteral(number) + ",70)");
      c.Do(
          "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Type_Code],[Source_Type],"
          "[Source_Id],[Status],[XML],[Source_Text]) VALUES (" +
          SQLLiteral(std::string("EI") + id) + ",'C01'," + SQLLiteral(std::string("U") + id) + ",'ECfdi33Eg','PYIn1'," +
          SQLLiteral(id) + ",70," + SQLLiteral(xml) + "," + SQLLiteral(ini) + ")");
    }
    c.Do(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],"
        "[Request_DateTime]) VALUES ('V1','PayVoucher','C01',10,'12','2024-05-16 10:00:01'),"
        "('V2','PayVoucher','C01',10,'13','2024-05-16 10:00:02'),"
        "('V3','PayVoucher','C01',10,'99','2024-05-16 10:00:03')");
  };
  q.pass = [](QueueContext& c) {
    kvx::process::payroll::TProcessPayroll p;
    p.SetKVXUserSession(&c.session);
    p.ProcesaCFDIs = true;
    p.Execute_Bulk();
  };
  q.rows = kRequests;
  q.work =
      "SELECT Link_Id, CONCAT_WS('|',Company,File_Type,LEFT(File,5),File_Name NOT LIKE '%.pdf') FROM "
      "{E}.attachments";
  // A voucher left in the temporary folder is work a pass still owes.
  q.waiting = [](QueueContext& c) {
    long left = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(c.controller.TempDirectory))
      left += f.is_regular_file() ? 1 : 0;
    return left;
  };
  q.tables = {kProcessTable, {"{E}.attachments", {"Id", "File", "File_Name", "File_Size", "File_DateTime"}}};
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
    // Sales documents and the stock they move.
    {"Sales",     "TProcessSalesInvoices",                                  true,  true,  "sales invoices",                     SalesInvoices,               ""},
    {"Sales",     "TprocessSalesQuotation",                                 true,  true,  "sales quotations",                   SalesQuotations,             ""},
    {"Sales",     "TProcessSalesOrders",                                    true,  true,  "sales orders",                       SalesOrders,                 ""},
    {"Sales",     "TProcessSalesShipments",                                 true,  true,  "document statuses",                  DocumentStatuses,            ""},
    {"Sales",     "TProcessFixedAssetsItems, TProcessSalesOrders",          true,  true,  "journal-only records",               FixedAssetsDepreciation,     ""},
    {"Sales",     "TprocessReservedInventory",                              true,  true,  "reserved inventory",                 ReservedInventory,           ""},
    // Purchase documents and inventory transactions.
    {"Purchases", "TprocessPurchasesQuotation",                             true,  true,  "purchase quotations",                PurchaseQuotations,          ""},
    {"Purchases", "TProcessPurchasesOrders",                                true,  true,  "purchase orders",                    PurchaseOrders,              ""},
    {"Purchases", "TProcessPurchasesReceptions",                            true,  true,  "purchase receptions",                PurchaseReceptions,          ""},
    {"Purchases", "TProcessPurchasesInvoices",                              true,  true,  "purchase invoices",                  PurchaseInvoices,            ""},
    {"Purchases", "TProcessInventoryTransaction",                           true,  true,  "inventory transactions",             InventoryTransactions,       ""},
    {"Purchases", "TprocessInventoryAssigment",                             true,  true,  "inventory assignment",               InventoryAssignment,         ""},
    // Electronic invoices and retentions issued: emission, cancellation, the export.
    {"Emission",  "TProcessCfdiEmission",                                   true,  true,  "CFDI emission",                      CfdiEmission,                ""},
    {"Emission",  "TProcessCfdiEmission, TProcessSalesInvoices",            true,  true,  "CFDI emission beside sales",         CfdiEmissionBesideSales,     ""},
    {"Emission",  "TProcessCfdiCancel",                                     true,  true,  "cancellation",                       Cancellation,                ""},
    {"Emission",  "TProcessRetentionsPaymentsInvoices",                     true,  true,  "retention drafts",                   RetentionDrafts,             ""},
    {"Emission",  "TProcessCfdiRetentionsPaymentsEmission",                 true,  true,  "retention emission",                 RetentionEmission,           ""},
    {"Emission",  "TprocessCFDiDownLoad \"CFDI_Down\"",                     true,  true,  "CFDI export",                        CfdiExport,                  ""},
    {"Emission",  "TprocessCFDiDownLoad \"CFDI_ADown\"",                    true,  true,  "CFDI export with PDFs",              CfdiExportWithPdfs,          ""},
    // The inbox: files and INI texts taken in, received CFDI validated and made documents.
    {"Received",  "TprocessInBox_UploadFiles",                              true,  true,  "inbox upload",                       InboxUpload,                 ""},
    {"Received",  "TProcessInBox_SendToEInvoice",                           true,  true,  "inbox load",                         InboxLoad,                   ""},
    {"Received",  "TprocessCFDIs_Inis \"CFDICreate\"",                      true,  true,  "CFDICreate",                         CFDICreate,                  ""},
    {"Received",  "TprocessPurchasesSalesIniCreate \"PSCreate\"",           true,  true,  "PSCreate",                           PSCreate,                    ""},
    {"Received",  "TProcessCFDIs \"CFDI_Ins\"",                             true,  true,  "CFDI_Ins",                           CfdiArchive,                 ""},
    {"Received",  "TProcessCfdi33Validation",                               true,  true,  "CFDI 3.3 validation",                CfdiValidation33,            ""},
    {"Received",  "TProcessCfdi32Validation",                               true,  true,  "CFDI 3.2 validation",                CfdiValidation32,            ""},
    {"Received",  "TprocessInBoxValidation_SendToEInvoice",                 true,  true,  "inbox validation",                   InboxValidation,             ""},
    {"Received",  "TprocessCFDIs_to_SI_PI \"CFDIZ2PS\"",                    true,  true,  "received CFDI to documents",         ReceivedCfdiRequests,        ""},
    {"Received",  "TProcessTreasury \"TrPayReq\", TprocessCFDIs_to_SI_PI",  true,  true,  "treasury payment requests",          TreasuryPaymentRequests,     ""},
    {"Received",  "TprocessCFDIs_to_SI_PI, stamped invoices",               true,  true,  "stamped invoices to documents",      StampedInvoicesToDocuments,  ""},
    // The ledger, its reports, imports and e-accounting; the utilities.
    {"Ledger",    "TprocessExternalAuxiliaries",                            true,  true,  "outside journals",                   OutsideJournals,             ""},
    {"Ledger",    "TprocessMultiCurrencies",                                true,  true,  "multicurrency",                      MultiCurrency,               ""},
    {"Ledger",    "TprocessGLReports",                                      true,  true,  "GL ledger and day book",             GLBooks,                     ""},
    {"Ledger",    "TprocessExportGLTransactions",                           true,  true,  "journal CSV export",                 JournalCsvExport,            ""},
    {"Ledger",    "TprocessSATeConta1_3 \"SATUpTB\"",                       true,  true,  "e-accounting trial-balance upload",  EContaTrialBalanceUpload,    ""},
    {"Ledger",    "TprocessSATeConta1_3",                                   true,  true,  "e-accounting files",                 EContaCatalogue,             ""},
    {"Ledger",    "TprocessSatPayments",                                    true,  true,  "SAT payments import",                SatPaymentsImport,           ""},
    {"Ledger",    "TProcessUtilities",                                      true,  true,  "utilities",                          Utilities,                   ""},
    {"Ledger",    "TProcessUtilities, payroll's commands",                  true,  true,  "social-security files",              SocialSecurityFiles,         ""},
    {"Ledger",    "TProcessUtilities, CFDI contents",                       true,  true,  "CFDI contents re-runs",              CfdiContentsReruns,          ""},
    {"Ledger",    "the report host (global reports)",                       true,  true,  "reports",                            QueuedReport,                ""},
    {"Ledger",    "TprocessImportLayout \"Layout_Trs\"",                    true,  true,  "treasury layout",                    TreasuryLayout,              ""},
    {"Ledger",    "TprocessImportLayout \"Layout_GLJ\"",                    true,  true,  "journal layout",                     JournalLayout,               ""},
    {"Ledger",    "TprocessImportLayout \"GL_ImpDet\"",                     true,  true,  "outside journal lines layout",       OutsideLinesLayout,          ""},
    {"Ledger",    "TprocessImportDataFiles",                                true,  true,  "data files import",                  DataFilesImport,             ""},
    {"Ledger",    "TprocessGLEntryJournals",                                true,  true,  "GL entry journals",                  GLEntryJournals,             ""},
    // Treasury and payroll.
    {"Treasury",  "TProcessTreasury",                                       true,  true,  "treasury",                           Treasury,                    ""},
    {"Treasury",  "TProcessTreasury \"UnMarkTrsy\"",                        true,  true,  "treasury UnMarkTrsy",                TreasuryUnMark,              ""},
    {"Treasury",  "TProcessPayroll",                                        true,  true,  "payroll journals",                   PayrollJournals,             ""},
    {"Treasury",  "TProcessTreasury, bank statements",                      true,  true,  "bank statements",                    BankStatements,              ""},
    {"Treasury",  "TprocessTreasuryStatementsBalance \"TrsyBalv01\"",       true,  true,  "bank statement balances",            BankStatementBalances,       ""},
    {"Treasury",  "TProcessPayroll, paychecks",                             true,  true,  "payroll paychecks",                  PayrollPaychecks,            ""},
    {"Treasury",  "TProcessPayroll \"PayVoucher\"",                         true,  true,  "payroll vouchers",                   PayrollVouchers,             ""},
    // The add-ons.
    {"Addons",    "Taddon_Pembrix_processUtilities",                        true,  true,  "Pembrix",                            PembrixFillExtras,           ""},
    {"Addons",    "Taddon_Gasvel_processUtilities",                         true,  true,  "Gasvel",                             GasvelCreateSI,              ""},
    {"Addons",    "Taddon_tarvesk_processFiles",                            true,  true,  "Tarvesk",                            TarveskCreatePIs,            ""},
    {"Addons",    "Taddon_halvorin_processFiles",                           true,  true,  "Halvorin's loads",                   HalvorinEndBalance,          ""},
    {"Addons",    "Taddon_halvorin_processFiles \"QMRLinkCfdi\"",           true,  true,  "Halvorin linking",                   HalvorinLinking,             ""},
    {"Addons",    "Taddon_ekvo_processMain",                                true,  true,  "Ekvo's daily invoices",              EkvoDailyInvoices,           ""},
    {"Addons",    "Taddon_ekvo_processMain",                                true,  true,  "Ekvo's cash closing",                EkvoCashClosing,             ""},
    {"Addons",    "Taddon_ekvo_processMain",                                true,  true,  "Ekvo approvals",                     EkvoApprovals,               ""},
    {"Addons",    "Taddon_ekvo_processMain",                                true,  true,  "Ekvo OP journals",                   EkvoOperationJournals,       ""},
    {"Addons",    "Taddon_ovst_processUtilities",                           true,  true,  "ovst",                               OvstInterface,               ""},
    {"Addons",    "Taddon_zrt_processCFDIs",                                true,  true,  "Zrt",                                Zrt,                         ""},
    {"Addons",    "Taddon_brisko_processFiles",                             true,  true,  "Brisko",                             BriskoWorkbooks,             ""},
    {"Addons",    "Taddon_karrel_processFiles",                             true,  true,  "Karrel",                             KarrelLines,                 ""},
    {"Addons",    "Taddon_quenlo_processFiles",                             true,  true,  "Quenlo",                             QuenloLines,                 ""},
    {"Addons",    "Taddon_feltrux_processFiles",                            true,  true,  "Feltrux",                            FeltruxCollections,          ""},
    {"Addons",    "Taddon_Yendrix_processUtilities",                        true,  true,  "Yendrix",                            YendrixRetentions,           ""},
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

INSTANTIATE_TEST_SUITE_P(Sales, QueueFaultSweep, ::testing::ValuesIn(Table("Sales")), RowName);
INSTANTIATE_TEST_SUITE_P(Purchases, QueueFaultSweep, ::testing::ValuesIn(Table("Purchases")), RowName);
INSTANTIATE_TEST_SUITE_P(Emission, QueueFaultSweep, ::testing::ValuesIn(Table("Emission")), RowName);
INSTANTIATE_TEST_SUITE_P(Received, QueueFaultSweep, ::testing::ValuesIn(Table("Received")), RowName);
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
