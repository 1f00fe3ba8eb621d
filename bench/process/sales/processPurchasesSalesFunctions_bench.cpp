// A sales invoice of 500 lines checked and recomputed on the local MariaDB:
// ValidatePurchaseMaster, then ValidatePurchaseDetail and ItemCalc for every
// line. Beside it, in the same run, the same statements, as the database
// object sends them, run bare through dac::TUniConnection (queries opened
// and read, updates executed): the ratio is what the checks and the
// calculation add to their statements. The counter lines_per_second reports
// the lines worked per second.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/sales/processPurchasesSalesFunctions.h"
#include "support/TestSession.h"

namespace {

using kvx::process::sales::TprocessPurchasesSalesFunctions;

constexpr int kLines = 500;

struct World : zzz::bench::TSessionWorld {
  TprocessPurchasesSalesFunctions functions;
  std::vector<std::string> statements;  // as the database object sent them
  bool recording = false;

  void Exec(const std::string& text) {
    std::string s = text;
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"@G@", "`" + db.Global() + "`"}, {"@E@", "`" + db.Entity() + "`"}})
      for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
    sql.ExecSQL(s);
  }

  World() : TSessionWorld("") {
    Exec("INSERT INTO @G@.sat_moneda (Id, Decimales) VALUES ('MXN', 2), ('USD', 2)");
    Exec("INSERT INTO @E@.legal_entities (Id, GL_Reporting_Currency_Id, Config_File) VALUES ('C01', 'USD', '')");
    Exec("INSERT INTO @E@.currencies (Id, Company, Code, Local_Currency) VALUES ('MXN', 'C01', 'MXN', 1), "
         "('USD', 'C01', 'USD', 0)");
    Exec("INSERT INTO @E@.currencies_exchanges (Id, Company, Currency, Date, Exchange) VALUES "
         "('X1', 'C01', 'USD', '2024-03-15', 17.25)");
    Exec("INSERT INTO @E@.gl_open_periods (Id, Company, Year, Month, Closed) VALUES ('P1', 'C01', '2024', '03', 0)");
    Exec("INSERT INTO @E@.contacts_legal_entities (Id, Company) VALUES ('K01', 'C01')");
    Exec("INSERT INTO @E@.gl_accounts (Id, Company) VALUES ('A1', 'C01')");
    Exec("INSERT INTO @E@.business_units (Id, Company) VALUES ('BU1', 'C01')");
    Exec("INSERT INTO @E@.taxes (Id, Company, Tax_Type, Percentage, SAT_TasaOCuota_ValorMaximo, SAT_Impuesto_Id, "
         "SAT_TipoFactor) VALUES ('IEPS8', 'C01', 'IEPS', 8, 0.08, '003', 'Tasa'), "
         "('IVA16', 'C01', 'IVA', 16, 0.16, '002', 'Tasa')");
    Exec("INSERT INTO @E@.purchases_sales_master (Id, Company, Type_Code, Number, DateTime, "
         "Customer_Supplier_Contact_Legal_Entity_Id, Currency_Id, Currency_Exchange, Business_Unit_Id, "
         "GL_Account_Receivable_Payable_Id) VALUES ('S1', 'C01', 'SI', 1, '2024-03-15 10:20:30', 'K01', 'MXN', 1, "
         "'BU1', 'A1')");
    for (int i = 1; i <= kLines; ++i)
      Exec("INSERT INTO @E@.purchases_sales_detail (Id, Company, Purchases_Sales_Id, Line, Quantity, "
           "BaseItem_Currency_Id, BaseItem_Unit_Cost_Price, Document_Discount_Amount, Document_Tax_Sales1_Id, "
           "Document_Tax_Sales2_Id, Auxiliary_Contact_Id, Auxiliary_Business_Unit_Id, Auxiliary_Account_Id) "
           "VALUES ('L" + std::to_string(i) + "', 'C01', 'S1', " + std::to_string(i) + ", " + std::to_string(i % 7 + 1) +
           ", '" + (i % 2 ? "USD" : "MXN") + "', 12.345678, 0.5, 'IEPS8', 'IVA16', 'K01', 'BU1', 'A1')");
    functions.SetKVXUserSession(&session);
    kvx::TKVXDatabase0& d = session.KVXDatabase();
    d.DBConnectionProperties.MonitorActive = true;
    d.MonitorSink = [this](std::string_view s) {
      if (recording) statements.emplace_back(s);
    };
    recording = true;
    if (Invoice() != kLines) std::abort();
    recording = false;
    d.DBConnectionProperties.MonitorActive = false;  // as a worker runs
    d.MonitorSink = nullptr;
  }

  // The header checked, every line checked and recomputed; the lines that
  // answered "OK" to both.
  int Invoice() {
    if (functions.ValidatePurchaseMaster("S1") != "OK") return -1;
    int ok = 0;
    for (int i = 1; i <= kLines; ++i) {
      const std::string id = "L" + std::to_string(i);
      ok += functions.ValidatePurchaseDetail(id) == "OK" && functions.ItemCalc(id) == "OK";
    }
    return ok;
  }
};

World* TheWorld(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("needs the test MariaDB");
    return nullptr;
  }
  static std::unique_ptr<World> world;
  if (!world) world = std::make_unique<World>();
  return world.get();
}

void Report(benchmark::State& state, const World& w) {
  state.counters["lines_per_second"] = benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["statements"] = static_cast<double>(w.statements.size());
}

void BM_InvoiceOf500Lines(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  for (auto _ : state) benchmark::DoNotOptimize(w->Invoice());
  Report(state, *w);
}
BENCHMARK(BM_InvoiceOf500Lines)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same statement texts on a bare connection: queries opened and their
// rows read, updates executed.
void BM_SameStatementsBare(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  for (auto _ : state) {
    for (const std::string& s : w->statements) {
      if (s.starts_with("UPDATE")) {
        benchmark::DoNotOptimize(c.ExecSQL(s));
        continue;
      }
      dac::TUniQuery q;
      q.SetConnection(&c);
      q.SetSQL(s);
      q.Open();
      benchmark::DoNotOptimize(q.RecordCount());
    }
  }
  Report(state, *w);
}
BENCHMARK(BM_SameStatementsBare)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
