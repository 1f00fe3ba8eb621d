// Recomputing a year's balances: 100,000 checked lines (2 companies, 12
// months, 300 accounts, with contacts, items, business units, projects,
// cost centres and auxiliaries filled) posted by TprocessGLEntryJournals
// (the nine balance types and the change to 70 in one transaction), against
// the floor of nine set-based statements (INSERT ... SELECT ... GROUP BY ...
// ON DUPLICATE KEY UPDATE, the months pivoted into their columns) making the
// same sums from the same lines, on the same server in the same run.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniQuery.h"
#include "process/journals/processGLEntryJournals.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// The detail INSERT below takes every number of the sequence, 0 to 99,999, so this constant has to
// equal what five decimal digits can count. Raising it alone would add masters and inflate the
// reported rate without adding a single line.
constexpr int kLines = 100000;
// The Line column is computed with a literal 10 (n % 10 + 1), so a new value here needs the same
// change there.
constexpr int kLinesPerJournal = 10;

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("") {
    const std::string digits =
        "(SELECT 0 d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
        "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
        "UNION ALL SELECT 9)";
    // Five copies of the digits cross-joined give each number from 0 to 99,999 exactly once: a.d =
    // 7 and b.d = 3 with the rest 0 is n = 37.
    const std::string seq = "(SELECT a.d + 10*b.d + 100*c.d + 1000*x.d + 10000*y.d AS n FROM " + digits + " a, " +
                            digits + " b, " + digits + " c, " + digits + " x, " + digits + " y)";
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_master (Id, Number, Status, Company, Ledger, Id_Batch) SELECT "
                "CONCAT('J', n), n + 1, 11, IF(n % 2 = 0, 'C01', 'C02'), '#', 'B' FROM " +
                seq + " s WHERE n < " + std::to_string(kLines / kLinesPerJournal));
    const std::string journal = "FLOOR(n / " + std::to_string(kLinesPerJournal) + ")";
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_detail (Id, Id_Journal, Line, Status, Company, Year, Month, "
                "Account, Debit, Credit, Units, Reporting_Debit, Reporting_Credit, Source_Debit, Source_Credit, "
                "Contact, Item, Business_Unit, Project, Cost_Center, Auxiliary1, Auxiliary2, Auxiliary3) SELECT "
                "CONCAT('D', n), CONCAT('J', " +
                journal + "), n % 10 + 1, 11, IF(" + journal + " % 2 = 0, 'C01', 'C02'), '2024', LPAD(" + journal +
                " % 12 + 1, 2, '0'), CONCAT('A', n % 300), "
                "IF(n % 2 = 0, 10.25, 0), IF(n % 2 = 1, 10.25, 0), 1, 0.5, 0.5, 10.25, 10.25, CONCAT('CT', n % 50), "
                "CONCAT('IT', n % 40), CONCAT('BU', n % 5), CONCAT('PJ', n % 7), CONCAT('CC', n % 9), "
                "CONCAT('X', n % 11), CONCAT('Y', n % 13), '#' FROM " +
                seq + " s");
  }

  // Posting moves the lines out of status 11, and Floor adds onto balance rows it finds, so both
  // the statuses and the empty table must be restored before each run.
  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "gl_balances");
    sql.ExecSQL("UPDATE " + e + "gl_journals_detail SET Status = 11");
    sql.ExecSQL("UPDATE " + e + "gl_journals_master SET Status = 11");
  }

  // One set-based statement per balance type.
  std::string Floor(const std::string& type, const std::string& auxiliary) const {
    // The three lists grow in the same loop because the INSERT matches columns and sums by
    // position only.
    std::string columns, sums, update;
    const char* stems[][2] = {{"Debits", "Debit"},
                              {"Credits", "Credit"},
                              {"Units", "Units"},
                              {"Debits_Reporting", "Reporting_Debit"},
                              {"Credits_Reporting", "Reporting_Credit"},
                              {"Debits_Source", "Source_Debit"},
                              {"Credits_Source", "Source_Credit"}};
    for (const auto& [stem, column] : stems) {
      // Periods 00 to 13 for seven stems make 98 columns. The seeded months run from 01 to 12, so
      // 00 and 13 sum to zero.
      for (int m = 0; m <= 13; ++m) {
        char c[40];
        std::snprintf(c, sizeof c, "%s%02d", stem, m);
        columns += std::string(",") + c;
        // Month is stored as text, hence the cast: '04' becomes 4 and feeds only the column ending
        // in 04, while the other thirteen sums of the stem get 0 from that line.
        sums += ", SUM(IF(CAST(d.Month AS UNSIGNED) = " + std::to_string(m) + ", d." + column + ", 0))";
        update += std::string(update.empty() ? "" : ",") + c + "=" + c + "+VALUES(" + c + ")";
      }
    }
    // The Id is a hash of the grouping key, so the same group gets the same Id in every run. The
    // auxiliary is spliced in as an SQL expression, so the caller passes a column name or an
    // already quoted literal.
    return "INSERT INTO " + e + "gl_balances (Id, Company, Year, Ledger, Account, Type, Auxiliary" + columns +
           ") SELECT LEFT(MD5(CONCAT_WS('|', d.Company, d.Year, m.Ledger, d.Account, '" + type + "', " + auxiliary +
           ")), 10), d.Company, d.Year, m.Ledger, d.Account, '" + type + "', " + auxiliary + sums + " FROM " + e +
           "gl_journals_detail d LEFT JOIN " + e +
           "gl_journals_master m ON d.Id_Journal = m.Id WHERE d.Status = 11 GROUP BY d.Company, d.Year, m.Ledger, "
           "d.Account, " +
           auxiliary + " ON DUPLICATE KEY UPDATE " + update;
  }
};

void BM_UpdateGLBalances(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::process::journals::TprocessGLEntryJournals p;
    p.SetKVXUserSession(&w.session);
    if (p.Execute_Bulk() != "OK") state.SkipWithError("Execute_Bulk did not answer OK");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
// Wall-clock time is what counts here, since the server does much of the work outside this process
// and its CPU time would not show.
BENCHMARK(BM_UpdateGLBalances)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SetBasedFloor(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  // The constant '#' keeps CO at one row per company, year, ledger and account; the other types
  // split that by their own column.
  const std::pair<const char*, const char*> types[] = {
      {"CO", "'#'"},          {"BU", "d.Business_Unit"}, {"CT", "d.Contact"},
      {"IT", "d.Item"},       {"PJ", "d.Project"},       {"CC", "d.Cost_Center"},
      {"A1", "d.Auxiliary1"}, {"A2", "d.Auxiliary2"},    {"A3", "d.Auxiliary3"},
  };
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    // One transaction around all nine statements, so the commit is paid once per run.
    w.sql.StartTransaction();
    for (const auto& [type, auxiliary] : types) w.sql.ExecSQL(w.Floor(type, auxiliary));
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SetBasedFloor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
