// The CFDI INI text of one sales invoice of 500 lines (each line a
// third-party sale, so every line also reads its complement row) on the
// local MariaDB, and beside it the same statements, as the database object
// sends them, run bare through dac::TUniConnection and its queries in the
// same run. The counter per_line reports the time of one line; the ratio of
// the two benchmarks is what the text adds to its statements (assembly,
// number forms, Base64).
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
#include "process/sales/ServiceCFDI.h"
#include "support/TestSession.h"

namespace {

constexpr int kLines = 500;

struct World : zzz::bench::TSessionWorld {
  std::vector<std::string> statements;  // as the database object sent them
  bool recording = false;

  void Exec(const std::string& text) {
    std::string s = text;
    for (auto [from, to] :
         {std::pair<std::string, std::string>{"@G@", "`" + db.Global() + "`"}, {"@E@", "`" + db.Entity() + "`"}})
      for (size_t p; (p = s.find(from)) != std::string::npos;) s.replace(p, from.size(), to);
    sql.ExecSQL(s);
  }

  World() : TSessionWorld("", true, "ent0000001") {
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
    Exec("INSERT INTO @E@.contacts_legal_entities (Id, Company, Tax_Id, Name) VALUES ('K01', 'C01', 'URE180429TM6', 'Cliente')");
    Exec("INSERT INTO @E@.currencies (Id, Code) VALUES ('MXN', 'MXN')");
    Exec("INSERT INTO @E@.measurements (Id, Description) VALUES ('M1', 'Pieza')");
    Exec("INSERT INTO @E@.taxes (Id, Tax_Type, Percentage) VALUES ('T16', 'IVA', 0.16)");
    for (int i = 0; i < 50; ++i)
      Exec("INSERT INTO @E@.items (Id, Item_Number, Description, Measurement_Id, Tax_Sales1_Id) VALUES ('IT" +
           std::to_string(i) + "', 'A-" + std::to_string(i) + "', 'Artículo " + std::to_string(i) + "', 'M1', 'T16')");
    Exec(
        "INSERT INTO @E@.purchases_sales_master (Id, Company, Customer_Supplier_Contact_Legal_Entity_Id, "
        "Type_Code, Number, Serie, DateTime, SAT_UsoCFDI_Id, Currency_Id, Total_Subtotal, Total_Amount) VALUES "
        "('S1', 'C01', 'K01', 'SI', 1, 'A', '2024-03-15 10:20:30', 'G03', 'MXN', 50000, 58000)");
    Exec(
        "INSERT INTO @E@.purchases_sales_master_sat_complementos (Id, Purchases_Sales_Id, ccpctActivo, ccpctRfc) "
        "VALUES ('CC1', 'S1', 1, 'KAHO641101B39')");
    for (int i = 1; i <= kLines; ++i) {
      const std::string id = "'L" + std::to_string(i) + "'";
      Exec(
          "INSERT INTO @E@.purchases_sales_detail (Id, Purchases_Sales_Id, Line, Item_Id, SAT_ClaveProdServ, "
          "Quantity, SAT_ClaveUnidad, Description, Document_Unit_Cost_Price, Document_Subtotal, "
          "Document_Tax_Sales1_Base, Document_Tax_Sales1_Impuestos, Document_Tax_Sales1_TipoFactor, "
          "Document_Tax_Sales1_Percentage, Document_Tax_Sales1_Amount) VALUES (" +
          id + ", 'S1', " + std::to_string(i) + ", 'IT" + std::to_string(i % 50) +
          "', '43211503', 1, 'H87', 'linea', 100, 100, 100, '002', 'Tasa', 0.16, 16)");
      Exec(
          "INSERT INTO @E@.purchases_sales_detail_sat_complementos (Id, Purchases_Sales_Detail_Id, "
          "ccpctCuentaPredial) VALUES (" +
          id + ", " + id + ", '123')");
    }
    kvx::TKVXDatabase0& d = session.KVXDatabase();
    d.SetEntityDatabase(db.Entity());
    d.SetGlobaldatabase(db.Global());
    d.SetEntityId("ent0000001");
    d.DBConnectionProperties.MonitorActive = true;
    d.MonitorSink = [this](std::string_view s) {
      if (recording) statements.emplace_back(s);
    };
    recording = true;
    kvx::process::sales::Cfdi33CreateIniB64(d, "S1");
    recording = false;
    d.DBConnectionProperties.MonitorActive = false;  // as a worker runs
    d.MonitorSink = nullptr;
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

void PerLine(benchmark::State& state, const World& w) {
  state.counters["per_line"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["statements"] = static_cast<double>(w.statements.size());
}

void BM_IniOf500Lines(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  for (auto _ : state) {
    std::string b64 = kvx::process::sales::Cfdi33CreateIniB64(w->session.KVXDatabase(), "S1");
    benchmark::DoNotOptimize(b64);
  }
  PerLine(state, *w);
}
BENCHMARK(BM_IniOf500Lines)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same statement texts, each opened as a query on a bare connection and
// its rows read.
void BM_SameStatementsBare(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  for (auto _ : state) {
    for (const std::string& s : w->statements) {
      dac::TUniQuery q;
      q.SetConnection(&c);
      q.SetSQL(s);
      q.Open();
      benchmark::DoNotOptimize(q.RecordCount());
    }
  }
  PerLine(state, *w);
}
BENCHMARK(BM_SameStatementsBare)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
