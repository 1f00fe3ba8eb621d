// The "CopyJournals" command of the utilities queue against the bare copy of
// the same rows: a year of 10,000 journals with 100,000 lines copied from one
// entity database into another through a whole pass of the queue (the row
// read, the databases checked, the target's year deleted, the journals and
// lines inserted, the row's outcome and its log, one transaction), beside
// one DELETE and one INSERT ... SELECT per table by hand on the same server
// in the same run. The ratio is what the command adds to the copy itself.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/utilities/processUtilities.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kJournals = 10000;
constexpr int kLinesPerJournal = 10;

struct World {
  zzz::test::TestDatabases source, target;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniConnection bare;

  World() {
    zzz::test::UseTestDatabases(session, source, &controller, "E1");
    session.ParametersDatabaseSet("[Utilities]\r\nCopyJournals_Databases=" + target.Entity() + "\r\n");
    zzz::test::TestDatabases::Connect(bare);
    const std::string s = "`" + source.Entity() + "`.";
    bare.ExecSQL("INSERT INTO " + s + "legal_entities (Id, Name) VALUES ('C01','Uno')");
    // The journals and lines from a sequence of numbers (no row-by-row set-up).
    bare.ExecSQL("INSERT INTO " + s +
                 "gl_journals_master (Id, Number, Status, Company, Ledger, Id_Batch, Date, Month, Year, "
                 "Description, Type_Doc, Reference) SELECT CONCAT('J', LPAD(seq, 9, '0')), seq, 70, 'C01', '#', "
                 "'202403SI', '2024-03-10', '03', '2024', CONCAT('Póliza ', seq), 'SI', CONCAT('SI', seq) FROM " +
                 s + "seq_1_to_" +
                 std::to_string(kJournals));
    bare.ExecSQL("INSERT INTO " + s +
                 "gl_journals_detail (Id, Id_Journal, Line, Status, Month, Year, Company, Account, Description, "
                 "Debit, Credit) SELECT CONCAT('L', LPAD((j.seq - 1) * " +
                 std::to_string(kLinesPerJournal) +
                 " + l.seq, 9, '0')), CONCAT('J', LPAD(j.seq, 9, '0')), l.seq, 70, '03', '2024', 'C01', "
                 "IF(l.seq % 2 = 1, 'A1', 'A2'), 'Línea', IF(l.seq % 2 = 1, 100, 0), IF(l.seq % 2 = 1, 0, 100) "
                 "FROM " + s + "seq_1_to_" +
                 std::to_string(kJournals) + " j JOIN " + s + "seq_1_to_" + std::to_string(kLinesPerJournal) + " l");
  }

  void Request() {
    const std::string s = "`" + source.Entity() + "`.";
    bare.ExecSQL("DELETE FROM " + s + "process");
    bare.ExecSQL("INSERT INTO " + s +
                 "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, "
                 "Parameters_3, Request_DateTime) VALUES ('COPY', 'Utils', 'C01', 10, 'CopyJournals', '2024', '" +
                 source.Entity() + "', '" + target.Entity() + "', NOW())");
  }
};

void BM_CopyJournalsCommand(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Request();
    state.ResumeTiming();
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&w.session);
    if (p.Execute_Bulk() != "OK") throw std::runtime_error("CopyJournals did not answer OK");
  }
  state.counters["lines"] = kJournals * kLinesPerJournal;
}
BENCHMARK(BM_CopyJournalsCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyJournalsBare(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const std::string s = "`" + w.source.Entity() + "`.", t = "`" + w.target.Entity() + "`.";
  for (auto _ : state) {
    w.bare.ExecSQL("START TRANSACTION");
    w.bare.ExecSQL("DELETE FROM " + t + "gl_journals_master WHERE Year='2024'");
    w.bare.ExecSQL("DELETE FROM " + t + "gl_journals_detail WHERE Year='2024'");
    w.bare.ExecSQL("INSERT INTO " + t + "gl_journals_master SELECT * FROM " + s +
                   "gl_journals_master WHERE Year='2024'");
    w.bare.ExecSQL("INSERT INTO " + t + "gl_journals_detail SELECT d.* FROM " + s + "gl_journals_detail d JOIN " +
                   s + "gl_journals_master m ON m.Id = d.Id_Journal WHERE m.Year='2024'");
    w.bare.ExecSQL("COMMIT");
  }
  state.counters["lines"] = kJournals * kLinesPerJournal;
}
BENCHMARK(BM_CopyJournalsBare)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
