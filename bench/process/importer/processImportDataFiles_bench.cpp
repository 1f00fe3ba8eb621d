// A workbook of 10,000 rows of 10 columns imported into one table by
// TprocessImportDataFiles::Import_Data_File (workbook opened, sheet read,
// every record typed and inserted, one transaction), against bare
// single-row INSERTs of the same rows in one transaction, on one connection
// to the same server in the same run.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Streams.h"
#include "platform/workbook/Workbook.h"
#include "process/importer/processImportDataFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Both benchmarks and the row count check share this number, so the workbook and the bare INSERTs
// stay the same size.
constexpr int kRows = 10000;
// The order is a contract with Cell: position c here is case c there. The same names serve as the
// sheet's header row and as the column list of the bare INSERTs, so each must be a real column of
// the table.
const std::vector<std::string> kColumns{"Id",           "Purchases_Sales_Id", "Line",          "Description",
                                        "Quantity",     "Identification",     "SKU_Retailer",  "Barcode_Retailer",
                                        "Document_Subtotal", "Customs_Declaration"};

// Rows count from 1, and the text depends on the row alone, so both benchmarks store the same
// data. Row 98 gives "L98", "P-1" (98 % 97) and "7501000098".
std::string Cell(int row, size_t col) {
  switch (col) {
    case 0: return "L" + std::to_string(row);
    case 1: return "DOC1";
    case 2: return std::to_string(row);
    case 3: return "Producto " + std::to_string(row) + " de prueba";
    case 4: return "1.5";
    case 5: return "P-" + std::to_string(row % 97);
    case 6: return "SKU" + std::to_string(row);
    case 7: return "750" + std::to_string(1000000 + row);
    case 8: return "1,234.50";
    default: return "21 47 3807 8000123";
  }
}

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("import-bench") {
    auto book = workbook::Workbook::Create();
    workbook::Sheet& sheet = book->AddSheet("Lines");
    for (size_t c = 0; c < kColumns.size(); ++c) sheet.SetText(1, static_cast<int>(c) + 1, kColumns[c]);
    // Sheet row 1 holds the headers, so record r lands on sheet row r + 1: the last one, 10,000,
    // on row 10,001.
    for (int r = 1; r <= kRows; ++r)
      for (size_t c = 0; c < kColumns.size(); ++c) sheet.SetText(r + 1, static_cast<int>(c) + 1, Cell(r, c));
    platform::TMemoryStream source(book->SaveToBytes()), archive;
    // The entry name is the same as the File_Name stored in the request below; change both
    // together.
    kvx::ZipStreamAsEntry(source, "lines.xlsx", archive);
    dac::TUniQuery q;
    session.ExecuteQuery(&q,
                         "INSERT INTO *database*.[import_data_files] ([Id],[Company],[Status],[Long_Parameters_0],"
                         "[Sheet1],[File_Name]) VALUES ('BENCH','C01',10," +
                             kvx::SQLLiteral("[Datasets]\ndataset1_CurrentyId=none\nSQL1=SELECT * FROM "
                                             "*database*.[purchases_sales_detail] WHERE [Id]='*currentid*'\n") +
                             ",'Lines','lines.xlsx')");
    q.Close();
    // The archive is binary, so it goes in through a dataset field as bytes and not as text inside
    // the INSERT above.
    session.OpenDataset(&q, "SELECT * FROM *database*.[import_data_files] WHERE [Id]='BENCH'", "", "", "bench");
    q.Edit();
    q.FieldByName("File").SetAsBytes(archive.Bytes());
    q.Post();
  }
  // Puts the request back to the Status it was inserted with and empties the target table, so each
  // iteration imports the same request into no rows.
  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "purchases_sales_detail");
    sql.ExecSQL("UPDATE " + e + "import_data_files SET Status=10, Import_Log=NULL");
  }
};

void BM_Import_Data_File(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::process::importer::TprocessImportDataFiles p;
    p.SetKVXUserSession(&w.session);
    p.Execute_Bulk();
  }
  // Reset empties the table before each iteration, so this counts the last import only. An import
  // that failed early would otherwise pass for a fast one.
  dac::TUniQuery q;
  w.session.OpenDataset(&q, "SELECT COUNT(*) FROM *database*.[purchases_sales_detail]", "", "", "bench");
  if (q.Fields(0).AsInteger() != kRows) state.SkipWithError("the import did not store every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}
// Wall time is reported because much of the work is waiting for the server, which the client's CPU
// time leaves out.
BENCHMARK(BM_Import_Data_File)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.sql.StartTransaction();
    for (int r = 1; r <= kRows; ++r) {
      std::string names, values;
      for (size_t c = 0; c < kColumns.size(); ++c) {
        names += (c ? "," : "") + kColumns[c];
        // Column 8 goes in without the thousands comma that the sheet's text carries; the other
        // values are the sheet's own.
        values += (c ? "," : "") + kvx::SQLLiteral(c == 8 ? std::string("1234.50") : Cell(r, c));
      }
      // Company is not a sheet column, so it is added here with the value the import request
      // carries.
      w.sql.ExecSQL("INSERT INTO " + w.e + "purchases_sales_detail (" + names + ",Company) VALUES (" + values +
                    ",'C01')");
    }
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
