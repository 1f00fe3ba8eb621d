// The trial balance file of 10,000 `trial_balances` lines by
// TprocessSATeConta1_3::CreateXMLBalanza (the check, the file built and
// written, the attachment stored, the request closed, one transaction), and
// the check alone (ValidaBalanza), against its anchor on one connection to
// the same server in the same run: the same lines and accounts read by one
// SELECT, one element per line appended to the file's text, the file written
// and read back, zipped, stored as the request's attachment and put into the
// request, which is closed, in one transaction. The anchor is the
// read-and-write floor of the same work: every row the file needs read once,
// every byte the request leaves written once, none of the checks. The file's
// share is the whole less the check.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/econta/processSATeConta1_3.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kLines = 10000;

struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("econta-bench") {
    for (const char* t : {"process", "attachments", "legal_entities", "gl_accounts", "trial_balances"})
      sql.ExecSQL("DELETE FROM " + e + t);
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Name, Tax_Id) VALUES ('C01', 'Uno', 'EKU9003173C9')");
    // Accounts of both natures; each line's ending balance follows from its
    // movements.
    sql.StartTransaction();
    for (int first = 1; first <= kLines; first += 500) {
      std::string accounts, lines;
      for (int i = first; i < first + 500 && i <= kLines; ++i) {
        const std::string id = "A" + std::to_string(100000 + i), number = std::to_string(1000000 + i);
        const bool creditor = i % 3 == 0;
        // In cents.
        const long begin = i * 7 % 10000 * 100 + 25, debits = i * 13 % 5000 * 100 + 50,
                   credits = i * 11 % 4000 * 100 + 25;
        const long ending = creditor ? begin - debits + credits : begin + debits - credits;
        const auto amount = [](long cents) {
          const long whole = (cents < 0 ? -cents : cents);
          return std::string(cents < 0 ? "-" : "") + std::to_string(whole / 100) + "." +
                 (whole % 100 < 10 ? "0" : "") + std::to_string(whole % 100);
        };
        accounts += std::string(accounts.empty() ? "" : ",") + "('" + id + "','C01','" + number + "','Cuenta " +
                    number + "',1," + (creditor ? "1" : "0") + ",0)";
        lines += std::string(lines.empty() ? "" : ",") + "('L" + std::to_string(100000 + i) + "','C01','V1','2023','04','" +
                 id + "'," + amount(begin) + "," + amount(debits) + "," + amount(credits) + "," + amount(ending) + ",70)";
      }
      sql.ExecSQL("INSERT INTO " + e +
                  "gl_accounts (Id, Company, Account, Description, Level, Creditor, InActive_Record) VALUES " +
                  accounts);
      sql.ExecSQL("INSERT INTO " + e +
                  "trial_balances (Id, Company, Trial_Balance_Version, Year, Month, Account, Beginning_Balance, "
                  "Debits, Credits, Ending_Balance, Status) VALUES " +
                  lines);
    }
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, "
                "Parameters_4, Request_DateTime) VALUES ('B1', 'SATBalanz1', 'C01', 10, '2023', '4', 'N', 'V1', "
                "'2023-05-02 10:00:00')");
    sql.Commit();
  }
  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "attachments");
    sql.ExecSQL("UPDATE " + e + "process SET Status=10, Delivery_File=NULL WHERE Id='B1'");
  }
};

void BM_CreateXMLBalanza(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::process::econta::TprocessSATeConta1_3 p;
    p.SetKVXUserSession(&w.session);
    if (p.CreateXMLBalanza("B1") != "OK") state.SkipWithError("the balance was not produced");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_CreateXMLBalanza)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ValidaBalanza(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    kvx::process::econta::TprocessSATeConta1_3 p;
    p.SetKVXUserSession(&w.session);
    if (p.ValidaBalanza("B1") != "OK") state.SkipWithError("the balance did not pass its check");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ValidaBalanza)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ReadAndWriteFloor(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const std::string path = zzz::test::MakeTempDir("econta-floor") + "/balanza.xml";
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.sql.StartTransaction();
    dac::TUniQuery q;
    q.SetConnection(&w.sql);
    q.SetSQL("SELECT A.Exception_Grouper_Id, A.Beginning_Balance, A.Debits, A.Credits, A.Ending_Balance, "
             "B.Account, B.Creditor FROM " + w.e + "trial_balances A LEFT JOIN " + w.e +
             "gl_accounts B ON A.Account=B.Id AND B.Company=A.Company WHERE A.Company='C01' AND "
             "A.Trial_Balance_Version='V1' AND A.Year='2023' AND A.Month IN ('4','04') AND A.Status=70 "
             "ORDER BY B.Account, A.Id");
    q.Open();
    std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?><BCE:Balanza xmlns:BCE=\"www.sat.gob.mx/esquemas/"
        "ContabilidadE/1_3/BalanzaComprobacion\" Version=\"1.3\" RFC=\"EKU9003173C9\" Mes=\"04\" Anio=\"2023\" "
        "TipoEnvio=\"N\">";
    for (q.First(); !q.Eof(); q.Next())
      text += "<BCE:Ctas NumCta=\"" + q.FieldByName("Account").AsString() + "\" SaldoIni=\"" +
              q.FieldByName("Beginning_Balance").AsString() + "\" Debe=\"" + q.FieldByName("Debits").AsString() +
              "\" Haber=\"" + q.FieldByName("Credits").AsString() + "\" SaldoFin=\"" +
              q.FieldByName("Ending_Balance").AsString() + "\"/>";
    text += "</BCE:Balanza>\r\n";
    platform::WriteWholeFile(path, text);
    std::string bytes = platform::ReadWholeFile(path).value_or("");
    auto zip = platform::ZipArchive::OpenMemory("");
    zip->AddBytes("EKU9003173C9202304BN.xml", bytes, 6);
    zip->Close();
    dac::TUniQuery a;
    a.SetConnection(&w.sql);
    a.SetSQL("SELECT * FROM " + w.e + "attachments WHERE 1=0");
    a.Open();
    a.Append();
    a.FieldByName("Id").SetAsString("FLOOR");
    a.FieldByName("Link_Id").SetAsString("B1");
    a.FieldByName("Company").SetAsString("C01");
    a.FieldByName("File_Name").SetAsString("EKU9003173C9202304BN");
    a.FieldByName("File").SetAsBytes(zip->Bytes());
    a.Post();
    w.sql.ExecSQLWithBytes("UPDATE " + w.e + "process SET Status=70, Last_Status_Info='OK', Delivery_DateTime=NOW(), Delivery_File=? WHERE Id='B1'", {bytes});
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadAndWriteFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
