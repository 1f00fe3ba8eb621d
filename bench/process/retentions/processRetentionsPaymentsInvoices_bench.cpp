// The retention drafts process on 1,000 records of three withheld taxes
// each on the local MariaDB, in runs of 100 as the cycles take them: a run
// takes the lowest numbers still at 10 or 11, so the twenty runs that queue
// every record also confirm each (10 -> 11, then 11 -> 70). Beside it, in
// the same run, the bare statements that read and write the same rows
// through dac::TUniConnection: per record one transaction that queues it
// (the record locked; its taxes, retirement rows, company, receiver, entity
// and queued-row look-ups; the row inserted; the status updated) and one
// that confirms it (locked, updated). The ratio of the two is what the process adds: the
// session's statements, the text, the queue's rules and the frame.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "support/RetentionsFixture.h"
#include "support/TestSession.h"

namespace {

namespace rf = zzz::test::retentions;
using kvx::SQLLiteral;

constexpr int kRecords = 1000;
constexpr int kRuns = 20;  // of 100 records each: ten queue, ten confirm

struct World : zzz::bench::TSessionWorld {
  std::vector<std::string> ids;
  std::string text;  // one record's INI text, what the bare inserts store

  std::string E(const std::string& table) const { return "`" + db.Entity() + "`." + table; }

  World() : TSessionWorld("", true, rf::kEntity) {
    rf::SeedRetentions(sql, db);
    for (int i = 1; i <= kRecords; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "RT%04d", i);
      ids.emplace_back(id);
      rf::AddRecord(sql, db, id, i, 10);
    }
    Reset();
    kvx::process::retentions::TProcessRetentionsPaymentsInvoices p;
    p.SetKVXUserSession(&session);
    p.Execute(ids.front());
    text = rf::Value(sql, "SELECT Source_Text FROM " + E("electronic_invoice"));
    Reset();
  }

  // Every record back at 10, nothing queued.
  void Reset() {
    sql.ExecSQL("UPDATE " + E("sat_cfdi_retenciones_pagos_master") + " SET Status=10, Last_Status=''");
    sql.ExecSQL("DELETE FROM " + E("electronic_invoice"));
  }
};

void Counters(benchmark::State& state) {
  state.counters["per_record"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DraftsOf1000Records(benchmark::State& state) {
  if (!zzz::bench::HaveDatabase(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (int run = 0; run < kRuns; ++run) {
      kvx::process::retentions::TProcessRetentionsPaymentsInvoices p;
      p.SetKVXUserSession(&w.session);
      p.Execute_Bulk();
    }
  }
  if (rf::Value(w.sql, "SELECT COUNT(*) FROM " + w.E("electronic_invoice")) != std::to_string(kRecords))
    state.SkipWithError("the process did not queue every record");
  Counters(state);
}
BENCHMARK(BM_DraftsOf1000Records)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void Read(dac::TUniConnection& c, const std::string& sql) {
  dac::TUniQuery q;
  q.SetConnection(&c);
  q.SetSQL(sql);
  q.Open();
  for (q.First(); !q.Eof(); q.Next()) benchmark::DoNotOptimize(q.Fields(0).AsString());
}

void BM_SameRowsBare(benchmark::State& state) {
  if (!zzz::bench::HaveDatabase(state)) return;
  World& w = zzz::bench::TheWorld<World>();
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  const std::string g = "`" + w.db.Global() + "`.";
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (int run = 0; run < kRuns; ++run) {
      std::vector<std::string> ids;
      dac::TUniQuery q;
      q.SetConnection(&c);
      q.SetSQL("SELECT Id FROM " + w.E("sat_cfdi_retenciones_pagos_master") +
               " WHERE Type_Code='RetPa' AND Status IN (10,11,12,13,14,15) ORDER BY Number LIMIT 100");
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsString());
      for (const std::string& id : ids) {
        const std::string key = SQLLiteral(id);
        if (run % 2 == 1) {
          c.StartTransaction();
          Read(c, "SELECT * FROM " + w.E("sat_cfdi_retenciones_pagos_master") + " WHERE Id=" + key + " FOR UPDATE");
          c.ExecSQL("UPDATE " + w.E("sat_cfdi_retenciones_pagos_master") +
                    " SET Status=70, Last_Status='OK' WHERE Id=" + key);
          c.Commit();
          continue;
        }
        c.StartTransaction();
        Read(c, "SELECT * FROM " + w.E("sat_cfdi_retenciones_pagos_master") + " WHERE Id=" + key + " FOR UPDATE");
        Read(c, "SELECT Id, BaseRet, Impuesto, montoRet, TipoPagoRet FROM " + w.E("sat_cfdi_retenciones_pagos_detail") +
                    " WHERE Sat_Cfdi_Retenciones_Pagos_Id=" + key + " ORDER BY Id");
        Read(c, "SELECT * FROM " + w.E("sat_cfdi_retenciones_pagos_retiros") +
                    " WHERE sat_cfdi_retenciones_pagos_Id=" + key + " ORDER BY Id LIMIT 1");
        Read(c, "SELECT l.Tax_Id, l.Name, l.Curp, l.Config_File, c.Number, c.ValidFrom, c.ValidTo FROM " +
                    w.E("legal_entities") + " l LEFT JOIN " + w.E("certificates") +
                    " c ON l.Certificate_Id=c.Id WHERE l.Id='C01'");
        Read(c, "SELECT Tax_Id, Name, CURP, email FROM " + w.E("contacts_legal_entities") +
                    " WHERE Id='R1' AND Company='C01'");
        Read(c, "SELECT Sat_Pac_Cfdi, Id FROM " + g + "entities WHERE Id=(SELECT Id FROM " +
                    w.E("database_config") + " LIMIT 1)");
        const std::string unique = SQLLiteral("RetPa" + std::to_string(++n));
        Read(c, "SELECT Id, Status FROM " + w.E("electronic_invoice") + " WHERE Company='C01' AND Unique_Id=" +
                    unique + " FOR UPDATE");
        c.ExecSQL("INSERT INTO " + w.E("electronic_invoice") +
                  " (Id, Company, Unique_Id, Type_Code, Source_Text, Source_Type, Source_Id, Status, Last_Status) "
                  "VALUES (" + SQLLiteral("B" + std::to_string(n)) + ", 'C01', " + unique + ", 'ECfdiRet', " +
                  SQLLiteral(w.text) + ", 'RetPaIn1', " + key + ", 10, 'OK')");
        c.ExecSQL("UPDATE " + w.E("sat_cfdi_retenciones_pagos_master") +
                  " SET Status=11, Last_Status='Create Retention Invoice:OK' WHERE Id=" + key);
        c.Commit();
      }
    }
  }
  Counters(state);
}
BENCHMARK(BM_SameRowsBare)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace
