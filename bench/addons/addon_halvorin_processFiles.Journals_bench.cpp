// The Halvorin staged journals into the ledger, against bare statements on
// one connection to the same server in the same run:
//   - 10,000 staged lines in 1,000 journals (a CFDI document, a foreign
//     invoice and a cheque among every ten lines) through `Export_Journals`,
//     one unit of work per journal, against bare single-row INSERTs of the
//     same masters, lines, documents and payments and UPDATEs of the staged
//     lines, one transaction per journal: at most three times as long;
//   - 100,000 staged lines of 1,000 masters at 5 through the set statements
//     (`Export_Journal_Detail_Script`) against the bare INSERT ... SELECT
//     and UPDATE statements of the same copy in one transaction: at most
//     one and a half times as long.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include "addons/halvorin/addon_halvorin_processFiles.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.UnitOfWork.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// The line count per journal has to stay a multiple of ten, because the payment check expects a
// tenth of all lines to be cheques. With 15 lines, l = 0 and l = 10 would both carry one, giving
// 2,000 cheques where the check expects 1,500.
constexpr int kJournals = 1000;
constexpr int kLinesPerJournal = 10;
constexpr int kSetJournals = 1000;
constexpr int kSetLinesPerJournal = 100;

struct World : zzz::bench::TSessionWorld {
  int requests = 0;

  World() : TSessionWorld("halvorin-journals-bench") {}

  // Stage gives its rows the same Ids on every call, from L0 upwards, and the checks count whole
  // tables. Staged and ledger rows of an earlier pass therefore have to go first.
  void Clear() {
    for (const char* t :
         {"gl_journals_import_detail", "gl_journals_import_detail_documents", "gl_journals_master",
          "gl_journals_detail", "gl_journals_detail_documents", "gl_journals_detail_payments", "gl_batches", "process"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
  }

  // `journals` journals of `lines` lines of company C01 in 2021/03 (Mes
  // `month`), numbered from 1; among every ten lines one carries a staged
  // CFDI document, one a foreign invoice, one a cheque. With `master`, each
  // journal has its master at 5 ("M" + number) stamped on its lines.
  void Stage(int journals, int lines, const std::string& month, bool master) {
    Clear();
    std::string rows, docs, masters;
    // Sends the collected rows as one INSERT per table. A table with no rows is skipped, since
    // VALUES with nothing after it is a syntax error; `masters` stays empty throughout when
    // `master` is false. Clearing the strings also restarts the comma logic, which puts no comma
    // before the first row of a batch.
    auto flush = [&] {
      if (!rows.empty())
        sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_import_detail (Id, Company, Status, NumUnidenPol, Tipo_poliza, Anio, Mes, "
                    "Fecha_Poliza, Concepto_Poliza, Concepto_transaccion, NumCta, Debe, Haber, UUID_CFDI, "
                    "NumFactExt, TaxId_Ext, MontoTotal_Ext, Moneda_Ext, TipCamb_Ext, Num_Chq, Monto_Chq, "
                    "Fecha_Chq, Id_Journal) VALUES " +
                    rows);
      if (!docs.empty())
        sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_import_detail_documents (Id, Company, Id_import_detail, UUID_CFDI, MontoTotal_CFDI, "
                    "RFC_CFDI, Moneda_CFDI, TipCamb_CFDI) VALUES " +
                    docs);
      if (!masters.empty())
        sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_master (Id, Company, Type_Doc, Number, Year, Month, Status) "
                    "VALUES " +
                    masters);
      rows.clear();
      docs.clear();
      masters.clear();
    };
    int n = 0;
    for (int j = 1; j <= journals; ++j) {
      // `journal` is already SQL text, either a quoted Id or the bare word NULL, so it is joined
      // into the rows below without quoting it again.
      const std::string number = std::to_string(j), journal = master ? SQLLiteral("M" + number) : "NULL";
      if (master)
        masters += std::string(masters.empty() ? "" : ",") + "(" + journal + ",'C01','D'," + number + ",'2021'," +
                   SQLLiteral(month) + ",5)";
      for (int l = 0; l < lines; ++l, ++n) {
        const std::string id = SQLLiteral("L" + std::to_string(n));
        // Even lines are debits and odd ones credits of the same amount, so a journal with an even
        // number of lines balances: ten lines give 502.5 on each side.
        const bool debit = l % 2 == 0;
        // Both branches of each choice must yield the same number of values, five for the foreign
        // invoice and three for the cheque, or the row no longer fits the column list in `flush`.
        rows += std::string(rows.empty() ? "" : ",") + "(" + id + ",'C01',0," + SQLLiteral(number) + ",'D','2021'," +
                SQLLiteral(month) + ",'2021-03-05','Poliza','Linea','1000'," + (debit ? "100.5,0" : "0,100.5") + ",'" +
                std::string(l % 10 == 2 ? "11111111-2222-3333-4444-555555555555" : "") + "'," +
                (l % 10 == 1 ? "'INV-1','TX1',50,'USD',17.5" : "'','',NULL,NULL,NULL") + "," +
                (l % 10 == 0 ? "'501',100.5,'2021-03-05'" : "'',NULL,NULL") + "," + journal + ")";
        // The document points to its line through Id_import_detail. Its UUID ends in 6 while the
        // one on the line itself ends in 5, so the two can be told apart in the ledger.
        if (l % 10 == 2)
          docs += std::string(docs.empty() ? "" : ",") + "(" + SQLLiteral("G" + std::to_string(n)) + ",'C01'," + id +
                  ",'11111111-2222-3333-4444-555555555556',100,'AAA010101AAA','MXN',1)";
        // Keeps one INSERT to at most 1,000 lines. With 100 lines per journal, the batch that ends
        // at n = 999 holds journals 1 to 10 and their ten masters.
        if (n % 1000 == 999) flush();
      }
    }
    // Sends what is left when the total is not a multiple of 1,000. For the sizes used here the
    // last batch has already gone, and this call finds nothing to send.
    flush();
  }

  int64_t Count(const std::string& what) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + what);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

// One addon object serves all 1,000 calls, and creating it is part of the measured time. The
// journals are staged without masters, so gl_journals_master is empty when the first call starts.
void BM_ExportJournals(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Stage(kJournals, kLinesPerJournal, "03", false);
    state.ResumeTiming();
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    for (int j = 1; j <= kJournals; ++j) {
      const std::string answer = addon.Export_Journals(std::to_string(j), "C01", "2021", "03");
      if (answer != "OK") state.SkipWithError(("a journal answered " + answer).c_str());
    }
    state.PauseTiming();
    if (w.Count("gl_journals_detail") != kJournals * kLinesPerJournal ||
        w.Count("gl_journals_detail_payments") != kJournals * kLinesPerJournal / 10)
      state.SkipWithError("the export did not write every line");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kJournals * kLinesPerJournal);
}
// One iteration is a full pass over all journals. Real time is used because the wait for the
// server would hardly show in CPU time.
BENCHMARK(BM_ExportJournals)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Sends 24 statements per journal: one master, ten lines, one CFDI document, one foreign invoice,
// one cheque and ten status updates. That makes 24,000 statements and 1,000 commits for the whole
// pass.
void BM_BareJournalInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    // Staging the same rows as for the export gives each status UPDATE below a real row to change.
    w.Stage(kJournals, kLinesPerJournal, "03", false);
    state.ResumeTiming();
    int n = 0;
    for (int j = 1; j <= kJournals; ++j) {
      w.sql.StartTransaction();
      const std::string master = SQLLiteral("M" + std::to_string(j));
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "gl_journals_master (Id, Company, Type_Doc, Number, Year, Month, Date, Description, Ledger, "
                    "Reference, Id_Batch, Status, Last_Edit_Date, Last_Edit_Time) VALUES (" +
                    master + ",'C01','D'," + std::to_string(j) +
                    ",'2021','03','2021-03-05','Poliza','#','2021-03-05 10:00:00','202103-D',10,"
                    "'2021-03-05 10:00:00','2021-03-05 10:00:00')");
      for (int l = 0; l < kLinesPerJournal; ++l, ++n) {
        // The ledger line and its staged line share the number n and differ in the prefix: N22 is
        // the copy of L22.
        const std::string line = SQLLiteral("N" + std::to_string(n)), staged = SQLLiteral("L" + std::to_string(n));
        const bool debit = l % 2 == 0;
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "gl_journals_detail (Id, Id_Journal, Line, Account, Description, Debit, Credit, Auxiliary1, "
                      "Auxiliary2, Auxiliary3, Project, Item, Business_Unit, Date, Month, Year, Status, SAT_Cfdi_UUID, "
                      "SAT_Cfdi_Amount, SAT_Cfdi_TaxId, Source_Amount_USD, Source_Currency_Id, "
                      "Source_Currency_Exchange_USD_To_Local, Detail_User_Field1, Company, Last_Edit_Date, "
                      "Last_Edit_Time) VALUES (" +
                      line + "," + master + "," + std::to_string(l + 1) + ",'1000','Linea'," +
                      (debit ? "100.5,0" : "0,100.5") +
                      ",'#','#','#','#','#','#','2021-03-05','03','2021',0,'',0,'',0,'',0,'','C01',"
                      "'2021-03-05 10:00:00','2021-03-05 10:00:00')");
        if (l % 10 == 2)
          w.sql.ExecSQL("INSERT INTO " + w.e +
                        "gl_journals_detail_documents (Id, Id_Detail, Company, SAT_Cfdi_UUID, SAT_Cfdi_Amount, "
                        "SAT_Cfdi_TaxId, SAT_Cfdi_Currency, SAT_Cfdi_Exchange) VALUES (" +
                        SQLLiteral("D" + std::to_string(n)) + "," + line +
                        ",'C01','11111111-2222-3333-4444-555555555556',100,'AAA010101AAA','MXN',1)");
        if (l % 10 == 1)
          w.sql.ExecSQL("INSERT INTO " + w.e +
                        "gl_journals_detail_documents (Id, Id_Detail, Company, Foreign_Invoice_Number, Foreign_TaxId, "
                        "Foreign_Amount, Foreign_Currency, Foreign_Exchange) VALUES (" +
                        SQLLiteral("F" + std::to_string(n)) + "," + line + ",'C01','INV-1','TX1',50,'USD',17.5)");
        if (l % 10 == 0)
          w.sql.ExecSQL("INSERT INTO " + w.e +
                        "gl_journals_detail_payments (Id, Id_Detail, Company, Check_Number, Check_Amount, Check_Date) "
                        "VALUES (" +
                        SQLLiteral("P" + std::to_string(n)) + "," + line + ",'C01','501',100.5,'2021-03-05')");
        // Stage writes the lines with status 0, so this changes each staged line once, inside the
        // transaction that wrote its ledger copy.
        w.sql.ExecSQL("UPDATE " + w.e + "gl_journals_import_detail SET Status=10 WHERE Id=" + staged);
      }
      w.sql.Commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kJournals * kLinesPerJournal);
}
BENCHMARK(BM_BareJournalInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Stage runs with `master` set, so each line already names its master in Id_Journal. The process
// row has to be added after Stage, because Clear empties that table too.
void BM_SetStatements(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Stage(kSetJournals, kSetLinesPerJournal, "03", true);
    const std::string id = "Q" + std::to_string(++w.requests);
    w.sql.ExecSQL("INSERT INTO " + w.e +
                  "process (Id, Process_Type, Company, Status, Parameters_1, Parameters_2) "
                  "VALUES (" +
                  SQLLiteral(id) + ",'QMR_GLZlk4','C01',10,'2021','03')");
    state.ResumeTiming();
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    {
      // The unit of work is opened here around the call, on the same session the addon uses. Its
      // commit and the end of the block both fall before the clock stops, so they are measured,
      // and the count afterwards sees a finished unit.
      kvx::process::TUnitOfWork unit(w.session, "bench_set");
      const std::string answer = addon.Export_Journal_Detail_Script(id);
      unit.Commit();
      if (answer != "OK") state.SkipWithError(("the request answered " + answer).c_str());
    }
    state.PauseTiming();
    if (w.Count("gl_journals_detail") != kSetJournals * kSetLinesPerJournal)
      state.SkipWithError("the statements did not copy every line");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSetJournals * kSetLinesPerJournal);
}
BENCHMARK(BM_SetStatements)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same copy as bare statements: every line Line 1, one statement per
// payment kind, no check of the journal.
void BM_BareSetStatements(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Stage(kSetJournals, kSetLinesPerJournal, "03", true);
    state.ResumeTiming();
    const std::string& e = w.e;
    // Shared by the statements that read the staged lines. It depends on Status=0, so the UPDATE
    // that sets status 10 has to come after all the copies; run earlier, it would leave them no
    // rows to read.
    const std::string where = " WHERE Company='C01' AND Anio='2021' AND Mes='03' AND Status=0";
    w.sql.StartTransaction();
    // The ledger line takes over the staged line's Id, which lets the later statements use that Id
    // as Id_Detail without a lookup. Target and source columns pair up by position, so both lists
    // must change together. A NULL xx_vendor makes the comparison NULL, and IF then takes
    // xx_customer.
    w.sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_detail (Line, Account, Description, Debit, Credit, Auxiliary1, Auxiliary2, Auxiliary3, "
                  "Project, Contact, Item, Business_Unit, Date, Month, Year, Status, SAT_Cfdi_UUID, SAT_Cfdi_Amount, "
                  "SAT_Cfdi_TaxId, Source_Amount_USD, Source_Currency_Id, Source_Currency_Exchange_USD_To_Local, "
                  "Detail_User_Field1, Company, Id, Last_Edit_Date, Last_Edit_Time, Id_Journal) SELECT 1, NumCta, "
                  "Concepto_Transaccion, Debe, Haber, '#', '#', '#', '#', IF(xx_vendor<>'', xx_vendor, xx_customer), "
                  "'#', '#', Fecha_Poliza, Mes, Anio, 0, UUID_CFDI, MontoTotal_CFDI, RFC_CFDI, xx_amountLCurr2, "
                  "xx_Curr, xx_ExchangeGL, xx_TransactionCode, 'C01', Id, NOW(), NOW(), Id_Journal FROM " +
                  e + "gl_journals_import_detail" + where);
    // Company, period and status are tested on the staged line, hence the join. Because the WHERE
    // tests columns of `gl`, a document without a line is dropped, just as in an inner join. One
    // line in ten has a document, so 10,000 rows are copied.
    w.sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_detail_documents (SAT_Cfdi_UUID, SAT_Cfdi_Amount, SAT_Cfdi_TaxId, SAT_Cfdi_Currency, "
                  "SAT_Cfdi_Exchange, Id_Detail, Company, Id) SELECT gd.UUID_CFDI, gd.MontoTotal_CFDI, gd.RFC_CFDI, "
                  "gd.Moneda_CFDI, gd.TipCamb_CFDI, gd.Id_import_detail, 'C01', gd.Id FROM " +
                  e + "gl_journals_import_detail_documents gd LEFT JOIN " + e +
                  "gl_journals_import_detail gl ON gl.Id=gd.Id_import_detail WHERE gl.Company='C01' AND "
                  "gl.Anio='2021' AND gl.Mes='03' AND gl.Status=0");
    // These rows go into the same table as the CFDI documents but reuse the line's Id, with prefix
    // L, where the CFDI documents keep their own with prefix G. The two inserts therefore do not
    // collide.
    w.sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_detail_documents (Foreign_Invoice_Number, Foreign_TaxId, Foreign_Amount, "
                  "Foreign_Currency, Foreign_Exchange, Id_Detail, Company, Id) SELECT NumFactExt, TaxId_Ext, "
                  "MontoTotal_Ext, Moneda_Ext, TipCamb_Ext, Id, 'C01', Id FROM " +
                  e + "gl_journals_import_detail" + where + " AND NumFactExt<>''");
    // Takes the 10,000 lines staged with a cheque number. Stage fills only number, amount and
    // date, so the other cheque columns carry whatever the staging table holds by default.
    w.sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_detail_payments (Check_Number, Check_National_Bank_Issuer, Check_Foreign_Bank_Issuer, "
                  "Check_Origin_Account, Check_Date, Check_Beneficiary, Check_TaxId, Check_Amount, Check_Currency, "
                  "Check_Exchange, Id_Detail, Company, Id) SELECT Num_Chq, BanEmisNal_Chq, BanEmisExt_Chq, "
                  "CtaOri_Chq, Fecha_Chq, Benef_Chq, RFC_Chq, Monto_Chq, Moneda_Chq, TipCamb_Chq, Id, 'C01', Id FROM " +
                  e + "gl_journals_import_detail" + where + " AND Num_Chq<>''");
    // Stage fills none of the transfer or other-payment columns. A NULL compared with <> is not
    // true, so lines where the bank is NULL are left out here.
    w.sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_detail_payments (Transfer_Origin_Account, Transfer_National_Bank_Issuer, Id_Detail, "
                  "Company, Id) SELECT CtaOri_Transfer, BancoOriNal_Transfer, Id, 'C01', Id FROM " +
                  e + "gl_journals_import_detail" + where + " AND BancoOriNal_Transfer<>''");
    w.sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_detail_payments (Other_Payment, Id_Detail, Company, Id) SELECT MetPagoPol_Otro, Id, "
                  "'C01', Id FROM " +
                  e + "gl_journals_import_detail" + where + " AND MetPagoPol_Otro<>''");
    w.sql.ExecSQL("UPDATE " + e + "gl_journals_import_detail SET Status=10" + where);
    // Moves the 1,000 masters from 5 to 10 by company and period, without looking at their lines.
    w.sql.ExecSQL("UPDATE " + e +
                  "gl_journals_master SET Status=10 WHERE Company='C01' AND Year='2021' AND Month='03' AND Status=5");
    // The commit lies inside the measured time, as it does in BM_SetStatements, so both rows pay
    // for making 100,000 copied lines permanent.
    w.sql.Commit();
    state.PauseTiming();
    if (w.Count("gl_journals_detail") != kSetJournals * kSetLinesPerJournal)
      state.SkipWithError("the statements did not copy every line");
    state.ResumeTiming();
  }
  // Items are staged lines in both set benchmarks, 100,000 per pass, so their rates can be
  // compared directly.
  state.SetItemsProcessed(state.iterations() * kSetJournals * kSetLinesPerJournal);
}
BENCHMARK(BM_BareSetStatements)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
