// Importing a 10,000-movement bank statement ("Treasury_Statement") as an
// .xlsx (the sheet form, written by the workbook layer) and as a
// fixed-position .txt, each zipped onto its request, against bare
// single-row INSERTs of the same 10,000 statement lines in one transaction
// on one connection to the same server in the same run. Lines per second
// are the items processed; the import should keep at least 1,000 for each
// form.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "process/treasury/processTreasury.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kMovements = 10000;

// The sheet form: date, description, reference, deposit, withdrawal,
// balance from row 2; the text form: ddmmyyyy, description, reference,
// signed amount, balance from line 2.
constexpr char kSheetLayout[] =
    "[Treasury_Layout]\r\nRenglonInicial=2\r\nFecha=1\r\nDescripcion=2\r\nDocumento=3\r\nIdUnico=1,3\r\n"
    "Depositos=4\r\nRetiros=5\r\nSaldo=6\r\n";
constexpr char kTextLayout[] =
    "[Treasury_Layout]\r\nRenglonInicial=2\r\nFecha=1,9\r\nDescripcion1=9,39\r\nDocumento=39,49\r\n"
    "IdUnico1=1,9\r\nIdUnico2=39,49\r\nDescripcionDeposito=POSITIVO\r\nImporte=49,63\r\nSaldo=63,77\r\n";

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

struct World : zzz::bench::TSessionWorld {
  std::string xlsx, txt;
  int requests = 0;

  World() : TSessionWorld("statement-bench") {
    sql.ExecSQL("INSERT INTO " + e + "banks (Id, Company, Config_File) VALUES ('BNK1', 'C01', " +
                kvx::SQLLiteral(kSheetLayout) + "), ('BNK2', 'C01', " + kvx::SQLLiteral(kTextLayout) + ")");
    sql.ExecSQL("INSERT INTO " + e + "treasury_our_account (Id, Company, Bank_Id, Account_Number) VALUES "
                "('ACC1', 'C01', 'BNK1', '111'), ('ACC2', 'C01', 'BNK2', '222')");

    auto book = workbook::Workbook::Create();
    workbook::Sheet& sheet = book->AddSheet("Hoja1");
    sheet.SetText(1, 1, "Fecha");
    txt = "222 ESTADO DE CUENTA\r\n";
    for (int n = 0; n < kMovements; ++n) {
      const int row = n + 2, day = 45292 + n / 100;  // a hundred movements a day from 1 January 2024
      const bool deposit = n % 2 == 0;
      const std::string reference = "R" + std::to_string(n);
      sheet.SetDateTime(row, 1, day);
      sheet.SetText(row, 2, deposit ? "DEPOSITO CLIENTE" : "PAGO PROVEEDOR");
      sheet.SetText(row, 3, reference);
      sheet.SetNumber(row, deposit ? 4 : 5, 100.25);
      sheet.SetNumber(row, 6, 1000 + (n + 1) % 2 * 100.25);
      char date[9];
      std::snprintf(date, sizeof date, "%02d%02d2024", 1 + (n / 100) % 28, 1 + n / 2800);
      txt += std::string(date) + Padded(deposit ? "DEPOSITO CLIENTE" : "PAGO PROVEEDOR", 30) + Padded(reference, 10) +
             Padded(deposit ? "100.25" : "-100.25", 14) + Padded("1,000.00", 14) + "\r\n";
    }
    xlsx = book->SaveToBytes();
  }

  void Reset() {
    for (const char* t : {"treasury_bank_statement", "process", "attachments"}) sql.ExecSQL("DELETE FROM " + e + t);
  }

  int64_t Lines() {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + "treasury_bank_statement");
    q.Open();
    return q.Fields(0).AsInteger();
  }

  // A queued "Treasury_Statement" request for `account` with the zipped
  // file attached; answers its Id.
  std::string Request(const std::string& account, const std::string& name, const std::string& file) {
    const std::string id = "PRC" + std::to_string(++requests);
    sql.ExecSQL("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1) VALUES (" +
                kvx::SQLLiteral(id) + ", 'Utils', 'C01', 10, 'Treasury_Statement', " + kvx::SQLLiteral(account) + ")");
    zzz::test::statements::Attach(sql, e + "attachments", "AT" + id, id, name,
                                  zzz::test::statements::Zip({{name, file}}));
    return id;
  }
};

void Import(benchmark::State& state, const std::string& account, const std::string& name, bool text) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    const std::string id = w.Request(account, name, text ? w.txt : w.xlsx);
    state.ResumeTiming();
    kvx::process::treasury::TProcessTreasury t;
    t.SetKVXUserSession(&w.session);
    const std::string answer = t.Treasury_Statement_Process(id);
    if (answer != "OK") state.SkipWithError(("the import answered " + answer).c_str());
    state.PauseTiming();
    if (w.Lines() != kMovements)
      state.SkipWithError("the import did not write every movement");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMovements);
}

void BM_ImportXlsx(benchmark::State& state) { Import(state, "111", "estado.xlsx", false); }
BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ImportTxt(benchmark::State& state) { Import(state, "222", "estado.txt", true); }
BENCHMARK(BM_ImportTxt)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.sql.StartTransaction();
    for (int n = 0; n < kMovements; ++n) {
      const std::string id = std::to_string(n);
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "treasury_bank_statement (Id, Company, Bank_Account_Id, DateTime, Description, Document, "
                    "Deposit, Withdrawal, Balance, Unique_Id) VALUES ('L" + id +
                    "', 'C01', 'ACC1', '2024-01-01 00:00:00', 'DEPOSITO CLIENTE', 'R" + id +
                    "', 100.25, 0, 1000, '45292R" + id + "')");
    }
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kMovements);
}
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
