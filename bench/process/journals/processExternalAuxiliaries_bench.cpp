// Outside journals against the bare cost of writing them: 10,000 staged
// lines in 1,000 journals (one cycle's share of a row) through
// Apply_GLJournalsImportDetail, beside the same masters, lines, documents
// and payments rows written by plain single-row INSERT statements with the
// staged lines' status updates, one transaction per journal, on the same
// server in the same run. The ratio of the two is the process's overhead
// (the selections, the numbering, the batch and master look-ups, the
// dataset layer).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/journals/processExternalAuxiliaries.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kJournals = 1000;
constexpr int kLines = 10;  // per journal; every line one document, every fifth a cheque

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("") {
    session.ParametersDatabaseSet("");
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Config_File) VALUES ('C01', '')");
    sql.ExecSQL("INSERT INTO " + e + "gl_accounts (Id, Company, Account) VALUES ('A1', 'C01', '1101')");
  }

  void Clear() {
    for (const char* t : {"process", "gl_journals_master", "gl_journals_detail", "gl_batches",
                          "gl_journals_detail_documents", "gl_journals_detail_payments", "gl_journals_import_detail",
                          "gl_journals_import_detail_documents"})
      sql.ExecSQL("DELETE FROM " + e + t);
  }

  // The staged lines, their documents and the queued row.
  void Stage() {
    Clear();
    for (int j = 0; j < kJournals; ++j) {
      std::string lines, documents;
      for (int l = 0; l < kLines; ++l) {
        const std::string id = SQLLiteral("S" + std::to_string(j * kLines + l));
        lines += std::string(l ? "," : "") + "(" + id + ",'C01'," + std::to_string(j + 1) +
                 ",'DR','2024','03','2024-03-15','Poliza','1101','linea'," + (l % 2 ? "0,100" : "100,0") + "," +
                 (l % 5 ? "NULL" : "'CH-1'") + ",'UUID')";
        documents += std::string(l ? "," : "") + "(" + SQLLiteral("D" + std::to_string(j * kLines + l)) + ",'C01'," +
                     id + ",'UUID',116,'AAA010101AAA','MXN',1)";
      }
      sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_import_detail (Id, Company, NumUnidenPol, Tipo_poliza, Anio, Mes, Fecha_Poliza, "
                  "Concepto_Poliza, NumCta, Concepto_transaccion, Debe, Haber, Num_Chq, UUID_CFDI) VALUES " +
                  lines);
      sql.ExecSQL("INSERT INTO " + e +
                  "gl_journals_import_detail_documents (Id, Company, Id_import_detail, UUID_CFDI, MontoTotal_CFDI, "
                  "RFC_CFDI, Moneda_CFDI, TipCamb_CFDI) VALUES " +
                  documents);
    }
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, "
                "Request_DateTime) VALUES ('R1', 'Addons', 'C01', 10, 'APPLY_EXTERNALS_AUXILIARIES', '2024', '03', "
                "NOW())");
  }
};

void BM_ApplyExternalAuxiliaries(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Stage();
    state.ResumeTiming();
    kvx::process::journals::TprocessExternalAuxiliaries p;
    p.SetKVXUserSession(&w.session);
    const std::string answer = p.Apply_GLJournalsImportDetail("R1");
    if (answer != "OK" || p.vCountJournalDetail != kJournals * kLines) {
      state.SkipWithError(("Apply_GLJournalsImportDetail: " + answer).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kJournals * kLines);
}
BENCHMARK(BM_ApplyExternalAuxiliaries)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same rows as plain single-row INSERT statements and the staged lines'
// status updates, one transaction per journal.
void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const std::string& e = w.e;
  for (auto _ : state) {
    state.PauseTiming();
    w.Stage();
    state.ResumeTiming();
    for (int j = 0; j < kJournals; ++j) {
      const std::string journal = SQLLiteral("J" + std::to_string(j));
      w.sql.StartTransaction();
      w.sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_master (Id, Number, Type_Doc, Date, Month, Year, Description, Ledger, Reference, "
                    "Id_Batch, Status, Company) VALUES (" +
                    journal + "," + std::to_string(j + 1) + ",'DR','2024-03-15','03','2024','Poliza','#','" +
                    std::to_string(j + 1) + "','202403-DR',10,'C01')");
      for (int l = 0; l < kLines; ++l) {
        const std::string id = SQLLiteral("S" + std::to_string(j * kLines + l));
        w.sql.ExecSQL("INSERT INTO " + e +
                      "gl_journals_detail (Id, Id_Journal, Line, Account, Description, Debit, Credit, Auxiliary1, "
                      "Auxiliary2, Auxiliary3, Project, Item, Business_Unit, Date, Month, Year, Status, "
                      "SAT_Cfdi_UUID, Company) VALUES (" +
                      id + "," + journal + "," + std::to_string(l + 1) + ",'A1','linea'," +
                      (l % 2 ? "0,100" : "100,0") +
                      ",'#','#','#','#','#','#','2024-03-15','03','2024',0,'UUID','C01')");
        if (l % 5 == 0)
          w.sql.ExecSQL("INSERT INTO " + e +
                        "gl_journals_detail_payments (Id, Id_Detail, Company, Check_Number, "
                        "Check_Amount) VALUES (" +
                        SQLLiteral("P" + std::to_string(j * kLines + l)) + "," + id + ",'C01','CH-1',0)");
        w.sql.ExecSQL("INSERT INTO " + e +
                      "gl_journals_detail_documents (Id, Id_Detail, Company, SAT_Cfdi_UUID, "
                      "SAT_Cfdi_Amount, SAT_Cfdi_TaxId, SAT_Cfdi_Currency, SAT_Cfdi_Exchange) VALUES (" +
                      SQLLiteral("D" + std::to_string(j * kLines + l)) + "," + id +
                      ",'C01','UUID',116,'AAA010101AAA','MXN',1)");
        w.sql.ExecSQL("UPDATE " + e + "gl_journals_import_detail SET Status=10 WHERE Id=" + id);
      }
      w.sql.Commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kJournals * kLines);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
