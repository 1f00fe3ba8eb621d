// A "CreatePIs" request of 5,000 sheet rows in one zipped .xlsx (every row
// checked against the company's records, then one purchase invoice and its
// line per row, all in the request's transaction) against bare single-row
// INSERTs of the same 5,000 masters and lines in one transaction on one
// connection to the same server in the same run; the request should take at
// most four times the bare inserts. The sheet's reading alone is measured
// beside them, for its share of the request.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "addons/tarvesk/addon_tarvesk_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/workbook/Workbook.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kRows = 5000;
// In the same order as the cells of a data row below. The loops that write both count to a literal
// 22, so a column added here needs a cell there and a new count.
constexpr const char* kHeadings[] = {
    "Contacto", "UUID", "Producto", "U.Negocio", "Proyecto", "Cuenta", "Cuenta_por_pagar", "Cuenta_de_banco",
    "Fecha_Póliza", "Referencia", "Descripción", "Subtotal", "IVA", "ISRId", "ISRMonto", "IVARetId", "IVARetMonto",
    "Total", "Tipo_pago", "Referencia_Pago", "Fecha_pago", "Monto_pago"};

// The constructor stores the company's records and builds the workbook once. The workbook is kept
// twice: as bytes, which Request zips and attaches, and as a file on disk, which BM_ReadSheet
// opens. Reset leaves the company's records and the electronic invoices in place, so they serve
// all iterations.
struct World : zzz::bench::TSessionWorld {
  std::string xlsx, path;
  // Goes up with each request and is not set back by Reset, so no two requests of this World share
  // an id.
  int requests = 0;

  World() : TSessionWorld("tarvesk-bench") {
    // These are the records that the sheet's cells name: contact SUP1, item, business unit,
    // project, accounts 6000 and 2100, and bank account 0123. The contact's Tax_Id is also the
    // sender of the electronic invoices below. Change a value here and the cells have to change
    // with it.
    sql.ExecSQL("INSERT INTO " + e + "contacts_legal_entities (Id, Company, Name, Tax_Id) VALUES "
                "('SUP1', 'C01', 'Proveedor', 'AAA010101AAA')");
    sql.ExecSQL("INSERT INTO " + e + "items (Id, Company) VALUES ('ITEM1', 'C01')");
    sql.ExecSQL("INSERT INTO " + e + "business_units (Id, Company) VALUES ('BU1', 'C01')");
    sql.ExecSQL("INSERT INTO " + e + "projects (Id, Company) VALUES ('PRJ1', 'C01')");
    sql.ExecSQL("INSERT INTO " + e + "gl_accounts (Id, Company, Account) VALUES ('GL1', 'C01', '6000'), "
                "('GL2', 'C01', '2100')");
    sql.ExecSQL("INSERT INTO " + e + "treasury_our_account (Id, Company, Bank_Id, Account_Number) VALUES "
                "('OA1', 'C01', 'BNK', '0123')");
    sql.ExecSQL("INSERT INTO " + e + "currencies (Id, Company, Code, Local_Currency) VALUES "
                "('CMXN', 'C01', 'MXN', 1)");
    sql.ExecSQL("INSERT INTO " + e + "taxes (Id, Company, Tax_Type, Percentage) VALUES ('IVA16', 'C01', 'IVA', 16)");

    auto book = workbook::Workbook::Create();
    workbook::Sheet& sheet = book->AddSheet("Hoja1");
    for (int c = 0; c < 22; ++c) sheet.SetText(1, c + 1, kHeadings[c]);
    std::string invoices;
    for (int n = 0; n < kRows; ++n) {
      const std::string uuid = "U-" + std::to_string(n);
      // One row per purchase: 100.00 plus 16.00 of tax is 116.00, and the payment is the same
      // 116.00. The UUID is the one value that differs between rows. The array holds a pointer
      // into uuid, so uuid must outlive the loop that writes the cells.
      const char* cells[] = {"SUP1", uuid.c_str(), "ITEM1", "BU1", "PRJ1", "6000", "2100", "0123", "2024-03-05",
                             "REF", "Compra", "100.00", "16.00", "", "", "", "", "116.00", "TR", "T-1",
                             "2024-03-05", "116.00"};
      // Rows and columns count from 1 and row 1 has the headings, so n = 0 goes to row 2 and n =
      // 4999 to row 5001. The four withholding columns are empty strings here and their cells are
      // not created at all.
      for (int c = 0; c < 22; ++c)
        if (*cells[c]) sheet.SetText(n + 2, c + 1, cells[c]);
      // The electronic invoice that row n names: row 0 has UUID U-0 and finds EI0, sent by the
      // contact's Tax_Id. All 5,000 go in one INSERT after the loop.
      invoices += std::string(invoices.empty() ? "" : ",") + "(" + kvx::SQLLiteral("EI" + std::to_string(n)) +
                  ", 'C01', " + kvx::SQLLiteral(uuid) + ", 'AAA010101AAA', 'MXN')";
    }
    sql.ExecSQL("INSERT INTO " + e + "electronic_invoice (Id, Company, UUID, Sender_TaxId, Currency_Id) VALUES " +
                invoices);
    xlsx = book->SaveToBytes();
    path = controller.TempDirectory + "compras.xlsx";
    zzz::test::WriteFile(path, xlsx);
  }

  // Empties the tables that a request or the bare inserts fill. BM_BareInserts uses the ids M0, D0
  // and so on again in each iteration, and Documents counts a whole table, so both depend on this
  // having run.
  void Reset() {
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "next_numbers", "process", "attachments"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
  }

  // Counts detail lines, which equals the number of documents because each sheet row gives one
  // invoice with one line.
  int64_t Documents() {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + "purchases_sales_detail");
    q.Open();
    return q.Fields(0).AsInteger();
  }

  // Queues one 'CreatePIs' request and attaches the zipped workbook under the request's id. It
  // must come after Reset, which would delete both the request and its attachment.
  void Request() {
    const std::string id = "PRC" + std::to_string(++requests);
    sql.ExecSQL("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Parameters_0) VALUES (" +
                kvx::SQLLiteral(id) + ", 'Addons', 'C01', 10, 'CreatePIs')");
    zzz::test::statements::Attach(sql, e + "attachments", "AT" + id, id, "", zzz::test::statements::Zip({{"compras.xlsx", xlsx}}));
  }
};

// Execute_Bulk is given no request id, so Reset and then Request leave exactly one request
// waiting. Both run with the clock stopped, which keeps the zipping of the workbook out of the
// measured time.
void BM_CreatePIs(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.Request();
    state.ResumeTiming();
    kvx::addons::Taddon_tarvesk_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    const std::string answer = addon.Execute_Bulk();
    if (answer != "OK") state.SkipWithError(("the request answered " + answer).c_str());
    state.PauseTiming();
    // "OK" alone does not tell how many documents were made, so they are counted too, with the
    // clock stopped. The clock has to run again before the iteration ends, because the library
    // stops it itself after the last one.
    if (w.Documents() != kRows) state.SkipWithError("the request did not create every document");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CreatePIs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Uses just the file on disk, but still needs the database, since World's constructor writes its
// records there.
void BM_ReadSheet(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    auto book = workbook::Workbook::Open(w.path);
    dac::TVirtualTable table;
    // The sheet has 5,001 rows with its headings, and 5,000 records are expected, so the heading
    // row must not come back as a record.
    if (kvx::ImportSheetToDataset(true, table, *book, "", 5) != "OK" || table.RecordCount() != kRows)
      state.SkipWithError("the sheet did not read");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadSheet)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Sends 10,000 statements, a master and then its line for each n, with the values already worked
// out: no look-ups, no checks and no number taken from next_numbers.
void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.sql.StartTransaction();
    for (int n = 0; n < kRows; ++n) {
      const std::string id = kvx::SQLLiteral("M" + std::to_string(n));
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "purchases_sales_master (Id, Company, Type_Code, Number, DateTime, Our_Reference, "
                    "Your_Reference, Description, Customer_Supplier_Contact_Legal_Entity_Id, Currency_Id, "
                    "Currency_Exchange, Total_Subtotal, Total_Tax_Sales, Total_Tax_Retentions, Total_Amount, "
                    "Treasury_Paid, Treasury_Type, Treasury_Check_Number, Treasury_Date, Treasury_Amount, "
                    "GL_Account_Receivable_Payable_Id, Status) VALUES (" + id + ", 'C01', 'PI', " +
                    std::to_string(n + 1) +
                    ", '2024-03-05', 'REF', 'REF', 'Compra', 'SUP1', 'CMXN', 1, 100, 16, 0, 116, 1, 'TR', 'T-1', "
                    "'2024-03-05', 116, 'GL2', 10)");
      // Tied to its master by the same id literal, and to the electronic invoice of the same n, as
      // a row of the sheet would be.
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "purchases_sales_detail (Id, Company, Purchases_Sales_Id, Line, Item_Id, Description, Quantity, "
                    "BaseItem_Currency_Id, BaseItem_Currency_Exchange, Document_Subtotal, Document_Total_Amount, "
                    "Document_Tax_Sales1_Id, Document_Tax_Sales1_Amount, Auxiliary_Account_Id, SAT_Cfdi_UUID, "
                    "SAT_Cfdi_Id) VALUES (" + kvx::SQLLiteral("D" + std::to_string(n)) + ", 'C01', " + id +
                    ", 1, 'ITEM1', 'Compra', 1, 'CMXN', 1, 100, 116, 'IVA16', 16, 'GL1', " +
                    kvx::SQLLiteral("U-" + std::to_string(n)) + ", " + kvx::SQLLiteral("EI" + std::to_string(n)) +
                    ")");
    }
    // Inside the timed part, so the cost of making the rows durable counts toward the baseline.
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
