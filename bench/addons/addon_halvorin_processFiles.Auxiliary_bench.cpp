// A Halvorin "QMR_Aux1" request with one .xlsx of 100,000 ledger lines, half
// of which find a CFDI of the company by `Unique_Id`, staged in the request's
// transaction, against bare single-row INSERTs of the same staged lines and
// UPDATEs of the same CFDI in one transaction on one connection to the same
// server in the same run; the request should take at most three times as
// long. The workbook's reading alone is measured beside them, for its share.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Times the staging of one large ledger workbook, with its reading alone and a bare SQL baseline
// beside it. The world builds the sheet and the matching invoices together, from the same document
// numbers, and keeps the workbook both in memory, for the request's attachment, and on disk, for
// the reading benchmark. Reset clears the staged lines and the marks on the invoices but keeps the
// invoices themselves. It must run before a request is queued, because it also empties the process
// and attachments tables.
constexpr int kLines = 100000;
constexpr const char* kHeadings[] = {"Type", "DocumentNo", "Pstng Date", "Text", "G/L", "Amount in local cur.",
                                     "Year/Month", "PK", "Curr."};

struct World : zzz::bench::TSessionWorld {
  std::string xlsx, path;
  int requests = 0;

  World() : TSessionWorld("halvorin-aux-bench") {
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Tax_Id) VALUES ('C01', 'CLI010101AAA')");
    // Key 40 is a debit and key 50 a credit. The baseline follows this when it chooses between
    // Debe and Haber.
    sql.ExecSQL("INSERT INTO " + e + "xx_posting_keys (Company, Id, Credito) VALUES ('C01', '40', 0), ('C01', '50', 1)");
    auto book = workbook::Workbook::Create();
    workbook::Sheet& sheet = book->AddSheet("Hoja1");
    for (int c = 0; c < 9; ++c) sheet.SetText(1, c + 1, kHeadings[c]);
    std::string invoices;
    for (int n = 0; n < kLines; ++n) {
      const std::string doc = "D" + std::to_string(n);
      // The sixth cell is left blank here because the amount is written as a number further down.
      // The pointer into doc stays good, since doc lives to the end of this pass of the loop.
      const char* cells[] = {"SA", doc.c_str(), "04.03.2021", "Venta", "440010", "", "2021/3", n % 2 ? "50" : "40",
                             "MXN"};
      for (int c = 0; c < 9; ++c)
        if (*cells[c]) sheet.SetText(n + 2, c + 1, cells[c]);
      // Row 1 holds the headings, so line n sits in row n + 2 and the last one in row 100,001.
      sheet.SetNumber(n + 2, 6, 100.25);
      // Even lines get an invoice whose Unique_Id is their document number: D0 and D2 find one, D1
      // does not. The same test picks the posting key, so the lines with an invoice are the
      // debits.
      if (n % 2 == 0) {
        if (!invoices.empty()) invoices += ",";
        invoices += "(" + kvx::SQLLiteral("EI" + std::to_string(n)) + ", 'C01', " + kvx::SQLLiteral(doc) +
                    ", 'U', 'CLI010101AAA', 'REC', 1, 'MXN', 1)";
      }
    }
    // All 50,000 invoices go in one statement of about 3.5 MB, which has to fit in the server's
    // max_allowed_packet. Raising kLines makes it grow in step.
    sql.ExecSQL("INSERT INTO " + e +
                "electronic_invoice (Id, Company, Unique_Id, UUID, Sender_TaxId, Receptor_TaxId, Total_Amount, "
                "Currency_Id, Currency_Exchange) VALUES " + invoices);
    xlsx = book->SaveToBytes();
    path = controller.TempDirectory + "aux.xlsx";
    zzz::test::WriteFile(path, xlsx);
  }

  void Reset() {
    for (const char* t : {"gl_journals_import_detail", "gl_journals_import_master", "xx_loaded_files", "process",
                          "attachments"})
      sql.ExecSQL(std::string("DELETE FROM ") + e + t);
    // The check after a request counts invoices with xx_polizas set, so marks left by an earlier
    // pass would hide lines that this one failed to match.
    sql.ExecSQL("UPDATE " + e + "electronic_invoice SET xx_polizas=NULL, xx_anio=NULL, xx_mes=NULL");
  }

  // The argument is the text that follows the schema prefix: a table name, with or without a WHERE
  // clause.
  int64_t Count(const std::string& what) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + what);
    q.Open();
    return q.Fields(0).AsInteger();
  }

  std::string Request() {
    const std::string id = "PRA" + std::to_string(++requests);
    sql.ExecSQL("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Parameters_2, Parameters_3) VALUES (" +
                kvx::SQLLiteral(id) + ", 'QMR_Aux1', 'C01', 10, '202103', 'aux.xlsx')");
    // The name inside the zip is the same as Parameters_3 of the request. Callers run this with
    // the clock stopped, so zipping and storing the attachment are not measured.
    zzz::test::statements::Attach(sql, e + "attachments", "AT" + id, id, "aux.zip",
                                  zzz::test::statements::Zip({{"aux.xlsx", xlsx}}));
    return id;
  }
};

void BM_AuxiliaryRequest(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    const std::string id = w.Request();
    state.ResumeTiming();
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    const std::string answer = addon.Xls_LoadAndFill_GlJournalsImport(id);
    state.PauseTiming();
    // Only the start of the answer is compared, so an answer with more text after "OK" passes.
    if (answer.rfind("OK", 0) != 0) state.SkipWithError(("the request answered " + answer).c_str());
    // Both halves of the work are checked: 100,000 staged lines and 50,000 invoices marked.
    if (w.Count("gl_journals_import_detail") != kLines || w.Count("electronic_invoice WHERE xx_polizas IS NOT NULL") != kLines / 2)
      state.SkipWithError("the request did not stage every line");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_AuxiliaryRequest)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadWorkbook(benchmark::State& state) {
  // This benchmark sends no SQL itself, but the workbook it opens is written by the world's
  // constructor, which needs the database.
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    auto book = workbook::Workbook::Open(w.path);
    const workbook::Sheet& sheet = book->GetSheet(1);
    size_t bytes = 0;
    // Reads the nine columns of each data row as text and skips the headings in row 1.
    for (int row = 2; row <= kLines + 1; ++row)
      for (int c = 1; c <= 9; ++c) bytes += sheet.ValueText(row, c).size();
    // Keeps the compiler from dropping the reads, whose sum is not used otherwise.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    // One transaction holds all 150,000 statements, 100,000 inserts and 50,000 updates, so only
    // one commit is paid for.
    w.sql.StartTransaction();
    for (int n = 0; n < kLines; ++n) {
      const std::string doc = kvx::SQLLiteral("D" + std::to_string(n));
      if (n % 2 == 0)
        w.sql.ExecSQL("UPDATE " + w.e + "electronic_invoice SET xx_anio='2021', xx_mes='03', xx_polizas=" +
                      kvx::SQLLiteral("D" + std::to_string(n) + ",") + " WHERE Company='C01' AND Unique_Id=" + doc);
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "gl_journals_import_detail (Id, Id_Batch, Company, Tipo_Poliza, NumUnidenPol, Fecha_Poliza, "
                    "Concepto_Poliza, Concepto_transaccion, NumCta, Debe, Haber, xx_Post_Key, Anio, Mes, xx_Curr"
                    + std::string(n % 2 == 0 ? ", UUID_CFDI, RFC_CFDI, MontoTotal_CFDI, Moneda_CFDI, TipCamb_CFDI" : "") +
                    ") VALUES (" + kvx::SQLLiteral("L" + std::to_string(n)) + ", 'B1', 'C01', 'SA', " + doc +
                    ", '2021-03-04', 'Venta', 'Venta', '440010', " + (n % 2 ? "0, 100.25, 50" : "100.25, 0, 40") +
                    ", '2021', '03', 'MXN'" + (n % 2 == 0 ? ", 'U', 'REC', 1, 'MXN', 1" : "") + ")");
    }
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
