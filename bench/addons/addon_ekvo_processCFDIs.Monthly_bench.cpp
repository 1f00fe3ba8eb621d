// A month of the Ekvo monthly invoices: 3,000 posted "OP" journals (20
// branches, 5 pawn lines, 30 days; 8 income lines and 4 others each) and 600
// "CC" journals (20 branches, 30 days; 4 income lines and 2 others) through
// an "OP_Invoice" and a "CC_Invoice" request (the marking step, then each
// group's documents, counter and closed lines in one unit of work), against
// plain statements doing the same on one connection to the same server in
// the same run: one UPDATE per journal's lines and one per journal, then per
// group in one transaction the counter's UPDATE, the document, its lines and
// the group's lines closed. The run should take at most three times the
// plain statements.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include "addons/ekvo/addon_ekvo_processCFDIs.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kBranches = 20;
constexpr int kDays = 30;
constexpr const char* kPawnLines[] = {"Alhajas", "Plata", "Varios", "Relojes", "Autos"};
// Must equal the number of names in kPawnLines: Seed walks the array, while the expected journals
// and documents are computed from this constant.
constexpr int kLines = 5;
// An "OP" journal's lines: its income concepts, then lines of no concept.
constexpr const char* kOperationConcepts[] = {
    "Liq Nor Rendimiento", "Liq Nor IVA",         "Ref Nor Rendimiento", "Ref Nor IVA", "Ventas",
    "Ventas IVA",          "Ref Aut Rendimiento", "Ventas Certificados"};
constexpr const char* kCashConcepts[] = {"Recargas", "Recargas IVA", "Servicios", "Servicios IVA"};
constexpr int kOtherLines = 4;
constexpr int kOperationJournals = kBranches * kLines * kDays;
constexpr int kCashJournals = kBranches * kDays;
// Documents: one invoice per branch and pawn line, one per branch's cash.
constexpr int kDocuments = kBranches * kLines + kBranches;

// Gives both the business unit's Id and the Business_Unit of the journal lines, which have to
// agree. `b` counts from 0, so the Ids run from BU0 to BU19.
std::string Branch(int b) { return "BU" + std::to_string(b); }

// Both benchmarks share one instance. The constructor writes the rows that outlast an iteration;
// the tables Reset names are emptied and filled again each time.
struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("ekvo-monthly-bench") {
    sql.ExecSQL("INSERT INTO " + e + "currencies (Id, Company, Code) VALUES ('CUR1', 'C01', 'MXN')");
    sql.ExecSQL("INSERT INTO " + e +
                "taxes (Id, Company, Description, SAT_Impuesto_Id, SAT_TipoFactor) VALUES ('T16', 'C01', 'IVA 16', "
                "'002', 'Tasa')");
    sql.ExecSQL("INSERT INTO " + e + "series (Id, Company, Serie, Next_Number) VALUES ('SER1', 'C01', 'A', 0)");
    std::string units;
    for (int b = 0; b < kBranches; ++b)
      units += std::string(units.empty() ? "" : ",") + "(" + SQLLiteral(Branch(b)) + ", 'C01', " +
               SQLLiteral("Sucursal " + std::to_string(b)) + ", 'SER1')";
    sql.ExecSQL("INSERT INTO " + e + "business_units (Id, Company, Name, Serie) VALUES " + units);
    sql.ExecSQL("INSERT INTO " + e +
                "items (Id, Company, Description) VALUES ('I1', 'C01', 'Recargas de Tiempo Aire'), ('I2', 'C01', "
                "'Cobro de Servicios'), ('I4', 'C01', 'Certificados de Garantía')");
  }

  // Seed and the benchmarks write fixed Ids (J1, R1, N1, P1), so these tables must be empty before
  // each iteration. The constructor's tables are left out because nothing would refill them.
  void Reset() {
    for (const char* t : {"process", "gl_journals_master", "gl_journals_detail", "purchases_sales_master",
                          "purchases_sales_detail", "next_numbers", "contacts_legal_entities"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
  }

  // The month's posted journals, written in batches of rows.
  void Seed() {
    std::string masters, lines;
    // Writes the gathered rows as one INSERT per table and empties the buffers. The checks matter
    // because an INSERT with nothing after VALUES is a syntax error: 3,600 journals divide evenly
    // into batches of 200, so the last call finds nothing to write.
    auto flush = [&] {
      if (!masters.empty())
        sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_master (Id, Type_Doc, Company, Status, Year, Month, Date, Description, User_Field1, "
                    "xx_factura_status) VALUES " +
                    masters);
      if (!lines.empty())
        sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_detail (Id, Id_Journal, Line, Company, Year, Month, Credit, Business_Unit, "
                    "xx_factura_concepto, detail_user_field6) VALUES " +
                    lines);
      masters.clear();
      lines.clear();
    };
    // Numbers the journals of both types in one sequence, J1 to J3600. BM_PlainStatements
    // addresses them by that range, so it must stay free of gaps.
    int n = 0;
    auto journal = [&](const std::string& type, const std::string& branch, int day, const char* line,
                       const std::vector<const char*>& concepts) {
      const std::string id = SQLLiteral("J" + std::to_string(++n));
      // `day` counts from 0 and the date from 1: day 8 gives 2024-03-09 and day 9 gives
      // 2024-03-10, hence the zero below 9 and not below 10.
      const std::string date = SQLLiteral("2024-03-" + std::string(day < 9 ? "0" : "") + std::to_string(day + 1));
      masters += std::string(masters.empty() ? "" : ",") + "(" + id + ", " + SQLLiteral(type) +
                 ", 'C01', 70, '2024', '03', " + date + ", 'journal', " + (line ? SQLLiteral(line) : "NULL") + ", 0)";
      int l = 0;
      // Line numbers restart in each journal, and the journal's number keeps the Id unique, as in
      // L7-3. A null concept is stored as NULL, by which the plain statements leave the line out.
      // Only the concept lines of a "CC" journal repeat the branch in detail_user_field6.
      auto add = [&](const char* concept_text) {
        ++l;
        lines += std::string(lines.empty() ? "" : ",") + "(" +
                 SQLLiteral("L" + std::to_string(n) + "-" + std::to_string(l)) + ", " + id + ", " +
                 std::to_string(l) + ", 'C01', '2024', '03', 12.5, " + SQLLiteral(branch) + ", " +
                 (concept_text ? SQLLiteral(concept_text) : "NULL") + ", " +
                 (type == "CC" && concept_text ? SQLLiteral(branch) : "NULL") + ")";
      };
      for (const char* c : concepts) add(c);
      for (int o = 0; o < (type == "CC" ? 2 : kOtherLines); ++o) add(nullptr);
      if (n % 200 == 0) flush();
    };
    const std::vector<const char*> op(std::begin(kOperationConcepts), std::end(kOperationConcepts));
    const std::vector<const char*> cc(std::begin(kCashConcepts), std::end(kCashConcepts));
    // Each branch and day gives five "OP" journals and then one "CC", so J1 to J5 are followed by
    // J6, and the types are mixed along the sequence.
    for (int b = 0; b < kBranches; ++b)
      for (int d = 0; d < kDays; ++d) {
        for (const char* line : kPawnLines) journal("OP", Branch(b), d, line, op);
        journal("CC", Branch(b), d, nullptr, cc);
      }
    flush();
  }

  // Reads the first field of the first row, so the text must be a query that yields one, such as
  // SELECT COUNT(*). It goes through the bare connection, not the session being measured.
  int64_t Count(const std::string& sql_text) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL(sql_text);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

void BM_MonthlyInvoices(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.Seed();
    // One call of Execute_Bulk is expected to finish both requests, so both are queued before it.
    // Their year and month are the period Seed gives its journals.
    w.sql.ExecSQL("INSERT INTO " + w.e +
                  "process (Id, Process_Type, Status, Parameters_0, Parameters_1, Parameters_2, Company, "
                  "Request_DateTime) VALUES ('R1', 'Addons', 10, 'OP_Invoice', '2024', '3', 'C01', '2024-04-01'), "
                  "('R2', 'Addons', 10, 'CC_Invoice', '2024', '3', 'C01', '2024-04-01')");
    state.ResumeTiming();
    kvx::addons::ekvo::TprocessEKVOCreateOP_CFDIs process;
    process.SetKVXUserSession(&w.session);
    process.Execute_Bulk();
    state.PauseTiming();
    // Keeps a run that did less from passing as a fast one. It wants 120 documents (20 x 5 for the
    // pawn lines and 20 for cash), both requests at 70 and all 3,600 journals at 70; one miss
    // turns the result into an error.
    if (w.Count("SELECT COUNT(*) FROM " + w.e + "purchases_sales_master") != kDocuments ||
        w.Count("SELECT COUNT(*) FROM " + w.e + "process WHERE Status=70") != 2 ||
        w.Count("SELECT COUNT(*) FROM " + w.e + "gl_journals_master WHERE xx_factura_status=70") !=
            kOperationJournals + kCashJournals)
      state.SkipWithError("the run did not invoice the month");
    state.ResumeTiming();
  }
  // Counted in journals, not documents, as in the baseline, so the two rates compare directly.
  state.SetItemsProcessed(state.iterations() * (kOperationJournals + kCashJournals));
}
// Wall time is reported because the server works in another process, whose time this one's CPU
// time would not show.
BENCHMARK(BM_MonthlyInvoices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Starts from the same seeded journals, but writes fixed values through the bare connection:
// nothing is looked up or grouped first.
void BM_PlainStatements(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.Seed();
    // Reset has emptied next_numbers; without this row the counter's UPDATE would match nothing.
    w.sql.ExecSQL("INSERT INTO " + w.e + "next_numbers (Id, Company, Sales_Invoice) VALUES ('N1', 'C01', 0)");
    state.ResumeTiming();
    // The marks: one UPDATE per journal's lines and one per journal.
    w.sql.StartTransaction();
    for (int j = 1; j <= kOperationJournals + kCashJournals; ++j) {
      const std::string id = SQLLiteral("J" + std::to_string(j));
      // The concept filter passes over the lines seeded with none: 8 of 12 are marked in an "OP"
      // journal, 4 of 6 in a "CC" one.
      w.sql.ExecSQL("UPDATE " + w.e +
                    "gl_journals_detail SET xx_factura_id='R1', xx_factura_ramo='Alhajas', xx_factura_status=10 "
                    "WHERE Id_Journal=" +
                    id + " AND xx_factura_concepto IS NOT NULL");
      w.sql.ExecSQL(
          "UPDATE " + w.e +
          "gl_journals_master SET xx_ramo='Alhajas', xx_factura_status=10, xx_factura_id='R1' WHERE Id=" + id);
    }
    w.sql.Commit();
    // Per group: the counter, the document, its lines, the group closed.
    int n = 0;
    // Writes one document in a transaction of its own. `n` gives both Id and Number; the counter
    // starts at 0 and rises by one per document, so it agrees with `n` without being read back.
    auto document = [&](const std::string& branch, int lines) {
      const std::string id = SQLLiteral("P" + std::to_string(++n));
      w.sql.StartTransaction();
      w.sql.ExecSQL("UPDATE " + w.e + "next_numbers SET Sales_Invoice = Sales_Invoice + 1 WHERE Id = 'N1'");
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "purchases_sales_master (Id, Company, Type_Code, Number, Status, Business_Unit_Id, Currency_Id, "
                    "Total_Subtotal, Total_Tax_Sales, Total_Amount) VALUES (" +
                    id + ", 'C01', 'SI', " + std::to_string(n) + ", 8, " + SQLLiteral(branch) +
                    ", 'CUR1', 100, 16, 116)");
      for (int l = 1; l <= lines; ++l)
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "purchases_sales_detail (Id, Purchases_Sales_Id, Line, Description, Quantity, "
                      "Document_Subtotal, Document_Tax_Sales1_Id, Document_Tax_Sales1_Amount, Document_Total_Amount, "
                      "Company) VALUES (" +
                      SQLLiteral("L" + std::to_string(n) + "-" + std::to_string(l)) + ", " + id + ", " +
                      std::to_string(l) + ", 'line', 1, 100, 'T16', 16, 116, 'C01')");
      w.sql.ExecSQL("UPDATE " + w.e +
                    "gl_journals_detail SET xx_factura_status=70 WHERE xx_factura_id='R1' AND xx_factura_status=10 "
                    "AND Business_Unit=" +
                    SQLLiteral(branch) + " AND xx_factura_ramo='Alhajas'");
      w.sql.Commit();
    };
    // Per branch, five documents of 4 lines and one of 2: 120 documents and 440 lines in all.
    for (int b = 0; b < kBranches; ++b) {
      for (int l = 0; l < kLines; ++l) document(Branch(b), 4);
      document(Branch(b), 2);
    }
    // Runs after the last commit, as a statement of its own, and finds the 3,600 journals by the
    // R1 that the marking loop gave them.
    w.sql.ExecSQL("UPDATE " + w.e + "gl_journals_master SET xx_factura_status=70 WHERE xx_factura_id='R1'");
  }
  state.SetItemsProcessed(state.iterations() * (kOperationJournals + kCashJournals));
}
BENCHMARK(BM_PlainStatements)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
