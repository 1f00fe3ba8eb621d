// One run of the Ekvo daily invoices: 500 masters with 5 day rows and 5
// cash-desk services rows each, 3,000 invoices of 1 to 7 lines (each one
// unit of work on its row's lock, with its look-ups, number, contact, lines
// and marks), against plain single-row INSERTs of the same documents and
// lines plus the counter's UPDATE, one transaction per invoice, on one
// connection to the same server in the same run; the run should take at
// most three times the plain writes.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "addons/ekvo/addon_ekvo_processCFDIs.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kMasters = 500;
constexpr int kDayRows = 5;
// The lines of each day row's invoice: 1, 2, 3, 5 and 7 of its seven kinds.
constexpr int kDayLines[kDayRows] = {1, 2, 3, 5, 7};
// Six kinds, with the sales line as the seventh. Each pairs by index with its VAT column in
// kKindVat, so the two arrays must keep the same order and length.
constexpr const char* kKinds[] = {
    "DESEMPENO_CONTRATO_LP_CFDI", "LIQ_NOR_CFDI", "LIQ_EXT_CFDI", "REF_NOR_CFDI", "REF_EXT_CFDI", "REF_AUT_CFDI"};
constexpr const char* kKindVat[] = {
    "DESEMPENO_CONTRATO_LP_IVA", "LIQ_NOR_IVA", "LIQ_EXT_IVA", "REF_NOR_IVA", "REF_EXT_IVA", "REF_AUT_IVA"};
constexpr const char* kPawnLines[kDayRows] = {"Alhajas", "Plata", "Varios", "Relojes", "Autos"};
constexpr const char* kServices[] = {"Recargas", "Servicios", "Telemedic", "Certificados", "Comisiones de Autos"};
// Per master, one invoice for each day row and one more for its five services rows together: 500 x
// 6 = 3,000.
constexpr int kInvoices = kMasters * (kDayRows + 1);

// Every master shares the business unit BU1, so each gets a day of its own: 0 is 2023-01-01 and
// 499 is 2024-05-14. The text comes unquoted; Seed passes it through SQLLiteral.
std::string Day(int m) { return kvx::FormatDateTime("yyyy-mm-dd", kvx::EncodeDate(2023, 1, 1) + m); }

// The constructor's rows serve both benchmarks and are never deleted here; the daily rows and the
// documents come and go with each iteration.
struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("ekvo-invoices-bench") {
    sql.ExecSQL("INSERT INTO " + e + "currencies (Id, Company, Code) VALUES ('CUR1', 'C01', 'MXN')");
    sql.ExecSQL("INSERT INTO " + e +
                "taxes (Id, Company, Description, SAT_Impuesto_Id, SAT_TipoFactor) VALUES ('T16', 'C01', 'IVA 16', "
                "'002', 'Tasa')");
    sql.ExecSQL("INSERT INTO " + e + "series (Id, Company, Serie, Next_Number) VALUES ('SER1', 'C01', 'A', 0)");
    sql.ExecSQL("INSERT INTO " + e +
                "business_units (Id, Company, Name, Serie) VALUES ('BU1', 'C01', 'Centro', 'SER1')");
    sql.ExecSQL("INSERT INTO " + e +
                "items (Id, Company, Description) VALUES ('I1', 'C01', 'Recargas de Tiempo Aire'), ('I2', 'C01', "
                "'Cobro de Servicios'), ('I3', 'C01', 'Venta de Seguros de Vida y Comisiones'), ('I4', 'C01', "
                "'Certificados de Garantía'), ('I5', 'C01', 'Comisiones de Autos')");
  }

  // The Ids repeat in each iteration (M0, D0-0, K0-0, and the baseline's P1 and N1), so what the
  // previous one left has to go before anything is written.
  void Reset() {
    for (const char* t :
         {"xx_operacion_diaria", "xx_operacion_diaria_master", "xx_ekvo_cierre_caja", "purchases_sales_master",
          "purchases_sales_detail", "next_numbers", "contacts_legal_entities"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
  }

  // The masters at 11 with their day and services rows.
  void Seed() {
    std::string masters, days, cash;
    for (int m = 0; m < kMasters; ++m) {
      const std::string day = SQLLiteral(Day(m)), id = std::to_string(m);
      // The closing values are STATUS, STATUS_CAJA and STATUS_CFDIs; the last starts at 11 and is
      // the one checked for 70 after the run.
      masters += std::string(masters.empty() ? "" : ",") + "(" + SQLLiteral("M" + id) + ", 'C01', 'BU1', " + day +
                 ", 10, 10, 11)";
      for (int r = 0; r < kDayRows; ++r) {
        // The sales line and then kinds up to the row's count of lines.
        std::string amounts = "10, 16";
        // The sales line is the first of the count, hence k + 1. In a row of 3 lines, k = 0 and 1
        // get 116 and 16 and the other four kinds get zeros; a row of 1 has zeros for all six, a
        // row of 7 for none.
        for (int k = 0; k < 6; ++k) amounts += k + 1 < kDayLines[r] ? ", 116, 16" : ", 0, 0";
        days += std::string(days.empty() ? "" : ",") + "(" + SQLLiteral("D" + id + "-" + std::to_string(r)) +
                ", 'C01', 'BU1', " + day + ", " + SQLLiteral(kPawnLines[r]) + ", 11, " + amounts + ")";
      }
      // The position in kServices doubles as LINEA, 0 to 4, and as the end of the row's Id.
      for (int c = 0; c < 5; ++c)
        cash += std::string(cash.empty() ? "" : ",") + "(" + SQLLiteral("K" + id + "-" + std::to_string(c)) +
                ", 'C01', 'BU1', " + day + ", " + SQLLiteral(kServices[c]) + ", " + std::to_string(c) + ", 116, 11)";
    }
    std::string kinds;
    // Names the columns in the order `amounts` lists its values, each kind followed by its VAT. If
    // the two orders differed, amounts would land under the wrong columns.
    for (int k = 0; k < 6; ++k) kinds += std::string(", ") + kKinds[k] + ", " + kKindVat[k];
    sql.ExecSQL("INSERT INTO " + e +
                "xx_operacion_diaria_master (ID, COMPANY, UNIDAD_NEGOCIO, FECHA, STATUS, STATUS_CAJA, STATUS_CFDIs) "
                "VALUES " +
                masters);
    sql.ExecSQL("INSERT INTO " + e +
                "xx_operacion_diaria (Id, Company, Unidad_negocio, Fecha, Ramo_prendario, Status, VENTAS_COMISION, "
                "VENTAS_IVA" +
                kinds + ") VALUES " + days);
    sql.ExecSQL("INSERT INTO " + e +
                "xx_ekvo_cierre_caja (Id, Company, unidad_negocio, Fecha, Concepto, LINEA, Ingreso, Status) VALUES " +
                cash);
  }

  // Expects a query that yields a row, and reads it through the bare connection instead of the
  // session.
  int64_t Count(const std::string& sql_text) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL(sql_text);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

// Unlike a run driven by a queued request, this one has no process row written for it: Seed leaves
// the masters at 11, and Execute_Bulk is called directly on the session.
void BM_DailyInvoices(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.Seed();
    state.ResumeTiming();
    kvx::addons::ekvo::TprocessEKVOCreateOP_CFDIs process;
    process.SetKVXUserSession(&w.session);
    process.Execute_Bulk();
    state.PauseTiming();
    // The first count catches missing or surplus invoices, the second a master that was not
    // closed; either turns the result into an error. The queries run with the clock stopped.
    if (w.Count("SELECT COUNT(*) FROM " + w.e + "purchases_sales_master") != kInvoices ||
        w.Count("SELECT COUNT(*) FROM " + w.e + "xx_operacion_diaria_master WHERE STATUS_CFDIs=70") != kMasters)
      state.SkipWithError("the run did not make every invoice");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kInvoices);
}
BENCHMARK(BM_DailyInvoices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Seed is not called because no source row is read: the documents are made from fixed values, so
// the time is that of the writes alone.
void BM_PlainInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    // The counter's UPDATE needs this row, since Reset has just emptied the table.
    w.sql.ExecSQL("INSERT INTO " + w.e + "next_numbers (Id, Company, Sales_Invoice) VALUES ('N1', 'C01', 0)");
    state.ResumeTiming();
    int n = 0;
    // Writes one invoice of `lines` lines in its own transaction, a statement per line. The number
    // comes from `n`, which keeps step with the counter because both start at 0 and rise together.
    auto invoice = [&](int lines) {
      const std::string id = SQLLiteral("P" + std::to_string(++n));
      w.sql.StartTransaction();
      w.sql.ExecSQL("UPDATE " + w.e + "next_numbers SET Sales_Invoice = Sales_Invoice + 1 WHERE Id = 'N1'");
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "purchases_sales_master (Id, Company, Type_Code, Number, Status, Business_Unit_Id, Currency_Id, "
                    "Total_Subtotal, Total_Tax_Sales, Total_Amount) VALUES (" +
                    id + ", 'C01', 'SI', " + std::to_string(n) + ", 9, 'BU1', 'CUR1', 100, 16, 116)");
      for (int l = 1; l <= lines; ++l)
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "purchases_sales_detail (Id, Purchases_Sales_Id, Line, Description, Quantity, "
                      "Document_Subtotal, Document_Tax_Sales1_Id, Document_Tax_Sales1_Amount, Document_Total_Amount, "
                      "Company) VALUES (" +
                      SQLLiteral("L" + std::to_string(n) + "-" + std::to_string(l)) + ", " + id + ", " +
                      std::to_string(l) + ", 'line', 1, 100, 'T16', 16, 116, 'C01')");
      w.sql.Commit();
    };
    // Follows the shape of a seeded master: 5 lines for the services, then 1, 2, 3, 5 and 7 for
    // the day rows, which makes 23 lines in six transactions. Over 500 masters that is 11,500
    // lines.
    for (int m = 0; m < kMasters; ++m) {
      invoice(5);
      for (int lines : kDayLines) invoice(lines);
    }
  }
  // Counted per invoice, as in BM_DailyInvoices, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * kInvoices);
}
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
