// The e-accounting journals file and folio auxiliary of a month of 2,000
// posted journals of five lines, each line with one document row (a CFDI and
// a foreign invoice) and one payment row (a cheque), every CFDI with its
// invoice row: each file made by TprocessSATeConta1_3 (request read, rows
// read once per table, the file built, zipped, stored and the request
// closed), against the bare SELECTs of the same rows on the same server in
// the same run. The statements each file costs per journal are reported as
// a counter.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/econta/processSATeConta1_3.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Fills a month of journals with INSERT ... SELECT statements and times two file operations and a
// plain read over the same rows. World seeds the tables in its constructor from a generated number
// sequence. File is the shared body of the two operations: it queues a fresh request, clears the
// statement counter, runs the operation on request R1 and reads the counter. The bare selects
// change nothing, so they need no request and no reset. All three benchmarks count journals as
// items, which makes their rates comparable.
constexpr int kJournals = 2000;
constexpr int kLinesPerJournal = 5;

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("econta_bench") {
    // The document rows below name their currencies 'Pesos' and 'DLLS', words this section lists
    // under MXN and USD in another letter case.
    session.ParametersDatabaseSet("[Currencies]\nMXN=mxn,pesos\nUSD=usd,dlls\n");
    const std::string digits =
        "(SELECT 0 d UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
        "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
        "UNION ALL SELECT 9)";
    // Five digits crossed give every number from 0 to 99999 once, so one statement can make
    // thousands of rows; the row counts asked of it must stay within that.
    const std::string seq = "(SELECT a.d + 10*b.d + 100*c.d + 1000*x.d + 10000*y.d AS n FROM " + digits + " a, " +
                            digits + " b, " + digits + " c, " + digits + " x, " + digits + " y)";
    const std::string lines = std::to_string(kJournals * kLinesPerJournal);
    const std::string journal = "FLOOR(n / " + std::to_string(kLinesPerJournal) + ")";
    // For n = 42 the UUID starts with 00000042. LPAD also cuts longer values to 4 characters, so
    // 10,000 lines are the limit: n = 10000 would become 1000 and repeat an earlier UUID.
    const std::string uuid = "CONCAT('0000', LPAD(n, 4, '0'), '-aaaa-4bbb-8ccc-000000000000')";
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Tax_Id) VALUES ('C01', 'EKU9003173C9')");
    sql.ExecSQL("INSERT INTO " + e + "gl_accounts (Id, Company, Account, Description) VALUES "
                "('A1', 'C01', '1000', 'Bancos')");
    // Even n gets the treasury type 'Ch' and odd n an empty one; the other treasury columns are
    // filled in both cases.
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_master (Id, Number, Status, Company, Month, Year, Date, Type_Doc, Description, "
                "Treasury_Type, Treasury_Check_Number, Treasury_Source_Bank_Id, Treasury_Date, Treasury_Amount) "
                "SELECT CONCAT('J', n), n + 1, 70, 'C01', '03', '2023', '2023-03-05', 'E', CONCAT('Poliza ', n), "
                "IF(n % 2 = 0, 'Ch', ''), '501', '002', '2023-03-05', 100 FROM " +
                seq + " s WHERE n < " + std::to_string(kJournals));
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_detail (Id, Id_Journal, Line, Company, Month, Year, Account, Description, Debit, Credit, "
                "SAT_Cfdi_UUID, SAT_Cfdi_Taxid, SAT_Cfdi_Amount) SELECT CONCAT('D', n), CONCAT('J', " +
                journal + "), n % " + std::to_string(kLinesPerJournal) +
                " + 1, 'C01', '03', '2023', 'A1', 'Renglon', 10.25, 0, " + uuid +
                ", 'AAA010101AAA', 10.25 FROM " + seq + " s WHERE n < " + lines);
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_detail_documents (Id, Id_Detail, SAT_Cfdi_UUID, SAT_Cfdi_TaxId, SAT_Cfdi_Amount, "
                "SAT_Cfdi_Currency, SAT_Cfdi_Exchange, Foreign_Invoice_Number, Foreign_Amount, Foreign_Currency, "
                "Foreign_Exchange) SELECT CONCAT('X', n), CONCAT('D', n), " +
                uuid + ", 'AAA010101AAA', 5, 'Pesos', 1, CONCAT('INV', n), 3, 'DLLS', 17.25 FROM " + seq +
                " s WHERE n < " + lines);
    sql.ExecSQL("INSERT INTO " + e +
                "gl_journals_detail_payments (Id, Id_Detail, Check_Number, Check_National_Bank_Issuer, "
                "Check_Origin_Account, Check_Date, Check_Beneficiary, Check_TaxId, Check_Amount, Check_Currency, "
                "Check_Exchange) SELECT CONCAT('P', n), CONCAT('D', n), '777', '012', '111', '2023-03-06', 'Juan', "
                "'AAA010101AAA', 20, 'USD', 17.5 FROM " +
                seq + " s WHERE n < " + lines);
    // One invoice for each line's UUID, made by the same expression over the same n, so a look-up
    // by UUID has exactly one row to find.
    sql.ExecSQL("INSERT INTO " + e +
                "electronic_invoice (Id, Company, UUID, Currency_Id, Currency_Exchange) SELECT CONCAT('E', n), "
                "'C01', " +
                uuid + ", 'USD', 19.5 FROM " + seq + " s WHERE n < " + lines);
  }

  // Puts request R1 back before each pass, because the operation closes it. The month is sent as
  // '3' although the journals store '03'.
  void Queue(const std::string& kind) {
    sql.ExecSQL("DELETE FROM " + e + "attachments");
    sql.ExecSQL("DELETE FROM " + e + "process");
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2) VALUES "
                "('R1', '" + kind + "', 'C01', 10, '2023', '3', 'AF')");
  }
};

// The operation is a template argument, a member pointer fixed at compile time. The caller has to
// pair it with the right kind, which Queue writes as the request's Process_Type.
template <std::string (kvx::process::econta::TprocessSATeConta1_3::*Operation)(const std::string&)>
void File(benchmark::State& state, const std::string& kind) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Queue(kind);
    // Reset after Queue, so that its three statements are not counted.
    platform::ResetFaultCounters();
    state.ResumeTiming();
    kvx::process::econta::TprocessSATeConta1_3 p;
    p.SetKVXUserSession(&w.session);
    if ((p.*Operation)("R1") != "OK") state.SkipWithError("the file was not made");
    // Assigned, not added, since the counter is cleared in each pass; the figure reported is that
    // of the last pass.
    statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  }
  // Shows whether queries are made per journal: 20 statements over 2000 journals give 0.01, while
  // one query for each journal would give at least 1.
  state.counters["statements_per_journal"] = static_cast<double>(statements) / kJournals;
  state.SetItemsProcessed(state.iterations() * kJournals);
}

void BM_JournalsFile(benchmark::State& state) {
  File<&kvx::process::econta::TprocessSATeConta1_3::CreateXMLPolizas>(state, "SATPoliza1");
}
BENCHMARK(BM_JournalsFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FolioAuxiliary(benchmark::State& state) {
  File<&kvx::process::econta::TprocessSATeConta1_3::CreateXMLAuxiliarFolios>(state, "SATAuxFol1");
}
BENCHMARK(BM_FolioAuxiliary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same rows read whole, with nothing built: the floor.
void BM_BareSelects(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  // Both spellings of the month are accepted; the rows seeded here have '03'.
  const std::string where = "WHERE Company='C01' AND Status=70 AND Year='2023' AND Month IN ('3','03')";
  const std::string journals = "SELECT Id FROM " + w.e + "gl_journals_master " + where;
  const std::string lines = "SELECT Id FROM " + w.e + "gl_journals_detail WHERE Id_Journal IN (" + journals + ")";
  const std::string statements[] = {
      "SELECT * FROM " + w.e + "gl_journals_master " + where,
      "SELECT * FROM " + w.e + "gl_journals_detail WHERE Id_Journal IN (" + journals + ")",
      "SELECT * FROM " + w.e + "electronic_invoice WHERE UUID IN (SELECT SAT_Cfdi_UUID FROM " + w.e +
          "gl_journals_detail WHERE Id_Journal IN (" + journals + "))",
      "SELECT * FROM " + w.e + "gl_journals_detail_documents WHERE Id_Detail IN (" + lines + ")",
      "SELECT * FROM " + w.e + "gl_journals_detail_payments WHERE Id_Detail IN (" + lines + ")",
  };
  for (auto _ : state) {
    for (const std::string& s : statements) {
      dac::TUniQuery q;
      if (w.session.OpenDataset(&q, s, "", "", "bench") != "OK") state.SkipWithError("a select failed");
      benchmark::DoNotOptimize(q.RecordCount());
    }
  }
  state.SetItemsProcessed(state.iterations() * kJournals);
}
BENCHMARK(BM_BareSelects)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
