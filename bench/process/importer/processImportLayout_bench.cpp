// A "Layout_GLJ" request with one .xlsx of 100,000 journal lines (10,000
// journals of ten lines; half the lines with a UUID and a cheque) imported
// by TprocessImportLayout (archive, sheet, rows, counters, one transaction),
// against bare single-row INSERTs of the same masters, lines, documents and
// payments rows in one transaction, on one connection to the same server in
// the same run. The anchor's rows carry ids made as every new row's id is
// made (the session's NewId10), as the import's do: an id holds a four-digit
// counter a second, so one session makes at most 10,000 ids a second, and
// the 210,000 rows take 21 s whatever the client does. Ids from a plain
// counter would give a time no import can reach, not a floor.
// The import also runs at 10,000 lines (the first tenth of the same sheet),
// for its cost per line at both sizes and a run short enough to profile; and
// the sheet reading alone (the workbook opened and its first sheet loaded as
// the import loads it), for its share of the import, at 10,000 and at
// 100,000 lines: a sheet read row by row costs about the same per row at
// both (not more a row for each row before it).
// Each workbook is made when a benchmark first needs it.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/importer/processImportLayout.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kJournals = 10000;
constexpr int kLinesPerJournal = 10;
constexpr int kLines = kJournals * kLinesPerJournal;
const std::vector<std::string> kHeader = {
    "Tipo_poliza", "NumUnidenPol", "Mes", "Anio", "Fecha_Poliza", "Concepto_Poliza", "NumCta",
    "Concepto_transaccion", "Debe", "Haber", "UUID_CFDI", "MontoTotal_CFDI", "RFC_CFDI", "Moneda_CFDI",
    "TipCamb_CFDI", "CFD_CBB_NumFol", "NumFactExt", "Num_chq", "BanEmisNal_Chq", "BanEmisExt_Chq", "CtaOri_Chq",
    "Fecha_Chq", "Benef_Chq", "RFC_Chq", "Monto_Chq", "Moneda_Chq", "TipCamb_Chq", "BancoOriNal_Transfer",
    "MetPagoPol_Otro"};

// The cell of line `n` (0-based) in column `c`; "" for none.
std::string Cell(int n, size_t c) {
  const int journal = n / kLinesPerJournal;
  const bool backed = n % 2 == 0;
  switch (c) {
    case 0: return "DR";
    case 1: return std::to_string(journal + 1);
    case 2: return "3";
    case 3: return "2024";
    case 4: return "15/03/2024";
    case 5: return "Poliza de diario " + std::to_string(journal + 1);
    case 6: return "1101-" + std::to_string(n % 50);
    case 7: return "Movimiento " + std::to_string(n);
    case 8: return n % 2 == 0 ? "1,234.50" : "";
    case 9: return n % 2 == 1 ? "1,234.50" : "";
    case 10: return backed ? "6F8A1C2E-0000-4000-8000-" + std::to_string(100000000000 + n) : "";
    case 11: return backed ? "1,432.02" : "";
    case 12: return backed ? "XAXX010101000" : "";
    case 13: return backed ? "MXN" : "";
    case 14: return backed ? "1" : "";
    case 17: return backed ? "C-" + std::to_string(n) : "";
    case 18: return backed ? "002" : "";
    case 20: return backed ? "0123456789" : "";
    case 21: return backed ? "16/03/2024" : "";
    case 22: return backed ? "Proveedor de prueba" : "";
    case 23: return backed ? "XAXX010101000" : "";
    case 24: return backed ? "1,234.50" : "";
    case 25: return backed ? "MXN" : "";
    case 26: return backed ? "1" : "";
    default: return "";
  }
}

// A workbook of the first `lines` journal lines, saved as `path`.
void SaveBook(const std::string& path, int lines) {
  auto book = workbook::Workbook::Create();
  workbook::Sheet& sheet = book->AddSheet("Polizas");
  for (size_t c = 0; c < kHeader.size(); ++c) sheet.SetText(1, static_cast<int>(c) + 1, kHeader[c]);
  for (int n = 0; n < lines; ++n)
    for (size_t c = 0; c < kHeader.size(); ++c)
      if (std::string v = Cell(n, c); !v.empty()) sheet.SetText(n + 2, static_cast<int>(c) + 1, v);
  book->Save(path);
}

struct World : zzz::bench::TSessionWorld {
  std::string dir;
  std::map<int, std::string> book_paths, archives;  // by lines

  World() : TSessionWorld("") {
    dir = zzz::test::MakeTempDir("layout-bench") + "/";
    controller.TempDirectory = dir + "tmp/";
    controller.ConfigDirectory = dir;
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Tax_Id) VALUES ('C01','AAA010101AAA')");
  }
  // The workbook of the first `lines` journal lines, saved on first use.
  const std::string& BookPath(int lines) {
    auto [at, made] = book_paths.try_emplace(lines);
    if (made) {
      at->second = dir + "polizas-" + std::to_string(lines) + ".xlsx";
      SaveBook(at->second, lines);
    }
    return at->second;
  }
  // The request's attachment: a zip holding that workbook.
  const std::string& Archive(int lines) {
    auto [at, made] = archives.try_emplace(lines);
    if (made) {
      auto zip = platform::ZipArchive::OpenMemory("");
      zip->AddBytes("polizas.xlsx", platform::ReadWholeFile(BookPath(lines)).value_or(""));
      zip->Close();
      at->second = zip->Bytes();
    }
    return at->second;
  }
  void Reset() {
    for (const char* t : {"process", "attachments", "gl_journals_master", "gl_journals_detail", "gl_batches",
                          "gl_journals_detail_documents", "gl_journals_detail_payments", "gr_next_numbers"})
      sql.ExecSQL("DELETE FROM " + e + t);
  }
  void Queue(int lines) {
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Request_DateTime) VALUES ('BENCH','Layout_GLJ','C01',"
                "10,'2024-03-15 10:00:00')");
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT * FROM " + e + "attachments WHERE 1=0");
    q.Open();
    q.Append();
    q.FieldByName("Id").SetAsString("ABENCH");
    q.FieldByName("Link_Id").SetAsString("BENCH");
    q.FieldByName("File").SetAsBytes(Archive(lines));
    q.Post();
  }
  int64_t Count(const std::string& table) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + table);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

void BM_LayoutGLJ(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const int lines = static_cast<int>(state.range(0));
  w.Archive(lines);
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.Queue(lines);
    state.ResumeTiming();
    kvx::process::importer::TprocessImportLayout p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
  }
  if (w.Count("gl_journals_master") != lines / kLinesPerJournal || w.Count("gl_journals_detail") != lines ||
      w.Count("gl_journals_detail_documents") != lines / 2 || w.Count("gl_journals_detail_payments") != lines / 2)
    state.SkipWithError("the import did not store every row");
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LayoutGLJ)->Arg(kLines / 10)->Arg(kLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_SheetReading(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const int lines = static_cast<int>(state.range(0));
  const std::string& path = w.BookPath(lines);
  for (auto _ : state) {
    auto book = workbook::Workbook::Open(path);
    dac::TVirtualTable table;
    if (kvx::ImportSheetToDataset(true, table, *book, 1, 5, kvx::TBlankRows::Keep) != "OK" ||
        table.RecordCount() != lines)
      state.SkipWithError("the sheet did not read");
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_SheetReading)->Arg(kLines / 10)->Arg(kLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.sql.StartTransaction();
    auto next = [&] { return SQLLiteral(w.session.NewId10()); };
    std::string journal;
    for (int n = 0; n < kLines; ++n) {
      if (n % kLinesPerJournal == 0) {
        journal = next();
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "gl_journals_master (Id, Company, Number, Type_Doc, Date, Month, Year, Description, Reference, "
                      "Id_Batch, Status, Last_Edit_Date, Last_Edit_Time) VALUES (" +
                      journal + ",'C01'," + std::to_string(n / kLinesPerJournal + 1) + ",'DR','2024-03-15','03','2024'," +
                      SQLLiteral(Cell(n, 5)) + "," + SQLLiteral(Cell(n, 1)) +
                      ",'202403-DR',10,'2024-03-15 10:00:00','2024-03-15 10:00:00')");
      }
      const std::string line = next();
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "gl_journals_detail (Id, Id_Journal, Company, Line, Account, Description, Debit, Credit, "
                    "Auxiliary1, Auxiliary2, Auxiliary3, Project, Item, Business_Unit, Date, Month, Year, Status, "
                    "Last_Edit_Date, Last_Edit_Time) VALUES (" +
                    line + "," + journal + ",'C01'," + std::to_string(n % kLinesPerJournal + 1) + "," +
                    SQLLiteral(Cell(n, 6)) + "," + SQLLiteral(Cell(n, 7)) + "," + (n % 2 ? "0" : "1234.5") + "," +
                    (n % 2 ? "1234.5" : "0") +
                    ",'#','#','#','#','#','#','2024-03-15','03','2024',0,'2024-03-15 10:00:00','2024-03-15 "
                    "10:00:00')");
      if (n % 2 == 0) {
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "gl_journals_detail_documents (Id, Id_Detail, Company, SAT_Cfdi_UUID, SAT_Cfdi_Amount, "
                      "SAT_Cfdi_TaxId, SAT_Cfdi_Currency, SAT_Cfdi_Exchange) VALUES (" +
                      next() + "," + line + ",'C01'," + SQLLiteral(Cell(n, 10)) + ",1432.02,'XAXX010101000','MXN',1)");
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "gl_journals_detail_payments (Id, Id_Detail, Company, Check_Number, Check_National_Bank_Issuer, "
                      "Check_Foreign_Bank_Issuer, Check_Origin_Account, Check_Date, Check_Beneficiary, Check_TaxId, "
                      "Check_Amount, Check_Currency, Check_Exchange) VALUES (" +
                      next() + "," + line + ",'C01'," + SQLLiteral(Cell(n, 17)) +
                      ",'002','','0123456789','2024-03-16','Proveedor de prueba','XAXX010101000',1234.5,'MXN',1)");
      }
    }
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
