// An Ekvo delivery of 10 zipped .xlsx workbooks, 200 branches × 5 pawn lines
// × 23 operations (23,000 sheet rows), through WebServiceProcessFile (the
// request's day rows made, every row read and applied, each day row written
// once, in one transaction) against its anchor in the same run, on one
// connection to the same server: the ten sheets read cell by cell, each
// row's amounts added into its day row, and the 1,000 day rows written with
// every amount column the delivery writes by multi-row INSERTs, in one
// transaction. The anchor is a floor of the same work: every cell the
// delivery reads, every row and column it writes, each row written once and
// by as few statements as the server takes; none of the look-ups, checks
// and conversions. The delivery should take at most three times its anchor.
// The sheets' reading through the dataset alone is measured beside them,
// for its share of the delivery.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/addon_ekvo_processUtilities.Operations.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "base/KVX.Xls.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/workbook/Workbook.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kWorkbooks = 10;
constexpr int kBranches = 200;
constexpr int kLines = 5;
constexpr int kOperations[] = {101, 102,  103,  104, 107, 109, 201, 202,  205,  703,  112, 108,
                               2003, 110, 115, 705, 701, 702, 2004, 2005, 2006, 2007, 2008};
constexpr int kRows = kBranches * kLines * 23;
constexpr const char* kHeadings[] = {"NUM_SUC_ORIGINAL", "FECHA_OPERACION", "ID_RAMO", "ID_OPERACION_INTERFAZ",
                                     "DATO_2", "DATO_3", "DATO_4", "DATO_5", "DATO_6", "DATO_7", "DATO_8", "DATO_9",
                                     "DATO_10", "DATO_11", "DATO_15"};
constexpr const char* kLineNames[] = {"Alhajas", "Relojes", "Autos", "Varios", "Plata"};  // by ID_RAMO

struct World : zzz::bench::TSessionWorld {
  std::string zip;
  std::vector<std::string> paths;
  int requests = 0;

  World() : TSessionWorld("ekvo-bench") {
    std::string branches;
    for (int b = 1; b <= kBranches; ++b)
      branches += std::string(branches.empty() ? "" : ",") + "(" + kvx::SQLLiteral("BU" + std::to_string(b)) +
                  ", 'C01', " + std::to_string(b) + ", 1, 1, 1, 1, 1)";
    sql.ExecSQL("INSERT INTO " + e + "business_units (Id, Company, xx_webservice_bu, xx_ramo_alhajas, xx_ramo_plata, "
                "xx_ramo_varios, xx_ramo_relojes, xx_ramo_autos) VALUES " + branches);

    std::vector<std::pair<std::string, std::string>> entries;
    for (int w = 0; w < kWorkbooks; ++w) {
      auto book = workbook::Workbook::Create();
      workbook::Sheet& sheet = book->AddSheet("Hoja1");
      for (int c = 0; c < 15; ++c) sheet.SetText(1, c + 1, kHeadings[c]);
      int row = 1;
      for (int b = w * (kBranches / kWorkbooks) + 1; b <= (w + 1) * (kBranches / kWorkbooks); ++b)
        for (int line = 1; line <= kLines; ++line)
          for (int op : kOperations) {
            ++row;
            sheet.SetText(row, 1, std::to_string(b));
            sheet.SetText(row, 2, "05/03/2024");
            sheet.SetText(row, 3, std::to_string(line));
            sheet.SetText(row, 4, std::to_string(op));
            for (int c = 5; c <= 15; ++c) sheet.SetText(row, c, "1,234.50");
          }
      const std::string name = "ops" + std::to_string(w) + ".xlsx";
      entries.emplace_back(name, book->SaveToBytes());
      paths.push_back(controller.TempDirectory + name);
      zzz::test::WriteFile(paths.back(), entries.back().second);
    }
    zip = zzz::test::statements::Zip(entries);
  }

  void Reset() {
    for (const char* t : {"xx_operacion_diaria", "process", "attachments"}) sql.ExecSQL(std::string("DELETE FROM ") + e + t);
  }

  int64_t Count(const std::string& where) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + "xx_operacion_diaria WHERE " + where);
    q.Open();
    return q.Fields(0).AsInteger();
  }

  std::string Request() {
    const std::string id = "PRC" + std::to_string(++requests);
    sql.ExecSQL("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Parameters_0) VALUES (" +
                kvx::SQLLiteral(id) + ", 'Addons', 'C01', 10, 'WEBSERVICE-VARTEL')");
    zzz::test::statements::Attach(sql, e + "attachments", "AT" + id, id, "", zip);
    return id;
  }
};

void BM_Delivery(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    const std::string id = w.Request();
    state.ResumeTiming();
    kvx::addons::ekvo::Taddon_ekvo_processUtilities addon;
    addon.SetKVXUserSession(&w.session);
    std::string answer = "OK";
    addon.WebServiceProcessFile(answer, id);
    if (answer != "OK") state.SkipWithError(("the delivery answered " + answer).c_str());
    state.PauseTiming();
    if (w.Count("APARTADOS_IMPORTE = 2469") != kBranches * kLines)
      state.SkipWithError("the delivery did not fill every day row");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Delivery)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadSheets(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    for (const std::string& path : w.paths) {
      auto book = workbook::Workbook::Open(path);
      dac::TVirtualTable table;
      if (kvx::ImportSheetToDataset(true, table, *book, "", 0) != "OK" ||
          table.RecordCount() != kRows / kWorkbooks)
        state.SkipWithError("a sheet did not read");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadSheets)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The anchor: the cells read, the amounts added per day row, and the day
// rows written at once.
void BM_SetBasedFloor(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  using kvx::Currency;
  namespace ekvo = kvx::addons::ekvo;
  std::string columns;
  size_t written = 0;
  for (size_t a = 0; a < ekvo::kDayAmountCount; ++a)
    if (ekvo::IsWrittenByLoad(static_cast<ekvo::TDayAmount>(a))) {
      columns += ", " + std::string(ekvo::kDayAmountColumns[a]);
      ++written;
    }
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    std::map<std::pair<std::string, std::string>, Currency> days;
    for (const std::string& path : w.paths) {
      auto book = workbook::Workbook::Open(path);
      const workbook::Sheet& sheet = book->GetSheet(1);
      for (int r = 2, last = sheet.LastRow(); r <= last; ++r) {
        Currency& sum = days[{sheet.ValueText(r, 1), sheet.ValueText(r, 3)}];
        benchmark::DoNotOptimize(sheet.ValueText(r, 2));
        benchmark::DoNotOptimize(sheet.ValueText(r, 4));
        for (int c = 5; c <= 15; ++c) sum += Currency::Parse(sheet.ValueText(r, c)).value_or(Currency());
      }
    }
    w.sql.StartTransaction();
    std::string rows;
    int n = 0;
    for (const auto& [key, sum] : days) {
      rows += std::string(rows.empty() ? "" : ",") + "(" + kvx::SQLLiteral("F" + std::to_string(++n)) + ", 'C01', " +
              kvx::SQLLiteral("BU" + key.first) + ", '2024-03-05', " +
              kvx::SQLLiteral(kLineNames[std::stoi(key.second) - 1]) + ", ' ', 'Cargado', 'PRC', 1";
      for (size_t a = 0; a < written; ++a) rows += ", " + sum.ToString(2);
      rows += ")";
      if (n % 250 == 0 || n == static_cast<int>(days.size())) {
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "xx_operacion_diaria (Id, Company, Unidad_negocio, Fecha, Ramo_prendario, Notas, Last_Status, "
                      "Process_Id, Status" + columns + ") VALUES " + rows);
        rows.clear();
      }
    }
    w.sql.Commit();
    if (n != kBranches * kLines) state.SkipWithError("the anchor did not make every day row");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SetBasedFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
