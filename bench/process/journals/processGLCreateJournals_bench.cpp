// The journal engine against the bare cost of writing its journals: 1,000
// documents of 5 source rows through Create_Journals with a script of 3
// detail entries and 1 summary entry (16 lines a journal), beside the same
// master and 16 lines written by plain INSERT statements, one transaction per
// journal, on the same server in the same run. The ratio of the two is the
// engine's overhead (the script, the source query, the look-ups, the number,
// the dataset layer); the counter statements_per_journal counts what one
// journal sends.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniQuery.h"
#include "process/journals/processGLCreateJournals.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kJournals = 1000;

// Five source rows (selected as literals, the document id in each), three
// detail entries per row and the document's total as the summary line.
const char kScript[] =
    "[Poliza1]\r\n"
    "Asiento.Query1=SELECT 'SI' AS Type_code, CAST('2024-03-10 08:00:00' AS DATETIME) AS DocDateTime, "
    "'*currentid*' AS Doc, r.* FROM (SELECT 1 AS N, 100.00 AS Amount, 16.00 AS Tax, 'CL1' AS Customer, "
    "580.00 AS DocTotal UNION ALL SELECT 2, 100.00, 16.00, 'CL1', 580.00 UNION ALL SELECT 3, 100.00, 16.00, "
    "'CL1', 580.00 UNION ALL SELECT 4, 100.00, 16.00, 'CL1', 580.00 UNION ALL SELECT 5, 100.00, 16.00, 'CL1', "
    "580.00) r WHERE 1=1\r\n"
    "Asiento.1.Master.Description=Venta dataset(ds01,Doc)\r\n"
    "Asiento.1.Master.Date=dataset(ds01,DocDateTime)\r\n"
    "Asiento.1.Master.Type_Doc=SI\r\n"
    "Asiento.1.Master.Reference=dataset(ds01,Doc)\r\n"
    "Asiento.2.Detail.Account=4000\r\n"
    "Asiento.2.Detail.Amount=dataset(ds01,Amount)*0.5\r\n"
    "Asiento.2.Detail.Type=CREDIT\r\n"
    "Asiento.2.Detail.Contact=dataset(ds01,Customer)\r\n"
    "Asiento.2.Detail.Document=dataset(ds01,Doc)\r\n"
    "Asiento.2.Detail.Description=Ingreso dataset(ds01,N)\r\n"
    "Asiento.3.Detail.Account=4010\r\n"
    "Asiento.3.Detail.Amount=dataset(ds01,Amount)*0.5\r\n"
    "Asiento.3.Detail.Type=CREDIT\r\n"
    "Asiento.3.Detail.Contact=dataset(ds01,Customer)\r\n"
    "Asiento.4.Detail.Account=2000\r\n"
    "Asiento.4.Detail.Amount=dataset(ds01,Tax)\r\n"
    "Asiento.4.Detail.Type=CREDIT\r\n"
    "Asiento.4.Detail.Tax1_Percentage=16/100\r\n"
    "Asiento.4.Detail.Tax1_Amount=dataset(ds01,Tax)\r\n"
    "Asiento.1.Resumen.Account=1100\r\n"
    "Asiento.1.Resumen.Amount=dataset(ds01,DocTotal)\r\n"
    "Asiento.1.Resumen.Type=DEBIT\r\n"
    "Asiento.1.Resumen.Contact=dataset(ds01,Customer)\r\n";

struct World : zzz::bench::TSessionWorld {
  long statements = 0;

  World() : TSessionWorld("") {
    // The monitor is switched at connecting: before the first statement.
    session.KVXDatabase().DBConnectionProperties.MonitorActive = true;
    session.KVXDatabase().MonitorSink = [this](std::string_view) { ++statements; };
    dac::TUniQuery q;
    for (const std::string& sql : {
             std::string("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')"),
             std::string("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES "
                         "('A4000','C01','4000'),('A4010','C01','4010'),('A2000','C01','2000'),"
                         "('A1100','C01','1100')"),
             std::string("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C01')"),
             std::string("INSERT INTO *database*.[gr_contacts] ([Id],[Company],[Name]) VALUES ('CL1','C01','Uno')"),
             "INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES "
             "('J1','SalesInvoices','C01'," +
                 kvx::SQLLiteral(kScript) + ")",
         }) {
      if (session.ExecuteQuery(&q, sql) != "OK") throw std::runtime_error("bench set-up: " + sql);
    }
  }

  void Clear() {
    for (const char* t : {"gl_journals_master", "gl_journals_detail", "gl_batches", "gr_next_numbers"}) {
      sql.ExecSQL("DELETE FROM " + e + t);
    }
  }

  // The INSERT statements of one journal the engine wrote, every stored
  // column a literal, the ids left as "{J}" (journal) and "{L}" (line).
  std::vector<std::string> JournalInserts() {
    std::vector<std::string> out;
    auto rows_of = [&](const std::string& table, const std::string& where, bool line) {
      dac::TUniQuery q;
      q.SetConnection(&sql);
      q.SetSQL("SELECT * FROM " + e + table + " WHERE " + where + " ORDER BY 1");
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) {
        std::string columns, values;
        for (int i = 0; i < q.FieldCount(); ++i) {
          const dac::TField& f = q.Fields(i);
          if (f.IsNull()) continue;
          std::string v;
          const std::string& name = f.FieldName();
          if (name == "Id") {
            v = line ? "'{L}'" : "'{J}'";
          } else if (name == "Id_Journal") {
            v = "'{J}'";
          } else {
            switch (f.Value().Kind()) {
              case dac::TValueKind::Integer: v = std::to_string(f.AsInteger()); break;
              case dac::TValueKind::Decimal: v = kvx::SQLLiteral(f.AsCurrency()); break;
              case dac::TValueKind::DateTime: v = kvx::SQLDateTimeLiteral(f.AsDateTime()); break;
              case dac::TValueKind::Float: v = std::to_string(f.AsFloat()); break;
              default: v = kvx::SQLLiteral(f.AsString());
            }
          }
          columns += (columns.empty() ? "" : ",") + dac::QuoteName(name);
          values += (values.empty() ? "" : ",") + v;
        }
        out.push_back("INSERT INTO " + e + table + " (" + columns + ") VALUES (" + values + ")");
      }
    };
    dac::TUniQuery id;
    id.SetConnection(&sql);
    id.SetSQL("SELECT Id FROM " + e + "gl_journals_master LIMIT 1");
    id.Open();
    const std::string journal = id.Fields(0).AsString();
    rows_of("gl_journals_master", "Id=" + kvx::SQLLiteral(journal), false);
    rows_of("gl_journals_detail", "Id_Journal=" + kvx::SQLLiteral(journal), true);
    return out;
  }
};

void BM_CreateJournals(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Clear();
    w.statements = 0;
    state.ResumeTiming();
    kvx::process::journals::TProcessGLCreateJournals engine;
    engine.SetKVXUserSession(&w.session);
    engine.JournalScriptCode = "SalesInvoices";
    for (int i = 0; i < kJournals; ++i) {
      const std::string answer = engine.Create_Journals("DOC" + std::to_string(i), "C01", false, "");
      if (answer != "OK") {
        state.SkipWithError(("Create_Journals: " + answer).c_str());
        return;
      }
    }
    statements += w.statements;
  }
  state.SetItemsProcessed(state.iterations() * kJournals);
  state.counters["statements_per_journal"] =
      static_cast<double>(statements) / static_cast<double>(state.iterations() * kJournals);
}
BENCHMARK(BM_CreateJournals)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same master and 16 lines as plain INSERT statements, one transaction
// per journal.
void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  w.Clear();
  {
    kvx::process::journals::TProcessGLCreateJournals engine;
    engine.SetKVXUserSession(&w.session);
    engine.JournalScriptCode = "SalesInvoices";
    if (engine.Create_Journals("DOC", "C01", false, "") != "OK") {
      state.SkipWithError("the model journal was not written");
      return;
    }
  }
  const std::vector<std::string> inserts = w.JournalInserts();
  if (inserts.size() != 17) {
    state.SkipWithError("the model journal has not 16 lines");
    return;
  }
  long serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Clear();
    state.ResumeTiming();
    for (int i = 0; i < kJournals; ++i) {
      const std::string journal = "J" + std::to_string(++serial);
      w.sql.StartTransaction();
      int line = 0;
      for (const std::string& insert : inserts) {
        std::string sql = insert;
        if (auto p = sql.find("'{L}'"); p != std::string::npos) {
          sql.replace(p, 5, "'" + journal + "-" + std::to_string(++line) + "'");
        }
        if (auto p = sql.find("'{J}'"); p != std::string::npos) sql.replace(p, 5, "'" + journal + "'");
        w.sql.ExecSQL(sql);
      }
      w.sql.Commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kJournals);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
