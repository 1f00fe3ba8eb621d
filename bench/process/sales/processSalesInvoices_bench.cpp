// One pass of the sales invoice process over 100 released invoices of 10
// lines each (a cycle's limit) on the local MariaDB: folio, INI text and
// queued row per invoice, each in its transaction. Beside it, in the same
// run, the INI texts alone (Cfdi33CreateIniB64 for the same 100 documents):
// the ratio is what the request adds to building its text. The counter
// documents_per_second reports the pass's rate (wall-clock time).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/sales/ServiceCFDI.h"
#include "process/sales/processSalesInvoices.h"
#include "support/TestSession.h"

namespace {

constexpr int kDocuments = 100;
constexpr int kLines = 10;

struct World {
  zzz::test::TestDatabases db;
  dac::TUniConnection sql;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;

  void Exec(const std::string& text) {
    std::string s = text;
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"@G@", "`" + db.Global() + "`"}, {"@E@", "`" + db.Entity() + "`"}})
      for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
    sql.ExecSQL(s);
  }

  World() {
    zzz::test::TestDatabases::Connect(sql);
    Exec("INSERT INTO @G@.entities (Id, Sat_Pac_Cfdi) VALUES ('ent0000001', 'MvxTest')");
    Exec("INSERT INTO @G@.sat_moneda (Id, Decimales) VALUES ('MXN', 2)");
    Exec("INSERT INTO @E@.database_config (Id, Config_File) VALUES ('ent0000001', '')");
    Exec(
        "INSERT INTO @E@.certificates (Id, Number, ValidFrom, ValidTo) VALUES ('CERT000001', "
        "'30001000000500003416', '2023-05-18 11:43:51', '2027-05-18 11:43:51')");
    Exec(
        "INSERT INTO @E@.legal_entities (Id, Name, Tax_Id, Config_File, Certificate_Id, Zip_Code, "
        "SAT_RegimenFiscal_Id) VALUES ('C01', 'ESCUELA KEMPER URGATE', 'EKU9003173C9', '', 'CERT000001', "
        "'42501', '601')");
    Exec(
        "INSERT INTO @E@.contacts_legal_entities (Id, Company, Tax_Id, Name) VALUES ('K01', 'C01', "
        "'URE180429TM6', 'Cliente')");
    Exec("INSERT INTO @E@.currencies (Id, Code) VALUES ('MXN', 'MXN')");
    Exec("INSERT INTO @E@.measurements (Id, Description) VALUES ('M1', 'Pieza')");
    Exec(
        "INSERT INTO @E@.items (Id, Item_Number, Description, Measurement_Id) VALUES ('IT1', 'A-1', 'Widget', "
        "'M1')");
    Exec("INSERT INTO @E@.series (Id, Company, Serie, Next_Number) VALUES ('SER1', 'C01', 'A', 0)");
    for (int d = 1; d <= kDocuments; ++d) {
      const std::string id = "'S" + std::to_string(d) + "'";
      Exec(
          "INSERT INTO @E@.purchases_sales_master (Id, Company, Status, Customer_Supplier_Contact_Legal_Entity_Id, "
          "Type_Code, Number, Serie_Id, DateTime, SAT_UsoCFDI_Id, Currency_Id, Currency_Exchange, Total_Subtotal, "
          "Total_Amount) VALUES (" +
          id + ", 'C01', 10, 'K01', 'SI', " + std::to_string(d) +
          ", 'SER1', '2024-03-15 10:20:30', 'G03', 'MXN', 1, 1000, 1160)");
      std::string lines;
      for (int i = 1; i <= kLines; ++i)
        lines += std::string(lines.empty() ? "" : ",") + "('L" + std::to_string(d) + "_" + std::to_string(i) + "', " +
                 id + ", " + std::to_string(i) +
                 ", 'IT1', '43211503', 1, 'H87', 'linea', 100, 100, 100, '002', 'Tasa', 0.16, 16)";
      Exec(
          "INSERT INTO @E@.purchases_sales_detail (Id, Purchases_Sales_Id, Line, Item_Id, SAT_ClaveProdServ, "
          "Quantity, SAT_ClaveUnidad, Description, Document_Unit_Cost_Price, Document_Subtotal, "
          "Document_Tax_Sales1_Base, Document_Tax_Sales1_Impuestos, Document_Tax_Sales1_TipoFactor, "
          "Document_Tax_Sales1_Percentage, Document_Tax_Sales1_Amount) VALUES " +
          lines);
    }
    zzz::test::UseTestDatabases(session, db, &controller, "ent0000001");
  }

  int Queued() {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM `" + db.Entity() + "`.electronic_invoice WHERE Status=10");
    q.Open();
    return static_cast<int>(q.Fields(0).AsInteger());
  }

  // The documents released again, their folios and queued rows gone.
  void Release() {
    Exec("UPDATE @E@.purchases_sales_master SET Status=10, Serie_Folio='', Serie=''");
    Exec("UPDATE @E@.series SET Next_Number=0");
    Exec("DELETE FROM @E@.electronic_invoice");
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_SalesInvoicesPass(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    state.PauseTiming();
    w.Release();
    state.ResumeTiming();
    kvx::process::sales_invoices::TProcessSalesInvoices p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
  }
  // A pass that queued nothing measured nothing.
  if (w.Queued() != kDocuments) state.SkipWithError("the pass did not queue every document");
  state.counters["documents_per_second"] =
      benchmark::Counter(static_cast<double>(kDocuments) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SalesInvoicesPass)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The baseline: the same 100 INI texts, nothing else.
void BM_IniTextsAlone(benchmark::State& state) {
  World& w = TheWorld();
  w.Release();
  for (auto _ : state) {
    for (int d = 1; d <= kDocuments; ++d)
      benchmark::DoNotOptimize(
          kvx::process::service_cfdi::Cfdi33CreateIniB64(w.session.KVXDatabase(), "S" + std::to_string(d)));
  }
  state.counters["documents_per_second"] =
      benchmark::Counter(static_cast<double>(kDocuments) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IniTextsAlone)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
